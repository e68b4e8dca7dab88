// ky_top -cli for process tests: started on pipes, fed line by line, its console read up to each
// prompt; and an application that talks through a virtual COM port.
#pragma once

#include "test_env.h"
#include "test_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

extern char** environ;

namespace ztest {

// ky_top -cli on pipes: commands in, the console's answers out, the log to a file.
class CliSession {
public:
    explicit CliSession(const std::string& dir)
    {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        err_path_ = dir + "/cli.err";
        std::string path = ztest::bin_dir() + "/ky_top";
        char* argv[] = { path.data(), const_cast<char*>("-cli"), nullptr };
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~CliSession()
    {
        if (to_ >= 0)
            close(to_);
        close(from_);
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Everything printed up to the next prompt ("" when none came in time).
    std::string until_prompt(int timeout_ms = 60000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t at = buffer_.find("> ");
            if (at != std::string::npos) {
                std::string got = buffer_.substr(0, at);
                buffer_.erase(0, at + 2);
                return got;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p { from_, POLLIN, 0 };
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return "";
            char buf[4096];
            ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0)
                return "";
            buffer_.append(buf, size_t(n));
        }
    }

    std::string command(const std::string& line)
    {
        std::string text = line + "\n";
        EXPECT_EQ(write(to_, text.data(), text.size()), ssize_t(text.size()));
        return until_prompt();
    }

    // Sends "quit"; the exit code, and what came after the last prompt.
    int quit(std::string* rest)
    {
        EXPECT_EQ(write(to_, "quit\n", 5), 5);
        close(to_);
        to_ = -1;
        return finish(rest);
    }

    // Sends `sig` while the command line waits for its next line; the exit code, and what came
    // after the last prompt.
    int signal(int sig, std::string* rest)
    {
        EXPECT_EQ(kill(pid_, sig), 0);
        return finish(rest);
    }

    pid_t pid() const { return pid_; }
    std::string err() const { return ztest::read_file(err_path_); }

private:
    // Reads to the end of ky_top's output, then takes its exit status. The roles it started
    // must not hold its output open: their standard streams are /dev/null.
    int finish(std::string* rest)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p { from_, POLLIN, 0 };
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
                ADD_FAILURE() << "ky_top's output did not end";
                break;
            }
            char buf[4096];
            ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0)
                break;
            buffer_.append(buf, size_t(n));
        }
        *rest = buffer_;
        int status = 0;
        ended_ = ztest::eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000);
        return ended_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool ended_ = false;
    std::string buffer_, err_path_;
};

// An application on a virtual COM port: raw 115200 8N1, writes `text`, reads the echo.
inline std::string talk(const std::string& com, const std::string& text)
{
    int fd = open(com.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return "open failed";
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(fd, TCSANOW, &tio);
    EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    std::string back;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (back.size() < text.size() && std::chrono::steady_clock::now() < end) {
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, 200) > 0) {
            char buf[256];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            back.append(buf, size_t(n));
        }
    }
    close(fd);
    return back;
}

} // namespace ztest
