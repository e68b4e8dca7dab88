// The IPC hub's parts: the hook table (one list per hook id, names unique), the entry of one
// hooked process, and the hub object that accepts links, lets its gate decide whose handshake may
// begin, runs each link's handshake and forwarding on its own thread, and can be stopped (threads
// woken by shutting down their links, then joined).
#pragma once

#include "kyIpc.h"
#include "kyIpcs_gate.h"
#include "ky_log_limit.h"
#include "joinable_thread.h"
#include "kyTcpX.h"
#include "unique_fd.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Most links served at once; a connection beyond them is closed at once.
constexpr int KY_IPCS_MAX_LINKS = 256;
constexpr int KY_IPCS_LISTS = 6;
constexpr int KY_IPCS_BACKLOG = 14;

// One accepted link: during the handshake a candidate, afterwards the hooked process. Shared by
// the link's own thread and by any thread forwarding to it, so it outlives every send in progress;
// its socket closes when the last user lets go.
struct KyIpcsEntry {
    KyIpcsEntry();
    ~KyIpcsEntry();
    KyIpcsEntry(const KyIpcsEntry&) = delete;
    KyIpcsEntry& operator=(const KyIpcsEntry&) = delete;

    // Wakes whoever waits on the link and fails every later transfer on it.
    void shut();

    KyIpcHook hook {};                    // the peer's name, id, verify value; the link
    bool ready = false;                   // handshake done (under the table lock)
    std::atomic<bool> finished { false }; // its thread has ended
    const uint64_t serial;                // tells this link from every other of the hub

    // A role's link: what MASTER has passed to it, for the notice MASTER gets when it goes.
    std::mutex fate_mutex;
    bool gone = false;        // nothing more is passed to it
    uint64_t last_master = 0; // the MASTER link that passed the last numbered request
    uint32_t last_number = 0; // and that request's number
};
using KyIpcsEntryRef = std::shared_ptr<KyIpcsEntry>;

// The hook table: one list per hook id, newest first, under one lock held only to add, remove or
// look up. A name is reserved only once its handshake's proof holds, so a peer without the key
// cannot keep a name from its owner; lookups find the entry once it is published.
class KyIpcsTable {
public:
    // sHook_alloc: reserves the entry's name under its id; false when the name is taken.
    bool alloc(const KyIpcsEntryRef& entry);
    // Whether an entry of that name is reserved (the early refusal of a taken name).
    bool taken(const char* name) const;
    // Makes a reserved entry visible to lookups.
    void publish(const KyIpcsEntryRef& entry);
    // sHook_free: removes the entry from whichever list holds it (nothing when none does).
    void free(const KyIpcsEntry* entry);
    // sHook_find: the first ready entry of that name, ids 0 to 5 in order.
    KyIpcsEntryRef find(const char* name) const;

private:
    mutable std::mutex mutex_;
    std::array<std::list<KyIpcsEntryRef>, KY_IPCS_LISTS> lists_;
};

class KyIpcsHub {
public:
    KyIpcsHub();
    ~KyIpcsHub();
    KyIpcsHub(const KyIpcsHub&) = delete;
    KyIpcsHub& operator=(const KyIpcsHub&) = delete;

    // Listens on 127.0.0.1 `port` (0: any free port). false when the socket cannot be made,
    // bound or put to listen (the reason in `error`).
    bool open(uint16_t port, std::string* error = nullptr);
    int port() const;

    // Accepts links until stop(); then ends every link and joins every thread.
    void run();
    // Asks run() to end; callable from any thread.
    void stop();

private:
    struct Link {
        KyIpcsEntryRef entry;
        plat::JoinableThread thread;
    };

    void accept_one();
    void reap(bool all);
    void serve(const KyIpcsEntryRef& entry, uid_t uid);
    // The handshake; true when the peer is hooked. *proved tells whether its proof held (a proved
    // peer may still be refused for a taken name).
    bool sHook_on(const KyIpcsEntryRef& entry, bool* proved);
    void thFn_forward(const KyIpcsEntryRef& entry);
    // thFn_forward's steps: the hub's answer to an unhook, and one message forwarded (false when
    // the sender's own link failed).
    void unhook(const KyIpcsEntryRef& entry, const KyIpcHeader& header);
    bool forward_one(KyIpcsEntry& from, const KyIpcHeader& header, int32_t type, int len, const uint8_t* payload);
    bool pass_to_role(KyIpcsEntry& master, KyIpcsEntry& role, const KyIpcHeader& header, int32_t type, int len,
                      const uint8_t* payload);
    void tell_master_gone(KyIpcsEntry& role);

    kyTcpX listener_ {};
    plat::UniqueFd wake_fd_;
    std::atomic<bool> stopping_ { false };
    int accept_serial_ = 0;
    KyIpcsTable table_;
    KyIpcsGate gate_;
    KyLogLimiter refusals_; // lines about refused links and handshakes (outsiders cause them)
    std::mutex links_mutex_;
    std::list<Link> links_;
};
