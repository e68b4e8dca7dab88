// Files that fail on purpose, as root or as an ordinary user: while a FileSizeLimit lives,
// writing past `bytes` into any file fails with EFBIG (the signal that would end the process is
// ignored meanwhile); a FifoFile puts a FIFO where a file is expected.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zgui::fakes {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit old_ {};
    void (*old_handler_)(int) = nullptr;
};

// A FIFO in place of a file. Code that opens it and waits for a writer would hang its test: once
// `bound_ms` has passed, a watchdog opens the FIFO for writing every 50 ms (and closes it), which
// lets such a reader go, and WaitedForAWriter() tells the test that the code waited.
class FifoFile {
public:
    explicit FifoFile(std::string path, int bound_ms = 5000) : path_(std::move(path))
    {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        watchdog_ = std::thread([this, bound_ms] { Watch(bound_ms); });
    }
    ~FifoFile()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        watchdog_.join();
    }
    FifoFile(const FifoFile&) = delete;
    FifoFile& operator=(const FifoFile&) = delete;

    bool Made() const { return made_; }
    const std::string& Path() const { return path_; }
    bool WaitedForAWriter() const { return released_; }

private:
    void Watch(int bound_ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(bound_ms), [this] { return done_; }))
            return;
        while (!done_) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) { // only while a reader has it open
                released_ = true;
                ::close(fd);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
        }
    }

    std::string path_;
    bool made_ = false;
    std::atomic<bool> released_ { false };
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watchdog_;
};

} // namespace zgui::fakes
