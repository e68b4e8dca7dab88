// The engine's command line (see kyTop_cli.h).
#include "kyTop_cli.h"

#include "ky_log.h"
#include "plat_stop_signals.h"
#include "secret.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// The command line's state. Only the thread that runs the command line uses it: no lock.
struct Cli {
    KyCliGroups groups {}; // the command groups, set once when the command line starts
    int source_depth = 0;  // command files being read inside each other
};
Cli g_cli;

void print_shown_tokens(const KyCliLine& cli)
{
    std::printf("\tillegal format: {");
    for (const std::string& t : kyCli_shown_tokens(cli))
        std::printf("%s ", t.c_str());
    std::printf("}\n");
}

// Echo of a command file's line; a line holding a password is shown from its masked tokens.
void echo_line(const char* raw, const KyCliLine& cli)
{
    std::vector<std::string> shown = kyCli_shown_tokens(cli);
    bool masked = false;
    for (int i = 0; i < cli.count; ++i)
        masked |= shown[size_t(i)] != cli.tokens[i];
    if (!masked) {
        std::printf("%s", raw);
    } else {
        std::string text;
        for (const std::string& t : shown)
            text += (text.empty() ? "" : " ") + t;
        std::printf("%s\n", text.c_str());
    }
    std::fflush(stdout);
}

// "source <file>": runs the file's commands; false when the file cannot be run.
bool run_source(const char* path)
{
    if (g_cli.source_depth >= KY_CLI_SOURCE_DEPTH_MAX) {
        std::printf("\tError: command files nest deeper than %d\n", KY_CLI_SOURCE_DEPTH_MAX);
        return false;
    }
    FILE* f = std::fopen(path, "re");
    if (!f) {
        std::printf("\tError: can not open file %s\n", path);
        return false;
    }
    ++g_cli.source_depth;
    kyTop_main_cli(f);
    --g_cli.source_depth;
    std::fclose(f);
    return true;
}

// True once the program was asked to end (SIGINT, SIGTERM, SIGHUP): no further line is run.
bool stop_requested() { return plat::stop_signal() != 0; }

// The longest line the shell takes; a longer one is refused whole, so that its rest is never run
// as a command of its own (a password cut short, and its tail run).
constexpr size_t kLineMax = KY_CLI_LINE_SIZE - 1;

// One line as read: at most kLineMax characters, its line end kept; or the word that it was longer.
struct ReadLine {
    char text[KY_CLI_LINE_SIZE + 1] = {}; // kLineMax characters, the line feed, the terminator
    bool too_long = false;

    ReadLine() = default;
    ReadLine(const ReadLine&) = delete;
    ReadLine& operator=(const ReadLine&) = delete;
    ~ReadLine() { secret::wipe(text); }
};

// Standard input, read in poll() beside the stop request and the top process's hub link (whose
// upkeep runs while no line comes), so a signal ends the wait for a line (fgets would sit in
// read() until the next line). Hands out whole lines.
class StdinLines {
public:
    StdinLines() = default;
    StdinLines(const StdinLines&) = delete;
    StdinLines& operator=(const StdinLines&) = delete;
    ~StdinLines() { secret::wipe(&buffer_); }

    bool next(ReadLine* line)
    {
        for (;;) {
            size_t end = buffer_.find('\n');
            if (end != std::string::npos || (ended_ && !buffer_.empty())) {
                size_t take = end == std::string::npos ? buffer_.size() : end + 1;
                size_t length = end == std::string::npos ? take : end;
                line->too_long = skipping_ || length > kLineMax;
                if (!line->too_long) {
                    std::memcpy(line->text, buffer_.data(), take);
                    line->text[take] = '\0';
                }
                skipping_ = false;
                drop_front(take);
                return true;
            }
            if (buffer_.size() > kLineMax) {
                // Too long already: its text goes, its end is still to come.
                skipping_ = true;
                drop_front(buffer_.size());
            }
            if (ended_ || stop_requested()) {
                if (!skipping_)
                    return false;
                skipping_ = false;
                line->too_long = true;
                return true;
            }
            fill();
        }
    }

private:
    // The line taken may hold a password: no copy of it stays behind.
    void drop_front(size_t count)
    {
        std::string rest = buffer_.substr(count);
        secret::wipe(&buffer_);
        buffer_ = std::move(rest);
    }

