// The pty-based virtual serial bus: the Linux stand-in for a virtual serial bus driver. COM port n
// is one pty for the port's whole life (plat_pty_port.h), its slave linked as <COM folder>/COM<n>;
// the link never moves while the port exists, so every program that opens it gets the same node,
// as with a serial port: exclusive mode, flock, fuser, ttyname, the settings that stay with the
// port and the order of bytes written through any descriptor are the pty's own.
//
// One watcher thread hears, through inotify on the slave nodes, every open and every close of
// every port, in order however quick a reopen is, and counts the holders (see plat_serial_bus.h
// for openings and endings). At an ending it does at once what a serial port's last close does
// (exclusive mode ends, unread input goes) and holds the applications' bytes back until the bridge
// releases the port. A write it hears of after an ending tells it that a later application wrote
// before the hold: then the two openings go on as one.
//
// A new port's line is raw with EXTPROC in its local flags, so that every settings change is a
// status on the master. EXTPROC also turns off the line discipline's input processing; an
// application that clears it gets that processing back and the pty no longer reports changes.
// While such a port is held, the watcher compares its settings every kSettingsWatchMs and hands
// a change to the next take, so a bus with no such port never wakes for it.
//
// Shortages (no pty, no inotify instance or watch left) fail the create with the reason; the
// next create tries again, so the bus recovers by itself once the shortage ends.
#pragma once

#include "joinable_thread.h"
#include "plat_serial_bus.h"
#include "unique_fd.h"

#include <array>
#include <chrono>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <vector>

struct inotify_event;

namespace plat {

class PtyBus final : public VirtualSerialBus {
public:
    static constexpr int kMaxCom = 1024;
    // How often the settings of held ports that report no change are compared: a change reaches
    // a take within this, and the bus wakes this often while any such port is held.
    static constexpr int kSettingsWatchMs = 25;

    // `folder` holds the COM<n> links; it is made private when missing, at the first create.
    explicit PtyBus(std::string folder);
    ~PtyBus() override; // removes every port and stops the watcher

    PtyBus(const PtyBus&) = delete;
    PtyBus& operator=(const PtyBus&) = delete;

    const std::string& folder() const { return folder_; }
    std::string link_path(int com) const;

    // Creates COM `com` (1 to kMaxCom). 0, or an errno value: EINVAL out of range, EEXIST when the
    // port exists or the folder holds a COM<n> entry that is not a stale link of ours, another
    // value with the reason when the system has no pty, inotify instance or watch to give.
    int create(int com, std::string* error) override;
    // Removes the link and closes the pty; applications holding it see a hang-up. For a COM this
    // bus does not hold, removes a stale link of an earlier bus (a symlink into /dev/pts/).
    int remove(int com) override;
    // Removes COM<n> links left by an earlier bus whose ptys died with it (symlinks into /dev/pts/
    // that no port of this bus owns). Regular files and other entries are never touched.
    int remove_leftovers();
    // COM numbers of the COM<n> entries in the folder (any kind, any number), ascending.
    std::vector<int> list() const override;
    bool exists(int com) const override;

    bool settings(int com, PtySerialSettings* out) const override;
    bool openers(int com, PtyOpeners* out, bool fresh) override;
    void release(int com, PtyOpeners* now) override;
    bool take(int com, const iovec* dst, int pieces, PtyTake* out, bool drain) override;
    ssize_t give(int com, const iovec* src, int pieces) override;
    bool take(int com, uint8_t* dst, size_t max, PtyTake* out, bool drain = false)
    {
        iovec one { dst, max };
        return take(com, &one, 1, out, drain);
    }
    ssize_t give(int com, const uint8_t* data, size_t count)
    {
        iovec one { const_cast<uint8_t*>(data), count };
        return give(com, &one, 1);
    }
    int wait_fd(int com) const override;
    void set_notify(int com, int event_fd) override;

private:
    struct Port;
    Port* port(int com) const;
    bool start_watcher(std::string* error); // under mutex_
    // The watcher's loop and its steps.
    void watch_loop();
    // What a wait found: something heard or a look due, nothing (awake, see keep_awake()), or
    // the bus stopping.
    enum class Work { Some, None, Stop };
    Work wait_for_work(std::chrono::steady_clock::time_point next_look,
                       std::chrono::steady_clock::time_point next_count_look);
    void read_events(); // under mutex_
    // `folder_told`: the slaves' folder reported the same open or close just before.
    // Counts one event of port `p`; `seen_now` keeps the holders one look found while reading
    // the events of one read.
    void count(Port* p, const inotify_event& ev, bool folder_told, std::map<Port*, int>* seen_now); // under mutex_
    int holders_now(Port* p, std::map<Port*, int>* seen_now);                                       // under mutex_
    void after_events(Port* p);                                                                     // under mutex_
    void count_held(Port* p, bool held);                                                            // under mutex_
    static bool reports_settings_changes(Port* p);
    void recount_all();                                             // under mutex_
    void count_anew(const std::vector<Port*>& ports, bool unheard); // under mutex_
    std::chrono::steady_clock::time_point look_over_counts();       // under mutex_
    void look_at_settings();                                        // under mutex_
    void wake_watcher();
    void keep_awake();
    bool give_back(Port* p);
    void unwatch(Port* p); // its watches go
    void take_rings();     // reads the doorbell

    std::string folder_;
    // Slot n holds COM n. A slot changes only in create and remove, which the caller never runs
    // while another thread works on the same port; reads need no lock.
    std::array<std::atomic<Port*>, kMaxCom + 1> ports_ {};
    // The watcher's state, the ports' watches and their openers; taken before a port's lock.
    mutable std::mutex mutex_;
    std::map<int, int> watches_;                                 // inotify watch descriptor -> COM number
    int slaves_watch_ = -1;                                      // the slaves' folder's, while a port is held
    int held_ports_ = 0;                                         // ports an application holds
    std::chrono::steady_clock::time_point unwatch_folder_at_ {}; // the folder is let go then
    UniqueFd inotify_fd_;                          // every event of the ports, in order: what the bus reads
    UniqueFd doorbell_fd_;                         // their opens and closes only: what the watcher sleeps on
    UniqueFd wake_fd_;                             // the watcher looks at its work again (or ends)
    std::atomic<bool> look_at_settings_ { false }; // a held port may report no settings change
    std::atomic<bool> stopping_ { false };
    std::atomic<std::chrono::steady_clock::rep> awake_until_ { 0 };    // the watcher does not sleep till then
    std::atomic<int> twins_owed_ { 0 };                                // opens and closes that rang, not yet read
    std::atomic<std::chrono::steady_clock::rep> catch_up_until_ { 0 }; // ... waited for till then
    JoinableThread watcher_;
};

} // namespace plat
