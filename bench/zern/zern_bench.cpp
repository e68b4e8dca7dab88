// zern_bench: the bridge against socat in one run. An application on a pty talks to a simulated
// box on loopback, once through the bridge (ky_top -ipcs and -zern, COM ports created through the
// hub) and once through socat (pty to TCP); both boxes are the same simulator. It prints, side by
// side: throughput each way, the CPU of the carrying processes per MB each way, the 1-byte round
// trip (p50, p99); a whole use of a port (open, write 16 bytes, read their echo, close), on one port
// and on many at once; the throughput of the pty alone, which bounds every carrier; for the bridge
// alone the time from a settings change to its control message at the box (quiet and while
// another handle streams, with EXTPROC set and cleared); and the CPU and wake-ups per second of N
// idle open ports (for the bridge also with EXTPROC cleared); the bridge's resident memory with no
// port, with the ports made and with them open. Run by hand, never by ctest; see usage() below.
//
// Bridge and socat take turns, `reps` times each; the medians are printed, and the median of the
// turns' ratios.
//
// With --crossover N it measures only whether anything crosses from one opening of a port to the
// next: N rounds of an application that writes and closes without reading the box's echo and a
// next one that opens at once and writes its own (see crossover.h).
//
// The whole run sits in a network namespace of its own (root, or an ordinary user with user
// namespaces), so the boxes bind their real low ports and nothing leaves the loopback.
#include "box_ports.h"
#include "box_serial.h"
#include "crossover.h"
#include "full_round.h"
#include "eventually.h"
#include "kyIpc.h"
#include "kyTop_zern.h"
#include "payload.h"
#include "plat_spawn.h"
#include "percentile.h"
#include "private_network.h"
#include "pty_app.h"
#include "settings_latency.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using boxsim::SerialBox;
using testbed::PtyApp;
using zbench::percentile;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds (user + system) and context switches of every thread of some processes.
struct Usage {
    double cpu = 0;
    long switches = 0;
};

Usage usage_of(const std::vector<pid_t>& pids)
{
    Usage u;
    for (pid_t pid : pids) {
        std::string dir = "/proc/" + std::to_string(pid) + "/task";
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            continue;
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            // schedstat: nanoseconds on the CPU, then time waiting, then times scheduled in.
            std::ifstream sched(dir + "/" + e->d_name + "/schedstat");
            double ns = 0;
            if (sched >> ns)
                u.cpu += ns / 1e9;
            std::ifstream st(dir + "/" + e->d_name + "/status");
            for (std::string l; std::getline(st, l);)
                if (l.rfind("voluntary_ctxt_switches:", 0) == 0 || l.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    u.switches += std::atol(l.substr(l.find(':') + 1).c_str());
        }
        ::closedir(d);
    }
    return u;
}

Usage operator-(const Usage& a, const Usage& b) { return { a.cpu - b.cpu, a.switches - b.switches }; }

// Resident memory of a process in MB (VmRSS), 0 when unknown.
double rss_mb(pid_t pid)
{
    std::ifstream st("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(st, l);)
        if (l.rfind("VmRSS:", 0) == 0)
            return std::atof(l.substr(6).c_str()) / 1024.0; // kB
    return 0;
}

struct Child {
    pid_t pid = -1;
    ~Child() { stop(); }
    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int st;
            ::waitpid(pid, &st, 0);
            pid = -1;
        }
    }
};

bool start(Child& c, const std::string& path, const std::vector<std::string>& argv)
{
    plat::SpawnOptions o;
    o.null_output = true;
    return plat::spawn_process(path, argv, o, &c.pid) == 0;
}

// What one carrier (the bridge or socat) achieved in one turn.
struct Figures {
    double to_box_mbs = 0, to_app_mbs = 0;
    double to_box_cpu_per_mb = 0, to_app_cpu_per_mb = 0;
    double rtt_p50_us = 0, rtt_p99_us = 0;
};

