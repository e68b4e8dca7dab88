// Owns one thread and joins it exactly once: on join() or when the holder goes. The thread may
// be given a stack size (the bridge runs one thread per COM port and keeps them small).
//
// Nothing here stops the thread: its owner wakes it first (closing or shutting down its socket,
// or an eventfd in its poll()), then joins.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>

namespace plat {

class JoinableThread {
public:
    JoinableThread() = default;
    ~JoinableThread() { join(); }
    JoinableThread(JoinableThread&& other) noexcept;
    JoinableThread& operator=(JoinableThread&& other) noexcept;
    JoinableThread(const JoinableThread&) = delete;
    JoinableThread& operator=(const JoinableThread&) = delete;

    // Starts `body` on a new thread; `stack_bytes` 0 takes the system's default size. false with
    // the reason in *error (when given) if no thread could be made; a thread still held is
    // joined first.
    bool start(std::function<void()> body, size_t stack_bytes = 0, std::string* error = nullptr);

    bool joinable() const { return running_; }
    pthread_t native_handle() const { return thread_; }
    void join();

private:
    pthread_t thread_ {};
    bool running_ = false;
};

} // namespace plat
