// The search thread and the searches (see kyAd_search.h). One search runs at a time, on the
// search thread itself: it sends its probes, then sleeps in poll() on the replies, its stop and
// its deadline. IPv4 replies reach it from the role's endpoint through a ReplySink.
#include "kyAd_search.h"

#include "box_ports.h"
#include "ky_bounds.h"
#include "ky_log.h"
#include "ky_log_limit.h"
#include "plat_net.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace {

// Replies waiting for room in the ring beyond this many are dropped (the ring is full and the
// search goes on receiving).
constexpr size_t AD_SINK_QUEUE_MAX = 256;

// Lines about dropped datagrams (anyone on the network can send them): at most 20 per 10 s.
// The limiter takes its own lock: every receiving thread shares it.
KyLogLimiter g_dropped_lines(20, std::chrono::seconds(10));

// Parses IPv4 replies as the endpoint hands them on and queues them for the search thread.
class ReplySink final : public AdListener {
public:
    ReplySink(size_t local_count, std::atomic<int>& nic_index)
        : local_count_(local_count), nic_index_(nic_index), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        MY_ASSERT_MSG(fd_.valid(), "eventfd: %s\n", std::strerror(errno));
    }

    void on_datagram(const AdDatagram& d) override
    {
        char from[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &d.from.sin_addr, from, sizeof from);
        AdDeviceRecord rec;
        int nic = -1;
        AdParse p = ad_parse_reply4(d.data, d.len, &rec, &nic);
        if (p != AdParse::Ok) {
            KY_LOG_LIMIT(g_dropped_lines, KY_LOG_EVENT, KY_TAG_AD, "reply from %s dropped: %s (%zu bytes)\n", from,
                         ad_parse_text(p), d.len);
            return;
        }
        if (nic >= 0 && size_t(nic) >= local_count_) {
            KY_LOG_LIMIT(g_dropped_lines, KY_LOG_EVENT, KY_TAG_AD,
                         "reply from %s dropped: NIC index %d with %zu local addresses\n", from, nic, local_count_);
            return;
        }
        if (nic >= 0)
            nic_index_ = nic;
        if (std::strcmp(rec.gateway, from) == 0)
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "Invalid. This is slave ip %s, continue ...\n", from);
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "Receive device IPv4 is %s from %s\n", rec.ipv4, from);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.size() >= AD_SINK_QUEUE_MAX) {
                ++dropped_;
                return;
            }
            queue_.push_back(rec);
        }
        uint64_t one = 1;
        ssize_t n = ::write(fd_.get(), &one, sizeof one);
        (void)n;
    }

    bool pop(AdDeviceRecord* rec)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) {
            uint64_t v;
            ssize_t n = ::read(fd_.get(), &v, sizeof v);
            (void)n;
            return false;
        }
        *rec = queue_.front();
        queue_.pop_front();
        return true;
    }

    // Replies received but never stored (queue overflow, or left when the search ended).
    size_t lost()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return dropped_ + queue_.size();
    }

    int fd() const { return fd_.get(); }

private:
    size_t local_count_;
    std::atomic<int>& nic_index_;
    plat::UniqueFd fd_;
    std::mutex mutex_;
    std::deque<AdDeviceRecord> queue_;
    size_t dropped_ = 0;
};

// Keeps a listener subscribed for one scope.
class Subscription {
public:
    Subscription(AdEndpoint4& ep, AdListener* l) : ep_(ep), l_(l) { ep_.subscribe(l_); }
    ~Subscription() { ep_.unsubscribe(l_); }

private:
    AdEndpoint4& ep_;
    AdListener* l_;
};

// Reads one IPv6 reply from `fd` into `rec`: 1 stored-worthy, 0 dropped or nothing there.
int take_reply6(int fd, const sockaddr_in6* must_be_from, AdDeviceRecord* rec)
{
    uint8_t buf[AD_DATAGRAM_BUFFER];
    sockaddr_storage from {};
    long len = ad_recv_datagram(fd, buf, sizeof buf, &from);
    if (len < 0)
        return 0;
    std::string who = ad_addr_text(from);
    if (must_be_from) {
        const auto* f = reinterpret_cast<const sockaddr_in6*>(&from);
        if (from.ss_family != AF_INET6 || std::memcmp(&f->sin6_addr, &must_be_from->sin6_addr, 16) != 0) {
            KY_LOG_LIMIT(g_dropped_lines, KY_LOG_EVENT, KY_TAG_AD, "datagram from %s ignored: not the checked box\n",
                         who.c_str());
            return 0;
        }
    }
    AdParse p = ad_parse_reply6(buf, size_t(len), rec);
    if (p != AdParse::Ok) {
        KY_LOG_LIMIT(g_dropped_lines, KY_LOG_EVENT, KY_TAG_AD, "IPv6 reply from %s dropped: %s (%ld bytes)\n",
                     who.c_str(), ad_parse_text(p), len);
        return 0;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "Receive device IPv6 is %s CAP_SERIAL=%x\n", rec->ipv6, rec->capability);
    return 1;
}