Figures measure(const std::string& path, SerialBox& box, int index, size_t mb, int rtt_rounds,
                const std::vector<pid_t>& carriers)
{
    Figures f;
    PtyApp app(path);
    if (!app.ok() || !app.set_line(115200)) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return f;
    }
    const std::string chunk = testbed::pattern(1 << 20, 7);
    const size_t bytes = mb << 20;

    // Application to box: the box counts.
    box->misbehave("mode=sink");
    box->clear(index);
    Usage u0 = usage_of(carriers);
    auto t = Clock::now();
    for (size_t sent = 0; sent < bytes; sent += chunk.size())
        app.write_all(chunk, 60000);
    testbed::eventually([&] { return box->received_count(index) >= bytes; }, 120000);
    f.to_box_mbs = double(mb) / seconds_since(t);
    Usage u1 = usage_of(carriers);
    f.to_box_cpu_per_mb = 1000 * (u1 - u0).cpu / double(mb);

    // Box to application.
    t = Clock::now();
    for (size_t sent = 0; sent < bytes; sent += chunk.size())
        box->send_data(index, chunk);
    size_t got = 0;
    while (got < bytes) {
        std::string part = app.read_exact(std::min<size_t>(bytes - got, 1 << 20), 60000);
        if (part.empty())
            break;
        got += part.size();
    }
    f.to_app_mbs = double(mb) / seconds_since(t);
    f.to_app_cpu_per_mb = 1000 * (usage_of(carriers) - u1).cpu / double(mb);

    // One byte there and back.
    box->misbehave("mode=echo");
    std::vector<double> rtt;
    for (int i = 0; i < rtt_rounds; ++i) {
        auto s = Clock::now();
        app.write_all("x");
        if (app.read_exact(1, 5000).size() != 1)
            break;
        rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
    }
    f.rtt_p50_us = percentile(rtt, 50);
    f.rtt_p99_us = percentile(rtt, 99);
    return f;
}

// The pty alone: the application on the slave, a thread at the master reading or writing as fast
// as it can, no network and no carrier. No carrier can move more than this.
struct PtyAlone {
    double to_master_mbs = 0, to_app_mbs = 0;
};

PtyAlone pty_alone(size_t mb)
{
    PtyAlone f;
    plat::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[64];
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0
        || ::ptsname_r(master.get(), name, sizeof name) != 0)
        return f;
    PtyApp app(name);
    if (!app.ok() || !app.set_line(115200))
        return f;
    const std::string chunk = testbed::pattern(1 << 20, 5);
    const size_t bytes = mb << 20;

    auto t = Clock::now();
    std::thread reader([&] {
        std::vector<char> buf(1 << 16);
        for (size_t got = 0; got < bytes;) {
            ssize_t n = ::read(master.get(), buf.data(), buf.size());
            if (n <= 0)
                return;
            got += size_t(n);
        }
    });
    for (size_t sent = 0; sent < bytes; sent += chunk.size())
        app.write_all(chunk, 60000);
    reader.join();
    f.to_master_mbs = double(mb) / seconds_since(t);

    t = Clock::now();
    std::thread writer([&] {
        for (size_t sent = 0; sent < bytes; sent += chunk.size())
            for (size_t off = 0; off < chunk.size();) {
                ssize_t n = ::write(master.get(), chunk.data() + off, chunk.size() - off);
                if (n <= 0)
                    return;
                off += size_t(n);
            }
    });
    for (size_t got = 0; got < bytes;) {
        std::string part = app.read_exact(std::min<size_t>(bytes - got, 1 << 20), 60000);
        if (part.empty())
            break;
        got += part.size();
    }
    writer.join();
    f.to_app_mbs = double(mb) / seconds_since(t);
    return f;
}

