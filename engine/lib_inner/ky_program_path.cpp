// The recorded program path and role start (see ky_program_path.h).
#include "ky_program_path.h"

#include "ky_util.h"
#include "plat_spawn.h"

#include <mutex>

namespace {

// The command line this program was started with. Set once by main before the role starts, read
// by the top process's start-up; guarded by `mutex`.
struct ProgramPath {
    std::mutex mutex;
    std::vector<std::string> argv;
};
ProgramPath g_program;

} // namespace

void build_program_path(int count, char** argv)
{
    std::lock_guard<std::mutex> lock(g_program.mutex);
    g_program.argv.assign(argv, argv + count);
}

std::string quote_program_path()
{
    std::string pattern;
    {
        std::lock_guard<std::mutex> lock(g_program.mutex);
        for (const std::string& arg : g_program.argv)
            pattern += arg + " ";
    }
    std::string quoted;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == ' ' && i + 1 < pattern.size())
            quoted += "\" \"";
        else
            quoted += pattern[i];
    }
    return quoted;
}

std::vector<std::string> ky_role_argv(const std::vector<std::string>& role_args)
{
    std::vector<std::string> argv;
    {
        std::lock_guard<std::mutex> lock(g_program.mutex);
        argv = g_program.argv;
    }
    argv.insert(argv.end(), role_args.begin(), role_args.end());
    return argv;
}

std::string ky_role_program()
{
    std::lock_guard<std::mutex> lock(g_program.mutex);
    if (!g_program.argv.empty() && g_program.argv[0].find('/') != std::string::npos)
        return g_program.argv[0];
    return plat::self_exe_path();
}

int ky_start_role(const std::vector<std::string>& role_args)
{
    // Roles log to KY.log; only the top process writes to the terminal.
    return run_program(ky_role_argv(role_args), ky_role_program(), true);
}
