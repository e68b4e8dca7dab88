// Small fixtures of the bridge tests: an application on a COM port, and a simulated box that has
// only its serial side.
#pragma once

#include "box_serial.h"
#include "test_process.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>

namespace ztest {

// Moves this test program, before it starts any thread, into a network namespace of its own with
// only a loopback interface: its simulated boxes can bind the low box ports, and no other test
// program (another copy of this one included) can meet them. As an ordinary user this takes a
// user namespace too. false when neither is allowed: the tests then share the machine's loopback.
inline bool private_network()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        auto put = [](const char* path, const std::string& text) {
            int fd = ::open(path, O_WRONLY | O_CLOEXEC);
            bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", "0 " + uid + " 1");
        put("/proc/self/gid_map", "0 " + gid + " 1");
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr {};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0)
        ::close(fd);
    return up;
}

// An application holding a COM port open, as a serial terminal program would.
class PtyApp {
public:
    explicit PtyApp(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~PtyApp() { close(); }
    PtyApp(const PtyApp&) = delete;
    PtyApp& operator=(const PtyApp&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Raw 8N1 at `baud` (any rate), with optional two stop bits and RTS/CTS.
    bool set_line(uint32_t baud, bool two_stop = false, bool rts_cts = false)
    {
        termios2 t {};
        if (::ioctl(fd_, TCGETS2, &t) != 0)
            return false;
        t.c_iflag = 0;
        t.c_oflag = 0;
        t.c_lflag = 0;
        t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER | (two_stop ? CSTOPB : 0) | (rts_cts ? CRTSCTS : 0);
        t.c_ispeed = t.c_ospeed = baud;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        return ::ioctl(fd_, TCSETS2, &t) == 0;
    }

    // Writes every byte, waiting (bounded) while the port is full.
    bool write_all(const std::string& bytes, int timeout_ms = 20000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (!wait(POLLOUT, end))
                return false;
        }
        return true;
    }

    // Reads until `count` bytes came or the time is up; what came.
    std::string read_exact(size_t count, int timeout_ms = 20000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::string got;
        char buf[65536];
        while (got.size() < count) {
            ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - got.size()));
            if (n > 0) {
                got.append(buf, size_t(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            if (!wait(POLLIN, end))
                break;
        }
        return got;
    }

private:
    bool wait(short ev, std::chrono::steady_clock::time_point end)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p { fd_, ev, 0 };
        return ::poll(&p, 1, int(left.count())) > 0;
    }

    int fd_ = -1;
};

// A simulated box on its own loopback address with only its serial side.
class SerialBox {
public:
    explicit SerialBox(const std::string& ip, int ports = 4, bool on_ipv6 = false)
    {
        box_.identity.ipv4 = ip;
        box_.identity.serial_ports = ports;
        box_.identity.serial_on_ipv6 = on_ipv6;
        auto m = boxsim::make_serial_box();
        serial_ = m.get();
        box_.modules.push_back(std::move(m));
        started_ = box_.start();
    }
    ~SerialBox()
    {
        if (started_)
            box_.stop();
    }
    bool started() const { return started_; }
    boxsim::SerialModule& serial() { return *serial_; }
    boxsim::SerialModule* operator->() { return serial_; }

private:
    boxsim::Box box_;
    boxsim::SerialModule* serial_ = nullptr;
    bool started_ = false;
};

// Waits for what the bridge does: bounded, and generous for a slow machine under sanitizers.
template <typename Cond>
bool soon(Cond cond)
{
    return eventually(cond, 20000);
}

// A payload whose every byte tells its position, so a lost, doubled or swapped block shows.
inline std::string pattern(size_t n, uint32_t seed = 1)
{
    std::string s(n, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 16);
    }
    return s;
}

} // namespace ztest
