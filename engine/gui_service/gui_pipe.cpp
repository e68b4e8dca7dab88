// The engine's end of the GUI pipe (see gui_pipe.h).
#include "gui_pipe.h"

#include "gui_frame.h"
#include "ky_bounds.h"
#include "ky_log.h"
#include "plat_seqpacket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

GuiPipeServer::~GuiPipeServer() { stop(); }

void GuiPipeServer::remove_wait_socket()
{
    wait_listen_fd_.reset();
    if (!wait_path_.empty()) {
        ::unlink(wait_path_.c_str());
        wait_path_.clear();
    }
}

int GuiPipeServer::start(const std::string& path, uid_t allowed_uid, int stop_fd)
{
    allowed_uid_ = allowed_uid;
    stop_fd_ = stop_fd;
    std::string error;
    plat::UniqueFd listen_fd = plat::seqpacket_listen(path, &error);
    if (!listen_fd) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "cannot create the GUI pipe %s : %s\n", path.c_str(), error.c_str());
        return -1;
    }
    plat::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    plat::UniqueFd rearm(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake || !rearm) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "eventfd : %s\n", std::strerror(errno));
        ::unlink(path.c_str());
        return -1;
    }
    // Without it windows still work; one that would wait tells its user instead.
    const std::string wait_path = guiwire::wait_path_of(path);
    plat::UniqueFd wait_fd = plat::seqpacket_listen(wait_path, &error);
    if (!wait_fd)
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "cannot create the GUI wait socket %s : %s\n", wait_path.c_str(),
               error.c_str());
    else
        wait_path_ = wait_path;
    path_ = path;
    listen_fd_ = std::move(listen_fd);
    wait_listen_fd_ = std::move(wait_fd);
    wake_fd_ = std::move(wake);
    rearm_fd_ = std::move(rearm);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
        watch_fd_ = -1;
        watched_ = false;
    }
    std::string why;
    if (!thread_.start([this] { run(); }, 0, &why)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "cannot start the GUI pipe thread : %s\n", why.c_str());
        listen_fd_.reset();
        ::unlink(path.c_str());
        path_.clear();
        remove_wait_socket();
        return -1;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI pipe %s waits for the GUI\n", path.c_str());
    return 0;
}

void GuiPipeServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    if (thread_.joinable()) {
        uint64_t one = 1;
        ssize_t r = ::write(wake_fd_.get(), &one, sizeof one);
        (void)r;
        thread_.join();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        client_.reset();
        queue_.clear();
    }
    listen_fd_.reset();
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
    waiters_.clear();
    remove_wait_socket();
    wake_fd_.reset();
    rearm_fd_.reset();
}

bool GuiPipeServer::pop(GuiPipeBlock* block) { return pop_or_watch(block, -1) == Wait::Request; }

GuiPipeServer::Wait GuiPipeServer::pop_or_watch(GuiPipeBlock* block, int watch_fd)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (watch_fd_ != watch_fd || watched_) {
        watch_fd_ = watch_fd;
        watched_ = false;
        uint64_t one = 1;
        ssize_t r = ::write(rearm_fd_.get(), &one, sizeof one);
        (void)r;
    }
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty() || watched_; });
    if (stopping_)
        return Wait::Stopped;
    if (watched_)
        return Wait::Watched;
    *block = std::move(queue_.front());
    queue_.pop_front();
    return Wait::Request;
}

int GuiPipeServer::write(uint64_t connection, uint8_t tag, uint8_t code, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame;
    if (!guiwire::encode_frame(tag, code, payload.data(), payload.size(), &frame)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "reply %d of %zu bytes is too long, not sent\n", code, payload.size());
        return -1;
    }
    std::shared_ptr<Client> client;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        client = client_;
    }
    if (!client || client->id != connection) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "reply %d dropped: the GUI that asked has gone\n", code);
        return -1;
    }
    int r = plat::seqpacket_send(client->fd.get(), frame.data(), frame.size(), KY_GUI_PIPE_WRITE_BOUND_MS);
    if (r == 1)
        return int(payload.size());
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "reply %d %s\n", code,
           r == 0 ? "not taken by the GUI in time; the GUI is disconnected" : "cannot be written to the GUI");
    // Wakes the pipe thread, which sees the connection end and drops it.
    ::shutdown(client->fd.get(), SHUT_RDWR);
    return -1;
}

