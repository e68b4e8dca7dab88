// Who may start a hook handshake with the hub (see kyIpcs_gate.h).
#include "kyIpcs_gate.h"

#include <algorithm>

using std::chrono::milliseconds;

KyIpcsGate::Verdict KyIpcsGate::admit(uid_t uid, Clock::time_point now, int* retry_ms)
{
    if (uid == own_uid_)
        return Verdict::Admit;
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs before the lookup below, because erasing the account after taking the reference would
    // leave `a` dangling.
    forget_old(now);
    Account& a = accounts_[uid];
    if (now < a.wait_until) {
        // Rounded up, so a remaining 0.4 ms is reported as 1 and not as 0.
        if (retry_ms)
            *retry_ms = int(std::chrono::ceil<milliseconds>(a.wait_until - now).count());
        return Verdict::Wait;
    }
    if (a.running >= KY_IPCS_HANDSHAKES_PER_USER)
        return Verdict::Busy;
    ++a.running;
    return Verdict::Admit;
}

void KyIpcsGate::end(uid_t uid, bool proved, Clock::time_point now)
{
    if (uid == own_uid_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    Account& a = accounts_[uid];
    a.running = std::max(0, a.running - 1);
    if (proved) {
        a.failures = 0;
        a.wait_until = now;
        return;
    }
    ++a.failures;
    a.last_failure = now;
    // The first failure waits 250 ms, the second 500, the seventh 16000; the eighth would give
    // 32000 and is cut to 30000. Capping the shift at 16 keeps the product within a 32-bit long
    // however many failures pile up.
    const int shift = std::min(a.failures - 1, 16);
    const long wait = std::min<long>(long(KY_IPCS_FAIL_WAIT_MIN_MS) << shift, KY_IPCS_FAIL_WAIT_MAX_MS);
    a.wait_until = std::max(a.wait_until, now + milliseconds(wait));
}

void KyIpcsGate::forget_old(Clock::time_point now)
{
    for (auto it = accounts_.begin(); it != accounts_.end();) {
        const Account& a = it->second;
        // An account with a handshake still running stays, or its count would be lost before end()
        // lowers it.
        if (a.running == 0 && now >= a.wait_until && now - a.last_failure >= milliseconds(KY_IPCS_FAIL_FORGET_MS))
            it = accounts_.erase(it);
        else
            ++it;
    }
}
