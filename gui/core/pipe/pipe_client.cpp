// The GUI's end of the engine pipe (see pipe_client.h). One receive thread per open channel
// sleeps in poll() on the socket and an eventfd; callers wait on a condition variable with a
// deadline. No lock is held across a send or a receive on the socket.
#include "pipe/pipe_client.h"

#include "model/diag.h"
#include "plat_seqpacket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zgui {

// Counts a PipeSend or PipeReceive in progress, so that the destructor waits for it.
class PipeClient::CallGuard {
public:
    explicit CallGuard(PipeClient& client) : client_(client)
    {
        std::lock_guard<std::mutex> lock(client_.mutex_);
        ++client_.calls_;
    }
    ~CallGuard()
    {
        std::lock_guard<std::mutex> lock(client_.mutex_);
        if (--client_.calls_ == 0)
            client_.changed_.notify_all();
    }

private:
    PipeClient& client_;
};

PipeClient::PipeClient(std::string path, PipeBounds bounds) : path_(std::move(path)), bounds_(bounds) {}

PipeClient::~PipeClient()
{
    PipeClose(GUI_CHANNEL);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return calls_ == 0; });
}

int PipeClient::PipeOpen(char channel)
{
    if (channel != GUI_CHANNEL)
        return PIPE_OPEN_BAD_CHANNEL;
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (open_)
            return PIPE_OPEN_OK;
        open_result_ = -1;
    }
    std::string error;
    std::string path = path_.empty() ? plat::gui_pipe_path(&error) : path_;
    if (path.empty()) {
        DiagLine("GUI pipe: " + error);
        return PIPE_OPEN_TIMED_OUT;
    }
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) {
        DiagLine(std::string("GUI pipe: eventfd: ") + std::strerror(errno));
        return PIPE_OPEN_NO_THREAD;
    }
    if (!thread_.start([this, path] { Run(path); }, 0, &error)) {
        DiagLine("GUI pipe: no receive thread: " + error);
        wake_.reset();
        return PIPE_OPEN_NO_THREAD;
    }
    int result;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return open_result_ >= 0; });
        result = open_result_;
    }
    if (result != PIPE_OPEN_OK) {
        thread_.join(); // it has ended after telling the outcome
        wake_.reset();
    }
    return result;
}

int PipeClient::PipeClose(char channel)
{
    if (channel != GUI_CHANNEL)
        return 1;
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    if (!thread_.joinable())
        return 0;
    // The receive thread sees the wake before the connection's end, so it does not take the
    // end for the engine going away.
    const uint64_t one = 1;
    ssize_t n = ::write(wake_.get(), &one, sizeof one);
    (void)n;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        open_ = false;
        // A send waiting for room on the socket wakes up; the socket closes with its last user.
        if (connection_)
            ::shutdown(connection_->get(), SHUT_RDWR);
    }
    changed_.notify_all();
    thread_.join();
    wake_.reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connection_.reset();
        replies_.clear();
        closing_ = false;
    }
    return 0;
}

bool PipeClient::IsUp() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_ && connection_ != nullptr;
}

int PipeClient::PipeSend(char channel, int tag, int code, int length, const void* payload)
{
    if (channel != GUI_CHANNEL || length < 0 || size_t(length) > guiwire::GUI_PAYLOAD_MAX
        || (length > 0 && payload == nullptr))
        return -1;
    CallGuard guard(*this);
    std::shared_ptr<plat::UniqueFd> connection;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_ || !connection_)
            return -1;
        connection = connection_;
        // A reply under this tag that is still queued answered an earlier request given up.
        const uint8_t wanted = uint8_t(tag);
        replies_.erase(std::remove_if(replies_.begin(), replies_.end(),
                                      [wanted](const std::vector<uint8_t>& m) { return m[0] == wanted; }),
                       replies_.end());
    }
    std::vector<uint8_t> frame;
    guiwire::encode_frame(uint8_t(tag), uint8_t(code), static_cast<const uint8_t*>(payload), size_t(length), &frame);
    const int sent = plat::seqpacket_send(connection->get(), frame.data(), frame.size(), bounds_.write_ms);
    if (sent == 1)
        return length;
    if (sent < 0) {
        // The socket failed: the engine has gone. The failure is returned once the receive
        // thread has reported that (it sees the end at once), never before.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(bounds_.write_ms),
                          [&] { return connection_ != connection || !open_; });
    }
    return -1;
}