void GuiPipeServer::drop_client(const char* why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!client_)
        return;
    const uint64_t id = client_->id;
    // Its queued requests stay: the user asked for them (a window sends its exit request and
    // hangs up at once). Their replies find no GUI and are dropped (write()).
    size_t queued = 0;
    for (const GuiPipeBlock& block : queue_)
        queued += block.connection == id ? 1 : 0;
    client_.reset();
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI %llu %s; %zu of its requests still queued\n", (unsigned long long)id, why,
           queued);
}

plat::UniqueFd GuiPipeServer::accept_own(int listen_fd, const char* socket_name) const
{
    plat::UniqueFd fd = plat::seqpacket_accept(listen_fd);
    if (!fd)
        return {};
    uid_t uid = uid_t(-1);
    if (!plat::seqpacket_peer_uid(fd.get(), &uid) || uid != allowed_uid_) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s: a peer of another user (uid %ld) is refused\n", socket_name, long(uid));
        return {};
    }
    return fd;
}

void GuiPipeServer::accept_one()
{
    plat::UniqueFd fd = accept_own(listen_fd_.get(), "GUI pipe");
    if (!fd)
        return;
    std::shared_ptr<Client> served;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        served = client_;
    }
    if (served) {
        // Told, then closed: the other window can say that another one is served.
        const std::vector<uint8_t> busy = guiwire::encode_notice(guiwire::PipeNotice::Busy);
        plat::seqpacket_send(fd.get(), busy.data(), busy.size(), KY_GUI_PIPE_NOTICE_BOUND_MS);
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI pipe: a second GUI is told that GUI %llu is served\n",
               (unsigned long long)served->id);
        return;
    }
    // The notice goes before anything else this GUI can get: replies come only to the client.
    // A GUI that has gone already is still the client: what it sent before it went is read.
    const std::vector<uint8_t> welcome = guiwire::encode_notice(guiwire::PipeNotice::Served);
    if (plat::seqpacket_send(fd.get(), welcome.data(), welcome.size(), KY_GUI_PIPE_NOTICE_BOUND_MS) != 1)
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI pipe: a GUI went before it was told that it is served\n");
    auto client = std::make_shared<Client>();
    client->fd = std::move(fd);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        client->id = ++next_id_;
        client_ = client;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI %llu connected\n", (unsigned long long)client->id);
    tell_waiters();
}

void GuiPipeServer::accept_waiter()
{
    plat::UniqueFd fd = accept_own(wait_listen_fd_.get(), "GUI wait socket");
    if (!fd)
        return;
    bool served;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        served = client_ != nullptr;
    }
    const std::vector<uint8_t> word
        = guiwire::encode_notice(served ? guiwire::PipeNotice::Busy : guiwire::PipeNotice::NoneServed);
    if (plat::seqpacket_send(fd.get(), word.data(), word.size(), KY_GUI_PIPE_NOTICE_BOUND_MS) != 1 || served)
        return; // told, and let go
    if (waiters_.size() >= GUI_PIPE_WAITERS_MAX) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI wait socket: %zu windows wait already; one more is let go\n",
               waiters_.size());
        return;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI wait socket: a window waits for a GUI to be served\n");
    waiters_.push_back(std::move(fd));
}

void GuiPipeServer::tell_waiters()
{
    const std::vector<uint8_t> busy = guiwire::encode_notice(guiwire::PipeNotice::Busy);
    for (plat::UniqueFd& waiter : waiters_)
        plat::seqpacket_send(waiter.get(), busy.data(), busy.size(), KY_GUI_PIPE_NOTICE_BOUND_MS);
    if (!waiters_.empty())
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI wait socket: %zu waiting windows told that a GUI is served\n",
               waiters_.size());
    waiters_.clear();
}

void GuiPipeServer::queue_message(const Client& client, const uint8_t* buffer, ssize_t n)
{
    if (size_t(n) > guiwire::GUI_FRAME_MAX) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI pipe: message of %zd bytes dropped (longer than %zu)\n", n,
               guiwire::GUI_FRAME_MAX);
        return;
    }
    guiwire::FrameView view;
    guiwire::FrameError error = guiwire::decode_frame(buffer, size_t(n), &view);
    if (error != guiwire::FrameError::None) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI pipe: message of %zd bytes dropped: %s\n", n,
               guiwire::frame_error_text(error));
        return;
    }
    GuiPipeBlock block;
    block.connection = client.id;
    block.data.assign(buffer, buffer + n);
    block.received = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.size() >= GUI_PIPE_QUEUE_MAX) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI pipe: request %d dropped, %zu requests wait already\n", view.code,
                   queue_.size());
            return;
        }
        queue_.push_back(std::move(block));
    }
    ready_.notify_one();
}

