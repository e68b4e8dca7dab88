// What the bus knows of the applications of one port (see plat_pty_openings.h).
#include "plat_pty_openings.h"

#include <algorithm>
#include <utility>

namespace plat {

void PtyOpenings::heard_open()
{
    ++state_.holders;
    worth_a_look_ = worth_a_look_ || state_.holders >= 2;
    changed_ = true;
}

void PtyOpenings::heard_write()
{
    wrote_since_ending_ = true;
    if (state_.holders == 0) {
        // The count of 1 is a guess, so unsure_ makes the next close recount instead of taking 1 -
        // 1 = 0 as the end while others may still hold the port.
        state_.holders = 1;
        unsure_ = true;
        changed_ = true;
    }
}

void PtyOpenings::closed(int holders)
{
    state_.holders = std::max(0, holders);
    changed_ = true;
    if (state_.holders > 0)
        return;
    ++state_.endings;
    ended_ = true;
    // Cleared only at 0 holders, so a write heard from here on belongs to a later opening.
    wrote_since_ending_ = false;
    unsure_ = false;
}

void PtyOpenings::found(int holders, bool unheard)
{
    const bool was_held = state_.holders > 0;
    unsure_ = unheard && holders > 0;
    worth_a_look_ = holders >= 2;
    // A look that finds nobody must count as an ending too, or settle() would never hold the port
    // for it.
    if (was_held && holders == 0)
        closed(0);
    state_.holders = holders;
    changed_ = true;
}

PtyOpenings::Steps PtyOpenings::settle()
{
    Steps s;
    // Also true during an ordinary opening; it matters only with an unsettled ending or a held
    // port. Close, open, write in one batch: merged, no hold. Close settled alone: held; open and
    // write then let go.
    const bool later_wrote = state_.holders > 0 && wrote_since_ending_;
    if (ended_) {
        state_.merged = later_wrote;
        s.end_opening = true;
        s.keep_input = later_wrote;
        s.hold = !later_wrote && !state_.held;
    }
    // A write heard while held came before the hold: the held bytes follow the ended opening's.
    if (later_wrote && state_.held && !s.hold) {
        state_.merged = true;
        s.let_go = true;
    }
    state_.held = (state_.held || s.hold) && !s.let_go;
    s.changed = changed_ || ended_ || s.let_go;
    ended_ = changed_ = false;
    return s;
}

bool PtyOpenings::release() { return std::exchange(state_.held, false); }

} // namespace plat
