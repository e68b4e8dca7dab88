// Whole uses of COM ports (see full_round.h).
#include "full_round.h"

#include "percentile.h"
#include "pty_app.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zbench {

namespace {

using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

// One whole use: open, set the line, write 16 bytes, read their echo, close. false when the echo
// did not come.
bool use_once(const std::string& path)
{
    static const std::string bytes = "0123456789abcdef";
    // The port closes when `app` goes out of scope, so the close falls inside the time the callers
    // take.
    testbed::PtyApp app(path);
    return app.ok() && app.set_line(115200) && app.write_all(bytes, 5000) && app.read_exact(16, 5000) == bytes;
}

} // namespace

double full_round_us(const std::string& path, int rounds)
{
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        // A failed use leaves no sample, so its timeouts stay out of the median; if every use
        // fails the result is 0.
        if (use_once(path))
            t.push_back(us_since(start));
    }
    // With 4 samples this picks index 4 * 50 / 100 = 2, the upper of the two middle ones.
    return percentile(t, 50);
}

double full_rounds_at_once_us(const std::vector<std::string>& paths, int batches)
{
    std::vector<double> t;
    for (int b = 0; b < batches; ++b) {
        std::atomic<int> ready { 0 }, failed { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> programs;
        for (const auto& p : paths)
            programs.emplace_back([&, p] {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                failed += use_once(p) ? 0 : 1;
            });
        // Waiting until every thread runs keeps thread creation out of the measured time.
        while (ready.load() < int(paths.size()))
            std::this_thread::yield();
        // Taken before `go` is set, so no program can begin ahead of the clock.
        const auto start = Clock::now();
        go.store(true);
        for (auto& th : programs)
            th.join();
        // One failed use drops the whole batch.
        if (failed.load() == 0)
            t.push_back(us_since(start));
    }
    return percentile(t, 50);
}

} // namespace zbench
