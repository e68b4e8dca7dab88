// Crossings from one opening of a COM port to the next (see crossover.h). Each payload names its
// round and its writer and then carries bytes that tell their positions, so a crossing shows
// whose bytes arrived.
#include "crossover.h"

#include "eventually.h"
#include "payload.h"
#include "pty_app.h"

#include <chrono>
#include <thread>

namespace zbench {

Crossover crossover(const std::string& path, boxsim::SerialBox& box, int index, int rounds, int gap_us)
{
    using Clock = std::chrono::steady_clock;
    Crossover c;
    box->misbehave("mode=echo");
    box->clear(index);
    std::string sent;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        const std::string a = "A" + std::to_string(i) + ":" + testbed::pattern(300, uint32_t(2 * i + 1)) + "\n";
        const std::string b = "B" + std::to_string(i) + ":" + testbed::pattern(200, uint32_t(2 * i + 2)) + "\n";
        {
            testbed::PtyApp first(path);
            if (!first.ok() || !first.write_all(a, 5000))
                break;
        }
        if (gap_us)
            std::this_thread::sleep_for(std::chrono::microseconds(gap_us));
        testbed::PtyApp second(path);
        if (!second.ok() || !second.write_all(b, 5000))
            break;
        const std::string got = second.read_exact(b.size(), 2000);
        ++c.rounds;
        sent += a + b;
        if (got.size() < b.size() && b.compare(0, got.size(), got) == 0)
            ++c.unanswered;
        else if (got != b)
            ++c.crossed;
    }
    c.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    testbed::eventually([&] { return box->received_count(index) >= sent.size(); }, 10000);
    const std::string got = box->received(index);
    c.sent = sent.size();
    c.received = got.size();
    c.in_order = got == sent;
    return c;
}

} // namespace zbench
