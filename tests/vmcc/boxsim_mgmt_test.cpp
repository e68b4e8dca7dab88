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

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The box binds its real ports: the test program has a network of its own.
static const bool g_private_network = testbed::enter_private_network();

namespace {

// A box at `ip` with its management module and the password "pw", started.
bool start_mgmt_box(boxsim::Box& box, const char* ip)
{
    box.identity.ipv4 = ip;
    box.identity.password = "pw";
    box.modules.push_back(boxsim::make_mgmt_module());
    return box.start();
}

// A TCP connection to the management port of the box at `ip`; -1 when none.
int connect_to_mgmt(const char* ip)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(8889);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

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
    ASSERT_TRUE(start_mgmt_box(box, "127.0.0.79"));
    auto& mgmt = static_cast<boxsim::MgmtModule&>(*box.modules[0]);

    const int fd = connect_to_mgmt("127.0.0.79");
    ASSERT_GE(fd, 0);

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

namespace {

// A set of a text setting: command 0, type 3, the text in the value bytes from 128 on (all 256
// of them when `text` has no room for its zero).
std::string set_text_record(const std::string& name, const std::string& text)
{
    std::string r = record(0, "", "", name, 3);
    r.replace(128, std::min<size_t>(text.size(), 256), text.substr(0, 256));
    return r;
}

} // namespace

// The box keeps each text in the field its setting row gives: a text that fits is taken, a longer
// one is refused whole and the value stays as it was.
TEST(BoxSimMgmt, ATextIsTakenOnlyWhenItFitsTheSettingsField)
{
    boxsim::Box box;
    ASSERT_TRUE(start_mgmt_box(box, "127.0.0.80"));

    const int fd = connect_to_mgmt("127.0.0.80");
    ASSERT_GE(fd, 0);
    std::string got;
    auto exchange = [&](const std::string& r) {
        EXPECT_EQ(::send(fd, r.data(), r.size(), MSG_NOSIGNAL), ssize_t(r.size()));
        return next_reply(fd, got);
    };
    ASSERT_EQ(wire::get_be32(reinterpret_cast<const uint8_t*>(exchange(record(2, "rozov", "pw", "", 0)).data() + 44)),
              1u);

    struct Case {
        const char* name;
        size_t length;
        bool taken;
    };
    const Case cases[] = {
        { "Ss_BS", 15, true },    { "Ss_BS", 16, false },    { "Ss_BS", 27, false }, // the server name: 15 bytes
        { "SP_P1_Ne", 15, true }, { "SP_P1_Ne", 16, false },                         // a port description
        { "Ss_TS", 63, true },    { "Ss_TS", 64, false },                            // the time server
        { "Sp_CN", 255, true },   { "Sp_CN", 256, false },                           // no room for the zero
        { "Ss_IA6", 39, true },   { "Ss_IA6", 40, false },                           // an IPv6 address text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.length) + " bytes");
        auto stored = [&] {
            std::string value;
            EXPECT_TRUE(box.settings.get(c.name, &value));
            return value;
        };
        const std::string before = stored();
        const std::string text(c.length, 'x');
        const std::string answer = exchange(set_text_record(c.name, text));
        ASSERT_EQ(answer.size(), 300u);
        EXPECT_EQ(answer.substr(0, 7), std::string("ky_set\0", 7));
        EXPECT_EQ(wire::get_be32(reinterpret_cast<const uint8_t*>(answer.data() + 44)), c.taken ? 0u : 1u);
        EXPECT_EQ(stored(), c.taken ? text : before);
    }
    ::close(fd);
    box.stop();
}
