// archV1_lowerIf: the bridge's interface to the virtual serial bus. Each operation is a call of
// the bus (create, remove, state and settings, take and give bytes, the applications that hold a
// port); on Linux the bus is the pty bus (plat_pty_bus.h) and the machine's COM list is the set of
// COM<n> entries of the COM folder. Used by the bridge role only: its request loop (create, delete,
// scan) and its COM workers (state, settings, data, line signals, openings).
#pragma once

#include "com_set.h"
#include "plat_serial_bus.h"

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <memory>

constexpr int ARCHV1_COM_MAX = com::NUMBER_MAX;

// Modem bits of the driver's coding: DTR and RTS of the port.
constexpr uint32_t ARCHV1_MODEM_RTS = 0x10;
constexpr uint32_t ARCHV1_MODEM_DTR = 0x20;

// Driver-side state of one COM unit; the bridge's unit embeds it. The flags are written by the
// port's worker from what the bus reports, and read by the status query.
struct archV1_lowerIf_port {
    int32_t serialNo = 0;   // COM number, 1 to 1024
    uint16_t data_port = 0; // the box's DATA port, given to the driver at create
    std::atomic<int32_t> is_created { 0 };
    std::atomic<int32_t> is_opened { 0 };
    uint32_t signals = 0; // the driver signal bits last set (a pty shows none of them)
    // What the last archV1_lowerIf_getTxData found besides the bytes (worker only).
    bool take_empty = false;           // the port had no byte left
    bool settings_notice = false;      // an application set its line: `line_seen` holds it now
    plat::PtySerialSettings line_seen; // the settings as last read or handed over by a take
};

// A port's state and settings as the bus reports them.
struct archV1_portState {
    bool created = false;
    bool opened = false;           // an application holds the port
    bool dtr = false, rts = false; // the port's modem lines
    plat::PtySerialSettings line;  // the applications' serial settings
};

// Installs the bus the next archV1_lowerIf_openDevice uses instead of the pty bus (tests).
void archV1_lowerIf_useDevice(std::unique_ptr<plat::VirtualSerialBus> bus);

void archV1_lowerIf_init();
void archV1_lowerIf_exit();
int archV1_lowerIf_openDevice();                    // 0 opened, -1 failed
int archV1_lowerIf_readComNumber(int i);            // i from 1; 0 when none
void archV1_lowerIf_scanComMap(com::ComSet* found); // adds every listed COM
int archV1_lowerIf_createCom(archV1_lowerIf_port* port, int is_rebuild, const char* server_ip);
int archV1_lowerIf_deleteCom(archV1_lowerIf_port* port);

// One reading of the port for the box: the seven configuration words and the modem bits.
struct archV1_txCfg {
    uint32_t words[7];
    uint32_t modem;       // bit 0 DTR, bit 1 RTS, as the box gets them
    bool reports_changes; // a settings change shows as a notice of getTxData; else re-read
};
// Refreshes the created and opened flags and `line_seen`; fills `cfg` unless null. 1, also when
// the call failed (then nothing changes).
int archV1_lowerIf_getTxCfgOb(archV1_lowerIf_port* port, archV1_txCfg* cfg);
// The configuration words of the settings a take handed over (`line_seen`), for a port that is
// `opened` or not, without asking the bus again.
void archV1_lowerIf_txCfgOfSeen(const archV1_lowerIf_port* port, bool opened, archV1_txCfg* cfg);
// Hands the box's line-state value to the driver (bits mapped to the driver's order).
void archV1_lowerIf_setRxOb(archV1_lowerIf_port* port, uint32_t line_state);
// The applications' bytes, placed in the pieces of `dst` in order (at most their room): the
// count, 0 when none. A `drain` reads until the port has none left; port->take_empty tells
// whether it had none. A settings change sets port->settings_notice and `line_seen`.
int archV1_lowerIf_getTxData(archV1_lowerIf_port* port, const iovec* dst, int pieces, bool drain = false);
// The box's bytes for the applications, from the pieces of `src` in order: the count the port
// took from the front (0 when full, or none given), -1 when the driver refused.
int archV1_lowerIf_setRxData(archV1_lowerIf_port* port, const iovec* src, int pieces);

// Linux additions for event-driven workers.
// The descriptor the worker polls for the port's bytes, settings changes and room (-1: none).
int archV1_lowerIf_waitFd(const archV1_lowerIf_port* port);
// The worker's eventfd, counted up when the port's openers change (see plat::VirtualSerialBus).
void archV1_lowerIf_setOpenNotify(const archV1_lowerIf_port* port, int event_fd);
// The applications that hold the port and the openings that ended (`fresh`: after everything
// the system has reported). false when the bus has no such port.
bool archV1_lowerIf_openers(const archV1_lowerIf_port* port, plat::PtyOpeners* out, bool fresh);
// The ended openings are over at the box: the applications' bytes flow again. Fills `now`.
void archV1_lowerIf_release(const archV1_lowerIf_port* port, plat::PtyOpeners* now);

// The pure parts, exposed for tests.
uint32_t archV1_lowerIf_mapLineState(uint32_t box_bits); // box order -> driver order
void archV1_lowerIf_cfgWords(const archV1_portState& state, archV1_txCfg* cfg);
