// The pty-based virtual serial bus: the Linux stand-in for a virtual serial bus driver. COM port n
// is a link <COM folder>/COM<n> to the slave of a pty (a line, plat_pty_line.h); applications
// open the link. The bus creates and deletes ports, lists the COM<n> entries of the folder, tells
// whether an application holds a port open, takes the application's bytes, hands it the box's
// bytes and reads its serial settings. It knows nothing of boxes or of the bridge's control codes.
//
// Openings. Every opening of a port gets a line of its own, so that nothing of one opening can
// reach the next: the link always points at a fresh gated line (the standby), and the moment an
// application opens it the link is turned to a new standby. The opened line joins the opening
// that is still held, if any (two applications that share the port share one opening, each with
// its line); otherwise it starts a new opening, which waits, gated, until the caller has ended
// the one before and starts it. A started opening's bytes flow both ways through all its lines;
// once no application holds any of them, a take drains them and the caller ends the opening,
// and its lines go with whatever the box had sent them. Each new standby starts from the
// settings of the line it replaces, and the caller carries later settings changes on to it, so a
// port keeps its settings from one application to the next.
//
// A new port's line is raw with EXTPROC in its local flags, so that every settings change the
// application makes is reported at once (PtyTake::settings_changed). EXTPROC also turns off the
// line discipline's input processing while it is set; an application that clears it gets that
// processing back, and the pty then no longer reports its settings changes:
// PtySerialSettings::reports_changes tells which case holds. For such a port the bus looks
// itself, while asked to (watch_settings): one thread compares the watched ports' settings every
// kSettingsWatchMs and reports a change the same way, so no port needs a timer of its own and a
// bus without watched ports never wakes for it. The same thread hears of every application open
// (inotify) and turns the link.
#pragma once

#include "joinable_thread.h"
#include "plat_pty_line.h"
#include "unique_fd.h"

#include <poll.h>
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

class PtyBus {
public:
    static constexpr int kMaxCom = 1024;
    // How often the settings of watched ports are compared: a change reaches take_app within
    // this, and the bus wakes this often while any port is watched.
    static constexpr int kSettingsWatchMs = 25;
    // Applications that hold one opening together, each on its line; one more waits for the next
    // opening.
    static constexpr int kMaxLinesPerOpening = 8;
    // Lines of one opening a caller polls at most: those held, and closed ones with bytes left.
    static constexpr int kMaxPolledLines = 2 * kMaxLinesPerOpening;
    // A port whose standby could not be made (no pty left) has no link; it is tried again this
    // often.
    static constexpr int kStandbyRetryMs = 1000;

    // `folder` holds the COM<n> links; it is created private when missing.
    explicit PtyBus(std::string folder);
    ~PtyBus(); // deletes every port and stops the watcher

    PtyBus(const PtyBus&) = delete;
    PtyBus& operator=(const PtyBus&) = delete;

    // Makes the folder and starts the watcher that hears of application opens. false and a reason.
    bool open(std::string* error);
    const std::string& folder() const { return folder_; }

    // Creates COM `com` (1 to kMaxCom). 0, or an errno value: EINVAL out of range, EEXIST when the
    // port exists or the folder holds a COM<n> entry that is not a stale link of ours.
    int create(int com, std::string* error = nullptr);
    // Removes the link and closes every line; applications holding one see a hang-up. For a COM
    // this bus does not hold, removes a stale link of an earlier bus (a symlink into /dev/pts/).
    // 0, or ENOENT when there was nothing of ours to remove.
    int remove(int com);
    // Removes COM<n> links left by an earlier bus whose ptys died with it (symlinks into /dev/pts/
    // that no port of this bus owns). Regular files and other entries are never touched.
    int remove_leftovers();
    // COM numbers of the COM<n> entries in the folder (any kind, any number), ascending.
    std::vector<int> list() const;

    bool exists(int com) const;
    // An application holds the port open (a line of an opening that has not ended, or the standby).
    bool is_open(int com) const;

    // An opening waits to be started.
    bool opening_waits(int com) const;
    // Starts the first waiting opening: its applications' bytes flow. false when none waits or
    // one is started already.
    bool start_opening(int com);
    // The started opening is over: its lines go, and box bytes they hold with them.
    void end_opening(int com);

