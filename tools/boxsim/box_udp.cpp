// The simulated box's discovery side (see box_udp.h). One thread sleeps in poll() on the box's
// sockets and a stop eventfd; replies are encoded field by field, independently of the engine.
#include "box_udp.h"

#include "box_ports.h"
#include "unique_fd.h"
#include "wire_bytes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace boxsim {

namespace {

// How long the box is away when a cross-net command reboots it.
constexpr std::chrono::milliseconds kRebootAway { 1000 };

// Gives back an empty descriptor on any failure, which start() tests for. The socket is owned from
// the first line, so each early return also closes it.
plat::UniqueFd bind_udp(int family, const std::string& addr, uint16_t port, bool shared)
{
    plat::UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fd;
    int one = 1;
    // Both options must be set before bind() to count for it. They let several boxes on one
    // machine listen on the same broadcast address and port.
    if (shared) {
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    }
    sockaddr_storage ss {};
    socklen_t len = 0;
    if (family == AF_INET) {
        auto* s = reinterpret_cast<sockaddr_in*>(&ss);
        s->sin_family = AF_INET;
        s->sin_port = htons(port);
        if (::inet_pton(AF_INET, addr.c_str(), &s->sin_addr) != 1)
            return plat::UniqueFd();
        len = sizeof *s;
    } else {
        auto* s = reinterpret_cast<sockaddr_in6*>(&ss);
        s->sin6_family = AF_INET6;
        s->sin6_port = htons(port);
        if (::inet_pton(AF_INET6, addr.c_str(), &s->sin6_addr) != 1)
            return plat::UniqueFd();
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        len = sizeof *s;
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        std::fprintf(stderr, "boxsim udp: bind %s port %d: %s\n", addr.c_str(), port, std::strerror(errno));
        return plat::UniqueFd();
    }
    return fd;
}

// Leaves mac untouched unless all six pairs parse, so head() then sends the zeros it started with.
// "00:90:e8:00:00:02" gives the bytes 00 90 e8 00 00 02.
bool parse_mac(const std::string& text, uint8_t mac[6])
{
    unsigned v[6];
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = uint8_t(v[i]);
    return true;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Keeps empty fields, so "a;;b" gives three and a trailing separator adds an empty last one.
// cross_net() tells commands apart by this count. The result has at least one element, even for an
// empty string.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

} // namespace

// The mutex guards log, how and logged_in, which the thread shares with callers. The descriptors
// need no lock: start() sets them before the thread runs and stop() resets them after joining it.
struct UdpModule::Impl {
    Box* box = nullptr;
    plat::UniqueFd bc, ck, mc6, ck6, wake;
    plat::JoinableThread thread;

    mutable std::mutex mutex;
    std::vector<UdpReceived> log;
    std::string how;
    bool logged_in = false;

    // Matches a whole word, so has("nic") is false for "nic:3". The caller holds the mutex,
    // because this reads how; the same goes for number() and all that use either.
    bool has(const std::string& word) const
    {
        for (const std::string& w : split(how, ','))
            if (w == word)
                return true;
        return false;
    }
    // Reads the number after "word:"; with "silent,delay:250", number("delay", 0) skips six
    // characters and returns 250. The first match wins.
    int number(const std::string& word, int fallback) const
    {
        for (const std::string& w : split(how, ','))
            if (w.rfind(word + ":", 0) == 0)
                return std::atoi(w.c_str() + word.size() + 1);
        return fallback;
    }

    // The reply head both layouts share (bytes 0 to 91).
    void head(wire::Writer& w, const std::string& nic)
    {
        const BoxIdentity& id = box->identity;
        uint8_t mac[6] = {};
        parse_mac(id.mac, mac);
        // The 40 bytes are written raw so that no zero byte ends the field.
        if (has("unterminated")) {
            std::string full(40, 'N');
            w.bytes(reinterpret_cast<const uint8_t*>(full.data()), 40);
        } else {
            w.text(40, id.model);
        }
        // The server name as it is set now (the management link may have changed it).
        std::string name = id.name;
        box->settings.get("Ss_BS", &name);
        w.text(20, name);
        w.text(20, nic);
        w.bytes(mac, 6);
        // Pads the 6-byte MAC so that the port count starts at byte 88: 40 + 20 + 20 + 6 + 2.
        w.zeros(2);
        w.be32(has("nonsense") ? 200u : uint32_t(id.serial_ports));
    }

    // The head's 92 bytes, three 16-byte address fields and a 4-byte word fill the 144 bytes
    // exactly. A change to one field must change the buffer size too.
    std::string reply4(int nic_index)
    {
        const BoxIdentity& id = box->identity;
        uint8_t b[144] = {};
        wire::Writer w(b, sizeof b);
        head(w, "NIC_" + std::to_string(number("nic", nic_index)));
        w.text(16, id.ipv4);
        w.text(16, id.gateway);
        w.text(16, id.netmask);
        w.be32(id.capability);
        return shape(std::string(reinterpret_cast<char*>(b), sizeof b));
    }

