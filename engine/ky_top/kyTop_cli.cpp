// The engine's command line (see kyTop_cli.h).
#include "kyTop_cli.h"

#include "ky_log.h"
#include "secret.h"

#include <cstring>
#include <string>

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
    for (;;) {
        secret::wipe(raw); // the line before may have held a password
        std::printf("> ");
        std::fflush(stdout);
        // Lines longer than 127 characters arrive in pieces, each taken as a line of its own.
        if (!std::fgets(raw, sizeof raw, in))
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
