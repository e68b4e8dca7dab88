// Starts a program for a test, captures its output and waits for it with a deadline.
#pragma once

#include "eventually.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace ztest {

class TestProcess {
public:
    // Starts `program` (a name in the build's bin folder, or a path) with `args`; standard output
    // and error go to files under `out_dir`.
    TestProcess(const std::string& program, const std::vector<std::string>& args, const std::string& out_dir);
    ~TestProcess(); // kills the process when it still runs

    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Waits at most `timeout_ms`; true when the process ended (its status is then known).
    bool wait(int timeout_ms);
    // Exit code (0-255) when it exited, -1 otherwise.
    int exit_code() const;
    // Signal that ended it, 0 when it exited.
    int term_signal() const;
    bool running();
    void kill_now(int sig = 9);

    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
    std::string out_path_;
    std::string err_path_;
};

// Polls `cond` every 10 ms for at most `timeout_ms`; true when it became true.
using testbed::eventually;

} // namespace ztest
