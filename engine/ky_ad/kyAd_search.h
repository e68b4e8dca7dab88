// The discovery role's search thread and the searches it runs: the broadcast search (an IPv4
// probe from every local address plus the IPv6 multicast probe, then replies for the time-out),
// the IPv4 address check (one check a second until a stop) and the IPv6 address check. Every
// valid reply is stored in the ring; a malformed one is logged and dropped.
//
// Search states, changed only under the state mutex by the request thread:
//   0 idle (or a search running)  1 broadcast requested  2 IPv4 check requested
//   3 stopped                     4 IPv6 check requested  5 end
// A stop, an end or a new start stops the running search at once (it never has to notice a
// state word in time), so no request is lost and no wait outlasts its bound.
#pragma once

#include "kyAd_net.h"
#include "kyAd_ring.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

enum AdSearchState : int {
    AD_STATE_IDLE = 0,
    AD_STATE_BROADCAST = 1,
    AD_STATE_CHECK4 = 2,
    AD_STATE_STOP = 3,
    AD_STATE_CHECK6 = 4,
    AD_STATE_END = 5,
};

// Broadcast search time-outs outside this range are brought into it.
constexpr int AD_SEARCH_TIMEOUT_MIN_S = 1;
constexpr int AD_SEARCH_TIMEOUT_MAX_S = 60;

class AdSearch {
public:
    // `nic_index` is the cross-net source choice that IPv4 replies update.
    AdSearch(AdRing& ring, AdEndpoint4& endpoint, const AdSettings& settings, std::atomic<int>& nic_index);
    ~AdSearch();

    // Starts the search thread (thread_autodiscovery); false, with the reason, when no thread
    // could be made.
    bool start(std::string* error = nullptr);
    // Ends the search thread (state 5) and waits for it.
    void end();

    void request_broadcast(int timeout_s);
    void request_check4(const sockaddr_in& target);
    void request_check6(const sockaddr_in6& target);
    void request_stop();

    int state() const;
    // Whether a search is running right now.
    bool running() const;

private:
    void set_request(int state);
    void thread_autodiscovery();
    void ad_broadcast_search(int timeout_s, const AdStopToken& stop);
    void ad_range_search_v4(const sockaddr_in& target, const AdStopToken& stop);
    void ad_range_search_v6(const sockaddr_in6& target, const AdStopToken& stop);

    AdRing& ring_;
    AdEndpoint4& endpoint_;
    AdSettings settings_;
    std::atomic<int>& nic_index_;

    mutable std::mutex state_mutex_;
    std::condition_variable state_cv_;
    int state_ = AD_STATE_IDLE;
    int timeout_s_ = 0;
    sockaddr_in target4_ {};
    sockaddr_in6 target6_ {};
    std::shared_ptr<AdStopToken> running_; // the running search's stop
    plat::JoinableThread thread_;
};
