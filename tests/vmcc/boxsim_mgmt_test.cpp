// The simulated box's management side seen from a raw TCP client (127.0.0.79): request records
// are taken whole however the stream cuts them, and each is answered by one 300-byte reply.
#include "box_core.h"
#include "box_mgmt.h"
#include "private_network.h"
#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The box binds its real ports: the test program has a network of its own.
static const bool g_private_network = testbed::enter_private_network();

namespace {

std::string record(uint32_t command, const std::string& user, const std::string& pass, const std::string& name,
                   uint32_t type)
{
    uint8_t r[384] = {};
    wire::Writer w(r, sizeof r);
    w.be32(command);
    w.text(40, user);
    w.text(40, pass);
    w.text(40, name);
    w.be32(type);
    return std::string(reinterpret_cast<char*>(r), sizeof r);
}

// The next reply that is not a heart-beat, or "" after 5 s. `got` keeps bytes read past it.
std::string next_reply(int fd, std::string& got)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        while (got.size() >= 300) {
            std::string one = got.substr(0, 300);
            got.erase(0, 300);
            if (one.compare(0, 9, "heartbeat") != 0)
                return one;
        }
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 100) > 0) {
            char buf[1024];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
    }
    return std::string();
}

} // namespace

TEST(BoxSimMgmt, RequestRecordsAreTakenWholeHoweverTheStreamCutsThem)
{
    boxsim::Box box;
    box.identity.ipv4 = "127.0.0.79";
    box.identity.password = "pw";
    box.modules.push_back(boxsim::make_mgmt_module());
    ASSERT_TRUE(box.start());
    auto& mgmt = static_cast<boxsim::MgmtModule&>(*box.modules[0]);

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(8889);
    ::inet_pton(AF_INET, "127.0.0.79", &a.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    // A login in three pieces, the last piece sharing its write with a whole get.
    const std::string login = record(2, "rozov", "pw", "", 0);
    const std::string get = record(1, "", "", "Ss_BS", 3);
    const std::string pieces[] = { login.substr(0, 5), login.substr(5, 200), login.substr(205) + get };
    for (const std::string& p : pieces) {
        ASSERT_EQ(::send(fd, p.data(), p.size(), MSG_NOSIGNAL), ssize_t(p.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // separate segments
    }
    std::string got;
    std::string auth = next_reply(fd, got);
    ASSERT_EQ(auth.size(), 300u);
    EXPECT_EQ(auth.substr(0, 5), std::string("AUTH\0", 5));
    EXPECT_EQ(wire::get_be32(reinterpret_cast<const uint8_t*>(auth.data() + 44)), 1u);
    std::string value = next_reply(fd, got);
    ASSERT_EQ(value.size(), 300u);
    EXPECT_EQ(wire::get_be32(reinterpret_cast<const uint8_t*>(value.data() + 40)), 3u);
    EXPECT_EQ(value.substr(44, 7), std::string("BOX-02\0", 7));
    EXPECT_EQ(mgmt.commands(), (std::vector<uint32_t> { 2, 1 }));
    ::close(fd);
    box.stop();
}
