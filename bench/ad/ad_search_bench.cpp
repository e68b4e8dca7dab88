// Discovery benchmark, run by hand: how long a broadcast search takes from the request until all
// of 49 simulated boxes are in the ring, and what the idle discovery role costs (CPU time and
// wake-ups over a quiet period). Everything stays on loopback: the boxes live on 127.0.7.2 to
// 127.0.7.50 and the probes go to 127.255.255.255 whatever the environment says.
//
//   ad_search_bench [rounds] [idle_seconds]     (defaults 5 and 10; --help prints the usage)
#include "box_core.h"
#include "box_udp.h"
#include "kyIpc.h"
#include "kyTop_ad.h"
#include "ky_program_path.h"
#include "plat_spawn.h"

#include <dirent.h>
#include <netinet/in.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBoxes = 49;

// Binds with the port left at 0, which makes the kernel pick an unused one, then reads the choice
// back with getsockname. `type` selects the TCP or the UDP port space; the two are separate.
int free_port(int type)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Reads to the end of the stream instead of asking for a size, because files under /proc report a
// size of 0. A file that cannot be opened gives an empty string, so a process that ends during the
// scan simply does not match.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The discovery role of this run: its command line holds "-ad" and its TMPDIR is ours.
pid_t find_role(const std::string& tmpdir)
{
    DIR* proc = ::opendir("/proc");
    pid_t found = -1;
    while (proc && found < 0) {
        dirent* e = ::readdir(proc);
        if (!e)
            break;
        // Names that are not process ids, such as "self" or "meminfo", become 0 here and are
        // skipped.
        pid_t pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::string dir = std::string("/proc/") + e->d_name;
        // Both files separate their entries with NUL bytes, so the explicit lengths 5 and 1 are
        // needed to keep those bytes in the search strings. They make "-ad" match only as a whole
        // argument after the program name, and stop TMPDIR from matching a longer path that begins
        // with ours.
        if (slurp(dir + "/cmdline").find(std::string("\0-ad\0", 5)) != std::string::npos
            && slurp(dir + "/environ").find("TMPDIR=" + tmpdir + std::string("\0", 1)) != std::string::npos)
            found = pid;
    }
    if (proc)
        ::closedir(proc);
    return found;
}

