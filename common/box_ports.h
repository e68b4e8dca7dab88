// The box protocol's fixed numbers: the TCP and UDP ports every box listens on (set by its
// firmware, never moved by a setting) and the range of a box's serial ports.
#pragma once

#include <cstdint>

namespace boxproto {

// A box has at most eight serial ports (its capability word holds four bits per port). Users,
// the GUI and ZERN.ini count them from 1; the bridge and the "zern" commands use the index N
// from 0.
constexpr int SERIAL_PORT_FIRST = 1;
constexpr int SERIAL_PORT_LAST = 8;
constexpr bool serial_port_ok(int port) { return port >= SERIAL_PORT_FIRST && port <= SERIAL_PORT_LAST; }

// Data and control channels of serial port index N: TCP 966 + 2N and 967 + 2N.
constexpr uint16_t DATA_PORT_BASE = 966;
constexpr uint16_t CTL_PORT_BASE = 967;
// The largest index whose control channel is still a TCP port (967 + 2 * 32284 = 65535).
constexpr int PORT_INDEX_MAX = (65535 - CTL_PORT_BASE) / 2;
constexpr uint16_t data_port(int index) { return uint16_t(DATA_PORT_BASE + 2 * index); }
constexpr uint16_t ctl_port(int index) { return uint16_t(CTL_PORT_BASE + 2 * index); }

// The management link (TCP, 384-byte records).
constexpr uint16_t MGMT_PORT = 8889;
// The firmware loader's port on the box.
constexpr uint16_t FIRMWARE_PORT = 8000;

// Discovery (UDP): broadcast probes and cross-net commands; IPv4 and IPv6 address and alive
// checks; the IPv6 multicast probe.
constexpr uint16_t UDP_BROADCAST_PORT = 42356;
constexpr uint16_t UDP_CHECK_PORT = 64511;
constexpr uint16_t UDP_MCAST6_PORT = 10032;
// Our own UDP port for discovery, where boxes send their IPv4 replies ($ZERN_AD_PORT moves it).
constexpr uint16_t DISCOVERY_LOCAL_PORT = 6605;

} // namespace boxproto