// The multicast probe's socket, the probe sent; invalid when it could not go out.
plat::UniqueFd ipv6_multicast(const AdSettings& settings)
{
    if (!settings.mcast6_ok)
        return plat::UniqueFd();
    plat::UniqueFd fd = ad_udp6_socket();
    if (!fd)
        return fd;
    int hops = 1;
    unsigned ifindex = 0;
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) != 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "[kyTop_gui %s.%0d] setsockopt() failed\n", __func__, __LINE__);
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_IF, &ifindex, sizeof ifindex) != 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "[kyTop_gui %s.%0d] interface setsockopt()\n", __func__, __LINE__);
    sockaddr_in6 dst {};
    ad_mcast6_target(settings, &dst);
    std::string probe = ad_mcast6_probe();
    if (ad_sendto(fd.get(), probe.data(), probe.size(), reinterpret_cast<sockaddr*>(&dst), sizeof dst, __func__) < 0) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "[kyTop_gui %s.%0d] IPV6 mutilcast send error\n", __func__, __LINE__);
        return plat::UniqueFd();
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "\n%s : IPv6 multicast searing ...\n", KY_TAG_AD);
    return fd;
}

// Moves replies into the ring until `deadline` or the stop: IPv4 replies from `sink`, IPv6
// replies from `fd6` (-1: none; replies from `from6` only, when given). Returns false when stopped.
// While the ring is full it waits for a query; replies meanwhile stay queued or in the socket.
bool pump(AdRing& ring, ReplySink* sink, int fd6, const sockaddr_in6* from6, const AdStopToken& stop,
          AdClock::time_point deadline, int* stored6 = nullptr)
{
    auto give_up = [&stop] { return stop.fired(); };
    for (;;) {
        AdDeviceRecord rec;
        while (sink && sink->pop(&rec))
            if (!ring.put(rec, give_up, deadline))
                return !stop.fired();
        pollfd p[3] = { { stop.fd(), POLLIN, 0 }, { sink ? sink->fd() : -1, POLLIN, 0 }, { fd6, POLLIN, 0 } };
        auto now = AdClock::now();
        if (now >= deadline)
            return true;
        long long ms = deadline == AdClock::time_point::max()
            ? -1
            : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        int n = ::poll(p, 3, ms < 0 ? -1 : int(std::min<long long>(ms, 1 << 30)));
        if (n < 0 && errno != EINTR) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "poll: %s\n", std::strerror(errno));
            return false;
        }
        if (p[0].revents)
            return false;
        if (fd6 >= 0 && (p[2].revents & POLLIN) && take_reply6(fd6, from6, &rec)) {
            if (!ring.put(rec, give_up, deadline))
                return !stop.fired();
            if (stored6) {
                ++*stored6;
                return true;
            }
        }
    }
}

} // namespace

AdSearch::AdSearch(AdRing& ring, AdEndpoint4& endpoint, const AdSettings& settings, std::atomic<int>& nic_index)
    : ring_(ring), endpoint_(endpoint), settings_(settings), nic_index_(nic_index)
{}

AdSearch::~AdSearch() { end(); }

bool AdSearch::start(std::string* error)
{
    return thread_.joinable() || thread_.start([this] { thread_autodiscovery(); }, 0, error);
}

void AdSearch::end()
{
    set_request(AD_STATE_END);
    if (thread_.joinable())
        thread_.join();
}

void AdSearch::set_request(int state)
{
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        state_ = state;
        if (running_)
            running_->fire();
        state_cv_.notify_all();
    }
    // A search waiting for room in the ring sees its stop only when woken (never both locks).
    ring_.wake();
}

void AdSearch::request_broadcast(int timeout_s)
{
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        timeout_s_ = timeout_s;
    }
    set_request(AD_STATE_BROADCAST);
}

void AdSearch::request_check4(const sockaddr_in& target)
{
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        target4_ = target;
    }
    set_request(AD_STATE_CHECK4);
}

void AdSearch::request_check6(const sockaddr_in6& target)
{
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        target6_ = target;
    }
    set_request(AD_STATE_CHECK6);
}

void AdSearch::request_stop() { set_request(AD_STATE_STOP); }

int AdSearch::state() const
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    return state_;
}

bool AdSearch::running() const
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    return running_ != nullptr;
}