// CPU time (ms) and context switches of every thread of `pid`.
void usage(pid_t pid, double* cpu_ms, long* switches)
{
    std::istringstream stat(slurp("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields are counted from 1 and split at whitespace, so the positions hold only while the
    // process name in field 2 has no space. Fields 14 and 15 are user and system time in clock
    // ticks: at 100 ticks a second, 7 ticks become 70 ms.
    for (int i = 1; stat >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    *cpu_ms = double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    *switches = 0;
    std::string task = "/proc/" + std::to_string(pid) + "/task";
    // The switch counters in a status file belong to a single thread, hence the sum over the task
    // directory.
    for (const auto& t : std::filesystem::directory_iterator(task)) {
        std::istringstream st(slurp(t.path().string() + "/status"));
        std::string line;
        while (std::getline(st, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                *switches += std::atol(line.substr(line.find(':') + 1).c_str());
    }
}

void print_usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: ad_search_bench [rounds] [idle_seconds]\n"
                 "  rounds        broadcast searches until %d simulated boxes are in the ring (default 5)\n"
                 "  idle_seconds  length of the idle window of the discovery role (default 10)\n"
                 "Boxes on 127.0.7.2 to 127.0.7.50; probes go to 127.255.255.255 only.\n",
                 kBoxes);
}

// A whole decimal number from 1 to `max`.
bool count_of(const char* text, int max, int* out)
{
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    // strtol alone would take leading blanks and a sign, so the first character must be a digit;
    // this also rejects an empty string. "5x" fails on the end pointer and an overflowing number
    // on errno. On failure `*out` keeps its old value.
    if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || n < 1 || n > max)
        return false;
    *out = int(n);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int idle_s = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            print_usage(stdout);
            return 0;
        }
        // A third argument is refused before count_of runs, so it can never overwrite idle_s.
        if (i > 2 || !count_of(argv[i], 100000, i == 1 ? &rounds : &idle_s)) {
            std::fprintf(stderr, "ad_search_bench: %s: not a valid %s\n", argv[i],
                         i == 1       ? "number of rounds"
                             : i == 2 ? "number of seconds"
                                      : "argument");
            print_usage(stderr);
            return 2;
        }
    }
    // Writing to a peer that has closed then fails with EPIPE instead of ending the bench.
    std::signal(SIGPIPE, SIG_IGN);

    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char root_tmpl[] = "/tmp/ad-bench-XXXXXX";
    std::string root = ::mkdtemp(root_tmpl);
    std::string tmp = root + "/tmp";
    // This directory is unique to the run and becomes TMPDIR, by which find_role later tells our
    // discovery process from others. The environment has to be set before the hub is spawned.
    std::filesystem::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("ZERN_RUNTIME_DIR", (root + "/run").c_str(), 1);
    ::setenv("ZERN_BROADCAST", "127.255.255.255", 1);
    ::setenv("ZERN_MCAST6", "::1", 1);
    ::setenv("ZERN_LOCAL_IPV4", "127.0.0.1", 1);
    ::setenv("ZERN_IPC_PORT", std::to_string(free_port(SOCK_STREAM)).c_str(), 1);
    ::setenv("ZERN_AD_PORT", std::to_string(free_port(SOCK_DGRAM)).c_str(), 1);

    std::vector<std::unique_ptr<boxsim::Box>> boxes;
    for (int i = 0; i < kBoxes; ++i) {
        auto box = std::make_unique<boxsim::Box>();
        box->identity.ipv4 = "127.0.7." + std::to_string(i + 2);
        char mac[18];
        // The prefix 02:ad:07 is what the search loop filters on, so the two must change together.
        // The last box, i = 48, gets 02:ad:07:00:00:32.
        std::snprintf(mac, sizeof mac, "02:ad:07:00:00:%02x", i + 2);
        box->identity.mac = mac;
        box->modules.push_back(std::make_unique<boxsim::UdpModule>());
        if (!box->start()) {
            std::fprintf(stderr, "box %s did not start\n", box->identity.ipv4.c_str());
            return 1;
        }
        boxes.push_back(std::move(box));
    }

    std::string ky_top = plat::self_exe_dir() + "/ky_top";
    plat::SpawnOptions quiet;
    quiet.null_output = true;
    pid_t hub = -1;
    if (plat::spawn_process(ky_top, { ky_top, "-ipcs" }, quiet, &hub) != 0) {
        std::fprintf(stderr, "cannot start %s\n", ky_top.c_str());
        return 1;
    }
    KyIpcHook* master = kyIpc_hook(KY_HOOK_NAME_MASTER, KY_HOOK_MASTER);
    if (!master) {
        std::fprintf(stderr, "cannot join the hub\n");
        return 1;
    }
    kyIpc_set_master(master);
    // The path handed over is that of ky_top, not the bench's own argv[0].
    char* path[] = { ky_top.data() };
    build_program_path(1, path);
    if (!kyTop_ad_start()) {
        std::fprintf(stderr, "discovery did not join the hub\n");
        return 1;
    }

    std::printf("broadcast search until %d boxes are in the ring:\n", kBoxes);
    for (int r = 0; r < rounds; ++r) {
        // The clock starts before the request, so the cost of issuing it is part of the result.
        auto t0 = std::chrono::steady_clock::now();
        kyTop_ad_start_broadcast(10);
        // Keyed by the six MAC bytes, so a box that is reported repeatedly counts once.
        std::set<std::string> seen;
        // After 20 seconds the round gives up; its line then shows fewer than 49 boxes and a time
        // of about 20000 ms.
        while (int(seen.size()) < kBoxes && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
            int32_t answer = 0;
            AdQueryRecord q;
            if (kyTop_ad_query(&answer, &q) == AD_RSP_QUERY_DATA_AND_PENDIN) {
                if (q.mac[0] == 0x02 && q.mac[1] == 0xad && q.mac[2] == 0x07)
                    seen.insert(std::string(reinterpret_cast<char*>(q.mac), 6));
            } else {
                // Sleeps only when no record was ready, so waiting records are drained without
                // delay and the pause adds roughly a millisecond to the timing.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("  round %d: %zu boxes in %.1f ms\n", r + 1, seen.size(), ms);
        // Also reached after a timeout, so each round stops its search before the next one starts.
        kyTop_ad_stop();
    }

    pid_t role = find_role(tmp);
    // When no matching process is found, the idle figures are left out and the run still ends with
    // 0.
    if (role > 0) {
        double c0, c1;
        long s0, s1;
        // The counters are totals since the process started, so only the difference between two
        // readings describes the quiet period: 120 ms before and 150 ms after print as 30 ms.
        usage(role, &c0, &s0);
        std::this_thread::sleep_for(std::chrono::seconds(idle_s));
        usage(role, &c1, &s1);
        std::printf("idle role over %d s: %.0f ms CPU, %ld wake-ups\n", idle_s, c1 - c0, s1 - s0);
    }

    // Discovery is ended and the bench leaves the hub while the hub still runs; only then is the
    // hub stopped and reaped. The directory goes last because TMPDIR and the runtime directory lie
    // inside it.
    kyTop_ad_terminate();
    kyIpc_unhook(master);
    ::kill(hub, SIGTERM);
    ::waitpid(hub, nullptr, 0);
    for (auto& b : boxes)
        b->stop();
    std::filesystem::remove_all(root);
    return 0;
}
