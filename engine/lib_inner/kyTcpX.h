// kyTcpX: the engine's TCP endpoint. One socket with its state, its peer and its options, and
// the operations that open, connect, listen, accept, hand over, configure, send and receive.
// Used for every link between engine processes and for the data and control channels to the
// boxes. Results are 1 for success and -1 for failure unless said otherwise.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>

constexpr uint32_t KY_TCPX_GUARD = 0x21821821;

// Creator-module numbers kept in `kind`; nothing reads them.
constexpr uint32_t KY_TCPX_KIND_HUB = 2;
constexpr uint32_t KY_TCPX_KIND_OTHER = 5;

enum kyTcpXState : uint32_t {
    KY_TCPX_CLOSED = 1,
    KY_TCPX_OPEN = 2,
    KY_TCPX_BOUND = 3,
    KY_TCPX_LISTENING = 4,
    KY_TCPX_CONNECTED = 5,
};

struct kyTcpX {
    uint32_t guard;      // KY_TCPX_GUARD while initialised
    const char* creator; // function that initialised the object
    int32_t creator_line;
    char log_tag[128]; // "<indent>[kyTcpX <name>]"; its lines come at KY_LOG_FLOW
                       // (open, close, connect, dump), _DETAIL (options), _TRAFFIC
    char name[64];
    uint32_t kind;
    uint32_t is_v6;
    uint32_t owns_lib; // 1 for a listening object
    uint32_t state;    // kyTcpXState
    int32_t open_count;
    int sock;           // -1 when closed
    char peer_text[64]; // address given to connect
    uint16_t peer_port;
    uint32_t dump; // 1: hex-dump every chunk moved
    uint32_t nonblock;
    int32_t connect_count;
    int32_t accept_count; // listening objects: connections accepted
};

// Initialises a cleared object (MY_ASSERT when it is initialised already).
void _kyTcpX_init(kyTcpX* x, const char* creator, int creator_line);
#define kyTcpX_init(x) _kyTcpX_init((x), __func__, __LINE__)

// Sets the name and the log tag "<indent>[kyTcpX <name>]".
void kyTcpX_set_name(kyTcpX* x, const char* name, const char* indent = "");

// Closes the socket when open and clears the guard word.
void _kyTcpX_exit(kyTcpX* x);

int kyTcpC_open(kyTcpX* x, int is_v6);
int kyTcpC_close(kyTcpX* x);

// Connects to a numeric address ("%<index>" scope allowed for IPv6), waiting at most `bound_ms`.
// A text that is not an address of the object's family fails without a connect.
int kyTcpC_connect(kyTcpX* x, const char* address, uint16_t port, int bound_ms = -1);

// Listening side: bound to the loopback address of the object's family (127.0.0.1 or ::1).
int kyTcpS_open(kyTcpX* x, int is_v6);     // result: the socket
int kyTcpS_bind(kyTcpX* x, uint16_t port); // port 0 picks a free port
int kyTcpS_listen(kyTcpX* x, int backlog);
int kyTcpS_accept(kyTcpX* server, kyTcpX* link); // result: the accepted socket, or -1
int kyTcpS_localPort(const kyTcpX* x);           // the bound port, or -1

int kyTcpC_setKeepAlive(kyTcpX* x);
int kyTcpC_setNoDelay(kyTcpX* x);
int kyTcpC_setNonblock(kyTcpX* x);

// Bounds every later blocking send and receive on the object; 0 removes the bound. A blocking
// send or receive that runs out of time fails with -1.
int kyTcpC_setTimeout(kyTcpX* x, int bound_ms);

// Hands a connected socket from `src` to `dst`; `src` ends closed.
void kyTcpC_move_connected_state(kyTcpX* dst, kyTcpX* src);

// Blocking: moves all `count` bytes or fails with -1. Non-blocking: one chunk at most; the
// number moved (0 when nothing could move), -1 on error. A receive whose peer has closed is -1.
int kyTcpC_send(kyTcpX* x, const void* data, int count);
int kyTcpC_recv(kyTcpX* x, void* buffer, int count);

// The socket address of a numeric address text and port, as connect uses it: leading blanks
// skipped, then netaddr's strict parse; IPv6 may carry "%<index>" or "%<interface name>"; a
// link-local address without one gets ipv6_link_local_scope. false when the text is no address
// of that family.
bool kyTcpX_parse_address(int is_v6, const char* address, uint16_t port, sockaddr_storage* ss, socklen_t* len);

// IPv6 text (first 65 characters) to its 16 bytes: 1, or 0 when it is no IPv6 address.
int ipv6_text_to_addr(const char* text, std::array<uint8_t, 16>* addr);

// Interface through which a link-local address is reached: the neighbour table's, else the first
// interface with a link-local address; 0 when none is known or the text is no plain address.
unsigned ipv6_link_local_scope(const char* text);
