// The pseudo-terminal of one virtual COM port, for the port's whole life: the master, the bridge's
// side, and the slave node that applications open. The bus (plat_pty_bus.h) tells whose opening
// it is; this file knows one pty only.
//
// A descriptor of the slave is kept from the moment the pty is made. Through it the port does what
// a serial port's driver does without asking any application: it holds the applications' output
// back, and at a last close it ends exclusive mode and takes away the input nobody read. No later open
// of the slave is ever needed, so an application's exclusive mode (TIOCEXCL) never locks the bridge
// out. It also keeps the slave from hanging up: the master never tells of a close, so the bus
// learns of opens and closes from the slave node itself.
//
// What a pty cannot carry: it forces 8 data bits and clears parity enable, has no modem lines
// (DTR, RTS, CTS, DSR, DCD, RI) and no break. Settings report 8 data bits and no parity.
#pragma once

#include "unique_fd.h"

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// An application's serial settings as the slave's termios shows them.
struct PtySerialSettings {
    uint32_t baud = 0;         // output speed in bits per second, any value; 0 = hang-up rate (B0)
    uint8_t data_bits = 8;     // always 8 on a pty
    uint8_t stop_bits = 1;     // 1 or 2
    uint8_t parity = 0;        // always 0 (none) on a pty
    bool rts_cts = false;      // hardware flow control asked for
    bool xon_xoff_out = false; // the application obeys XON/XOFF from the box
    bool xon_xoff_in = false;  // the application sends XON/XOFF to the box
    uint8_t xon_char = 0x11;
    uint8_t xoff_char = 0x13;
    bool reports_changes = false; // EXTPROC is set: every change shows as a status on the master

    bool operator==(const PtySerialSettings&) const = default;
};

// What one take of the applications' bytes found.
struct PtyTake {
    size_t bytes = 0;
    bool empty = false;            // the pty had no byte left when the take ended
    bool settings_changed = false; // an application set its line: `settings` are the new ones
    PtySerialSettings settings;
};

class PtyPort {
public:
    // A new pty, raw 8N1 at 9600 bit/s with EXTPROC (what a serial port application expects
    // before it sets its own line), its slave node 0600. Null and a reason naming the failing
    // call when the system has no pty to give.
    static std::unique_ptr<PtyPort> make(std::string* error);
    ~PtyPort() = default;
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    const std::string& slave() const { return slave_; }
    int master_fd() const { return master_.get(); }
    int kept_fd() const { return slave_kept_.get(); } // the port's own descriptor of the slave

    // Takes the applications' bytes into the `pieces` of `dst` in order, until they are full or
    // a read brings less than it could (none, or pieces of no room, only look for a settings
    // change). A `drain` goes on until the pty says it is empty: then every byte written before
    // the take is taken or the room is full. false with errno when a read failed.
    bool take(const iovec* dst, int pieces, PtyTake* out, bool drain);
    // Bytes for the applications from the `pieces` of `src`: the count taken from the front (0
    // when the pty is full), -1 with errno on failure.
    ssize_t give(const iovec* src, int pieces);

    bool settings(PtySerialSettings* out) const;
    // How many descriptors of the processes this one can see refer to the slave, its own kept one
    // left out: the holders found by looking, for when their opens and closes went unheard. A
    // descriptor shared by a fork or a dup counts each time it is seen, so it never reads 0 while
    // somebody holds the port.
    int holders_seen() const;

    // Holds every application's output back (their writes wait, or get EAGAIN) or lets it go.
    bool hold_output(bool hold);
    // What a serial port drops at its last close: exclusive mode, so that the next program can
    // open.
    void end_opening();
    // Takes the bytes that wait for the applications to read into `aside`, as a flush would drop
    // them, but kept: the caller may yet give them back.
    void take_input(std::string* aside);

private:
    PtyPort() = default;

    UniqueFd master_;
    UniqueFd slave_kept_;
    std::string slave_; // /dev/pts/N
};

// holders_seen() of every one of `ports` from one look over the processes: a look reads a link
// per descriptor in the system, so ports counted together cost what one costs.
std::vector<int> holders_seen(const std::vector<const PtyPort*>& ports);

} // namespace plat
