// The simulated box's side for the serial data and control channels (see box_serial.h).
// One thread serves every listener and link of the box in a poll() loop; tests read what it saw
// and queue what it sends under one mutex.
#include "box_serial.h"

#include "box_ports.h"
#include "wire_bytes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace boxsim {

// Runs the DATA and CTL channels of each port of the simulated box over TCP, recording what peers
// send and sending what tests queue. Test calls lock the mutex, change flags or append to a
// channel's queue, then write to an eventfd so that the poll thread rebuilds its descriptor set.
// That thread accepts links, appends DATA bytes to the port's record, decodes CTL bytes into
// messages and drains the queues. Links and listeners are separate: a channel can lose its
// listener and keep its link. A module must be started before use; it can be stopped and started
// again.
std::vector<uint8_t> ctl_bytes(uint32_t type, const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> out(8 + 4 * values.size());
    wire::put_be32(out.data(), type);
    // The length word counts the value bytes only, not the 8-byte header: type 6 with the values 1
    // and 2 gives length 8 and 16 bytes in all.
    wire::put_be32(out.data() + 4, uint32_t(4 * values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        wire::put_be32(out.data() + 8 + 4 * i, values[i]);
    return out;
}

namespace {

// Checked before a read, not during it: with exactly 262144 bytes pending the box still reads up
// to 65536 more, so echo alone can take the queue to 327680. Past the limit TCP flow control holds
// the peer back.
constexpr size_t ECHO_BACKLOG = 256 * 1024; // echo bytes queued before the box stops reading

// One channel: a listener and at most one link, with -1 for either when there is none. Bytes
// before out_off are already sent and stay in place, so a partial send need not move the rest.
struct Chan {
    int listen_fd = -1;
    int conn = -1;
    int accepts = 0;
    std::string out; // bytes queued for the peer, from out_off on
    size_t out_off = 0;
    // Asks the poll thread to close the link once the queue is empty; on_writable does it.
    bool close_when_sent = false;
    size_t pending() const { return out.size() - out_off; }
    void drop_out()
    {
        out.clear();
        out_off = 0;
    }
};

// The two channels of one serial port and what the box saw on them. The history holds link ups and
// downs and CTL messages of both channels in the order the box handled them, so tests can check
// the order across channels.
struct Port {
    Chan data, ctl;
    std::string received;
    uint64_t received_count = 0;
    std::string ctl_in; // undecoded CTL bytes
    std::vector<CtlMessage> messages;
    // -1 means no drop is armed.
    long drop_after = -1;   // one-shot: close DATA after this many more bytes
    uint64_t discarded = 0; // DATA bytes taken by the box's socket but never read, at its closes
    std::vector<std::string> history;
};

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Ends a link of port p (the channel c), noting it in the port's history.
void drop_link(Port& p, Chan& c)
{
    if (c.conn < 0)
        return;
    p.history.push_back(&c == &p.data ? "DATA down" : "CTL down");
    close_fd(c.conn);
}

// A listener closed while the box's thread polls it would keep listening until that poll ends, and
// a new listener on its port could not be made meanwhile: it stops listening first.
void close_listener(int& fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    close_fd(fd);
}

// The private helpers that work on ports and listeners expect mutex_ to be held. get, chan and
// queue lock it themselves, so they must not be called from those helpers: the mutex is not
// recursive.
class Serial final : public SerialModule {
public:
    ~Serial() override { stop(); }

    bool start(Box& box) override
    {
        ip_ = box.identity.ipv4;
        v6_ = box.identity.serial_on_ipv6;
        if (v6_)
            ip_ = box.identity.ipv6;
        // At least one port is made. A restart with the same number of ports keeps the entries, so
        // records and counters from before the reboot stay readable.
        ports_.resize(size_t(std::max(1, box.identity.serial_ports)));
        close_fd(wake_); // left by a start that failed
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Held until the thread is started, so the loop cannot look at the ports before start is
        // done with them.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false; // started again after a reboot
        if (!listen_all(16))
            return false;
        return thread_.start([this] { loop(); });
    }

    void stop() override
    {
        if (thread_.joinable()) {
            {
                // The lock is released before the join: the loop needs it to see stopping_, and
                // joining while holding it would hang.
                std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
            }
            wake();
            thread_.join();
        }
        // The thread is gone by now, or never ran after a failed start, so the descriptors can be
        // closed without a shutdown first. A second call finds them all at -1 and does nothing.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& p : ports_)
            for (Chan* c : { &p.data, &p.ctl }) {
                close_fd(c->listen_fd);
                close_fd(c->conn);
            }
        for (int& f : fillers_)
            close_fd(f);
        fillers_.clear();
        close_fd(wake_);
    }

    void misbehave(const std::string& how) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Echo records the bytes and sends them back, record only keeps them, sink only counts
        // them. The two flags are never both set.
        if (how == "mode=echo" || how == "mode=record" || how == "mode=sink") {
            echo_ = how == "mode=echo";
            sink_ = how == "mode=sink";
        } else if (how.rfind("drop_data_after=", 0) == 0) {
            // The number starts after the 16 characters of "drop_data_after=". It arms every port,
            // each counting its own bytes.
            long n = std::strtol(how.c_str() + 16, nullptr, 10);
            for (auto& p : ports_)
                p.drop_after = n;
        } else if (how == "junk") {
            // Takes effect on CTL links accepted from now on; a link already open gets nothing.
            junk_ = true;
        } else if (how == "silent") {
            silent_ = true;
        } else if (how == "silent_data") {
            silent_data_ = true;
        } else if (how == "refuse" || how == "blackhole" || how == "refuse_ctl" || how == "blackhole_ctl"
                   || how.empty()) {
            // These words first take down the listeners concerned and the fillers, then build the
            // new state from there, so one can follow another. Open links are not closed. The
            // empty word listens again and ends junk and both silent modes, but leaves the byte
            // mode and an armed drop as they are.
            const bool ctl_only = how == "refuse_ctl" || how == "blackhole_ctl";
            for (auto& p : ports_)
                for (Chan* c : { &p.data, &p.ctl })
                    if (!ctl_only || c == &p.ctl)
                        close_listener(c->listen_fd);
            for (int& f : fillers_)
                close_fd(f);
            fillers_.clear();
            blackholed_ = BlackholeNone;
            if (how == "blackhole" || how == "blackhole_ctl")
                blackhole(ctl_only);
            else if (how.empty())
                listen_all(16);
            if (how.empty())
                junk_ = silent_ = silent_data_ = false;
        } else {
            std::fprintf(stderr, "boxsim serial: unknown misbehaviour \"%s\"\n", how.c_str());
        }
        // The loop may be waiting on a descriptor set built before this change; without the
        // wake-up it would act on it only at the next network event.
        wake();
    }

    std::string received(int i) const override { return get(i, &Port::received); }
    uint64_t received_count(int i) const override { return get(i, &Port::received_count); }
    std::vector<CtlMessage> ctl_messages(int i) const override { return get(i, &Port::messages); }
    uint64_t discarded(int i) const override { return get(i, &Port::discarded); }
    std::vector<std::string> history(int i) const override { return get(i, &Port::history); }
    int data_accepts(int i) const override { return chan(i, true, &Chan::accepts); }
    int ctl_accepts(int i) const override { return chan(i, false, &Chan::accepts); }
    bool data_connected(int i) const override { return chan(i, true, &Chan::conn) >= 0; }
    bool ctl_connected(int i) const override { return chan(i, false, &Chan::conn) >= 0; }

    // Resets the records only. The accept counters, the discarded count, queued output and a
    // partly received CTL message stay.
    void clear(int i) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (valid(i)) {
            ports_[size_t(i)].received.clear();
            ports_[size_t(i)].received_count = 0;
            ports_[size_t(i)].messages.clear();
            ports_[size_t(i)].history.clear();
        }
    }

    bool send_data(int i, const std::string& bytes) override { return queue(i, true, bytes); }
    bool send_ctl(int i, const std::vector<uint8_t>& raw) override
    {
        return queue(i, false, std::string(raw.begin(), raw.end()));
    }

    // Only requests the close: the poll thread first sends what is queued, then ends the link.
    // False means there was no link to close.
    bool close_data(int i) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid(i) || ports_[size_t(i)].data.conn < 0)
            return false;
        ports_[size_t(i)].data.close_when_sent = true;
        wake();
        return true;
    }

