// The engine stand-in of the pipe client's tests (see fake_engine.h).
#include "fake_engine.h"

#include "gui_frame.h"
#include "plat_seqpacket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zgui::fakes {

// One background thread polls a wake descriptor, the listening socket and the current client,
// records each message and sends back what the handler returns for it. The test's thread steers it
// through the other methods. The client, the mode flags, the handler and the received messages are
// shared under mutex_, and changed_ wakes the waiting calls. listen_fd_ and wake_ have no lock:
// they change only before the thread starts or after it is joined.
FakeEngine::FakeEngine(std::string path) : path_(std::move(path))
{
    handler_ = [](uint8_t tag, uint8_t code, const Bytes&) {
        return std::vector<Bytes> { Frame(tag, uint8_t(code + 1), { 1 }) };
    };
}

FakeEngine::~FakeEngine() { Stop(); }

FakeEngine::Bytes FakeEngine::Frame(uint8_t tag, uint8_t code, const Bytes& payload)
{
    Bytes out;
    guiwire::encode_frame(tag, code, payload.data(), payload.size(), &out);
    return out;
}

bool FakeEngine::Start()
{
    Stop();
    {
        // A restart serves again even after MakeBusy or MakeSilent; the handler and the received
        // messages carry over.
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
        silent_ = false;
    }
    std::string error;
    listen_fd_ = plat::seqpacket_listen(path_, &error);
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!listen_fd_ || !wake_)
        return false;
    return thread_.start([this] { Run(); });
}

void FakeEngine::Stop()
{
    if (thread_.joinable()) {
        const uint64_t one = 1;
        ssize_t n = ::write(wake_.get(), &one, sizeof one);
        (void)n;
        // Joined before any descriptor is closed, since Run polls them, and without mutex_, which
        // Run may need to finish its round.
        thread_.join();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A Send under way may hold its own reference to the client, so dropping ours might not
        // close the connection; shutdown ends it either way.
        if (client_)
            ::shutdown(client_->get(), SHUT_RDWR);
        client_.reset();
        unanswered_.clear();
    }
    // Only a socket of our own is unlinked, so the file left by LeaveStaleSocket survives a later
    // Stop.
    if (listen_fd_) {
        listen_fd_.reset();
        ::unlink(path_.c_str());
    }
    wake_.reset();
}

void FakeEngine::MakeBusy()
{
    if (!thread_.joinable())
        Start();
    // Set after Start, which clears both flags. Run reads them only on accepting, so a client
    // already served stays connected.
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = true;
    silent_ = false;
}

void FakeEngine::MakeSilent()
{
    if (!thread_.joinable())
        Start();
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = true;
    busy_ = false;
}

void FakeEngine::LeaveStaleSocket()
{
    Stop();
    std::string error;
    plat::UniqueFd fd = plat::seqpacket_listen(path_, &error); // closed at once: the file stays
}

void FakeEngine::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

bool FakeEngine::Send(const Bytes& message)
{
    std::shared_ptr<plat::UniqueFd> client;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copy keeps the descriptor open while the send, which may take up to 5 seconds, runs
        // without the lock.
        client = client_;
    }
    return client && plat::seqpacket_send(client->get(), message.data(), message.size(), 5000) == 1;
}

void FakeEngine::DropClient()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // client_ is not reset here: the shutdown wakes the poll in Run, which reads the end and
    // resets it.
    if (client_)
        ::shutdown(client_->get(), SHUT_RDWR);
}

bool FakeEngine::WaitForClient(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return client_ != nullptr; });
}

std::vector<FakeEngine::Bytes> FakeEngine::Received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool FakeEngine::WaitForReceived(size_t count, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return received_.size() >= count; });
}

void FakeEngine::Serve(const Bytes& message)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before decoding, so malformed messages are kept too, though they get no reply.
        received_.push_back(message);
        // Copied so that it runs unlocked and may itself call methods that take mutex_.
        handler = handler_;
    }
    changed_.notify_all();
    guiwire::FrameView view;
    if (guiwire::decode_frame(message.data(), message.size(), &view) != guiwire::FrameError::None)
        return;
    for (const Bytes& reply : handler(view.tag, view.code, Bytes(view.payload, view.payload + view.length)))
        Send(reply);
}

void FakeEngine::Run()
{
    // One byte over the largest frame, so that an overlong message is not cut to a permitted size.
    Bytes buffer(guiwire::GUI_FRAME_MAX + 1);
    for (;;) {
        std::shared_ptr<plat::UniqueFd> client;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            client = client_;
        }
        // poll skips a negative descriptor, so without a client only the first two entries count.
        pollfd fds[3] = { { wake_.get(), POLLIN, 0 },
                          { listen_fd_.get(), POLLIN, 0 },
                          { client ? client->get() : -1, short(POLLIN | POLLRDHUP), 0 } };
        if (::poll(fds, 3, -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        // The end of the last GUI first, so that the next one, already waiting, is taken.
        if (client && fds[2].revents) {
            ssize_t n = plat::seqpacket_recv(client->get(), buffer.data(), buffer.size(), true);
            if (n > 0) {
                Serve(Bytes(buffer.begin(), buffer.begin() + std::min<size_t>(size_t(n), buffer.size())));
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                std::lock_guard<std::mutex> lock(mutex_);
                client_.reset();
            }
        }
        if (fds[1].revents & POLLIN) {
            plat::UniqueFd fd = plat::seqpacket_accept(listen_fd_.get());
            std::lock_guard<std::mutex> lock(mutex_);
            if (!fd)
                continue;
            if (silent_) {
                // Kept open until Stop; closing it would show the peer an end instead of silence.
                unanswered_.push_back(std::move(fd));
                continue;
            }
            // As the engine does: a word first, then served or closed.
            const bool served = !client_ && !busy_;
            const Bytes notice
                = guiwire::encode_notice(served ? guiwire::PipeNotice::Served : guiwire::PipeNotice::Busy);
            // The notice goes out before client_ is set, so no Send can overtake it. A refused
            // connection closes when fd leaves scope.
            if (plat::seqpacket_send(fd.get(), notice.data(), notice.size(), 1000) == 1 && served)
                client_ = std::make_shared<plat::UniqueFd>(std::move(fd));
            changed_.notify_all();
        }
    }
}

} // namespace zgui::fakes
