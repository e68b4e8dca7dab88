// How the top process starts the other roles: the program path recorded at entry, and the start
// of one role as a separate process of the same program.
#pragma once

#include <string>
#include <vector>

// Records argv[0] .. argv[count-1] (the arguments before the role option) as the program path.
void build_program_path(int count, char** argv);

// The recorded program path as text: each argument followed by one blank, every blank but the
// final one written as quote, blank, quote. Kept for the log.
std::string quote_program_path();

// The argument vector that starts another role: the recorded program path, then `role_args`
// (for example {"-ipcs"} or {"-vmcc", address, port, "0", n}).
std::vector<std::string> ky_role_argv(const std::vector<std::string>& role_args);

// The file that ky_role_argv's vector runs: the recorded argv[0] when it holds a '/', else this
// process's own executable.
std::string ky_role_program();

// Starts a role detached (own session, standard input, output and error on /dev/null: a role
// logs to KY.log only); 0 or an errno value.
int ky_start_role(const std::vector<std::string>& role_args);