    // 92 bytes of head, a 4-byte prefix length, two 40-byte addresses and a 4-byte word make 180.
    std::string reply6()
    {
        const BoxIdentity& id = box->identity;
        uint8_t b[180] = {};
        wire::Writer w(b, sizeof b);
        head(w, "NIC_0");
        w.be32(uint32_t(id.ipv6_prefix));
        w.text(40, id.ipv6);
        w.text(40, id.ipv6_gateway);
        w.be32(id.capability);
        return shape(std::string(reinterpret_cast<char*>(b), sizeof b));
    }

    // With both words set, the cut comes first: 100 real bytes, then zeros up to 1500. A cut at
    // 100 keeps the whole head and 8 bytes of what follows it.
    std::string shape(std::string r)
    {
        if (has("short"))
            r.resize(100);
        if (has("long"))
            r.resize(1500, '\0');
        return r;
    }

    // Called with the mutex held, since the words are read here. "silent" wins over the others,
    // and "repeat:0" also sends nothing.
    void answer(int fd, const sockaddr_storage& to, socklen_t to_len, const std::string& data)
    {
        if (has("silent"))
            return;
        std::string bytes = has("empty") ? std::string() : data;
        int times = number("repeat", 1);
        for (int i = 0; i < times; ++i)
            ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), to_len);
    }

    // The answer to a cross-net command; *reboot when the box goes away once it has answered.
    std::string cross_net(const std::string& text, bool* reboot)
    {
        const BoxIdentity& id = box->identity;
        std::vector<std::string> f = split(text, ';');
        // Several boxes may hear the same command, so one meant for another MAC gets an empty
        // result, and serve() then normally stays quiet. Letter case in the MAC does not matter.
        if (f.size() < 3 || lower(f[1]) != lower(id.mac))
            return std::string();
        std::string mac = has("wrong_mac") ? std::string("00:11:22:33:44:55") : f[1];
        bool refuse = has("refuse");
        // For example "0xDXCN;<mac>;2;x;pw" has five fields and compares "pw" with the box's
        // password.
        if (f[2] == "2" && f.size() == 5) {
            bool ok = !refuse && f[4] == id.password;
            // A failed login does not end an earlier accepted one; only the logout below does.
            logged_in = logged_in || ok;
            return mac + ";AUTH;" + (ok ? "1" : "0");
        }
        if (f[2] == "3" && f.size() == 3) {
            logged_in = false;
            return mac + ";ky_set;0";
        }
        // The setting's key is field 3 and its value field 5.
        if (f[2] == "0" && f.size() == 6) {
            if (!refuse) {
                box->settings.set(f[3], f[5]);
                // The box's operation word: 2 saves its settings, 1 reboots it.
                if (f[3] == "Ss_Oe" && f[5] == "2")
                    box->save();
                *reboot = f[3] == "Ss_Oe" && f[5] == "1";
            }
            // The status runs opposite to AUTH: here 0 means accepted and 1 refused, while AUTH
            // answers 1 for accepted.
            return mac + ";ky_set;" + (refuse ? "1" : "0");
        }
        return mac + ";ky_set;1";
    }

    void serve(int fd, const char* which)
    {
        uint8_t buf[2048];
        sockaddr_storage from {};
        socklen_t flen = sizeof from;
        // MSG_DONTWAIT keeps the thread from blocking here if poll() reported a datagram that can
        // no longer be read; a blocked thread could not see the stop eventfd.
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &flen);
        if (n < 0)
            return;
        std::string data(reinterpret_cast<char*>(buf), size_t(n));
        UdpReceived rec { which, "", 0, data };
        char text[INET6_ADDRSTRLEN] = {};
        if (from.ss_family == AF_INET) {
            auto* s = reinterpret_cast<sockaddr_in*>(&from);
            ::inet_ntop(AF_INET, &s->sin_addr, text, sizeof text);
            rec.from_port = ntohs(s->sin_port);
        } else {
            auto* s = reinterpret_cast<sockaddr_in6*>(&from);
            ::inet_ntop(AF_INET6, &s->sin6_addr, text, sizeof text);
            rec.from_port = ntohs(s->sin6_port);
        }
        rec.from = text;

        std::unique_lock<std::mutex> lock(mutex);
        // Logged before it is matched, so received() also shows datagrams that get no answer.
        log.push_back(rec);
        std::string reply;
        // Broadcast requests are answered from the check socket, so the sender sees the box's own
        // address as the source.
        int out = ck.get();
        bool probe = false;
        bool reboot = false;
        if (std::strcmp(which, "broadcast") == 0 && data.rfind("0xDXBC;", 0) == 0) {
            std::vector<std::string> f = split(data, ';');
            reply = reply4(f.size() > 1 ? std::atoi(f[1].c_str()) : 0);
            probe = true;
        } else if (std::strcmp(which, "broadcast") == 0 && data.rfind("0xDXCN;", 0) == 0) {
            reply = cross_net(data, &reboot);
        } else if (std::strcmp(which, "check") == 0 && data.rfind("0xDXCHECK4", 0) == 0) {
            reply = reply4(0);
        } else if (std::strcmp(which, "mcast6") == 0 && data == std::string("0xDXMC", 7)) {
            // The length 7 takes in the terminating zero byte: the probe must be exactly the six
            // characters plus that zero. The 11 for "0xDXCHECK6" works the same way.
            reply = reply6();
            out = mc6.get();
            probe = true;
        } else if (std::strcmp(which, "check6") == 0 && data == std::string("0xDXCHECK6", 11)) {
            reply = reply6();
            out = ck6.get();
        }
        int delay = probe ? number("delay", 0) : 0;
        if (reply.empty() && !has("empty"))
            return;
        // The wait runs unlocked so that misbehave() and received() are not held up by a long
        // delay.
        lock.unlock();
        if (delay > 0) {
            // Waits on the stop eventfd, so a stop never waits for a delayed answer.
            pollfd p { wake.get(), POLLIN, 0 };
            // Only a timeout, result 0, goes on to answer; a stop or an error drops the reply.
            if (::poll(&p, 1, delay) != 0)
                return;
        }
        // answer() reads the words again, so a misbehave() during the delay changes how the reply
        // is sent, though not its already built bytes.
        lock.lock();
        answer(out, from, flen, reply);
        lock.unlock();
        // Comes after the answer has been sent and with the mutex released.
        if (reboot)
            box->reboot(kRebootAway);
    }

    void run()
    {
        for (;;) {
            // The order must match names[] below, as one index picks both the socket and its name.
            pollfd p[5] = { { wake.get(), POLLIN, 0 },
                            { bc.get(), POLLIN, 0 },
                            { ck.get(), POLLIN, 0 },
                            { mc6.get(), POLLIN, 0 },
                            { ck6.get(), POLLIN, 0 } };
            int n = ::poll(p, 5, -1);
            if (n < 0 && errno == EINTR)
                continue;
            // The eventfd is never read here, so a stop noticed during a delayed answer in serve()
            // is still pending and ends this loop too.
            if (n < 0 || p[0].revents)
                return;
            const char* names[5] = { "", "broadcast", "check", "mcast6", "check6" };
            // Takes one datagram per ready socket; poll() reports the socket again at once if more
            // are queued.
            for (int i = 1; i < 5; ++i)
                if (p[i].revents & POLLIN)
                    serve(p[i].fd, names[i]);
        }
    }
};

