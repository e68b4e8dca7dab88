// Test process runner (see test_process.h).
#include "test_process.h"

#include "test_env.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

// Runs a program as a child with its two outputs in numbered files, and learns of its end by
// polling. The constructor spawns it and keeps the pid; wait() collects the status and sets done_,
// and the exit code, the signal, running() and the destructor all go by that flag.
extern char** environ;

namespace ztest {

TestProcess::TestProcess(const std::string& program, const std::vector<std::string>& args, const std::string& out_dir)
{
    static std::atomic<int> counter { 0 };
    std::string path = program.find('/') == std::string::npos ? bin_dir() + "/" + program : program;
    int n = counter++;
    out_path_ = out_dir + "/proc" + std::to_string(n) + ".out";
    err_path_ = out_dir + "/proc" + std::to_string(n) + ".err";

    std::vector<std::string> argv { path };
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers lead into argv's own strings, so argv must not change or go away before the
    // spawn.
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // A failed spawn leaves no usable pid; -1 makes the later calls treat the process as never
    // started.
    if (::posix_spawn(&pid_, path.c_str(), &fa, nullptr, cargv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
}

TestProcess::~TestProcess()
{
    // After done_ the pid has been collected and may belong to another process, so it gets no
    // signal.
    if (pid_ > 0 && !done_) {
        ::kill(pid_, SIGKILL);
        wait(5000);
    }
}

bool TestProcess::wait(int timeout_ms)
{
    if (pid_ <= 0)
        return false;
    if (done_)
        return true;
    // The status is polled before the deadline is checked, so a timeout of 0 still looks once, as
    // running() needs.
    for (int waited = 0;; waited += 5) {
        pid_t r = ::waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            done_ = true;
            return true;
        }
        if (r < 0 && errno != EINTR)
            return false;
        if (waited >= timeout_ms)
            return false;
        ::usleep(5000);
    }
}

int TestProcess::exit_code() const { return done_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
int TestProcess::term_signal() const { return done_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

bool TestProcess::running() { return pid_ > 0 && !wait(0); }

void TestProcess::kill_now(int sig)
{
    if (pid_ > 0 && !done_)
        ::kill(pid_, sig);
}

std::string TestProcess::out() const { return read_file(out_path_); }
std::string TestProcess::err() const { return read_file(err_path_); }

} // namespace ztest
