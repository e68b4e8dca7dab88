// archV1_lowerIf: the bridge's interface to the virtual serial bus. Each operation builds the
// driver's control block and hands it to the device; on Linux the device is the pty bus
// (plat_pty_bus.h) and the machine's COM list is the set of COM<n> entries of the COM folder.
// Used by the bridge role only: its request loop (create, delete, scan) and its COM workers
// (state, settings, data, line signals).
#pragma once

#include "com_set.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Control codes of the driver.
constexpr uint32_t ARCHV1_IOCTL_CREATE = 0x2A4000;
constexpr uint32_t ARCHV1_IOCTL_DELETE = 0x2A4004;
constexpr uint32_t ARCHV1_IOCTL_GET_CFG = 0x2A400C;
constexpr uint32_t ARCHV1_IOCTL_SET_SIGNALS = 0x2A4010;
constexpr uint32_t ARCHV1_IOCTL_GET_TX_DATA = 0x2A4014;
constexpr uint32_t ARCHV1_IOCTL_SET_RX_DATA = 0x2A4018; // IOCTL_DXVBUS_SET_COM_DATA

// Block sizes.
constexpr int ARCHV1_PORT_BLOCK_SIZE = 16;    // create, delete, get configuration, get data
constexpr int ARCHV1_SIGNALS_BLOCK_SIZE = 20;
constexpr int ARCHV1_CFG_BLOCK_SIZE = 36;
constexpr int ARCHV1_DATA_MAX = 1400;          // bytes per data block
constexpr int ARCHV1_TX_BLOCK_SIZE = 4 + ARCHV1_DATA_MAX;
constexpr int ARCHV1_RX_BLOCK_SIZE = 12 + ARCHV1_DATA_MAX;
constexpr int ARCHV1_COM_MAX = com::NUMBER_MAX;

// Configuration block coding of the stand-in (the box simulator reads the same):
//   A @0  baud rate in bit/s (0 = hang-up rate)
//   B @4  XON character | XOFF character << 8
//   C @8  stop bits: 0 one, 2 two
//   D @9  data bits (8 on a pty)
//   @12   parity: 0 none, 1 odd, 2 even, 3 mark, 4 space (0 on a pty)
//   E @16 bit 0: RTS/CTS flow control
//   F @20 bit 0: XON/XOFF on the application's output, bit 1: on its input
//   @28   opened, @29 created (1), @32 modem bits: 0x20 DTR, 0x10 RTS (both on while opened)
constexpr uint32_t ARCHV1_MODEM_RTS = 0x10;
constexpr uint32_t ARCHV1_MODEM_DTR = 0x20;

// Driver-side state of one COM unit; the bridge's unit embeds it.
struct archV1_lowerIf_port {
    int32_t serialNo = 0;          // COM number, 1 to 1024
    uint16_t data_port = 0;        // the box's DATA port, given to the driver at create
    std::atomic<int32_t> is_created { 0 };
    std::atomic<int32_t> is_opened { 0 };
    // Bytes the driver returned beyond a caller's maximum; handed over first by the next call.
    uint8_t held[ARCHV1_DATA_MAX] = {};
    int32_t held_off = 0;
    int32_t held_count = 0;
    uint32_t signals = 0;          // the driver signal bits last set
};

// The driver behind the control codes: the pty bus, or a recording stand-in in tests.
class ArchV1Device {
public:
    virtual ~ArchV1Device() = default;
    // DeviceIoControl: true on success with *returned = bytes of `out` written (for set receive
    // data: bytes the port took); false with errno set on failure.
    virtual bool control(uint32_t code, const uint8_t* in, uint32_t in_len, uint8_t* out,
                         uint32_t out_len, uint32_t* returned) = 0;
    // The machine's COM numbers, in listing order.
    virtual std::vector<int> list_com() = 0;
    // Descriptor a worker polls for the port's traffic and close (-1 when none).
    virtual int wait_fd(int com) = 0;
    // eventfd counted up whenever an application opens the port.
    virtual void set_open_notify(int com, int event_fd) = 0;
};

// Installs the device the next archV1_lowerIf_openDevice uses instead of the pty bus (tests).
void archV1_lowerIf_useDevice(std::unique_ptr<ArchV1Device> device);

void archV1_lowerIf_init();
void archV1_lowerIf_exit();
int archV1_lowerIf_openDevice();                 // 0 opened, -1 failed
int archV1_lowerIf_readComNumber(int i);         // i from 1; 0 when none
void archV1_lowerIf_scanComMap(com::ComSet* found); // adds every listed COM
int archV1_lowerIf_createCom(archV1_lowerIf_port* port, int is_rebuild, const char* server_ip);
int archV1_lowerIf_deleteCom(archV1_lowerIf_port* port);

// One pass's view of the port: the seven configuration words and the modem bits for the box.
struct archV1_txCfg {
    uint32_t words[7];
    uint32_t modem;   // bit 0 DTR, bit 1 RTS, as the box gets them
};
// Refreshes the created and opened flags; fills `cfg` unless null. 1, also when the call failed
// (then nothing changes).
int archV1_lowerIf_getTxCfgOb(archV1_lowerIf_port* port, archV1_txCfg* cfg);
// Hands the box's line-state value to the driver (bits mapped to the driver's order).
void archV1_lowerIf_setRxOb(archV1_lowerIf_port* port, uint32_t line_state);
int archV1_lowerIf_getTxData(archV1_lowerIf_port* port, uint8_t* dst, int max);
int archV1_lowerIf_setRxData(archV1_lowerIf_port* port, const uint8_t* src, int count);
// The same for up to ARCHV1_RX_BATCH blocks in one call, so a busy port costs one write per
// batch instead of one per block: the bytes the port took (0 when full), -1 on failure.
constexpr int ARCHV1_RX_BATCH = 8;
int archV1_lowerIf_setRxDataBatch(archV1_lowerIf_port* port, const uint8_t* src, int count);

// Linux additions for event-driven workers.
int archV1_lowerIf_waitFd(const archV1_lowerIf_port* port);
void archV1_lowerIf_setOpenNotify(const archV1_lowerIf_port* port, int event_fd);

// The pure parts, exposed for tests.
uint32_t archV1_lowerIf_mapLineState(uint32_t box_bits);           // box order -> driver order
void archV1_lowerIf_cfgWords(const uint8_t block[ARCHV1_CFG_BLOCK_SIZE], archV1_txCfg* cfg);