private:
    bool valid(int i) const { return i >= 0 && size_t(i) < ports_.size(); }

    // Returns a copy made under the lock, so a test can use it while the thread goes on recording.
    // A port index out of range gives an empty or zero value.
    template <typename T>
    T get(int i, T Port::*field) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return valid(i) ? ports_[size_t(i)].*field : T {};
    }

    int chan(int i, bool data, int Chan::*field) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unknown port gives -1 for the link, so the connected checks read false, and 0 for the
        // accept counter.
        if (!valid(i))
            return field == &Chan::conn ? -1 : 0;
        const Port& p = ports_[size_t(i)];
        return (data ? p.data : p.ctl).*field;
    }

    // True means queued, not delivered: the bytes are dropped if the link ends or is replaced
    // before they are sent. Nothing is kept for a later link.
    bool queue(int i, bool data, const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid(i))
            return false;
        Chan& c = data ? ports_[size_t(i)].data : ports_[size_t(i)].ctl;
        if (c.conn < 0)
            return false;
        c.out += bytes;
        wake();
        return true;
    }

    // Takes no lock, so it can be called with or without mutex_ held. The eventfd adds up writes,
    // so several wake-ups before the loop looks cost it one pass.
    void wake()
    {
        uint64_t one = 1;
        if (wake_ >= 0)
            (void)!::write(wake_, &one, sizeof one);
    }

    // Fills in the address of the box for this port and returns false when the address text does
    // not parse in the chosen family.
    bool address(uint16_t port, sockaddr_storage* ss, socklen_t* len) const
    {
        std::memset(ss, 0, sizeof *ss);
        if (v6_) {
            auto* a = reinterpret_cast<sockaddr_in6*>(ss);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            *len = sizeof *a;
            return ::inet_pton(AF_INET6, ip_.c_str(), &a->sin6_addr) == 1;
        }
        auto* a = reinterpret_cast<sockaddr_in*>(ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        *len = sizeof *a;
        return ::inet_pton(AF_INET, ip_.c_str(), &a->sin_addr) == 1;
    }

    int listen_on(uint16_t port, int backlog)
    {
        sockaddr_storage ss;
        socklen_t len;
        if (!address(port, &ss, &len))
            return -1;
        int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // SO_REUSEADDR has to be set before bind; otherwise connections of the previous run still
        // in TIME_WAIT could keep a restarted box off its port.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, backlog) != 0) {
            std::fprintf(stderr, "boxsim serial: listen %s:%u: %s%s\n", ip_.c_str(), port, std::strerror(errno),
                         errno == EACCES ? " (box ports below 1024 need root or a private network "
                                           "namespace: unshare -rn)"
                                         : "");
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }

    // Listens on every channel that has no listener (the CTL channels only, when asked).
    bool listen_all(int backlog, bool ctl_only = false)
    {
        for (size_t i = 0; i < ports_.size(); ++i) {
            Port& p = ports_[i];
            if (!ctl_only && p.data.listen_fd < 0)
                p.data.listen_fd = listen_on(boxproto::data_port(int(i)), backlog);
            if (p.ctl.listen_fd < 0)
                p.ctl.listen_fd = listen_on(boxproto::ctl_port(int(i)), backlog);
            if (p.data.listen_fd < 0 || p.ctl.listen_fd < 0)
                return false;
        }
        return true;
    }

    // Listeners whose accept queue is full: a SYN to them is dropped, so a connect never ends.
    // Their channels are never accepted from while the box is so.
    void blackhole(bool ctl_only)
    {
        // On Linux a backlog of 0 still lets one finished connection wait, so the box connects to
        // itself to take that place before a client can.
        listen_all(0, ctl_only);
        for (size_t i = 0; i < ports_.size(); ++i)
            for (uint16_t port : { boxproto::data_port(int(i)), boxproto::ctl_port(int(i)) })
                for (int k = 0; k < 2 && !(ctl_only && port == boxproto::data_port(int(i))); ++k) {
                    sockaddr_storage ss;
                    socklen_t len;
                    address(port, &ss, &len);
                    int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                    (void)::connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
                    fillers_.push_back(fd);
                }
        blackholed_ = ctl_only ? BlackholeCtl : BlackholeAll; // the listeners stay, never accepted from
    }

    // Decodes every whole message in ctl_in and leaves an incomplete tail for the next read, since
    // TCP may cut a message anywhere or join several.
    void parse_ctl(Port& p)
    {
        for (;;) {
            if (p.ctl_in.size() < 8)
                return;
            const auto* b = reinterpret_cast<const uint8_t*>(p.ctl_in.data());
            uint32_t type = wire::get_be32(b), length = wire::get_be32(b + 4);
            // At most 16 values, so a message is never longer than 72 bytes. After a bad length
            // the start of the next message cannot be found, so the buffer is thrown away and the
            // link ended.
            if (length > 64 || length % 4 != 0) {
                p.ctl_in.clear();
                drop_link(p, p.ctl);
                return;
            }
            if (p.ctl_in.size() < 8 + length)
                return;
            CtlMessage m;
            m.type = type;
            m.length = length;
            m.at = std::chrono::steady_clock::now();
            // Type 6 with the values 1 and 2 is noted in the history as "CTL 6 1 2".
            std::string seen = "CTL " + std::to_string(type);
            for (uint32_t k = 0; k < length / 4; ++k) {
                m.values.push_back(wire::get_be32(b + 8 + 4 * k));
                seen += " " + std::to_string(m.values.back());
            }
            p.messages.push_back(m);
            p.history.push_back(seen);
            // Must come after the values are read, because b points into this string.
            p.ctl_in.erase(0, 8 + length);
        }
    }

    void on_readable(Port& p, bool data)
    {
        Chan& c = data ? p.data : p.ctl;
        char buf[65536];
        // One read per pass keeps a busy link from starving the others; poll reports whatever is
        // left again at once.
        ssize_t n = ::recv(c.conn, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // 0 means the peer has closed its side and everything before that was read. The queue goes
        // too, as there is no link left to send it on.
        if (n <= 0) {
            drop_link(p, c);
            c.drop_out();
            c.close_when_sent = false;
            if (!data)
                p.ctl_in.clear();
            return;
        }
        if (!data) {
            p.ctl_in.append(buf, size_t(n));
            parse_ctl(p);
            return;
        }
        p.received_count += uint64_t(n);
        if (!sink_)
            p.received.append(buf, size_t(n));
        if (echo_)
            c.out.append(buf, size_t(n));
        // Counted per read, so the read that crosses the limit is still recorded and echoed whole.
        // With 10 armed, reads of 6 and 6 leave 4, then -2: the second one triggers the close.
        if (p.drop_after >= 0) {
            p.drop_after -= n;
            if (p.drop_after <= 0) {
                // Mid-stream drop: what we echoed so far still goes out before the close.
                p.drop_after = -1;
                c.close_when_sent = true;
            }
        }
    }

    // Closes a link of port p. What the box's socket took on DATA and the box never read is lost
    // with it, as on a box that resets the link: counted.
    void end_link(Port& p, Chan& c)
    {
        // Has to be asked before the close, as the count goes away with the descriptor. CTL bytes
        // are not counted.
        int unread = 0;
        if (&c == &p.data && c.conn >= 0 && ::ioctl(c.conn, FIONREAD, &unread) == 0 && unread > 0)
            p.discarded += uint64_t(unread);
        drop_link(p, c);
    }

    // Sends as much as the socket takes and keeps the rest for the next pass. MSG_NOSIGNAL makes a
    // write to a closed link return an error instead of raising SIGPIPE, which would end the test
    // process.
    void on_writable(Port& p, Chan& c)
    {
        if (c.pending()) {
            ssize_t n = ::send(c.conn, c.out.data() + c.out_off, c.pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c.out_off += size_t(n);
                if (c.out_off == c.out.size())
                    c.drop_out();
                else if (c.out_off > (1u << 20)) {
                    // Sent bytes are cut off only after more than 1 MiB of them, so a long queue
                    // is not shifted on every send, yet does not grow forever while it never quite
                    // empties.
                    c.out.erase(0, c.out_off);
                    c.out_off = 0;
                }
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                drop_link(p, c);
                c.drop_out();
            }
        }
        // Checked after the send, so the last bytes and the close can happen in the same pass.
        if (c.conn >= 0 && !c.pending() && c.close_when_sent) {
            c.close_when_sent = false;
            end_link(p, c);
        }
    }

    void on_accept(Port& p, bool data)
    {
        Chan& c = data ? p.data : p.ctl;
        // Accepted while the old link is still open, so the two descriptors differ and the loop
        // skips the old link's entry later in the same pass.
        int fd = ::accept4(c.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // A new link replaces the old one, as a box serves one client per channel.
        end_link(p, c);
        // Whatever was queued or half received belongs to the old link. The new client must not
        // get its bytes, and a leftover partial CTL message would misalign the decoding.
        c.drop_out();
        c.close_when_sent = false;
        c.conn = fd;
        c.accepts++;
        p.history.push_back(data ? "DATA up" : "CTL up");
        // Without TCP_NODELAY small messages could be held back until earlier data is
        // acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!data) {
            p.ctl_in.clear();
            if (junk_) {
                auto j = ctl_bytes(6, { 1, 2 });
                c.out.append(j.begin(), j.end());
            }
        }
    }

    // Each pass builds the descriptor set under the lock, polls without it so that tests can get
    // in, then handles the results under it again. fds and refs run in parallel, with entry 0
    // standing for the eventfd.
    void loop()
    {
        std::vector<pollfd> fds;
        struct Ref {
            size_t port;
            bool data;
            bool listener;
        };
        std::vector<Ref> refs;
        for (;;) {
            fds.clear();
            refs.clear();
            fds.push_back({ wake_, POLLIN, 0 });
            refs.push_back({ 0, false, false });
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    return;
                for (size_t i = 0; i < ports_.size(); ++i) {
                    Port& p = ports_[i];
                    // What came on both channels of a port before one wake-up is taken control
                    // channel first: a control message the peer saw acknowledged before it closed
                    // the data link is then seen before that close.
                    for (bool data : { false, true }) {
                        Chan& c = data ? p.data : p.ctl;
                        // The listener is left out of the poll set: accepting would free its full
                        // queue and let connects succeed again.
                        const bool unanswered = blackholed_ == BlackholeAll || (!data && blackholed_ == BlackholeCtl);
                        if (c.listen_fd >= 0 && !unanswered) {
                            fds.push_back({ c.listen_fd, POLLIN, 0 });
                            refs.push_back({ i, data, true });
                        }
                        if (c.conn >= 0) {
                            // With no events asked for, poll still reports POLLHUP and POLLERR,
                            // which is how a silent box learns of a dead link.
                            short ev = 0;
                            if (!silent_ && !(data && (silent_data_ || c.pending() > ECHO_BACKLOG)))
                                ev |= POLLIN;
                            // Also asked for with an empty queue when a close is requested;
                            // otherwise nothing would bring on_writable to do it.
                            if (c.pending() || c.close_when_sent)
                                ev |= POLLOUT;
                            fds.push_back({ c.conn, ev, 0 });
                            refs.push_back({ i, data, false });
                        }
                    }
                }
            }
            // After EINTR all revents are still 0, so the pass handles nothing and the set is
            // built again.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            std::lock_guard<std::mutex> lock(mutex_);
            // Reading sets the eventfd back to zero; left unread, it would make every poll return
            // at once.
            if (fds[0].revents) {
                uint64_t v;
                (void)!::read(wake_, &v, sizeof v);
            }
            for (size_t k = 1; k < fds.size(); ++k) {
                if (!fds[k].revents)
                    continue;
                Port& p = ports_[refs[k].port];
                Chan& c = refs[k].data ? p.data : p.ctl;
                if (refs[k].listener) {
                    // The lock was free during the poll, so misbehave may have closed or replaced
                    // this listener meanwhile.
                    if (c.listen_fd == fds[k].fd)
                        on_accept(p, refs[k].data);
                    continue;
                }
                // The link may have been closed or replaced since the set was built, by an accept
                // earlier in this pass for instance.
                if (c.conn != fds[k].fd)
                    continue;
                if ((fds[k].revents & (POLLHUP | POLLERR)) && !(fds[k].events & POLLIN)) {
                    end_link(p, c); // a silent box notices nothing but a dead link
                    c.drop_out();
                    continue;
                }
                // A hang-up on a link being read goes through recv, so bytes still waiting are
                // taken before the end is noted.
                if (fds[k].revents & (POLLIN | POLLHUP | POLLERR))
                    on_readable(p, refs[k].data);
                // on_readable may just have closed the link.
                if (c.conn >= 0 && (fds[k].revents & POLLOUT))
                    on_writable(p, c);
            }
        }
    }

    std::string ip_;
    bool v6_ = false;
    std::vector<Port> ports_;
    // Client sockets of the box itself that keep the listeners' queues full; closed when a
    // listener word is given and at stop.
    std::vector<int> fillers_;
    int wake_ = -1;
    enum { BlackholeNone, BlackholeAll, BlackholeCtl } blackholed_ = BlackholeNone;
    bool echo_ = true, sink_ = false, junk_ = false, silent_ = false, silent_data_ = false, stopping_ = false;
    // Mutable because the const getters lock it too.
    mutable std::mutex mutex_;
    plat::JoinableThread thread_;
};

} // namespace

std::unique_ptr<SerialModule> make_serial_box() { return std::make_unique<Serial>(); }

// A box with nothing but the serial module. A failed start does not throw; it is kept in started_,
// and the destructor stops the box only after a start that worked.
SerialBox::SerialBox(const std::string& ip, int ports, bool on_ipv6)
{
    box_.identity.ipv4 = ip;
    box_.identity.serial_ports = ports;
    box_.identity.serial_on_ipv6 = on_ipv6;
    auto m = make_serial_box();
    // Taken before the move: box_ owns the module from then on, and serial_ only borrows it.
    serial_ = m.get();
    box_.modules.push_back(std::move(m));
    started_ = box_.start();
}

SerialBox::~SerialBox()
{
    if (started_)
        box_.stop();
}
// The same class as make_serial_box gives, but under the general module type, for a box put
// together from several modules.
std::unique_ptr<BoxModule> make_serial_module() { return std::make_unique<Serial>(); }

} // namespace boxsim
