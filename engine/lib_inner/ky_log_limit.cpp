// A bound on how often one kind of log line is written (see ky_log_limit.h).
#include "ky_log_limit.h"

bool KyLogLimiter::allow(uint64_t* held_back, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (written_ == 0 || now - window_start_ >= period_) {
        window_start_ = now;
        written_ = 0;
    }
    if (written_ >= burst_) {
        ++held_back_;
        return false;
    }
    ++written_;
    *held_back = held_back_;
    held_back_ = 0;
    return true;
}
