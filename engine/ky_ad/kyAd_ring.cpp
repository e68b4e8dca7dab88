// The ring of found boxes (see kyAd_ring.h).
#include "kyAd_ring.h"

bool AdRing::put(const AdDeviceRecord& rec, const std::function<bool()>& give_up, Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (full()) {
        if (give_up())
            return false;
        // An unlimited wait uses plain wait(), so max() never enters any time arithmetic.
        if (deadline == Clock::time_point::max())
            room_.wait(lock);
        else if (room_.wait_until(lock, deadline) == std::cv_status::timeout && full())
            return false;
    }
    slots_[write_] = rec;
    write_ = (write_ + 1) % AD_RING_SLOTS;
    return true;
}

bool AdRing::take(AdDeviceRecord* out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_ == write_)
        return false;
    *out = slots_[read_];
    slots_[read_] = AdDeviceRecord {};
    read_ = (read_ + 1) % AD_RING_SLOTS;
    room_.notify_all();
    return true;
}

void AdRing::wake()
{
    // Taking the lock keeps the notification from falling between a put's give_up check and its
    // wait, where it would be missed.
    std::lock_guard<std::mutex> lock(mutex_);
    room_.notify_all();
}

int AdRing::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Adding 50 keeps the result from going negative once write_ has wrapped: write_ 3 and read_
    // 48 give (3 - 48 + 50) % 50 = 5.
    return (write_ - read_ + AD_RING_SLOTS) % AD_RING_SLOTS;
}
