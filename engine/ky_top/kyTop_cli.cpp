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

KyCliGroups g_groups {};
int g_source_depth = 0;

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
    if (g_source_depth >= KY_CLI_SOURCE_DEPTH_MAX) {
        std::printf("\tError: command files nest deeper than %d\n", KY_CLI_SOURCE_DEPTH_MAX);
        return false;
    }
    FILE* f = std::fopen(path, "re");
    if (!f) {
        std::printf("\tError: can not open file %s\n", path);
        return false;
    }
    ++g_source_depth;
    kyTop_main_cli(f);
    --g_source_depth;
    std::fclose(f);
    return true;
}

// True once the program was asked to end (SIGINT, SIGTERM, SIGHUP): no further line is run.
bool stop_requested()
{
    return plat::stop_signal() != 0;
}

// Standard input, read in poll() beside the stop request, so a signal ends the wait for a line
// (fgets would sit in read() until the next line). Hands out pieces as fgets would: up to the
// line end, at most size - 1 characters.
class StdinPieces {
public:
    StdinPieces() = default;
    StdinPieces(const StdinPieces&) = delete;
    StdinPieces& operator=(const StdinPieces&) = delete;
    ~StdinPieces() { secret::wipe(&buffer_); }

    bool next(char* out, size_t size)
    {
        for (;;) {
            size_t take = 0;
            size_t end = buffer_.find('\n');
            if (end != std::string::npos && end + 1 <= size - 1)
                take = end + 1;
            else if (buffer_.size() >= size - 1)
                take = size - 1;
            else if (ended_)
                take = buffer_.size();
            if (take > 0) {
                std::memcpy(out, buffer_.data(), take);
                out[take] = '\0';
                // The line taken may hold a password: no copy of it stays behind.
                std::string rest = buffer_.substr(take);
                secret::wipe(&buffer_);
                buffer_ = std::move(rest);
                return true;
            }
            if (ended_ || stop_requested())
                return false;
            fill();
        }
    }

private:
    void fill()
    {
        const int stop_fd = plat::stop_signal_fd();
        pollfd fds[2] = { { STDIN_FILENO, POLLIN, 0 }, { stop_fd, POLLIN, 0 } };
        int r = ::poll(fds, stop_fd >= 0 ? 2 : 1, -1);
        if (r < 0) {
            ended_ = errno != EINTR;
            return;
        }
        if (stop_fd >= 0 && fds[1].revents)
            return; // seen by stop_requested()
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
};

// The next piece of a line from `in` (standard input through `pieces`); false at its end or
// once the program was asked to end.
bool read_piece(FILE* in, StdinPieces& pieces, char* raw, size_t size)
{
    if (stop_requested())
        return false;
    if (in == stdin)
        return pieces.next(raw, size);
    return std::fgets(raw, int(size), in) != nullptr;
}

} // namespace

void kyTop_cli_set_groups(const KyCliGroups& groups)
{
    g_groups = groups;
}

void kyTop_help()
{
    std::printf("\thelp\n");
    std::printf("\tquit\n");
    std::printf("\texit\t// the same as quit\n");
    std::printf("\tsource <command_file_name>\n");
    if (g_groups.ad_help)
        g_groups.ad_help();
    if (g_groups.vmcc_help)
        g_groups.vmcc_help();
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
    char raw[KY_CLI_LINE_SIZE] = {};
    StdinPieces stdin_pieces;
    for (;;) {
        secret::wipe(raw); // the line before may have held a password
        std::printf("> ");
        std::fflush(stdout);
        // Lines longer than 127 characters arrive in pieces, each taken as a line of its own.
        if (!read_piece(in, stdin_pieces, raw, sizeof raw))
            break;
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
        } else if (std::strcmp(cmd, "vmcc") == 0 && g_groups.vmcc) {
            fits = g_groups.vmcc(&cli);
        } else if (std::strcmp(cmd, "ad") == 0 && g_groups.ad) {
            ky_log("%s: %p \n\n", KY_TAG_TOP, g_groups.master_hook);
            fits = g_groups.ad(&cli);
        } else if (std::strcmp(cmd, "zern") == 0 && g_groups.zern) {
            fits = g_groups.zern(&cli);
        } else {
            std::printf("\tUnknown command\n");
        }
        if (!fits)
            print_shown_tokens(cli);
    }
    secret::wipe(raw);
    std::fflush(stdout);
    return 1;
}
