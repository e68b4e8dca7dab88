// The GUI's end of the pipe to the engine: a connection to the engine's local SOCK_SEQPACKET
// socket (the path, the user and the peer check shared with the engine, plat_seqpacket.h), a
// receive thread that checks every message and queues the replies, and the request channel
// operations the rest of the GUI calls from any thread.
//
// The engine tells every new connection first whether it serves it or another GUI
// (guiwire::PipeNotice); a missing socket file or a refused connect means that no engine runs.
//
// States: closed -> (PipeOpen) connecting -> up <-> down (the engine went; the thread connects
// again, as often as the engine comes back) -> (PipeClose) closed. An engine that comes back
// serving another GUI leaves the channel down for good (busy). While the pipe is down a send
// fails and a receive with nothing matching queued returns at once. Each change after the
// first connection is reported to the state listener (pipe_state.h); the engine's going is
// reported before any call that it made fail returns, so the news comes first.
//
// What the receive thread drops, with a line on standard error: messages under 5 bytes, over
// 4096 bytes, with a length field that does not give the message's size or without the trailing
// zero; the oldest reply when GUI_PIPE_REPLIES_MAX wait already. A socket that does not belong
// to our own user is never used.
#pragma once

#include "pipe/pipe_state.h"
#include "pipe/request_channel.h"

#include "gui_frame.h"
#include "joinable_thread.h"
#include "unique_fd.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zgui {

// PipeOpen's results.
constexpr int PIPE_OPEN_OK = 0;
constexpr int PIPE_OPEN_BAD_CHANNEL = 1;
constexpr int PIPE_OPEN_TIMED_OUT = 2; // no engine served us within the connect bound
constexpr int PIPE_OPEN_BUSY = 3;      // the engine told us that it serves another GUI
constexpr int PIPE_OPEN_NO_THREAD = 4; // the receive thread could not be made; the program ends with exit code 3

// Replies kept waiting at most (normally one or two wait).
constexpr size_t GUI_PIPE_REPLIES_MAX = 64;

// How long the client waits, in milliseconds.
struct PipeBounds {
    int connect_ms = 5000; // PipeOpen, for an engine to tell us whether it serves us; the same
                           // for that word on every later connection
    int write_ms = 5000;   // one frame written
    // One reply. Longer than the engine's longest wait on its roles, so the engine always
    // answers (if only with a failure) before the GUI gives up.
    int reply_ms = guiwire::GUI_REPLY_BOUND_MS;
    int retry_ms = 50;       // between connect attempts, doubling while the engine stays away
    int retry_max_ms = 1000; // up to this
};

class PipeClient final : public IRequestChannel, public IPipeStates {
public:
    // `path` "" takes the engine's pipe of this user (plat::gui_pipe_path) at PipeOpen.
    explicit PipeClient(std::string path = {}, PipeBounds bounds = {});
    // Closes the channel and waits until no other thread is inside a call of this object.
    ~PipeClient() override;
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    // Connects and starts the receive thread; returns one of the PIPE_OPEN_ values. It waits at
    // most the connect bound for an engine to tell whether it serves us; an engine that serves
    // another GUI says so at once. An open channel answers PIPE_OPEN_OK again.
    int PipeOpen(char channel);

    // Stops the receive thread, closes the connection and drops every queued reply; 0 (also
    // when the channel was not open), 1 for another channel letter. Safe while other threads are
    // inside PipeSend or PipeReceive: they return -1.
    int PipeClose(char channel);

    int PipeSend(char channel, int tag, int code, int length, const void* payload) override;
    int PipeReceive(char channel, int* tag, int* code, unsigned max_length, void* buffer) override;

    // Whether the channel is open and connected to the engine right now.
    bool IsUp() const;

    void SetStateListener(PipeStateListener listener) override;

private:
    enum class Connect { Up, Absent, Busy };

    void Run(std::string path);
    Connect TryConnect(const std::string& path, int notice_ms, bool* logged_odd);
    Connect AwaitNotice(int fd, int notice_ms, bool* logged_odd);
    void Report(PipeState state);
    bool WaitStop(int ms); // true when asked to stop
    void ServeConnection();
    void QueueMessage(const uint8_t* data, size_t size);
    void GoDown(const char* why);
    void ReportOpen(int result);

    class CallGuard;

    const std::string path_;
    const PipeBounds bounds_;

    std::mutex lifecycle_;      // PipeOpen and PipeClose, one at a time
    std::mutex listener_mutex_; // held while the listener runs
    PipeStateListener listener_;
    plat::JoinableThread thread_;
    plat::UniqueFd wake_; // the receive thread's stop signal

    mutable std::mutex mutex_;
    std::condition_variable changed_;            // replies, up and down, open and close, calls ending
    std::shared_ptr<plat::UniqueFd> connection_; // while up
    std::deque<std::vector<uint8_t>> replies_;   // whole checked messages, oldest first
    bool open_ = false;
    bool closing_ = false;
    int open_result_ = -1; // the first connection's outcome, -1 while it is tried
    int calls_ = 0;        // PipeSend and PipeReceive calls in progress
};

} // namespace zgui
