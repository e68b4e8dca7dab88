// The engine's end of the GUI pipe: a thread that listens on the local socket, admits one GUI of
// our own user at a time, checks every message as a GuiPipeFrame and queues it; the request
// service takes requests from the queue and writes framed replies. Replies go only to the GUI
// that sent the request: replies to a GUI that has gone are dropped, never delivered to the next
// GUI. Requests a GUI queued before it went stay queued and are carried out (its exit request
// among them: a window sends it and hangs up at once).
// The engine listens as long as it runs. Every new connection is told first whether it is served
// (guiwire::PipeNotice): while one GUI is served, another is told that the engine is busy and its
// connection is closed. So a GUI knows at once whether it is served, and a refused connect or a
// missing socket file always means that no engine runs.
// Beside it the wait socket (guiwire::wait_path_of): its connections are never served. Each is
// told Busy at once while a GUI is served, else NoneServed and then Busy the moment a GUI is
// served; so a window that must not take another window's place learns whether that one is
// served, without ever standing in its way.
#pragma once

#include "joinable_thread.h"
#include "unique_fd.h"

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One received request frame.
struct GuiPipeBlock {
    uint64_t connection = 0;   // which GUI sent it
    std::vector<uint8_t> data; // the whole checked frame, from its tag byte on
    std::chrono::steady_clock::time_point received;
};

// Requests kept waiting at most; the GUI waits for each reply, so more means a misbehaving peer.
constexpr size_t GUI_PIPE_QUEUE_MAX = 64;
// Connections kept on the wait socket at most (a window the engine started waits there).
constexpr size_t GUI_PIPE_WAITERS_MAX = 8;

class GuiPipeServer {
public:
    GuiPipeServer() = default;
    ~GuiPipeServer();
    GuiPipeServer(const GuiPipeServer&) = delete;
    GuiPipeServer& operator=(const GuiPipeServer&) = delete;

    // Creates the socket at `path` and starts the pipe thread. 0 when the pipe waits for the
    // GUI, -1 when it cannot be made (logged). Only peers running as `allowed_uid` are served.
    // Once `stop_fd` (when given) becomes readable, the server stops taking requests.
    int start(const std::string& path, uid_t allowed_uid = ::geteuid(), int stop_fd = -1);

    // Takes the oldest queued request, waiting until one arrives. False once stopped (by stop()
    // or by the stop descriptor).
    bool pop(GuiPipeBlock* block);

    // The same, and besides returns Watched as soon as `watch_fd` (when not -1) has something to
    // read, so the caller can tend to it between requests (the top process's hub link).
    enum class Wait { Request, Watched, Stopped };
    Wait pop_or_watch(GuiPipeBlock* block, int watch_fd);

    // Writes one reply frame to the GUI `connection`, waiting at most the pipe write bound.
    // The payload length, or -1 when that GUI has gone, the payload is too long or the write
    // failed (a GUI that does not take its reply in time is disconnected).
    int write(uint64_t connection, uint8_t tag, uint8_t code, const std::vector<uint8_t>& payload);

    // Ends the pipe thread, closes every socket and removes the socket file. Idempotent.
    void stop();

private:
    struct Client {
        plat::UniqueFd fd;
        uint64_t id = 0;
    };

    void run();
    // The descriptors the pipe thread sleeps on: fixed ones at the POLL_ indexes, then one per
    // waiting connection.
    std::vector<pollfd> poll_set(const Client* client, int watch) const;
    // A connection on `listen_fd` of our own user; none (logged) for another user's.
    plat::UniqueFd accept_own(int listen_fd, const char* socket_name) const;
    void accept_one();
    void accept_waiter();
    // A GUI is served now: every waiting connection is told so and let go.
    void tell_waiters();
    void read_all(const std::shared_ptr<Client>& client, short revents);
    void queue_message(const Client& client, const uint8_t* buffer, ssize_t n);
    void drop_client(const char* why);
    void remove_wait_socket();

    std::string path_;
    uid_t allowed_uid_ = 0;
    int stop_fd_ = -1;
    plat::UniqueFd listen_fd_;
    std::string wait_path_;
    plat::UniqueFd wait_listen_fd_;
    std::vector<plat::UniqueFd> waiters_; // the pipe thread's alone (stop() after joining it)
    plat::UniqueFd wake_fd_;
    plat::UniqueFd rearm_fd_; // the watched descriptor changed
    plat::JoinableThread thread_;

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<GuiPipeBlock> queue_;
    std::shared_ptr<Client> client_;
    uint64_t next_id_ = 0;
    bool stopping_ = false;
    int watch_fd_ = -1;    // polled by the pipe thread until it has something to read
    bool watched_ = false; // it had, since the last pop_or_watch
};
