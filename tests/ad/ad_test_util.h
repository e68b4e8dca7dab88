// Helpers shared by the discovery tests: simulated boxes on this file's own loopback addresses
// and a free UDP port for the role's discovery port.
#pragma once

#include "box_core.h"
#include "box_udp.h"
#include "kyAd_wire.h"
#include "private_network.h"
#include "test_process.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include "test_env.h"

#include <vector>

namespace adtest {

// The boxes bind their real ports: every test program that uses them has a network of its own.
inline const bool g_private_network = testbed::enter_private_network();

// A UDP port that nothing has bound on any address right now.
inline int free_udp_port() { return ztest::free_udp_port(); }

// Simulated boxes that answer discovery only.
class Boxes {
public:
    ~Boxes()
    {
        for (auto& b : boxes_)
            b->stop();
    }

    // A box on `ipv4` with MAC 02:ad:<tag>:00:00:<n>; nullptr when it could not start.
    // Waits (bounded) while another run of the same test still holds the box's address.
    boxsim::UdpModule* add(const std::string& ipv4, const std::string& mac, const std::string& how = "",
                           bool ipv6 = false)
    {
        boxsim::UdpModule* box = nullptr;
        ztest::eventually([&] { return (box = try_add(ipv4, mac, how, ipv6)) != nullptr; }, 60000);
        return box;
    }

    boxsim::UdpModule* try_add(const std::string& ipv4, const std::string& mac, const std::string& how, bool ipv6)
    {
        auto box = std::make_unique<boxsim::Box>();
        box->identity.ipv4 = ipv4;
        box->identity.mac = mac;
        box->identity.name = "SRV-" + ipv4.substr(ipv4.rfind('.') + 1);
        box->identity.model = "NV540-4";
        box->identity.gateway = "127.0.0.1";
        box->identity.netmask = "255.0.0.0";
        box->identity.capability = 0x1111;
        box->identity.answer_ipv6 = ipv6;
        box->identity.ipv6_gateway = ipv6 ? "::1" : "";
        box->identity.password = "secret";
        auto udp = std::make_unique<boxsim::UdpModule>();
        boxsim::UdpModule* raw = udp.get();
        box->modules.push_back(std::move(udp));
        raw->misbehave(how);
        if (!box->start())
            return nullptr;
        macs_.push_back(mac);
        boxes_.push_back(std::move(box));
        return raw;
    }

    // Whether `mac` (lower case) is one of these boxes' (boxes of other tests hear our probes too).
    bool ours(const std::string& mac) const
    {
        for (const std::string& m : macs_)
            if (m == mac)
                return true;
        return false;
    }

    boxsim::Box& box(size_t i) { return *boxes_.at(i); }

private:
    std::vector<std::unique_ptr<boxsim::Box>> boxes_;
    std::vector<std::string> macs_;
};

// Datagrams a box got from our discovery port that start with `prefix`.
inline int count_from(const boxsim::UdpModule* box, int port, const std::string& prefix, const std::string& from = "")
{
    int n = 0;
    for (const auto& r : box->received())
        n += r.from_port == port && r.data.rfind(prefix, 0) == 0 && (from.empty() || r.from == from) ? 1 : 0;
    return n;
}

// MAC of box `n` of a test file (`file_tag`), with this process's id in it, so boxes of another
// run of the same tests on this machine never answer for ours.
inline std::string mac(int file_tag, int n)
{
    char t[18];
    unsigned pid = unsigned(::getpid());
    std::snprintf(t, sizeof t, "02:ad:%02x:%02x:%02x:%02x", file_tag & 0xff, (pid >> 8) & 0xff, pid & 0xff, n & 0xff);
    return t;
}

inline std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

inline std::string mac_text(const uint8_t m[6])
{
    char t[18];
    std::snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return t;
}

// How many of the found records carry `mac`.
inline int count_mac(const std::vector<AdQueryRecord>& found, const std::string& mac)
{
    int n = 0;
    for (const AdQueryRecord& q : found)
        n += mac_text(q.mac) == mac ? 1 : 0;
    return n;
}

} // namespace adtest
