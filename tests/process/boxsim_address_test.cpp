// A simulated box given a new IPv4 address, the two ways the engine gives one: over its
// management link (set "Ss_IA", save, reboot) or by cross-net commands (the same as broadcasts).
// After its reboot the box answers on the new address alone: address checks, the management link
// and its serial channels; an address that was set but never saved is gone after the reboot.
#include "box_core.h"

#include "box_ports.h"
#include "private_network.h"
#include "test_process.h"
#include "unique_fd.h"
#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

// The box binds its real ports: the test program has a network of its own.
static const bool g_private_network = testbed::enter_private_network();

namespace {

const char* kOld = "127.0.20.2";
const char* kNew = "127.0.20.9";
const char* kMac = "00:90:e8:00:20:02";

sockaddr_in address_of(const std::string& ip, uint16_t port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// A TCP link to ip:port, or none when nothing listens there.
plat::UniqueFd connect_to(const std::string& ip, uint16_t port)
{
    plat::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = address_of(ip, port);
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return plat::UniqueFd();
    return fd;
}

// Up to `size` bytes, or fewer when the peer closes or 3 s pass.
std::string receive(int fd, size_t size)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (got.size() < size && std::chrono::steady_clock::now() < end) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[512];
        ssize_t n = ::recv(fd, buf, std::min(sizeof buf, size - got.size()), 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    return got;
}

// The management link of the box at `ip`: 384-byte requests, 300-byte replies (heart-beats
// skipped).
class MgmtLink {
public:
    explicit MgmtLink(const std::string& ip) : fd_(connect_to(ip, boxproto::MGMT_PORT)) {}
    bool open() const { return bool(fd_); }

    // The next reply that is not a heart-beat ("" when none came).
    std::string request(uint32_t command, const std::string& name, uint32_t type, const std::string& text = "",
                        uint32_t word = 0, const std::string& password = "")
    {
        uint8_t r[384] = {};
        wire::Writer w(r, sizeof r);
        w.be32(command);
        w.text(40, "rozov");
        w.text(40, password);
        w.text(40, name);
        w.be32(type);
        if (type == 3)
            w.text(256, text);
        else
            w.be32(word);
        if (::send(fd_.get(), r, sizeof r, MSG_NOSIGNAL) != ssize_t(sizeof r))
            return {};
        return next_reply();
    }

    std::string next_reply()
    {
        for (;;) {
            std::string reply = receive(fd_.get(), 300);
            if (reply.size() < 300 || reply.compare(0, 9, "heartbeat") != 0)
                return reply;
        }
    }

    // The text value of a get's reply.
    std::string get_text(const std::string& name)
    {
        std::string reply = request(1, name, 3);
        return reply.size() == 300 ? std::string(reply.c_str() + 44) : std::string();
    }

private:
    plat::UniqueFd fd_;
};

// The IPv4 address a box puts in its answer to an address check sent to ip:64511 ("" without one).
std::string checked_address(const std::string& ip)
{
    plat::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in to = address_of(ip, boxproto::UDP_CHECK_PORT);
    ::sendto(fd.get(), "0xDXCHECK4", 11, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p { fd.get(), POLLIN, 0 };
    char reply[1024] = {};
    if (::poll(&p, 1, 1000) <= 0 || ::recv(fd.get(), reply, sizeof reply, 0) < 144)
        return {};
    return std::string(reply + 92, ::strnlen(reply + 92, 16));
}

// A cross-net command as discovery broadcasts it; the box's answer ("" without one).
std::string cross_net(const std::string& command)
{
    plat::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in to = address_of("127.255.255.255", boxproto::UDP_BROADCAST_PORT);
    const std::string text = "0xDXCN;" + std::string(kMac) + ";" + command;
    ::sendto(fd.get(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p { fd.get(), POLLIN, 0 };
    char reply[256] = {};
    if (::poll(&p, 1, 2000) <= 0)
        return {};
    ssize_t n = ::recv(fd.get(), reply, sizeof reply, 0);
    return n > 0 ? std::string(reply, size_t(n)) : std::string();
}

// The serial data channel of port index 0 at `ip` echoes what it gets.
bool serial_echoes(const std::string& ip)
{
    plat::UniqueFd fd = connect_to(ip, boxproto::data_port(0));
    return fd && ::send(fd.get(), "ping", 4, MSG_NOSIGNAL) == 4 && receive(fd.get(), 4) == "ping";
}

struct RunningBox {
    RunningBox()
    {
        box.identity.ipv4 = kOld;
        box.identity.mac = kMac;
        box.identity.password = "pw";
        started = box.start();
    }
    boxsim::Box box;
    bool started = false;
};

// The box at `ip` answers on every side; its address setting is `setting`.
void ExpectTheBoxAt(const std::string& ip, const std::string& setting)
{
    EXPECT_EQ(checked_address(ip), ip);
    MgmtLink link(ip);
    ASSERT_TRUE(link.open()) << "the management link at " << ip;
    EXPECT_EQ(link.get_text("Ss_IA"), setting);
    EXPECT_TRUE(serial_echoes(ip)) << "the serial channels at " << ip;
}

// No side of any box answers at `ip`.
void ExpectNothingAt(const std::string& ip)
{
    EXPECT_EQ(checked_address(ip), "");
    EXPECT_FALSE(MgmtLink(ip).open()) << ip;
    EXPECT_FALSE(connect_to(ip, boxproto::data_port(0))) << ip;
}

} // namespace

TEST(BoxsimAddress, AnAddressSavedOverTheManagementLinkIsTheBoxsAfterItsReboot)
{
    ASSERT_TRUE(g_private_network) << "the box needs a network of the test's own";
    struct Case {
        const char* name;
        bool save;
        const char* after; // where the box answers after its reboot
    };
    for (const Case& c : { Case { "saved", true, kNew }, Case { "not saved", false, kOld } }) {
        SCOPED_TRACE(c.name);
        RunningBox running;
        ASSERT_TRUE(running.started);
        MgmtLink link(kOld);
        ASSERT_TRUE(link.open());
        ASSERT_EQ(link.request(2, "", 0, "", 0, "pw").substr(0, 4), "AUTH");
        ASSERT_EQ(link.request(0, "Ss_IA", 3, kNew).substr(0, 6), "ky_set");
        if (c.save) {
            ASSERT_EQ(link.request(0, "Ss_Oe", 1, "", 2).substr(0, 6), "ky_set");
            link.next_reply(); // "set ok saved"
        }
        // Reboot: no answer, the link closes.
        EXPECT_EQ(link.request(0, "Ss_Oe", 1, "", 1), "");
        ASSERT_TRUE(ztest::eventually([&] { return !running.box.rebooting(); }, 10000));

        ExpectTheBoxAt(c.after, c.after);
        ExpectNothingAt(c.save ? kOld : kNew);
        EXPECT_EQ(running.box.identity.ipv4, c.after);
    }
}

TEST(BoxsimAddress, CrossNetCommandsSaveAndRebootTheBoxOntoItsNewAddress)
{
    ASSERT_TRUE(g_private_network) << "the box needs a network of the test's own";
    RunningBox running;
    ASSERT_TRUE(running.started);
    const std::string mac(kMac);
    EXPECT_EQ(cross_net("2;rozov;pw"), mac + ";AUTH;1");
    EXPECT_EQ(cross_net(std::string("0;Ss_IA;3;") + kNew), mac + ";ky_set;0");
    EXPECT_EQ(cross_net("0;Ss_Oe;1;2"), mac + ";ky_set;0");
    EXPECT_FALSE(running.box.rebooting()) << "a save alone keeps the box where it is";
    ExpectTheBoxAt(kOld, kNew);

    EXPECT_EQ(cross_net("0;Ss_Oe;1;1"), mac + ";ky_set;0") << "the box answers, then goes";
    ASSERT_TRUE(ztest::eventually([&] { return running.box.rebooting(); }, 2000));
    ASSERT_TRUE(ztest::eventually([&] { return !running.box.rebooting(); }, 10000));
    ExpectTheBoxAt(kNew, kNew);
    ExpectNothingAt(kOld);
}
