// The thread holder (see joinable_thread.h).
#include "joinable_thread.h"

#include <climits>
#include <cstring>
#include <memory>
#include <utility>

namespace plat {

namespace {

// Runs a function on a pthread and remembers whether a join is still owed. start() hands the new
// thread a heap copy of the body, which that thread frees. The running flag is set after creation
// succeeds, moves with the handle and is cleared by join().
void* run_body(void* arg)
{
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

} // namespace

JoinableThread::JoinableThread(JoinableThread&& other) noexcept
    : thread_(other.thread_), running_(std::exchange(other.running_, false))
{}

JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept
{
    if (this != &other) {
        // The old thread must be joined before its handle is overwritten, or nothing could join it
        // later.
        join();
        thread_ = other.thread_;
        running_ = std::exchange(other.running_, false);
    }
    return *this;
}

bool JoinableThread::start(std::function<void()> body, size_t stack_bytes, std::string* error)
{
    join();
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0 && stack_bytes > 0)
        rc = pthread_attr_setstacksize(
            &attr, stack_bytes < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : stack_bytes);
    auto* arg = new std::function<void()>(std::move(body));
    if (rc == 0)
        rc = pthread_create(&thread_, &attr, run_body, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread took the body over, so it is freed here.
        delete arg;
        if (error)
            *error = std::string("pthread_create: ") + std::strerror(rc);
        return false;
    }
    running_ = true;
    return true;
}

void JoinableThread::join()
{
    if (!running_)
        return;
    pthread_join(thread_, nullptr);
    running_ = false;
}

} // namespace plat
