// Bounded waits for what another thread or process does.
#pragma once

#include <chrono>
#include <thread>

namespace testbed {

// Polls `cond` every 10 ms for at most `timeout_ms`; true when it became true.
template <typename Cond>
bool eventually(Cond cond, int timeout_ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

} // namespace testbed
