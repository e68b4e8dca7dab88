// One pseudo-terminal of a virtual COM port: what an application gets when it opens the port's
// link. The pty bus (plat_pty_bus.h) gives every opening of a port a line of its own, so a line
// serves one opening and is thrown away after it; this file knows one line only.
//
// A line is made gated: an application can open it and set its line, but none of its bytes
// enter the pty until the bus starts the line (a blocking write waits, a non-blocking one gets
// EAGAIN, poll shows no POLLOUT). That is what lets the bus tell one opening's bytes from the
// next one's: a line is started only once the bus knows which opening it belongs to.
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

namespace plat {

// An application's serial settings as its slave termios shows them.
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
    bool reports_changes = false; // EXTPROC is set: every change is reported by a take

    bool operator==(const PtySerialSettings&) const = default;
};

// A line's whole termios, to start the next line from.
struct PtyTermios {
    alignas(8) unsigned char raw[64] = {};
    bool operator==(const PtyTermios&) const = default;
};

// What one take of the application's bytes found.
struct PtyTake {
    enum State {
        Unknown, // not looked at (a quick take)
        Open,    // an application held the line right after the take
        Closed,  // none did; it may have left bytes that are not taken yet
        Drained, // none did, and every byte it wrote has been taken
    };
    size_t bytes = 0;
    State after = Unknown;
    bool settings_changed = false; // the application set its line since the last take
};

class PtyLine {
public:
    // A new gated line whose settings are `like` (null: a raw 8N1 line at 9600 bit/s with EXTPROC,
    // what a serial port application expects before it sets its own), its slave node 0600.
    // Null and a reason naming the failing call when the system has no pty to give.
    static std::unique_ptr<PtyLine> make(const PtyTermios* like, std::string* error);
    ~PtyLine() = default;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& slave() const { return slave_; }
    int master_fd() const { return master_.get(); }

    // Lets the application's bytes through. false when the slave cannot be reached.
    bool start();
    bool started() const { return started_; }
    // An application holds the slave open.
    bool held() const;
    // Its applications are gone and nothing is left to take.
    bool finished() const;

    // Takes the application's bytes into the `pieces` of `dst` in order (none, or pieces of no
    // room, only look for a settings notice and at the state). A take reads until the pty is
    // empty, so its last read tells whether an application holds the line at that moment; when
    // the room fills first, the state is looked up. A quick take stops at the first read that
    // leaves the pty empty and may leave the state Unknown. false with errno when a read failed.
    bool take(const iovec* dst, int pieces, PtyTake* out, bool quick);
    // Bytes for the application from the `pieces` of `src`: the count taken from the front (0
    // when the pty is full), -1 with errno on failure.
    ssize_t give(const iovec* src, int pieces);

    bool settings(PtySerialSettings* out) const;
    bool termios(PtyTermios* out) const;

    // What takes learned: the application closed; and every byte it wrote has been taken.
    bool hung_up = false;
    bool drained = false;

private:
    PtyLine() = default;

    UniqueFd master_;
    std::string slave_; // /dev/pts/N
    bool started_ = false;
};

} // namespace plat
