// The engine's command line ("-cli", "-cli_only"): prompt, line reading, the built-in commands
// "help", "quit", "exit" and "source", and the hand-over of "ad", "vmcc" and "zern" lines to their
// command groups.
#pragma once

#include "ky_cli_line.h"

#include <cstdio>

// The command groups; each returns non-zero when the tokens fit its grammar.
struct KyCliGroups {
    int (*ad)(KyCliLine* cli);
    int (*vmcc)(KyCliLine* cli);
    int (*zern)(KyCliLine* cli);
    void (*ad_help)();
    void (*vmcc_help)();
    const void* master_hook; // logged before each "ad" line
    // The top process's upkeep (kyTop_upkeep.h): run when its descriptor has something to read
    // while the command line waits for a line, and after every command. Optional.
    int (*upkeep_fd)();
    void (*upkeep)();
};

// Sets the groups the command loop hands lines to (the top process sets the real ones).
void kyTop_cli_set_groups(const KyCliGroups& groups);

// Runs commands from `in` until it ends, "quit" or "exit" is read, or the program is asked to end
// (SIGINT, SIGTERM, SIGHUP, once caught: plat_stop_signals.h); always 1. Standard input is waited
// for beside that request. Lines from a stream other than standard input are echoed (passwords
// masked). A line longer than 127 characters is refused whole: none of it is run.
int kyTop_main_cli(FILE* in);

// Prints the help text.
void kyTop_help();

// How deep "source" files may nest.
constexpr int KY_CLI_SOURCE_DEPTH_MAX = 8;
