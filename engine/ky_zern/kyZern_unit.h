// ZernComUnit: one virtual COM port of the bridge, bound to one serial port of one box, with its
// worker's channels, rings and control-channel state. A unit exists from the create of its COM to
// its delete, and its worker runs all that time (the table is kyZern_db.cpp). The worker
// (kyZern_worker.cpp) alone touches the unit's sockets, rings and messages, and publishes what the
// status query reads through the atomics at the end.
#pragma once

#include "archV1_lowerIf.h"
#include "box_ports.h"
#include "kyTcpX.h"
#include "kyZern_ctl.h"
#include "kyZern_ring.h"

#include "joinable_thread.h"
#include "unique_fd.h"

#include <sys/socket.h>

#include <atomic>
#include <cstdint>

constexpr int ZERN_COM_UNITS = com::NUMBER_MAX;
constexpr int ZERN_BOX_PORT_MAX = boxproto::PORT_INDEX_MAX; // 967 + 2N must stay a TCP port

// A box that stops reading holds the application back, as a serial line does: of the bytes the
// box has not taken (acknowledged), the bridge keeps at most one ring and hands at most
// ZERN_DATA_SOCKET_HELD_MAX to the DATA socket. Only those in the socket are at risk when the box
// drops the link; those in the ring go on the next link.
constexpr int ZERN_DATA_SOCKET_HELD_MAX = 32 * 1024;
constexpr int ZERN_DATA_TX_HELD_MAX = ARCHV1_RING_CAP + ZERN_DATA_SOCKET_HELD_MAX;

struct ZernComUnit {
    int32_t serialNo = 0;          // COM number, 1 to 1024
    int32_t dut_physical_port = 0; // box serial port index N, from 0
    int32_t ip_type = 0;           // 0 IPv4, 1 IPv6
    char server_ip[256] = {};
    int32_t ctl_port = 0;      // 967 + 2N
    int32_t data_port = 0;     // 966 + 2N
    char name[128] = {};       // "\t\t\tZERN_DB_<COM number - 1>": tag of the unit's log lines
    archV1_lowerIf_port lower; // created and opened flags, driver-side state

    // The box address, parsed once at create, for both channels.
    sockaddr_storage data_addr {};
    sockaddr_storage ctl_addr {};
    socklen_t addr_len = 0;

    std::atomic<int32_t> stop { 0 }; // 1 asks the worker to end
    plat::UniqueFd wake;             // eventfd: stop requests and application opens
    plat::JoinableThread worker;

    // Control-channel state (worker only).
    CrossVspMessage rxOb {};       // line state last handed to the driver
    CrossVspMessage txCfg_last {}; // configuration last queued to the box
    CrossVspMessage txOb_last {};  // modem bits last queued
    CrossVspMessage txCfg_cur {};
    CrossVspMessage txOb_cur {};
    KyZernCtlParser parser {};
    int32_t cfg_pending = 0;
    int32_t ob_pending = 0;
    CrossVspMessage alive {};
    int64_t next_alive_ms = 0; // monotonic clock

    kyTcpX data {};
    kyTcpX ctl {};
    archV1_dataBuf data_tx, ctl_tx, data_rx, ctl_rx; // buffers not cleared (see kyZern_ring.h)

    // What the status query reads while the worker runs.
    std::atomic<uint32_t> st_cfg[7] {};
    std::atomic<int32_t> st_ctl_connected { 0 };
    std::atomic<int32_t> st_data_connected { 0 };
    std::atomic<int32_t> st_modem_sent { 0 };
    std::atomic<int32_t> st_line_rx { 0 };
    std::atomic<int32_t> st_connect_attempts { 0 }; // connects started (DATA and CTL)
};

// Timing of the workers; tests shorten it. Defaults come from ky_bounds.h.
struct KyZernTiming {
    int connect_bound_ms;
    int retry_min_ms;
    int retry_max_ms;
    int link_stable_ms;
    int close_drain_ms;
    int keepalive_ms;
};
KyZernTiming& kyZern_timing();

// The worker body, started by archV1__do_create with the unit as argument.
void* kyZern_thFn_perComUnit(void* unit);
