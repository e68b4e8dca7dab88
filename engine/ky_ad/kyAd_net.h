// The network side of the discovery role: its settings, the checks every box address passes
// before anything is sent to it, and the sockets. All IPv4 traffic of the role goes through one
// endpoint on the discovery port: it sends from any chosen local address and hands every
// datagram it receives to the operations waiting for one, so a reply is never taken by the
// wrong socket and replies that boxes send by broadcast are heard too.
#pragma once

#include "box_ports.h"
#include "joinable_thread.h"
#include "unique_fd.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Room for the longest datagram a box may send (longer ones are seen as such and dropped).
constexpr int AD_DATAGRAM_BUFFER = 1024;

// Where probes and commands go, read once from the environment; each address is usable only when
// its text is a plain IPv4 (IPv6) address.
struct AdSettings {
    std::string broadcast; // $ZERN_BROADCAST, default 255.255.255.255
    bool broadcast_ok = false;
    std::string mcast6; // $ZERN_MCAST6, default ff02::2
    bool mcast6_ok = false;
    uint16_t port = boxproto::DISCOVERY_LOCAL_PORT; // $ZERN_AD_PORT
};
AdSettings ad_settings_from_env();

// The targets of the broadcast probes and cross-net commands (the boxes' broadcast port), and of
// the IPv6 probe (their multicast port); false when the setting is no usable address.
bool ad_broadcast_target(const AdSettings& settings, sockaddr_in* out);
bool ad_mcast6_target(const AdSettings& settings, sockaddr_in6* out);

// A box address for an IPv4 check: true with `out` filled (the boxes' check port), or false with
// `why` set when the text is no IPv4 address, or a broadcast, multicast or unspecified address.
bool ad_target4(const std::string& text, const AdSettings& settings, sockaddr_in* out, std::string* why);
// The same for IPv6 (a "%zone" is allowed; a link-local address without one gets its interface).
bool ad_target6(const std::string& text, sockaddr_in6* out, std::string* why);

std::string ad_addr_text(const sockaddr_storage& ss);

// Stops one running operation: a flag, and an eventfd that poll() sees.
class AdStopToken {
public:
    AdStopToken();
    void fire();
    bool fired() const { return fired_.load(); }
    int fd() const { return fd_.get(); }

private:
    std::atomic<bool> fired_ { false };
    plat::UniqueFd fd_;
};

using AdClock = std::chrono::steady_clock;

// Waits until `fd` is readable (1), `deadline` passes (0) or `stop_fd` fires (-1). `stop_fd` may
// be -1.
int ad_wait_readable(int fd, int stop_fd, AdClock::time_point deadline);

// One datagram into `buf` without waiting; its full length is returned even when it was longer
// than `cap` (then only `cap` bytes are in `buf`), -1 when none is there.
long ad_recv_datagram(int fd, uint8_t* buf, size_t cap, sockaddr_storage* from);

// A new IPv6 datagram socket (close-on-exec); invalid on failure (logged).
plat::UniqueFd ad_udp6_socket();

// Sends with MSG_NOSIGNAL; the bytes sent or -1 (logged with the caller's name).
long ad_sendto(int fd, const void* data, size_t len, const sockaddr* dst, socklen_t dst_len, const char* who);

// One received datagram as the endpoint hands it on.
struct AdDatagram {
    const uint8_t* data;
    size_t len; // the datagram's full length (data holds min(len, 1024) bytes)
    sockaddr_in from;
};

// Someone waiting for datagrams; on_datagram runs on the endpoint's thread and must not block.
class AdListener {
public:
    virtual ~AdListener() = default;
    virtual void on_datagram(const AdDatagram& d) = 0;
};

class AdEndpoint4 {
public:
    AdEndpoint4() = default;
    ~AdEndpoint4() { close(); }
    AdEndpoint4(const AdEndpoint4&) = delete;
    AdEndpoint4& operator=(const AdEndpoint4&) = delete;

    // Binds *:port for this socket alone (no address or port reuse; broadcast allowed) and
    // starts the receiving thread. false when the port is taken (logged).
    bool open(uint16_t port);
    bool is_open() const { return sock_.valid(); }
    // Stops the thread and closes the socket.
    void close();

    // Sends from `local` (an address of this PC; "" lets the system choose) to `dst`. The bytes
    // sent, or -1.
    long send_from(const std::string& local, const sockaddr_in& dst, const void* data, size_t len);

    // After unsubscribe returns, the listener is never called again.
    void subscribe(AdListener* l);
    void unsubscribe(AdListener* l);

private:
    void run();

    plat::UniqueFd sock_;
    plat::UniqueFd wake_;
    plat::JoinableThread thread_;
    std::mutex listeners_mutex_;
    std::vector<AdListener*> listeners_;
};
