// The pty-based virtual serial bus: the Linux stand-in for a virtual serial bus driver. COM port n
// is a pty whose slave is linked as <COM folder>/COM<n>; applications open the link. The bus
// creates and deletes ports, lists the COM<n> entries of the folder, tells whether an application
// holds a port open, takes the application's bytes, hands it the box's bytes and reads its serial
// settings from the slave's termios. It knows nothing of boxes or of the bridge's control codes.
//
// What a pty cannot carry: it forces 8 data bits and clears parity enable, has no modem lines
// (DTR, RTS, CTS, DSR, DCD, RI) and no break. Settings report 8 data bits and no parity; line
// signals from the box are only stored.
//
// A new port's line is raw with EXTPROC in its local flags, so that every settings change the
// application makes is reported at once (PtyTake::settings_changed). EXTPROC also turns off the
// line discipline's input processing (line editing, signal characters) while it is set; an
// application that clears it gets that processing back, and the pty then no longer reports its
// settings changes: PtySerialSettings::reports_changes tells which case holds. For such a port
// the bus looks itself, while asked to (watch_settings): one thread compares the watched ports'
// settings every kSettingsWatchMs and reports a change the same way, so no port needs a timer of
// its own and a bus without watched ports never wakes for it.
#pragma once

#include "joinable_thread.h"
#include "unique_fd.h"

#include <sys/types.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

// An application's serial settings as its slave termios shows them.
struct PtySerialSettings {
    uint32_t baud = 0;          // output speed in bits per second, any value; 0 = hang-up rate (B0)
    uint8_t data_bits = 8;      // always 8 on a pty
    uint8_t stop_bits = 1;      // 1 or 2
    uint8_t parity = 0;         // always 0 (none) on a pty
    bool rts_cts = false;       // hardware flow control asked for
    bool xon_xoff_out = false;  // the application obeys XON/XOFF from the box
    bool xon_xoff_in = false;   // the application sends XON/XOFF to the box
    uint8_t xon_char = 0x11;
    uint8_t xoff_char = 0x13;
    bool reports_changes = false; // EXTPROC is set: every change is reported by take_app

    bool operator==(const PtySerialSettings&) const = default;
};

// What one take of the application's bytes found.
struct PtyTake {
    enum State {
        Unknown, // not looked at (a quick take)
        Open,    // an application held the port right after the take
        Closed,  // none did; it may have left bytes that are not taken yet
        Drained, // none did, and every byte it wrote has been taken
    };
    size_t bytes = 0;
    State after = Unknown;
    bool settings_changed = false; // the application set its line since the last take
};

class PtyBus {
public:
    static constexpr int kMaxCom = 1024;
    // How often the settings of watched ports are compared: a change reaches take_app within
    // this, and the bus wakes this often while any port is watched.
    static constexpr int kSettingsWatchMs = 25;

    // `folder` holds the COM<n> links; it is created private when missing.
    explicit PtyBus(std::string folder);
    ~PtyBus(); // deletes every port and stops the open watcher

    PtyBus(const PtyBus&) = delete;
    PtyBus& operator=(const PtyBus&) = delete;

    // Makes the folder and starts the watcher that reports application opens. false and a reason.
    bool open(std::string* error);
    const std::string& folder() const { return folder_; }

    // Creates COM `com` (1 to kMaxCom). 0, or an errno value: EINVAL out of range, EEXIST when the
    // port exists or the folder holds a COM<n> entry that is not a stale link of ours.
    int create(int com, std::string* error = nullptr);
    // Removes the link and closes the pty; an application holding it sees a hang-up. For a COM
    // this bus does not hold, removes a stale link of an earlier bus (a symlink into /dev/pts/).
    // 0, or ENOENT when there was nothing of ours to remove.
    int remove(int com);
    // Removes COM<n> links left by an earlier bus whose ptys died with it (symlinks into /dev/pts/
    // that no port of this bus owns). Regular files and other entries are never touched.
    int remove_leftovers();
    // COM numbers of the COM<n> entries in the folder (any kind, any number), ascending.
    std::vector<int> list() const;

    bool exists(int com) const;
    // An application holds the slave open.
    bool is_open(int com) const;
    // Takes the application's bytes into the `pieces` of `dst` in order (none, or pieces of no
    // room, only look for a settings notice and at the state), straight from the pty. A take reads
    // until the pty is empty, so its last read tells whether an application holds the port at that
    // moment; when the room fills first, the state is looked up. A quick take stops at the first
    // read that leaves the pty empty and leaves the state Unknown (for a caller that learns of a
    // close from the POLLHUP of wait_fd anyway). false with errno when the port is gone (ENOENT) or
    // the read failed.
    bool take_app(int com, const iovec* dst, int pieces, PtyTake* out, bool quick = false);
    bool take_app(int com, uint8_t* dst, size_t max, PtyTake* out, bool quick = false)
    {
        iovec one { dst, max };
        return take_app(com, &one, 1, out, quick);
    }
    // Bytes for the application from the `pieces` of `src` in order: the count taken from the
    // front (0 when the pty is full), -1 with errno ENOENT when there is no such port. Bytes
    // written while no application holds the port wait in the pty for the next opener until
    // flush_app_input throws them away: a caller that writes while it believes the port open
    // flushes once it learns of the close.
    ssize_t write_app(int com, const iovec* src, int pieces);
    ssize_t write_app(int com, const uint8_t* data, size_t count)
    {
        iovec one { const_cast<uint8_t*>(data), count };
        return write_app(com, &one, 1);
    }
    // Throws away box bytes the last application left unread, so the next opener starts clean.
    // Safe while a new application holds the port, as long as no byte was written for it yet.
    void flush_app_input(int com);
    bool settings(int com, PtySerialSettings* out) const;
    // Line signals from the box: stored (a pty cannot show them).
    void set_signals(int com, uint32_t bits);
    uint32_t signals(int com) const;

    // Descriptor to poll for the application's bytes (POLLIN), room for box bytes (POLLOUT) and
    // the application's close (POLLHUP; level-triggered while no application holds the port).
    int wait_fd(int com) const;
    // An eventfd that gets a count each time an application opens the port, and each time a
    // watched port's settings change (-1: none).
    void set_open_notify(int com, int event_fd);
    // Watches the settings of a port whose changes are not reported (EXTPROC cleared): from
    // `seen`, the settings as the caller last read them, every change is reported by the next
    // take (settings_changed) and counted on the port's notify descriptor. Calling it again gives
    // a newer `seen`; unwatch_settings ends it, and so does remove.
    void watch_settings(int com, const PtySerialSettings& seen);
    void unwatch_settings(int com);
    std::string link_path(int com) const;

private:
    struct Port;
    Port* port(int com) const;
    void watch_loop();
    void look_at_settings(); // under mutex_
    void wake_watcher();

    std::string folder_;
    // Slot n holds COM n. A slot changes only in create and remove, which the caller never runs
    // while another thread works on the same port; reads need no lock.
    std::array<std::atomic<Port*>, kMaxCom + 1> ports_ {};
    mutable std::mutex mutex_;      // create/remove against each other, and watches_
    std::map<int, int> watches_;    // inotify watch descriptor -> COM number
    std::map<int, PtySerialSettings> watched_settings_; // COM number -> settings last seen
    UniqueFd inotify_fd_;
    UniqueFd wake_fd_;              // the watcher looks at its work again (or ends)
    std::atomic<bool> stopping_ { false };
    JoinableThread watcher_;
};

} // namespace plat