int PipeClient::PipeReceive(char channel, int* tag, int* code, unsigned max_length, void* buffer)
{
    if (channel != GUI_CHANNEL)
        return -1;
    CallGuard guard(*this);
    const uint8_t wanted = uint8_t(*tag);
    const bool any = *tag == 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bounds_.reply_ms);
    std::vector<uint8_t> message;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!open_)
                return -1;
            auto it = any ? replies_.begin()
                          : std::find_if(replies_.begin(), replies_.end(),
                                         [wanted](const std::vector<uint8_t>& m) { return m[0] == wanted; });
            if (it != replies_.end()) {
                message = std::move(*it);
                replies_.erase(it);
                break;
            }
            // Nothing will come while the engine is away: the caller learns it at once.
            if (!connection_ || std::chrono::steady_clock::now() >= deadline)
                return -1;
            changed_.wait_until(lock, deadline);
        }
    }
    // A queued message passed its check: head, payload, trailing zero.
    const size_t length = message.size() - guiwire::GUI_FRAME_HEAD - 1;
    *tag = message[0];
    *code = message[1];
    std::memcpy(buffer, message.data() + guiwire::GUI_FRAME_HEAD, std::min<size_t>(max_length, length + 1));
    return int(length);
}

void PipeClient::ReportOpen(int result)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_result_ = result;
    }
    changed_.notify_all();
}

bool PipeClient::WaitStop(int ms)
{
    pollfd p { wake_.get(), POLLIN, 0 };
    int r = ::poll(&p, 1, ms);
    return r > 0;
}

PipeClient::Connect PipeClient::AwaitNotice(int fd, int notice_ms, bool* logged_odd)
{
    // One byte more than a notice, so that a longer message is not taken for one.
    uint8_t buffer[guiwire::GUI_NOTICE_SIZE + 1];
    pollfd fds[2] = { { wake_.get(), POLLIN, 0 }, { fd, POLLIN, 0 } };
    int r;
    do {
        r = ::poll(fds, 2, std::max(notice_ms, 0));
    } while (r < 0 && errno == EINTR);
    if (r <= 0 || fds[0].revents)
        return Connect::Absent; // no word in time, or the channel is closing
    ssize_t n = plat::seqpacket_recv(fd, buffer, sizeof buffer, true);
    guiwire::PipeNotice notice {};
    if (n > 0 && guiwire::decode_notice(buffer, size_t(n), &notice) && notice != guiwire::PipeNotice::NoneServed)
        return notice == guiwire::PipeNotice::Served ? Connect::Up : Connect::Busy;
    if (!*logged_odd)
        DiagLine("GUI pipe: the peer did not say whether it serves us; not used");
    *logged_odd = true;
    return Connect::Absent;
}

PipeClient::Connect PipeClient::TryConnect(const std::string& path, int notice_ms, bool* logged_odd)
{
    // Nothing at the path, or a socket file nobody listens on (an engine was killed): no engine.
    std::string error;
    plat::UniqueFd fd = plat::seqpacket_connect(path, bounds_.write_ms, &error);
    if (!fd)
        return Connect::Absent;
    // Box passwords go through this pipe: only an engine of our own user gets them.
    uid_t uid = uid_t(-1);
    if (!plat::seqpacket_peer_uid(fd.get(), &uid) || uid != ::geteuid()) {
        if (!*logged_odd)
            DiagLine("GUI pipe: " + path + " is served by uid " + std::to_string(long(uid)) + ", not by us; not used");
        *logged_odd = true;
        return Connect::Absent;
    }
    const Connect word = AwaitNotice(fd.get(), notice_ms, logged_odd);
    if (word != Connect::Up)
        return word;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_)
            return Connect::Absent;
        connection_ = std::make_shared<plat::UniqueFd>(std::move(fd));
        if (open_result_ < 0) {
            open_result_ = PIPE_OPEN_OK;
            open_ = true;
        }
    }
    changed_.notify_all();
    return Connect::Up;
}

void PipeClient::SetStateListener(PipeStateListener listener)
{
    std::lock_guard<std::mutex> lock(listener_mutex_);
    listener_ = std::move(listener);
}

void PipeClient::Report(PipeState state)
{
    std::lock_guard<std::mutex> lock(listener_mutex_);
    if (listener_)
        listener_(state);
}

