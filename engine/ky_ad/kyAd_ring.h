// The discovery role's ring of found boxes: 50 slots, of which at most 49 hold records waiting for
// a query. Receivers put records in (waiting while the ring is full), queries take them out in
// the order they were stored. The ring is never cleared.
#pragma once

#include "kyAd_wire.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

constexpr int AD_RING_SLOTS = 50;

class AdRing {
public:
    using Clock = std::chrono::steady_clock;

    // Stores `rec`. While the ring is full it waits until a take() makes room; it gives up (false,
    // nothing stored) when `give_up()` says so or at `deadline`. give_up is checked under the
    // ring's lock, so it must only read atomics.
    bool put(const AdDeviceRecord& rec, const std::function<bool()>& give_up,
             Clock::time_point deadline = Clock::time_point::max());

    // The oldest record: true and *out filled, false when the ring is empty.
    bool take(AdDeviceRecord* out);

    // Wakes every waiting put so it checks give_up again.
    void wake();

    int count() const;

private:
    bool full() const { return (read_ + AD_RING_SLOTS - 1) % AD_RING_SLOTS == write_; }

    mutable std::mutex mutex_;
    std::condition_variable room_;
    AdDeviceRecord slots_[AD_RING_SLOTS];
    int read_ = 0;
    int write_ = 0;
};
