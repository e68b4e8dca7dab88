// The checks that run on the request thread: whether one box answers (alive check) and the
// cross-net commands for boxes on another subnet. Each waits, bounded, for the one answer it
// needs and ignores every other datagram: an answer counts only from the checked box, or, for a
// cross-net command, when it names the box's MAC and answers that kind of command.
#include "kyAd_role.h"

#include "ky_bounds.h"
#include "ky_log.h"
#include "plat_net.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

namespace {

// Waits for the first datagram that `judge` decides on (judge: -2 not ours, else the result).
class OneAnswer final : public AdListener {
public:
    explicit OneAnswer(std::function<int(const AdDatagram&)> judge) : judge_(std::move(judge)) {}

    void on_datagram(const AdDatagram& d) override
    {
        int r = judge_(d);
        if (r == -2)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!done_) {
            done_ = true;
            result_ = r;
            cv_.notify_all();
        }
    }

    // The result, or -1 when nothing decided in time.
    int wait(int bound_ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(bound_ms), [this] { return done_; });
        return done_ ? result_ : -1;
    }

private:
    std::function<int(const AdDatagram&)> judge_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    int result_ = -1;
};

// IPv6 check with the answer not stored: 0 when a datagram came from the box in time.
int alive_v6(const std::string& address)
{
    sockaddr_in6 target {};
    std::string why;
    if (!ad_target6(address, &target, &why)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "alive check of \"%.64s\" refused: %s\n", address.c_str(), why.c_str());
        return -1;
    }
    plat::UniqueFd fd = ad_udp6_socket();
    if (!fd)
        return -1;
    std::string probe = ad_check6_probe();
    if (ad_sendto(fd.get(), probe.data(), probe.size(), reinterpret_cast<sockaddr*>(&target), sizeof target,
                  "ipv6_unicast")
        < 0)
        return -1;
    auto deadline = AdClock::now() + std::chrono::milliseconds(KY_AD_CHECK6_BOUND_MS);
    while (ad_wait_readable(fd.get(), -1, deadline) == 1) {
        uint8_t buf[AD_DATAGRAM_BUFFER];
        sockaddr_storage from {};
        long len = ad_recv_datagram(fd.get(), buf, sizeof buf, &from);
        const auto* f = reinterpret_cast<const sockaddr_in6*>(&from);
        if (len > 0 && from.ss_family == AF_INET6 && std::memcmp(&f->sin6_addr, &target.sin6_addr, 16) == 0) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "Alive IP is %s \n", address.c_str());
            return 0;
        }
    }
    return -1;
}

} // namespace

int device_alive_check(AdRole& role, const std::string& address)
{
    if (address.find(':') != std::string::npos)
        return alive_v6(address);
    sockaddr_in target {};
    std::string why;
    if (!ad_target4(address, role.settings, &target, &why)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "alive check of \"%.64s\" refused: %s\n", address.c_str(), why.c_str());
        return -1;
    }
    if (plat::local_ipv4_addresses().empty()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "no local IPv4 address: %s is not alive\n", address.c_str());
        return -1;
    }
    if (!role.endpoint.is_open())
        return -1;
    // Alive: a datagram with content from the checked address itself.
    OneAnswer waiter([&target](const AdDatagram& d) {
        return d.len > 0 && d.from.sin_addr.s_addr == target.sin_addr.s_addr ? 0 : -2;
    });
    role.endpoint.subscribe(&waiter);
    std::string probe = ad_check4_probe(false);
    int result
        = role.endpoint.send_from("", target, probe.data(), probe.size()) < 0 ? -1 : waiter.wait(KY_AD_ALIVE_BOUND_MS);
    role.endpoint.unsubscribe(&waiter);
    if (result == 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "Alive IP is %s \n", address.c_str());
    return result;
}

int crossnet_set(AdRole& role, const std::string& mac, const std::string& command, AdCrossKind kind)
{
    std::vector<std::string> locals = plat::local_ipv4_addresses();
    if (locals.empty()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "no local IPv4 address: no cross-net command\n");
        return -1;
    }
    sockaddr_in bc {};
    if (!role.endpoint.is_open() || !ad_broadcast_target(role.settings, &bc))
        return -1;
    int nic = role.nic_index.load();
    const std::string& source = locals[nic >= 0 && size_t(nic) < locals.size() ? size_t(nic) : 0];
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "Login source IP -> %s\n", source.c_str());

    OneAnswer waiter([&mac, kind](const AdDatagram& d) {
        switch (ad_cross_answer(d.data, d.len, mac, kind)) {
        case AdCrossAnswer::Accepted: return 0;
        case AdCrossAnswer::Refused: return 1;
        default: return -2;
        }
    });
    role.endpoint.subscribe(&waiter);
    int result = role.endpoint.send_from(source, bc, command.data(), command.size()) < 0
        ? -1
        : waiter.wait(KY_AD_CROSS_BOUND_MS);
    role.endpoint.unsubscribe(&waiter);
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "cross-net command for %s: %s\n", mac.c_str(),
           result == 0       ? "accepted"
               : result == 1 ? "refused"
                             : "no answer");
    return result;
}