void AdSearch::thread_autodiscovery()
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "ad  port = %0d \n", boxproto::UDP_BROADCAST_PORT);
    std::unique_lock<std::mutex> lock(state_mutex_);
    for (;;) {
        // Idle and stopped cost nothing: the thread sleeps until a request arrives.
        state_cv_.wait(lock, [this] {
            return state_ == AD_STATE_BROADCAST || state_ == AD_STATE_CHECK4 || state_ == AD_STATE_CHECK6
                || state_ == AD_STATE_END;
        });
        if (state_ == AD_STATE_END)
            break;
        int kind = state_;
        int timeout_s = timeout_s_;
        sockaddr_in t4 = target4_;
        sockaddr_in6 t6 = target6_;
        state_ = AD_STATE_IDLE;
        auto stop = std::make_shared<AdStopToken>();
        running_ = stop;
        lock.unlock();
        if (kind == AD_STATE_BROADCAST)
            ad_broadcast_search(timeout_s, *stop);
        else if (kind == AD_STATE_CHECK4)
            ad_range_search_v4(t4, *stop);
        else
            ad_range_search_v6(t6, *stop);
        lock.lock();
        running_.reset();
    }
    lock.unlock();
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s -------- KY END --------\n", KY_TAG_AD);
}

void AdSearch::ad_broadcast_search(int timeout_s, const AdStopToken& stop)
{
    std::vector<std::string> locals = plat::local_ipv4_addresses();
    ReplySink sink(locals.size(), nic_index_);
    std::unique_ptr<Subscription> sub;
    if (endpoint_.is_open())
        sub = std::make_unique<Subscription>(endpoint_, &sink);
    plat::UniqueFd fd6 = ipv6_multicast(settings_);

    sockaddr_in bc {};
    if (!ad_broadcast_target(settings_, &bc))
        locals.clear();
    else if (!endpoint_.is_open())
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "no discovery port: no IPv4 probe is sent\n");
    bool stopped = false;
    for (size_t i = 0; i < locals.size() && sub && !stopped; ++i) {
        // About 100 ms between two probes, replies stored meanwhile.
        if (i > 0)
            stopped = !pump(ring_, &sink, fd6.get(), nullptr, stop, AdClock::now() + std::chrono::milliseconds(100));
        std::string probe
            = ad_broadcast_probe(int(i), locals[i], settings_.port, settings_.broadcast, boxproto::UDP_BROADCAST_PORT);
        if (!stopped && endpoint_.send_from(locals[i], bc, probe.data(), probe.size()) < 0)
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "[kyTop_gui %s.%0d] sendto fail %d\n", "ipv4_send", __LINE__, errno);
    }
    if (!stopped)
        stopped = !pump(ring_, sub ? &sink : nullptr, fd6.get(), nullptr, stop,
                        AdClock::now() + std::chrono::seconds(timeout_s));
    sub.reset();
    if (size_t lost = sink.lost())
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "%zu replies not stored: the ring stayed full\n", lost);
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "broadcast search %s\n", stopped ? "stopped" : "done");
}

void AdSearch::ad_range_search_v4(const sockaddr_in& target, const AdStopToken& stop)
{
    if (!endpoint_.is_open()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "no discovery port: no IPv4 check\n");
        return;
    }
    ReplySink sink(plat::local_ipv4_addresses().size(), nic_index_);
    Subscription sub(endpoint_, &sink);
    std::string probe = ad_check4_probe(true);
    auto next = AdClock::now();
    do {
        if (AdClock::now() >= next) {
            endpoint_.send_from("", target, probe.data(), probe.size());
            next += std::chrono::seconds(1);
        }
    } while (pump(ring_, &sink, -1, nullptr, stop, next));
}

void AdSearch::ad_range_search_v6(const sockaddr_in6& target, const AdStopToken& stop)
{
    plat::UniqueFd fd = ad_udp6_socket();
    if (!fd)
        return;
    std::string probe = ad_check6_probe();
    for (;;) {
        ad_sendto(fd.get(), probe.data(), probe.size(), reinterpret_cast<const sockaddr*>(&target), sizeof target,
                  "ipv6_unicast");
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "\n%s : IPv6 unicast searing ...\n", KY_TAG_AD);
        // Up to 5 s for the answer, then a second's pause before the next check.
        auto answer_by = AdClock::now() + std::chrono::milliseconds(KY_AD_CHECK6_BOUND_MS);
        int stored = 0;
        bool go_on = true;
        while (go_on && stored == 0 && AdClock::now() < answer_by)
            go_on = pump(ring_, nullptr, fd.get(), &target, stop, answer_by, &stored);
        if (!go_on || !pump(ring_, nullptr, -1, nullptr, stop, AdClock::now() + std::chrono::seconds(1)))
            return;
    }
}