// N ports open, linked to the box, no traffic: CPU and wake-ups of the carriers per second, and the
// resident memory of the first carrier (MB) while they are open.
// With `clear_extproc` each application clears every local flag after setting its line, so the
// bridge hears of no settings change from the pty.
Usage idle(const std::vector<std::string>& paths, SerialBox& box, int first_index, double seconds,
           const std::vector<pid_t>& carriers, bool* linked, double* first_rss = nullptr, bool clear_extproc = false)
{
    std::vector<std::unique_ptr<PtyApp>> apps;
    for (const auto& p : paths) {
        apps.push_back(std::make_unique<PtyApp>(p));
        apps.back()->set_line(9600);
        if (clear_extproc)
            apps.back()->clear_local_flags();
    }
    *linked = testbed::eventually(
        [&] {
            for (size_t i = 0; i < paths.size(); ++i)
                if (!box->data_connected(first_index + int(i)))
                    return false;
            return true;
        },
        60000);
    // Let the openings settle (links made, first settings and keep-alives sent).
    std::this_thread::sleep_for(std::chrono::seconds(8));
    Usage u0 = usage_of(carriers);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Usage d = usage_of(carriers) - u0;
    if (first_rss)
        *first_rss = rss_mb(carriers.front());
    return { d.cpu / seconds, long(double(d.switches) / seconds) };
}

// Whole uses of a port (open, write 16 bytes, read the echo, close) through the bridge and socat in
// turn: on one port, and on `ports` ports at once (bridge COM2 on, socat 2 on, on boxes of the
// same size). Socats up to `socat_upto` are started first.
template <typename Start, typename Path1, typename Path2>
void whole_uses(int reps, int uses, int ports, int socat_upto, Start start_socat, int socats, Path1 com_path,
                Path2 socat_path)
{
    for (int k = socats + 1; k <= socat_upto; ++k)
        start_socat(k);
    std::vector<std::string> bridge_paths, socat_paths;
    for (int k = 2; k <= ports + 1; ++k) {
        bridge_paths.push_back(com_path(k));
        socat_paths.push_back(socat_path(k));
    }
    std::vector<double> b1, s1, r1, bn, sn, rn;
    for (int r = 0; r < reps; ++r) {
        b1.push_back(zbench::full_round_us(com_path(2), uses));
        bn.push_back(zbench::full_rounds_at_once_us(bridge_paths, std::max(uses / 10, 1)));
        if (socat_upto > 0) {
            s1.push_back(zbench::full_round_us(socat_path(2), uses));
            sn.push_back(zbench::full_rounds_at_once_us(socat_paths, std::max(uses / 10, 1)));
            r1.push_back(s1.back() > 0 ? b1.back() / s1.back() : 0);
            rn.push_back(sn.back() > 0 ? bn.back() / sn.back() : 0);
        }
    }
    std::printf("\na whole use of a port: open, write 16 bytes, read the echo, close (us)\n");
    std::printf("%-36s %14s %14s %12s\n", "", "bridge", "socat", "bridge/socat");
    std::printf("%-36s %14.1f %14.1f %12.2f\n", "one port", percentile(b1, 50), percentile(s1, 50), percentile(r1, 50));
    std::string many = std::to_string(ports) + " ports at once, until the last";
    std::printf("%-36s %14.1f %14.1f %12.2f\n", many.c_str(), percentile(bn, 50), percentile(sn, 50),
                percentile(rn, 50));
}

// "1,64,1024": numbers of ports, each 1 to 1024; false for anything else.
bool numbers(const std::string& text, std::vector<int>* out)
{
    std::vector<int> v;
    std::stringstream ss(text);
    for (std::string n; std::getline(ss, n, ',');) {
        char* end = nullptr;
        long x = std::strtol(n.c_str(), &end, 10);
        if (n.empty() || *end != '\0' || x < 1 || x > 1024)
            return false;
        v.push_back(int(x));
    }
    if (v.empty())
        return false;
    *out = v;
    return true;
}

// A positive whole number, or false.
bool positive(const std::string& text, long max, long* out)
{
    char* end = nullptr;
    long x = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || x < 1 || x > max)
        return false;
    *out = x;
    return true;
}

// The hub and the bridge (ky_top beside this program), this program hooked as MASTER.
struct Engine {
    Child hub, bridge;
    KyIpcHook* master = nullptr;

