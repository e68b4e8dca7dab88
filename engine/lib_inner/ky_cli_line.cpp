// Splitting of one command line into tokens (see ky_cli_line.h).
#include "ky_cli_line.h"

#include <cstring>

static bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int kyCli_split(KyCliLine* cli, const char* text)
{
    std::memset(cli, 0, sizeof *cli);
    std::strncpy(cli->line, text ? text : "", KY_CLI_LINE_SIZE - 1);
    char* p = cli->line;
    while (*p && cli->count < KY_CLI_MAX_TOKENS) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p || *p == '\n' || *p == '\r')
            break;
        cli->tokens[cli->count++] = p;
        while (*p && !is_separator(*p))
            ++p;
        if (*p)
            *p++ = '\0';
    }
    return cli->count;
}
