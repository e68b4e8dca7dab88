// archV1_lowerIf: the bridge's interface to the virtual serial bus. Each operation is a typed call
// of the device (create, remove, state and settings, line signals, take and give bytes); on Linux
// the device is the pty bus (plat_pty_bus.h) and the machine's COM list is the set of COM<n>
// entries of the COM folder. Used by the bridge role only: its request loop (create, delete,
// scan) and its COM workers (state, settings, data, line signals).
#pragma once

#include "com_set.h"
#include "plat_pty_bus.h"

#include <poll.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int ARCHV1_COM_MAX = com::NUMBER_MAX;

// Modem bits of the driver's coding: DTR and RTS of the port.
constexpr uint32_t ARCHV1_MODEM_RTS = 0x10;
constexpr uint32_t ARCHV1_MODEM_DTR = 0x20;

// Driver-side state of one COM unit; the bridge's unit embeds it. The flags are written by the
// port's worker from what the device reports, and read by the status query.
struct archV1_lowerIf_port {
    int32_t serialNo = 0;   // COM number, 1 to 1024
    uint16_t data_port = 0; // the box's DATA port, given to the driver at create
    std::atomic<int32_t> is_created { 0 };
    std::atomic<int32_t> is_opened { 0 };
    uint32_t signals = 0; // the driver signal bits last set
    // What the last archV1_lowerIf_getTxData found besides the bytes (worker only).
    plat::PtyTake::State take_state = plat::PtyTake::Unknown;
    bool settings_notice = false;      // the application set its line: read the settings again
    plat::PtySerialSettings line_seen; // the settings as archV1_lowerIf_getTxCfgOb last read them
};

// A port's state and settings as the device reports them.
struct archV1_portState {
    bool created = false;
    bool opened = false;           // an application holds the port
    bool dtr = false, rts = false; // the port's modem lines
    plat::PtySerialSettings line;  // the application's serial settings
};

// The driver behind the operations: the pty bus, or a typed stand-in in tests.
class ArchV1Device {
public:
    virtual ~ArchV1Device() = default;
    // 0, or an errno value with a reason.
    virtual int create(int com, uint16_t data_port, std::string* why) = 0;
    virtual int remove(int com) = 0;
    virtual bool exists(int com) = 0;
    virtual bool state(int com, archV1_portState* out) = 0;
    // Sets the driver signal bits selected by `mask`.
    virtual bool set_signals(int com, uint32_t mask, uint32_t bits) = 0;
    // Openings of the port (see plat::PtyBus): one waits; start the first that waits (false when
    // none does); end the started one, dropping whatever the box sent it.
    virtual bool opening_waits(int com) = 0;
    virtual bool start_opening(int com) = 0;
    virtual void end_opening(int com) = 0;
    // The started opening's bytes, straight into the pieces of `dst` (see plat::PtyBus::take_app).
    virtual bool take(int com, const iovec* dst, int pieces, plat::PtyTake* out, bool quick) = 0;
    // Bytes for the started opening from the pieces of `src`: the count taken, 0 when the port is
    // full, -1 on failure.
    virtual ssize_t give(int com, const iovec* src, int pieces) = 0;
    // The machine's COM numbers, in listing order.
    virtual std::vector<int> list_com() = 0;
    // Descriptors a worker polls for the started opening's traffic and close (see
    // plat::PtyBus::wait_fds): up to `max` into `out`, the count.
    virtual int wait_fds(int com, short events, bool want_input, pollfd* out, int max) = 0;
    // eventfd counted up whenever an opening comes or joins the started one (and a watched
    // port's settings change).
    virtual void set_open_notify(int com, int event_fd) = 0;
    // The next opening starts from the settings the started one has now.
    virtual void carry_settings(int com) = 0;
    // Watches the settings of a port that reports no change, from `seen` on (null: stop); a
    // change shows as settings_changed of the next take (see plat::PtyBus::watch_settings).
    virtual void watch_settings(int com, const plat::PtySerialSettings* seen) = 0;
};

// Installs the device the next archV1_lowerIf_openDevice uses instead of the pty bus (tests).
void archV1_lowerIf_useDevice(std::unique_ptr<ArchV1Device> device);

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
// Refreshes the created and opened flags; fills `cfg` unless null. 1, also when the call failed
// (then nothing changes).
int archV1_lowerIf_getTxCfgOb(archV1_lowerIf_port* port, archV1_txCfg* cfg);
// Hands the box's line-state value to the driver (bits mapped to the driver's order).
void archV1_lowerIf_setRxOb(archV1_lowerIf_port* port, uint32_t line_state);
// The application's bytes, placed in the pieces of `dst` in order (at most their room): the
// count, 0 when none. Whether an application holds the port right after the take is left in
// port->take_state (and is_opened); a settings change sets port->settings_notice. A quick take
// may leave the state Unknown.
int archV1_lowerIf_getTxData(archV1_lowerIf_port* port, const iovec* dst, int pieces, bool quick = false);
// The box's bytes for the application, from the pieces of `src` in order: the count the port
// took from the front (0 when full, or none given), -1 when the driver refused.
int archV1_lowerIf_setRxData(archV1_lowerIf_port* port, const iovec* src, int pieces);

// Linux additions for event-driven workers.
// Openings of the port, one after the other: each is started by its worker once the one before
// has ended, and ended when its applications are gone and their bytes delivered.
bool archV1_lowerIf_openingWaits(const archV1_lowerIf_port* port);
bool archV1_lowerIf_startOpening(const archV1_lowerIf_port* port);
void archV1_lowerIf_endOpening(const archV1_lowerIf_port* port);
// Up to `max` descriptors to poll for the started opening into `out`: its held lines with
// `events`, its closed lines with bytes left with POLLIN when `want_input`. The count.
int archV1_lowerIf_waitFds(const archV1_lowerIf_port* port, short events, bool want_input, pollfd* out, int max);
void archV1_lowerIf_setOpenNotify(const archV1_lowerIf_port* port, int event_fd);
// The next opening starts from the settings the started one has now.
void archV1_lowerIf_carrySettings(const archV1_lowerIf_port* port);
// A port whose settings changes are not reported (reports_changes false) is watched by the
// device while `on`, from the settings last read on: a change sets settings_notice at the next
// getTxData, and the open notify descriptor wakes the worker for it.
void archV1_lowerIf_watchSettings(const archV1_lowerIf_port* port, bool on);

// The pure parts, exposed for tests.
uint32_t archV1_lowerIf_mapLineState(uint32_t box_bits); // box order -> driver order
void archV1_lowerIf_cfgWords(const archV1_portState& state, archV1_txCfg* cfg);