    bool start(const std::string& ky_top)
    {
        ::start(hub, ky_top, { ky_top, "-ipcs" });
        master = kyIpc_hook(KY_HOOK_NAME_MASTER, KY_HOOK_MASTER);
        if (!master) {
            std::fprintf(stderr, "no hub\n");
            return false;
        }
        kyIpc_set_master(master);
        ::start(bridge, ky_top, { ky_top, "-zern" });
        if (kyIpc_M_wait_slave_hook(KY_HOOK_NAME_ZERN, 20) != 1) {
            std::fprintf(stderr, "no bridge\n");
            return false;
        }
        return true;
    }
    void stop()
    {
        if (master) {
            kyTop_zern_terminate();
            kyIpc_set_master(nullptr);
            kyIpc_unhook(master);
            master = nullptr;
        }
        bridge.stop();
        hub.stop();
    }
};

// --crossover: COM1 on a box that echoes, `rounds` rounds with `gap_us` between the close and the
// reopen.
int run_crossover(const std::string& ky_top, const std::string& com1, int rounds, int gap_us)
{
    SerialBox box("127.0.0.2", 1);
    Engine engine;
    if (!box.started() || !engine.start(ky_top))
        return 1;
    kyTop_zern_create(1, 0, "127.0.0.2", 0);
    const zbench::Crossover c = zbench::crossover(com1, box, 0, rounds, gap_us);
    if (gap_us)
        std::printf("zern_bench --crossover: %d rounds, %d us between a close and the next opening\n", c.rounds,
                    gap_us);
    else
        std::printf("zern_bench --crossover: %d rounds, no gap between a close and the next opening\n", c.rounds);
    std::printf("  crossed (the next opening read something before the echo of its own bytes): %d of %d\n", c.crossed,
                c.rounds);
    std::printf("  echo of its own bytes missing or short:                                   %d of %d\n", c.unanswered,
                c.rounds);
    std::printf("  the box received %zu of %zu bytes written%s\n", c.received, c.sent,
                c.in_order ? ", all in order" : ", NOT exactly what was written");
    std::printf("  %.2f s, %.2f ms a round\n", c.seconds, c.rounds ? 1000 * c.seconds / c.rounds : 0.0);
    engine.stop();
    return 0;
}

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: zern_bench [--mb N] [--rtt N] [--reps N] [--settings N] [--idle-seconds N]\n"
                 "                  [--idle-ports N,N,...] [--socat-ports N] [--uses N] [--use-ports N]\n"
                 "       zern_bench --crossover N [--gap-us N]\n"
                 "  --mb N            MB moved each way per turn (default 128)\n"
                 "  --rtt N           one-byte round trips per turn (default 2000)\n"
                 "  --reps N          turns of bridge and socat; medians are printed (default 5)\n"
                 "  --settings N      settings changes per case (default 200)\n"
                 "  --idle-seconds N  length of each idle window (default 10)\n"
                 "  --idle-ports L    numbers of idle open ports to measure (default 1,64,1024)\n"
                 "  --socat-ports N   socat is measured idle up to this many ports (default 64)\n"
                 "  --uses N          whole uses of a port (open, write, read the echo, close) per turn\n"
                 "                    (default 200; a tenth of them on many ports at once)\n"
                 "  --use-ports N     ports used at once for those (default 64)\n"
                 "  --crossover N     only this: N rounds of an application that writes and closes\n"
                 "                    and a next one that opens at once and writes its own; how\n"
                 "                    many rounds crossed (the next one read the first one's echo)\n"
                 "  --gap-us N        with --crossover: the next one opens N microseconds later\n"
                 "Runs in a network namespace of its own when it can; needs socat for its column.\n");
}

} // namespace

