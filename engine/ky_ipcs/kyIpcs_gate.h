// Who may start a hook handshake with the hub. Only the hub's own user can read the IPC key, so a
// handshake of another user that ends without a valid proof counts against that user: each such
// failure makes the user wait longer before the next handshake is even begun (doubling up to a
// bound), and only a few of the user's handshakes run at once. The hub's own user is never held
// back, so the engine's own processes always get in at once.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <sys/types.h>

// The first wait after a failed handshake, the longest, and how long a user's failures are
// remembered after the last one.
constexpr int KY_IPCS_FAIL_WAIT_MIN_MS = 250;
constexpr int KY_IPCS_FAIL_WAIT_MAX_MS = 30000;
constexpr int KY_IPCS_FAIL_FORGET_MS = 10 * 60 * 1000;
// Handshakes of one other user in progress at once.
constexpr int KY_IPCS_HANDSHAKES_PER_USER = 4;

class KyIpcsGate {
public:
    using Clock = std::chrono::steady_clock;
    // Peers whose owner cannot be told share this one account.
    static constexpr uid_t kUnknownUid = uid_t(-1);

    enum class Verdict {
        Admit, // begin the handshake; end() follows
        Wait,  // a failure of this user is too recent
        Busy,  // this user has enough handshakes in progress
    };

    explicit KyIpcsGate(uid_t own_uid) : own_uid_(own_uid) {}

    // A link of `uid` asks to begin its handshake. On Wait, *retry_ms tells how long is left.
    Verdict admit(uid_t uid, Clock::time_point now, int* retry_ms = nullptr);

    // The admitted handshake of `uid` has ended; `proved` when its proof held.
    void end(uid_t uid, bool proved, Clock::time_point now);

private:
    struct Account {
        int running = 0;
        int failures = 0;
        Clock::time_point last_failure {};
        Clock::time_point wait_until {};
    };

    void forget_old(Clock::time_point now);

    const uid_t own_uid_;
    std::mutex mutex_;
    std::map<uid_t, Account> accounts_;
};
