// Settings latency through the bridge (see settings_latency.h). Each round changes the baud rate
// to a value not used before and takes the time from just before the application's tcsetattr to
// the arrival of the control message that carries it, as the box stamps it. Rounds are spaced by
// a varying pause, so they do not keep step with any period of the bridge.
#include "settings_latency.h"

#include "eventually.h"
#include "payload.h"
#include "percentile.h"
#include "pty_app.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace zbench {

namespace {

using Clock = std::chrono::steady_clock;
using testbed::PtyApp;

Percentiles rounds_of(PtyApp& app, boxsim::SerialBox& box, int index, int rounds, uint32_t first_rate)
{
    std::mt19937 random(first_rate);
    std::uniform_int_distribution<int> pause_ms(20, 50);
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        const uint32_t rate = first_rate + uint32_t(i);
        const auto t0 = Clock::now();
        if (!app.set_line(rate))
            break;
        Clock::time_point at {};
        bool seen = testbed::eventually(
            [&] {
                auto msgs = box->ctl_messages(index);
                for (auto m = msgs.rbegin(); m != msgs.rend(); ++m)
                    if (m->type == 2 && !m->values.empty() && m->values[0] == (rate | 0x80000000u)) {
                        at = m->at;
                        return true;
                    }
                return false;
            },
            5000);
        if (!seen)
            break;
        us.push_back(std::chrono::duration<double, std::micro>(at - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    }
    return { percentile(us, 50), percentile(us, 99), int(us.size()) };
}

// The same rounds while a second handle of the port streams to the box all the while.
Percentiles streaming_rounds(const std::string& path, PtyApp& app, boxsim::SerialBox& box, int index, int rounds,
                             uint32_t first_rate)
{
    PtyApp writer(path);
    std::atomic<bool> stop { false };
    std::thread stream([&] {
        const std::string chunk = testbed::pattern(64 << 10, 3);
        while (!stop.load())
            writer.write_all(chunk, 1000);
    });
    Percentiles p = rounds_of(app, box, index, rounds, first_rate);
    stop.store(true);
    stream.join();
    return p;
}

bool set_extproc(PtyApp& app, bool on)
{
    termios2 t {};
    if (::ioctl(app.fd(), TCGETS2, &t) != 0)
        return false;
    t.c_lflag = on ? (t.c_lflag | EXTPROC) : 0; // cleared as by a program that sets c_lflag = 0
    return ::ioctl(app.fd(), TCSETS2, &t) == 0;
}

} // namespace

SettingsLatency settings_latency(const std::string& path, boxsim::SerialBox& box, int index, int rounds)
{
    SettingsLatency l;
    PtyApp app(path);
    if (!app.ok() || !app.set_line(9600) || !set_extproc(app, true)
        || !testbed::eventually([&] { return box->ctl_connected(index); }, 20000))
        return l;
    box->misbehave("mode=sink");
    box->clear(index);
    l.quiet = rounds_of(app, box, index, rounds, 100000);
    l.streaming = streaming_rounds(path, app, box, index, rounds, 200000);
    if (!set_extproc(app, false))
        return l;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    l.quiet_cleared = rounds_of(app, box, index, rounds, 300000);
    l.streaming_cleared = streaming_rounds(path, app, box, index, rounds, 400000);
    set_extproc(app, true); // as the port was made, for whoever opens it next
    return l;
}

} // namespace zbench
