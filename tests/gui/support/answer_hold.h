// For tests whose fake engine must keep a box's answer back while the window goes on: a worker
// that asks waits in Wait() until the test calls Open(); at most 20 s, so a test that fails
// cannot hang its worker for good.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zgui::fakes {

class AnswerHold {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

} // namespace zgui::fakes