void PipeClient::QueueMessage(const uint8_t* data, size_t size)
{
    guiwire::FrameView view;
    guiwire::FrameError error = guiwire::decode_frame(data, size, &view);
    if (error != guiwire::FrameError::None) {
        DiagLine("GUI pipe: message of " + std::to_string(size)
                 + " bytes dropped: " + guiwire::frame_error_text(error));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (replies_.size() >= GUI_PIPE_REPLIES_MAX) {
            DiagLine("GUI pipe: " + std::to_string(replies_.size()) + " replies wait; the oldest (tag "
                     + std::to_string(replies_.front()[0]) + ") is dropped");
            replies_.pop_front();
        }
        replies_.emplace_back(data, data + size);
    }
    changed_.notify_all();
}

void PipeClient::GoDown(const char* why)
{
    bool closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing = closing_;
    }
    // Reported before the calls that wait on this connection learn of its end, so that the
    // window hears that the engine went before any failure that its going caused.
    if (!closing) {
        DiagLine(std::string("GUI pipe: ") + why + "; connecting again");
        Report(PipeState::Down);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connection_)
            ::shutdown(connection_->get(), SHUT_RDWR);
        connection_.reset();
    }
    changed_.notify_all();
}

// Reads messages until the engine goes or the channel closes.
void PipeClient::ServeConnection()
{
    std::shared_ptr<plat::UniqueFd> connection;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connection = connection_;
    }
    // One byte more than a frame may have, so that an oversized message shows in the count.
    std::vector<uint8_t> buffer(guiwire::GUI_FRAME_MAX + 1);
    for (;;) {
        pollfd fds[2] = { { wake_.get(), POLLIN, 0 }, { connection->get(), short(POLLIN | POLLRDHUP), 0 } };
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            GoDown("poll failed");
            return;
        }
        if (fds[0].revents)
            return;
        if (!fds[1].revents)
            continue;
        ssize_t n = plat::seqpacket_recv(connection->get(), buffer.data(), buffer.size(), true);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            GoDown(std::strerror(errno));
            return;
        }
        if (n == 0 && (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR))) {
            GoDown("the engine closed the pipe");
            return;
        }
        if (size_t(n) > guiwire::GUI_FRAME_MAX) {
            DiagLine("GUI pipe: message of " + std::to_string(n)
                     + " bytes dropped: " + guiwire::frame_error_text(guiwire::FrameError::TooLong));
            continue;
        }
        QueueMessage(buffer.data(), size_t(n));
    }
}

void PipeClient::Run(std::string path)
{
    using clock = std::chrono::steady_clock;
    bool logged_odd = false;

    // The first connection: the engine's pipe may not be there yet; "busy" is final.
    const auto deadline = clock::now() + std::chrono::milliseconds(bounds_.connect_ms);
    auto left = [&] {
        return int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count()));
    };
    for (;;) {
        Connect c = TryConnect(path, left(), &logged_odd);
        if (c == Connect::Up)
            break;
        if (c == Connect::Busy) {
            DiagLine("GUI pipe: the engine serves another GUI");
            ReportOpen(PIPE_OPEN_BUSY);
            return;
        }
        if (left() <= 0 || WaitStop(std::min(left(), bounds_.retry_ms))) {
            DiagLine("GUI pipe: no engine at " + path);
            ReportOpen(PIPE_OPEN_TIMED_OUT);
            return;
        }
    }

    // Up until the channel closes; when the engine goes, wait for it to come back.
    for (;;) {
        ServeConnection();
        int wait_ms = bounds_.retry_ms;
        for (;;) {
            if (WaitStop(wait_ms))
                return;
            const Connect c = TryConnect(path, bounds_.connect_ms, &logged_odd);
            if (c == Connect::Up) {
                DiagLine("GUI pipe: connected to the engine again");
                Report(PipeState::Up);
                break;
            }
            if (c == Connect::Busy) {
                // Another GUI has the engine now: this one stays without, until it is closed.
                DiagLine("GUI pipe: the engine that came back serves another GUI");
                Report(PipeState::Busy);
                WaitStop(-1);
                return;
            }
            wait_ms = std::min(wait_ms * 2, bounds_.retry_max_ms);
        }
    }
}

} // namespace zgui