UdpModule::UdpModule() : impl_(std::make_unique<Impl>()) {}
// The thread works on Impl by reference, so it has to end before impl_ is destroyed.
UdpModule::~UdpModule() { stop(); }

bool UdpModule::start(Box& box)
{
    Impl& m = *impl_;
    m.box = &box;
    const BoxIdentity& id = box.identity;
    m.bc = bind_udp(AF_INET, id.broadcast_listen, boxproto::UDP_BROADCAST_PORT, true);
    // The box's own address is its alone: a second box there fails to start instead of sharing.
    m.ck = bind_udp(AF_INET, id.ipv4, boxproto::UDP_CHECK_PORT, false);
    if (id.answer_ipv6) {
        m.mc6 = bind_udp(AF_INET6, id.ipv6, boxproto::UDP_MCAST6_PORT, false);
        m.ck6 = bind_udp(AF_INET6, id.ipv6, boxproto::UDP_CHECK_PORT, false);
    }
    // A new eventfd for each start, so the signal from an earlier stop cannot end the new thread.
    m.wake = plat::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // All or nothing: if one needed socket is missing, the others are released so their ports are
    // free again.
    if (!m.bc || !m.ck || !m.wake || (id.answer_ipv6 && (!m.mc6 || !m.ck6))) {
        m.bc.reset();
        m.ck.reset();
        m.mc6.reset();
        m.ck6.reset();
        return false;
    }
    if (!m.thread.start([&m] { m.run(); }))
        return false;
    return true;
}

// Joins before closing, so the thread never polls a descriptor that was closed or reused. The log,
// the misbehaviour words and the login state stay as they are for a later start().
void UdpModule::stop()
{
    Impl& m = *impl_;
    wake_and_join(m.wake.get(), m.thread);
    m.bc.reset();
    m.ck.reset();
    m.mc6.reset();
    m.ck6.reset();
}

// Replaces the whole word list rather than adding to it.
void UdpModule::misbehave(const std::string& how)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->how = how;
}

std::vector<UdpReceived> UdpModule::received() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

// An empty prefix counts every datagram in the log.
int UdpModule::count(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int n = 0;
    for (const UdpReceived& r : impl_->log)
        n += r.data.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

bool UdpModule::logged_in() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->logged_in;
}

std::unique_ptr<BoxModule> make_udp_module() { return std::make_unique<UdpModule>(); }

} // namespace boxsim
