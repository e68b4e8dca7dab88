// A bound on how often one kind of log line is written (see ky_log_limit.h).
#include "ky_log_limit.h"

#include "ky_log.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>

// Counts lines in a time window and holds back those past the burst. ky_log_limited_at hands its
// arguments to log_limited_v, which asks the limiter before formatting and writes through
// ky_log_entry. The mutex lets threads share one limiter.
bool KyLogLimiter::allow(uint64_t* held_back, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With burst 2 and period 1000 ms, lines at 0, 100 and 200 ms give two written and one held
    // back; a line at 1000 ms opens a new window and reports 1.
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

namespace {

void log_limited_v(KyLogLimiter& limiter, int level, const char* tag, const char* func, int line, const char* fmt,
                   va_list ap) __attribute__((format(printf, 6, 0)));

void log_limited_v(KyLogLimiter& limiter, int level, const char* tag, const char* func, int line, const char* fmt,
                   va_list ap)
{
    uint64_t held_back = 0;
    // The level is tested first, so a disabled line neither uses up the burst nor counts as held
    // back.
    if (!ky_log_enabled(level) || !limiter.allow(&held_back))
        return;
    char text[KY_LOG_LINE_MAX];
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    size_t len = n < 0 ? 0 : std::min(size_t(n), sizeof text - 1);
    while (len > 0 && text[len - 1] == '\n') // the line end is added below
        --len;
    text[len] = '\0';
    if (held_back > 0)
        ky_log_entry(level, tag, func, line, "%s (%llu such lines held back before this one)\n", text,
                     static_cast<unsigned long long>(held_back));
    else
        ky_log_entry(level, tag, func, line, "%s\n", text);
}

} // namespace

void ky_log_limited_at(KyLogLimiter& limiter, int level, const char* tag, const char* func, int line, const char* fmt,
                       ...)
{
    va_list ap;
    va_start(ap, fmt);
    log_limited_v(limiter, level, tag, func, line, fmt, ap);
    va_end(ap);
}
