// posix_spawn-based program start and lookup (see plat_spawn.h).
#include "plat_spawn.h"

#include "plat_dirs.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

// Starts child processes through posix_spawn and finds the executables to start. spawn_process
// turns its arguments and options into the child's argument array, descriptors and signal state;
// spawn_detached builds on it and hands the child to a background waiter. find_program yields a
// path that either can be given. Nothing is kept between calls.
extern char** environ;

namespace plat {

int spawn_process(const std::string& path, const std::vector<std::string>& argv, const SpawnOptions& options,
                  pid_t* pid)
{
    if (path.empty() || argv.empty())
        return EINVAL;

    // The pointers lead into argv's own strings, which outlive the posix_spawn call. The closing
    // null ends the array for exec.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    if (options.null_stdin)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.null_output) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The child runs these actions in the order added: descriptor 1 must be /dev/null before 2
        // becomes its copy.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // Our descriptors are close-on-exec already; this also covers what we inherited.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // A blocked mask and ignored signals survive exec, so the child gets an empty mask and default
    // SIGPIPE and SIGCHLD.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.new_session)
        flags |= POSIX_SPAWN_SETSID;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, flags);

    pid_t child = -1;
    int rc = posix_spawn(&child, path.c_str(), &actions, &attr, args.data(), environ);

    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The pid is stored only on success; the caller then has a child to wait for.
    if (rc == 0 && pid)
        *pid = child;
    return rc;
}

int spawn_detached(const std::string& path, const std::vector<std::string>& argv, const SpawnOptions& options)
{
    pid_t pid = -1;
    int rc = spawn_process(path, argv, options, &pid);
    // Without a child, pid is still -1, and waitpid(-1) would collect any child of this process.
    if (rc != 0)
        return rc;
    reap_in_background(pid);
    return 0;
}

void reap_in_background(pid_t pid)
{
    // The one thread not held by a JoinableThread: it waits for a child that outlives its starter
    // and must not hold the starter's exit up.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

static bool is_executable_file(const std::string& path)
{
    struct stat st {};
    // Folders usually carry execute permission too, hence the S_ISREG check; stat follows symbolic
    // links.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string self_exe_path()
{
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, size_t(n));
}

std::string self_exe_dir()
{
    std::string exe = self_exe_path();
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string find_program(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return is_executable_file(name) ? name : std::string();

    std::vector<std::string> dirs;
    if (std::string bin = env_or("ZERN_BIN_DIR", ""); !bin.empty())
        dirs.push_back(bin);
    if (std::string own = self_exe_dir(); !own.empty())
        dirs.push_back(own);
    std::string path = env_or("PATH", "/usr/local/bin:/usr/bin:/bin");
    // "/usr/bin::bin:/bin" gives "/usr/bin" (0 to 8), skips the empty entry at 9 and "bin" at 10,
    // then takes "/bin" (14 to 18); start becomes 19, past the size, and ends the loop.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        // An empty or relative PATH entry would mean the working folder: skipped.
        if (end > start && path[start] == '/')
            dirs.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    // The first match wins, so the order of dirs is the order of preference.
    for (const std::string& dir : dirs) {
        std::string candidate = dir + "/" + name;
        if (is_executable_file(candidate))
            return candidate;
    }
    return {};
}

// Nothing is quoted: {"a b"} and {"a", "b"} both give "a b", so the result cannot be split back.
std::string join_argv(const std::vector<std::string>& argv)
{
    std::string out;
    for (const std::string& a : argv) {
        if (!out.empty())
            out += ' ';
        out += a;
    }
    return out;
}

} // namespace plat
