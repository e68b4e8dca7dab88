// Starting other programs: always with an argument vector, never through a shell.
// Programs are looked up in $ZERN_BIN_DIR, then in the folder of the running executable, then in
// PATH; never in the working folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace plat {

struct SpawnOptions {
    bool new_session = false; // the child outlives its starter: own session, no terminal signals
    bool null_stdin = true;   // the child never takes the console's input
    bool null_output = false; // standard output and error to /dev/null instead of ours
};

// Starts `path` with `argv` (argv[0] included) and the current environment. Every descriptor
// above 2 is closed in the child. Returns 0 and the child's pid, or an errno value.
int spawn_process(const std::string& path, const std::vector<std::string>& argv, const SpawnOptions& options,
                  pid_t* pid);

// Like spawn_process, without waiting: a detached reaper collects the child's exit status so no
// zombie is left behind. Returns 0 or an errno value.
int spawn_detached(const std::string& path, const std::vector<std::string>& argv, const SpawnOptions& options);

// Collects the exit status of a child of ours that may still run, on a detached thread, so no
// zombie is left behind.
void reap_in_background(pid_t pid);

// Full path of an executable program named `name`; "" when none is found.
// A name holding a '/' is taken as it stands when it is executable.
std::string find_program(const std::string& name);

// Full path of the running executable, and its folder.
std::string self_exe_path();
std::string self_exe_dir();

// The argument vector joined with blanks, for log lines.
std::string join_argv(const std::vector<std::string>& argv);

} // namespace plat
