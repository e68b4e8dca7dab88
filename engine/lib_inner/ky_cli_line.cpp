// Splitting of one command line into tokens (see ky_cli_line.h).
#include "ky_cli_line.h"

#include "secret.h"

#include <cstring>

// Splits a command line in place and makes a display copy with passwords masked by position.
// Tokens point into the object's own buffer, so they end with it or with the next split. A plain
// copy of the struct would still point into the original.
static bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

KyCliLine::~KyCliLine() { secret::wipe(line); }

int kyCli_split(KyCliLine* cli, const char* text)
{
    secret::wipe(cli->line);
    cli->count = 0;
    for (char*& token : cli->tokens)
        token = nullptr;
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
        // At the end of the text p stays on the terminator, which stops the outer loop.
        if (*p)
            *p++ = '\0';
    }
    return cli->count;
}

static bool is_password_token(const KyCliLine& cli, int i)
{
    // Positions past the count read as empty, so a short line never reaches a null token.
    auto tok = [&](int k) { return k < cli.count ? std::strcmp(cli.tokens[k], "") == 0 ? "" : cli.tokens[k] : ""; };
    if (std::strcmp(tok(0), "ad") == 0 && std::strcmp(tok(1), "cross_net") == 0 && std::strcmp(tok(2), "login") == 0)
        return i == 5;
    if (std::strcmp(tok(0), "vmcc") == 0 && std::strcmp(tok(2), "login") == 0)
        return i == 4;
    if (std::strcmp(tok(0), "vmcc") == 0 && std::strcmp(tok(2), "change_password") == 0)
        return i == 4 || i == 5;
    return false;
}

std::vector<std::string> kyCli_shown_tokens(const KyCliLine& cli)
{
    std::vector<std::string> shown;
    for (int i = 0; i < cli.count; ++i)
        shown.push_back(is_password_token(cli, i) ? "****" : cli.tokens[i]);
    return shown;
}
