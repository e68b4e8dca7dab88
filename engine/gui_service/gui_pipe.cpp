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

GuiPipeServer::~GuiPipeServer()
{
    stop();
}

int GuiPipeServer::start(const std::string& path, uid_t allowed_uid, int stop_fd)
{
    allowed_uid_ = allowed_uid;
    stop_fd_ = stop_fd;
    std::string error;
    plat::UniqueFd listen_fd = plat::seqpacket_listen(path, &error);
    if (!listen_fd) {
        ky_log_tag(KY_TAG_GUI, "cannot create the GUI pipe %s : %s\n", path.c_str(), error.c_str());
        return -1;
    }
    plat::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    plat::UniqueFd rearm(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake || !rearm) {
        ky_log_tag(KY_TAG_GUI, "eventfd : %s\n", std::strerror(errno));
        ::unlink(path.c_str());
        return -1;
    }
    path_ = path;
    listen_fd_ = std::move(listen_fd);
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
        ky_log_tag(KY_TAG_GUI, "cannot start the GUI pipe thread : %s\n", why.c_str());
        listen_fd_.reset();
        ::unlink(path.c_str());
        path_.clear();
        return -1;
    }
    ky_log_tag(KY_TAG_GUI, "GUI pipe %s waits for the GUI\n", path.c_str());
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
    // The socket file stays while a GUI is connected (refusing others): it goes in every case.
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
    wake_fd_.reset();
    rearm_fd_.reset();
}

bool GuiPipeServer::pop(GuiPipeBlock* block)
{
    return pop_or_watch(block, -1) == Wait::Request;
}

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
        ky_log_tag(KY_TAG_GUI, "reply %d of %zu bytes is too long, not sent\n", code, payload.size());
        return -1;
    }
    std::shared_ptr<Client> client;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        client = client_;
    }
    if (!client || client->id != connection) {
        ky_log_tag(KY_TAG_GUI, "reply %d dropped: the GUI that asked has gone\n", code);
        return -1;
    }
    int r = plat::seqpacket_send(client->fd.get(), frame.data(), frame.size(), KY_GUI_PIPE_WRITE_BOUND_MS);
    if (r == 1)
        return int(payload.size());
    ky_log_tag(KY_TAG_GUI, "reply %d %s\n", code,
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
    uint64_t id = client_->id;
    size_t dropped = 0;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->connection == id) {
            it = queue_.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    client_.reset();
    ky_log_tag(KY_TAG_GUI, "GUI %llu %s; %zu queued request(s) dropped\n", (unsigned long long)id, why, dropped);
}

void GuiPipeServer::listen_again()
{
    // The new listener replaces the refusing old file in one step, so that a GUI starting now
    // finds one or the other, never no file at all.
    std::string error;
    plat::UniqueFd fd = plat::seqpacket_listen(path_, &error);
    if (!fd) {
        if (!listen_failure_logged_)
            ky_log_tag(KY_TAG_GUI, "GUI pipe: cannot listen again (tried once a second) : %s\n", error.c_str());
        listen_failure_logged_ = true;
        return;
    }
    listen_failure_logged_ = false;
    listen_fd_ = std::move(fd);
    ky_log_tag(KY_TAG_GUI, "GUI pipe %s waits for the next GUI\n", path_.c_str());
}

void GuiPipeServer::accept_one()
{
    plat::UniqueFd fd = plat::seqpacket_accept(listen_fd_.get());
    if (!fd)
        return;
    uid_t uid = uid_t(-1);
    if (!plat::seqpacket_peer_uid(fd.get(), &uid) || uid != allowed_uid_) {
        ky_log_tag(KY_TAG_GUI, "GUI pipe: a peer of another user (uid %ld) is refused\n", long(uid));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_) {
        ky_log_tag(KY_TAG_GUI, "GUI pipe: a second GUI is refused while GUI %llu is connected\n",
                   (unsigned long long)client_->id);
        return;
    }
    auto client = std::make_shared<Client>();
    client->fd = std::move(fd);
    client->id = ++next_id_;
    client_ = client;
    // Nobody listens while this GUI is served: a second GUI's connect is refused at once.
    listen_fd_.reset();
    ky_log_tag(KY_TAG_GUI, "GUI %llu connected\n", (unsigned long long)client->id);
}

void GuiPipeServer::read_one(const std::shared_ptr<Client>& client, short revents)
{
    uint8_t buffer[guiwire::GUI_FRAME_MAX];
    ssize_t n = plat::seqpacket_recv(client->fd.get(), buffer, sizeof buffer, true);
    if (n < 0) {
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !(revents & (POLLHUP | POLLERR)))
            return;
        drop_client("link failed");
        return;
    }
    if (n == 0) {
        if (revents & (POLLHUP | POLLRDHUP | POLLERR))
            drop_client("has gone");
        else
            ky_log_tag(KY_TAG_GUI, "GUI pipe: empty message dropped\n");
        return;
    }
    if (size_t(n) > sizeof buffer) {
        ky_log_tag(KY_TAG_GUI, "GUI pipe: message of %zd bytes dropped (longer than %zu)\n", n, sizeof buffer);
        return;
    }
    guiwire::FrameView view;
    guiwire::FrameError error = guiwire::decode_frame(buffer, size_t(n), &view);
    if (error != guiwire::FrameError::None) {
        ky_log_tag(KY_TAG_GUI, "GUI pipe: message of %zd bytes dropped: %s\n", n, guiwire::frame_error_text(error));
        return;
    }
    GuiPipeBlock block;
    block.connection = client->id;
    block.data.assign(buffer, buffer + n);
    block.received = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.size() >= GUI_PIPE_QUEUE_MAX) {
            ky_log_tag(KY_TAG_GUI, "GUI pipe: request %d dropped, %zu requests wait already\n", view.code,
                       queue_.size());
            return;
        }
        queue_.push_back(std::move(block));
    }
    ready_.notify_one();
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
        if (!client && !listen_fd_)
            listen_again();
        pollfd fds[6] = {
            { wake_fd_.get(), POLLIN, 0 },
            { stop_fd_, POLLIN, 0 },
            { listen_fd_.get(), POLLIN, 0 },
            { client ? client->fd.get() : -1, short(POLLIN | POLLRDHUP), 0 },
            { rearm_fd_.get(), POLLIN, 0 },
            { watch, POLLIN, 0 },
        };
        // Without a listener (it could not be made again) the next attempt comes in a second.
        int timeout = client || listen_fd_ ? -1 : 1000;
        int r = ::poll(fds, 6, timeout);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ky_log_tag(KY_TAG_GUI, "GUI pipe: poll : %s\n", std::strerror(errno));
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents) {
            ky_log_tag(KY_TAG_GUI, "GUI pipe: asked to end\n");
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
            }
            ready_.notify_all();
            return;
        }
        if (fds[4].revents) {
            uint64_t count = 0;
            ssize_t n = ::read(rearm_fd_.get(), &count, sizeof count);
            (void)n;
        }
        if (watch >= 0 && fds[5].revents) {
            // Reported once; polled again only when the next wait asks for it.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (watch_fd_ == watch)
                    watched_ = true;
            }
            ready_.notify_all();
        }
        if (client && fds[3].revents)
            read_one(client, fds[3].revents);
        if (fds[2].revents & POLLIN)
            accept_one();
    }
}
