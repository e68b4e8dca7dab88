// A bound on how often one kind of log line is written, for lines that an outsider can cause at
// will (refused connections): a peer that repeats itself cannot flood the log, and the lines held
// back are counted and told with the next one written.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

class KyLogLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // At most `burst` lines per `period`.
    KyLogLimiter(int burst, std::chrono::milliseconds period) : burst_(burst), period_(period) {}

    // Whether a line may be written now. When it may, *held_back is the number of lines held back
    // since the last one written (the caller tells it in the line); otherwise the line is counted.
    bool allow(uint64_t* held_back, Clock::time_point now = Clock::now());

private:
    const int burst_;
    const std::chrono::milliseconds period_;
    std::mutex mutex_;
    Clock::time_point window_start_ {};
    int written_ = 0;
    uint64_t held_back_ = 0;
};

// One line at `level` through `limiter`: written when the level is enabled and the limiter
// allows, with the number of lines held back before it; counted when only the limiter refuses.
void ky_log_limited_at(KyLogLimiter& limiter, int level, const char* tag, const char* func, int line, const char* fmt,
                       ...) __attribute__((format(printf, 6, 7)));

// KY_LOG through a limiter: KY_LOG_LIMIT(limiter, level, tag, fmt, ...).
#define KY_LOG_LIMIT(limiter, level, tag, ...)                                                                         \
    ky_log_limited_at((limiter), (level), (tag), __func__, __LINE__, __VA_ARGS__)