    void fill()
    {
        const int stop_fd = plat::stop_signal_fd();
        const int upkeep_fd = g_cli.groups.upkeep && g_cli.groups.upkeep_fd ? g_cli.groups.upkeep_fd() : -1;
        pollfd fds[3] = { { STDIN_FILENO, POLLIN, 0 }, { stop_fd, POLLIN, 0 }, { upkeep_fd, POLLIN, 0 } };
        int r = ::poll(fds, 3, -1);
        if (r < 0) {
            ended_ = errno != EINTR;
            return;
        }
        if (stop_fd >= 0 && fds[1].revents)
            return; // seen by stop_requested()
        if (upkeep_fd >= 0 && fds[2].revents) {
            g_cli.groups.upkeep();
            if (!fds[0].revents)
                return;
        }
        char chunk[4096];
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0)
            buffer_.append(chunk, size_t(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            ended_ = true;
        secret::wipe(chunk);
    }

    std::string buffer_;
    bool ended_ = false;
    bool skipping_ = false; // the line being read is too long: its text is dropped
};

// The next line of a command file; false at its end.
bool read_file_line(FILE* in, ReadLine* line)
{
    if (!std::fgets(line->text, sizeof line->text, in))
        return false;
    size_t length = std::strlen(line->text);
    if (length < sizeof line->text - 1 || line->text[length - 1] == '\n')
        return true;
    // The buffer filled before the line ended: the line is too long, and all of it goes.
    line->too_long = true;
    char rest[256];
    while (std::fgets(rest, sizeof rest, in) && !std::strchr(rest, '\n')) {}
    secret::wipe(rest);
    secret::wipe(line->text);
    return true;
}

// The next line from `in` (standard input through `lines`); false at its end or once the
// program was asked to end.
bool read_line(FILE* in, StdinLines& lines, ReadLine* line)
{
    if (stop_requested())
        return false;
    if (in == stdin)
        return lines.next(line);
    return read_file_line(in, line);
}

} // namespace

void kyTop_cli_set_groups(const KyCliGroups& groups) { g_cli.groups = groups; }

void kyTop_help()
{
    std::printf("\thelp\n");
    std::printf("\tquit\n");
    std::printf("\texit\t// the same as quit\n");
    std::printf("\tsource <command_file_name>\n");
    if (g_cli.groups.ad_help)
        g_cli.groups.ad_help();
    if (g_cli.groups.vmcc_help)
        g_cli.groups.vmcc_help();
    std::printf("\tzern stop\n");
    std::printf("\tzern scan_comMap\n");
    std::printf("\tzern start\n");
    std::printf("\tzern create <zern_num> <ip_type 0:ipv4 | 1: ipv6> <server_ip> <dut_physical_port> \n");
    std::printf("\tzern rebuild <zern_num> <ip_type 0:ipv4 | 1: ipv6> <server_ip> <dut_physical_port> \n");
    std::printf("\tzern delete <zern_num> \n");
    std::printf("\tzern status <zern_num> \n");
}

int kyTop_main_cli(FILE* in)
{
    StdinLines stdin_lines;
    for (;;) {
        std::printf("> ");
        std::fflush(stdout);
        ReadLine line;
        if (!read_line(in, stdin_lines, &line))
            break;
        if (line.too_long) {
            std::printf("\tError: a command line holds at most %zu characters; this one was not run\n", kLineMax);
            std::fflush(stdout);
            continue;
        }
        const char* raw = line.text;
        KyCliLine cli;
        kyCli_split(&cli, raw);
        if (in != stdin)
            echo_line(raw, cli);
        if (cli.count == 0)
            continue;

        const char* cmd = cli.tokens[0];
        int fits = 1;
        if (std::strcmp(cmd, "help") == 0) {
            kyTop_help();
        } else if (std::strcmp(cmd, "quit") == 0 || std::strcmp(cmd, "exit") == 0) {
            break;
        } else if (std::strcmp(cmd, "source") == 0 && cli.count == 2) {
            fits = run_source(cli.tokens[1]) ? 1 : 0;
        } else if (std::strcmp(cmd, "vmcc") == 0 && g_cli.groups.vmcc) {
            fits = g_cli.groups.vmcc(&cli);
        } else if (std::strcmp(cmd, "ad") == 0 && g_cli.groups.ad) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s: %p \n\n", KY_TAG_TOP, g_cli.groups.master_hook);
            fits = g_cli.groups.ad(&cli);
        } else if (std::strcmp(cmd, "zern") == 0 && g_cli.groups.zern) {
            fits = g_cli.groups.zern(&cli);
        } else {
            std::printf("\tUnknown command\n");
        }
        if (!fits)
            print_shown_tokens(cli);
        // Whatever arrived on the hub link meanwhile, and a role that went away.
        if (g_cli.groups.upkeep)
            g_cli.groups.upkeep();
    }
    std::fflush(stdout);
    return 1;
}