int main(int argc, char** argv)
{
    size_t mb = 128;
    int rtt_rounds = 2000, socat_ports = 64, reps = 5, settings_rounds_n = 200, crossover_rounds = 0, gap_us = 0;
    int uses = 200, use_ports = 64;
    double idle_seconds = 10;
    std::vector<int> idle_ports = { 1, 64, 1024 };
    for (int i = 1; i < argc; ++i) {
        const std::string o = argv[i];
        if (o == "--help" || o == "-h") {
            usage(stdout);
            return 0;
        }
        const bool counts = o == "--mb" || o == "--rtt" || o == "--reps" || o == "--settings" || o == "--idle-seconds"
            || o == "--socat-ports" || o == "--crossover" || o == "--uses" || o == "--use-ports" || o == "--gap-us";
        if (!counts && o != "--idle-ports") {
            std::fprintf(stderr, "zern_bench: unknown option %s\n", o.c_str());
            usage(stderr);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "zern_bench: %s needs a value\n", o.c_str());
            usage(stderr);
            return 2;
        }
        const std::string v = argv[++i];
        long x = 0;
        const bool ok = counts ? positive(v, 10000000, &x) : numbers(v, &idle_ports);
        if (o == "--mb")
            mb = size_t(x);
        if (o == "--rtt")
            rtt_rounds = int(x);
        if (o == "--reps")
            reps = int(x);
        if (o == "--settings")
            settings_rounds_n = int(x);
        if (o == "--idle-seconds")
            idle_seconds = double(x);
        if (o == "--socat-ports")
            socat_ports = int(x);
        if (o == "--uses")
            uses = int(x);
        if (o == "--use-ports")
            use_ports = int(std::min(x, 1023L));
        if (o == "--crossover")
            crossover_rounds = int(x);
        if (o == "--gap-us")
            gap_us = int(x);
        if (!ok) {
            std::fprintf(stderr, "zern_bench: %s %s: not a valid value\n", o.c_str(), v.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (!testbed::enter_private_network())
        std::fprintf(stderr, "note: no private network namespace; using the machine's loopback\n");
    ::signal(SIGPIPE, SIG_IGN);
    rlimit rl {};
    ::getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);

    char tmpl[] = "/tmp/zern-bench-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    ::setenv("TMPDIR", dir.c_str(), 1);
    ::setenv("ZERN_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    ::setenv("ZERN_COM_DIR", (dir + "/dev").c_str(), 1);
    ::setenv("ZERN_IPC_PORT", "65500", 1);
    const std::string ky_top = plat::self_exe_dir() + "/ky_top";
    if (crossover_rounds > 0) {
        int r = run_crossover(ky_top, dir + "/dev/COM1", crossover_rounds, gap_us);
        std::filesystem::remove_all(dir);
        return r;
    }

    // Small boxes for the transfers and round trips, big ones for the idle ports: a simulated box
    // with thousands of listeners is slower to answer than the carriers being measured.
    const int max_ports = std::max(*std::max_element(idle_ports.begin(), idle_ports.end()), use_ports + 1);
    // The whole uses compare the carriers on boxes of the same size.
    const int socat_box_ports = std::max(socat_ports, use_ports);
    SerialBox bridge_box("127.0.0.2", 1), socat_box("127.0.0.3", 1);
    SerialBox bridge_idle_box("127.0.0.4", max_ports), socat_idle_box("127.0.0.5", socat_box_ports);
    SerialBox bridge_use_box("127.0.0.6", socat_box_ports);
    if (!bridge_box.started() || !socat_box.started() || !bridge_idle_box.started() || !socat_idle_box.started()
        || !bridge_use_box.started())
        return 1;

    Engine engine;
    if (!engine.start(ky_top))
        return 1;
    const Child& hub = engine.hub;
    const Child& bridge = engine.bridge;
    // The bridge's memory with no port, then with the ports made (not open).
    const double rss_none = rss_mb(bridge.pid), rss_hub = rss_mb(hub.pid);
    // COM1 carries the transfers; for the idle runs it is bound anew, and idle port n is COM n.
    kyTop_zern_create(1, 0, "127.0.0.2", 0);
    for (int com = 2; com <= max_ports; ++com)
        kyTop_zern_create(com, 0, "127.0.0.4", com - 1);
    const double rss_made = rss_mb(bridge.pid);
    auto com_path = [&](int com) { return dir + "/dev/COM" + std::to_string(com); };

    const std::string socat = plat::find_program("socat");
    std::vector<std::unique_ptr<Child>> socats;
    auto socat_path = [&](int n) { return dir + "/SOC" + std::to_string(n); };
    // socat 1 carries the transfers (box 127.0.0.3); socat n > 1 is idle port n - 1 (127.0.0.5).
    auto start_socat = [&](int n) {
        auto c = std::make_unique<Child>();
        std::string target = "127.0.0." + std::string(n == 1 ? "3" : "5") + ":"
            + std::to_string(boxproto::data_port(n == 1 ? 0 : n - 2));
        start(*c, socat, { "socat", "PTY,link=" + socat_path(n) + ",raw,echo=0", "TCP:" + target + ",nodelay" });
        socats.push_back(std::move(c));
        testbed::eventually([&] { return ::access(socat_path(n).c_str(), F_OK) == 0; }, 10000);
    };
    auto socat_pids = [&] {
        std::vector<pid_t> p;
        for (auto& c : socats)
            p.push_back(c->pid);
        return p;
    };

    std::printf("zern_bench: %zu MB each way, %d one-byte round trips, medians of %d turns, idle windows of %.0f s\n\n",
                mb, rtt_rounds, reps, idle_seconds);
    std::printf("bridge memory (VmRSS, MB): no port %.1f, %d ports made %.1f (the hub: %.1f)\n\n", rss_none, max_ports,
                rss_made, rss_hub);
    // Bridge and socat in turn, `reps` times; the median of each figure counts.
    std::vector<Figures> bs, ss;
    if (!socat.empty())
        start_socat(1);
    else
        std::printf("socat is not installed: its column stays empty (apt-get install socat)\n\n");
    std::vector<double> alone_to_master, alone_to_app;
    for (int r = 0; r < reps; ++r) {
        bs.push_back(measure(com_path(1), bridge_box, 0, mb, rtt_rounds, { bridge.pid }));
        if (!socat.empty())
            ss.push_back(measure(socat_path(1), socat_box, 0, mb, rtt_rounds, socat_pids()));
        PtyAlone a = pty_alone(mb);
        alone_to_master.push_back(a.to_master_mbs);
        alone_to_app.push_back(a.to_app_mbs);
    }
    // Each figure: the median of the turns, and the median of the turns' ratios bridge/socat
    // (each turn runs both at nearly the same moment, so a busy machine skews them alike).
    auto median = [](std::vector<double> v) { return percentile(std::move(v), 50); };
    auto row = [&](const char* label, double Figures::*m, const char* fmt) {
        std::vector<double> b, s, r;
        for (size_t i = 0; i < bs.size(); ++i) {
            b.push_back(bs[i].*m);
            if (i < ss.size()) {
                s.push_back(ss[i].*m);
                if (ss[i].*m > 0)
                    r.push_back(bs[i].*m / (ss[i].*m));
            }
        }
        std::printf("%-36s ", label);
        std::printf(fmt, median(b));
        std::printf(" ");
        std::printf(fmt, median(s));
        std::printf(" %12.2f\n", median(r));
    };
    std::printf("%-36s %14s %14s %12s\n", "", "bridge", "socat", "bridge/socat");
    row("application -> box (MB/s)", &Figures::to_box_mbs, "%14.1f");
    row("box -> application (MB/s)", &Figures::to_app_mbs, "%14.1f");
    row("CPU ms per MB, application -> box", &Figures::to_box_cpu_per_mb, "%14.2f");
    row("CPU ms per MB, box -> application", &Figures::to_app_cpu_per_mb, "%14.2f");
    row("1-byte round trip p50 (us)", &Figures::rtt_p50_us, "%14.1f");
    row("1-byte round trip p99 (us)", &Figures::rtt_p99_us, "%14.1f");
    std::printf("\nthe pty alone, no carrier (MB/s): application -> master %.1f, master -> application %.1f\n",
                median(alone_to_master), median(alone_to_app));
    // For the whole uses COM2 on are bound to a box as big as socat's, as port 0 on.
    auto bind = [&](const char* box_ip, int first_index) {
        for (int com = 2; com <= use_ports + 1; ++com) {
            kyTop_zern_delete(com);
            kyTop_zern_create(com, 0, box_ip, com - 2 + first_index);
        }
    };
    bind("127.0.0.6", 0);
    whole_uses(reps, uses, use_ports, socat.empty() ? 0 : use_ports + 1, start_socat, int(socats.size()), com_path,
               socat_path);
    bind("127.0.0.4", 1);

    const zbench::SettingsLatency sl = zbench::settings_latency(com_path(1), bridge_box, 0, settings_rounds_n);
    std::printf("\nsettings change -> control message at the box (bridge only; us over %d changes each):\n",
                settings_rounds_n);
    std::printf("%-36s %14s %14s %8s\n", "", "p50", "p99", "seen");
    auto latency_row = [](const char* label, const zbench::Percentiles& p) {
        std::printf("%-36s %14.1f %14.1f %8d\n", label, p.p50_us, p.p99_us, p.rounds);
    };
    latency_row("quiet, EXTPROC set", sl.quiet);
    latency_row("streaming, EXTPROC set", sl.streaming);
    latency_row("quiet, EXTPROC cleared", sl.quiet_cleared);
    latency_row("streaming, EXTPROC cleared", sl.streaming_cleared);
    std::printf("\nidle open ports, no traffic: CPU (%% of one core) and wake-ups per second of all ports together\n");
    std::printf("%-10s %16s %16s %16s %16s %16s\n", "ports", "bridge CPU %", "bridge wakes/s", "bridge MB",
                "socat CPU %", "socat wakes/s");
    kyTop_zern_delete(1);
    kyTop_zern_create(1, 0, "127.0.0.4", 0);
    for (int n : idle_ports) {
        std::vector<std::string> paths;
        for (int k = 1; k <= n; ++k)
            paths.push_back(com_path(k));
        bool linked = false;
        double bridge_rss = 0; // with the ports open
        Usage bi = idle(paths, bridge_idle_box, 0, idle_seconds, { bridge.pid }, &linked, &bridge_rss);
        Usage si {};
        bool socat_run = !socat.empty() && n <= socat_ports;
        if (socat_run) {
            std::vector<std::string> sp;
            for (int k = int(socats.size()) + 1; k <= n + 1; ++k)
                start_socat(k);
            for (int k = 1; k <= n; ++k)
                sp.push_back(socat_path(1 + k));
            std::vector<pid_t> idle_pids = socat_pids();
            idle_pids.erase(idle_pids.begin()); // the transfer socat is not among them
            bool slinked = false;
            si = idle(sp, socat_idle_box, 0, idle_seconds, idle_pids, &slinked);
        }
        std::printf("%-10d %16.3f %16ld %16.1f %16s %16s%s\n", n, 100 * bi.cpu, bi.switches, bridge_rss,
                    socat_run ? std::to_string(100 * si.cpu).c_str() : "-",
                    socat_run ? std::to_string(si.switches).c_str() : "-", linked ? "" : "  (not all linked)");
        std::fflush(stdout);
    }
    // The same ports again, their applications having cleared EXTPROC: the bridge must look at
    // their settings itself.
    std::printf("\nidle open ports whose applications cleared EXTPROC (bridge only)\n");
    std::printf("%-10s %16s %16s\n", "ports", "bridge CPU %", "bridge wakes/s");
    for (int n : idle_ports) {
        std::vector<std::string> paths;
        for (int k = 1; k <= n; ++k)
            paths.push_back(com_path(k));
        bool linked = false;
        Usage bi = idle(paths, bridge_idle_box, 0, idle_seconds, { bridge.pid }, &linked, nullptr, true);
        std::printf("%-10d %16.3f %16ld%s\n", n, 100 * bi.cpu, bi.switches, linked ? "" : "  (not all linked)");
        std::fflush(stdout);
    }
    for (auto& c : socats)
        c->stop();
    engine.stop();
    std::string rm = dir;
    std::filesystem::remove_all(rm);
    return 0;
}