// Takes every message waiting, then notes the GUI's end, so that a GUI that sent its last
// requests and hung up is gone before the next connection is looked at.
void GuiPipeServer::read_all(const std::shared_ptr<Client>& client, short revents)
{
    bool hung_up = (revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
    uint8_t buffer[guiwire::GUI_FRAME_MAX];
    // A GUI that keeps sending cannot hold the thread: the rest waits for the next round.
    for (size_t taken = 0; taken <= GUI_PIPE_QUEUE_MAX; ++taken) {
        ssize_t n = plat::seqpacket_recv(client->fd.get(), buffer, sizeof buffer, true);
        if (n < 0 && errno == ECONNRESET) {
            // The GUI went with messages of ours unread; this is said once, before the
            // messages it sent, which are still read.
            hung_up = true;
            continue;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                drop_client("link failed");
            else if (hung_up)
                drop_client("has gone");
            return;
        }
        if (n == 0) {
            // The GUI's end, also when poll said only POLLIN: it closed after the poll. (A GUI
            // sends no empty message; one that does is done with.)
            drop_client("has gone");
            return;
        }
        queue_message(*client, buffer, n);
    }
}

// The fixed descriptors of the pipe thread's poll set.
enum : size_t { POLL_WAKE, POLL_STOP, POLL_LISTEN, POLL_CLIENT, POLL_REARM, POLL_WATCH, POLL_WAIT_LISTEN, POLL_FIXED };

std::vector<pollfd> GuiPipeServer::poll_set(const Client* client, int watch) const
{
    std::vector<pollfd> fds(POLL_FIXED);
    fds[POLL_WAKE] = { wake_fd_.get(), POLLIN, 0 };
    fds[POLL_STOP] = { stop_fd_, POLLIN, 0 };
    fds[POLL_LISTEN] = { listen_fd_.get(), POLLIN, 0 };
    fds[POLL_CLIENT] = { client ? client->fd.get() : -1, short(POLLIN | POLLRDHUP), 0 };
    fds[POLL_REARM] = { rearm_fd_.get(), POLLIN, 0 };
    fds[POLL_WATCH] = { watch, POLLIN, 0 };
    fds[POLL_WAIT_LISTEN] = { wait_listen_fd_ ? wait_listen_fd_.get() : -1, POLLIN, 0 };
    // A waiting window says nothing: whatever comes from it (its end above all) lets it go.
    for (const plat::UniqueFd& waiter : waiters_)
        fds.push_back({ waiter.get(), short(POLLIN | POLLRDHUP), 0 });
    return fds;
}

void GuiPipeServer::run()
{
    for (;;) {
        std::shared_ptr<Client> client;
        int watch = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            client = client_;
            watch = watched_ ? -1 : watch_fd_;
        }
        std::vector<pollfd> fds = poll_set(client.get(), watch);
        int r = ::poll(fds.data(), fds.size(), -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI pipe: poll : %s\n", std::strerror(errno));
            return;
        }
        if (fds[POLL_WAKE].revents)
            return;
        if (fds[POLL_STOP].revents) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI pipe: asked to end\n");
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
            }
            ready_.notify_all();
            return;
        }
        if (fds[POLL_REARM].revents) {
            uint64_t count = 0;
            ssize_t n = ::read(rearm_fd_.get(), &count, sizeof count);
            (void)n;
        }
        if (watch >= 0 && fds[POLL_WATCH].revents) {
            // Reported once; polled again only when the next wait asks for it.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (watch_fd_ == watch)
                    watched_ = true;
            }
            ready_.notify_all();
        }
        // The served GUI first: when it has gone, a GUI waiting to connect is the next.
        if (client && fds[POLL_CLIENT].revents)
            read_all(client, fds[POLL_CLIENT].revents);
        for (size_t i = waiters_.size(); i-- > 0;)
            if (fds[POLL_FIXED + i].revents)
                waiters_.erase(waiters_.begin() + std::ptrdiff_t(i));
        if (fds[POLL_LISTEN].revents & POLLIN)
            accept_one();
        if (fds[POLL_WAIT_LISTEN].revents & POLLIN)
            accept_waiter();
    }
}
