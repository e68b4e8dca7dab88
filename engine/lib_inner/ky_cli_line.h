// One engine command line as the command loop hands it to a command group ("ad", "vmcc", "zern").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int KY_CLI_LINE_SIZE = 128; // at most 127 characters and the terminator
constexpr int KY_CLI_MAX_TOKENS = 10;

struct KyCliLine {
    char line[KY_CLI_LINE_SIZE]; // the line as read, cut into tokens in place
    int32_t count;               // non-empty tokens, 0 to 10
    char* tokens[KY_CLI_MAX_TOKENS];

    // A line may hold a password ("ad cross_net login", "vmcc <n> login"): wiped when let go.
    ~KyCliLine();
};

// Copies `text` (cut to 127 characters) into `cli` and splits it: blanks and tabs between tokens
// are skipped, a token ends at a blank, tab, line feed, carriage return or the end; at most 10
// tokens are taken and the rest of the line is ignored. Returns the token count.
int kyCli_split(KyCliLine* cli, const char* text);

// The tokens as they may be shown: a password token (the password of "ad cross_net login", of
// "vmcc <n> login" and both of "vmcc <n> change_password") is replaced by "****".
std::vector<std::string> kyCli_shown_tokens(const KyCliLine& cli);