    // Takes the started opening's bytes into the `pieces` of `dst` in order (none, or pieces of no
    // room, only look for a settings notice and at the state), straight from its lines. `after`
    // is Open while an application holds one of them; Closed or Drained once none does, and from
    // then on the opening is ended: a line opened later starts the next one. Without a started
    // opening: no bytes, Drained. A quick take may leave the state Unknown (for a caller that
    // learns of a close from the POLLHUP of wait_fds anyway). false with errno when the port is
    // gone (ENOENT) or a read failed.
    bool take_app(int com, const iovec* dst, int pieces, PtyTake* out, bool quick = false);
    bool take_app(int com, uint8_t* dst, size_t max, PtyTake* out, bool quick = false)
    {
        iovec one { dst, max };
        return take_app(com, &one, 1, out, quick);
    }
    // Bytes for the started opening's applications from the `pieces` of `src` in order: the count
    // its first held line took from the front (0 when full); its other lines get what they have
    // room for. With no started opening the bytes go nowhere. -1 with errno ENOENT when there is
    // no such port.
    ssize_t write_app(int com, const iovec* src, int pieces);
    ssize_t write_app(int com, const uint8_t* data, size_t count)
    {
        iovec one { const_cast<uint8_t*>(data), count };
        return write_app(com, &one, 1);
    }
    // The settings of the started opening (of its line that set its line last), else those the
    // next opening starts from.
    bool settings(int com, PtySerialSettings* out) const;
    // The next opening starts from the started opening's settings as they are now.
    void carry_settings(int com);
    // Line signals from the box: stored (a pty cannot show them).
    void set_signals(int com, uint32_t bits);
    uint32_t signals(int com) const;

    // Descriptors to poll for the started opening: its lines that an application holds with
    // `events` (POLLIN for the application's bytes, POLLOUT for room for box bytes, POLLPRI for a
    // settings status; POLLHUP tells of a close), then its lines that were closed with bytes left,
    // with POLLIN only when `want_input`. Up to `max` (kMaxPolledLines holds every held line) into
    // `out`; the count.
    int wait_fds(int com, short events, bool want_input, pollfd* out, int max) const;
    // An eventfd that gets a count each time an opening comes or a line joins the started one,
    // and each time a watched port's settings change (-1: none).
    void set_open_notify(int com, int event_fd);
    // Watches the settings of a port whose changes are not reported (EXTPROC cleared): from
    // `seen`, the settings as the caller last read them, every change is reported by the next
    // take (settings_changed) and counted on the port's notify descriptor. Calling it again gives
    // a newer `seen`; unwatch_settings ends it, and so does remove.
    void watch_settings(int com, const PtySerialSettings& seen);
    void unwatch_settings(int com);
    std::string link_path(int com) const;

private:
    struct Opening;
    struct Port;
    Port* port(int com) const;
    void watch_loop();
    void look_at_settings(); // under mutex_
    // These run under mutex_, never under a port's lock.
    void on_standby_opened(Port* p);
    void carry_to_standby(Port* p);
    bool renew_standby(Port* p, std::unique_ptr<PtyLine>* replaced, std::string* error);
    void place(Port* p, std::unique_ptr<PtyLine> line); // under the port's lock
    void notify(const Port* p) const;                   // under mutex_
    void wake_watcher();

    std::string folder_;
    // Slot n holds COM n. A slot changes only in create and remove, which the caller never runs
    // while another thread works on the same port; reads need no lock.
    std::array<std::atomic<Port*>, kMaxCom + 1> ports_ {};
    mutable std::mutex mutex_;   // ports' standbys, links and notify descriptors, watches_, the lists below
    std::map<int, int> watches_; // inotify watch descriptor -> COM number of the standby watched
    std::map<int, PtySerialSettings> watched_settings_; // COM number -> settings last seen
    std::vector<int> carry_due_;                        // COM numbers whose standby should take new settings
    int standbys_missing_ = 0;                          // ports without a standby (and so without a link)
    UniqueFd inotify_fd_;
    UniqueFd wake_fd_; // the watcher looks at its work again (or ends)
    std::atomic<bool> stopping_ { false };
    JoinableThread watcher_;
};

} // namespace plat
