// What the bus knows of the applications of one port (see plat_serial_bus.h), from the opens,
// writes and closes the system reports of the slave node, in the order they happened:
// - the holders are the opens less the closes; when they drop to 0 an opening ended;
// - at an ending every byte of the ended opening is in the pty already, so the pty holds later
//   bytes back until the bridge has delivered those and releases it;
// - a write heard after an ending while somebody holds the port is a later application's that
//   came before the hold: its bytes follow the ended opening's with nothing between them, so the
//   two go on as one opening and nothing is held;
// - a write heard while no holder is counted comes from one whose open went unheard: the system
//   hears two programs that open or close at the same instant as one. From then on the holders
//   are found by looking at each close until none is left; so too where opens or closes went
//   unheard for an overflow of the system's queue;
// - once two or more held the port, or where an open or close may have swallowed another (the
//   bus tells), a holder may have gone unheard the same way: the count is looked over once the
//   port has been quiet for a moment.
// The rules only: the bus applies the steps they return to the pty.
#pragma once

#include "plat_serial_bus.h"

namespace plat {

class PtyOpenings {
public:
    void heard_open();
    // A write: after an ending, a later application's (see above).
    void heard_write();
    // A close; `recount` tells the holders anew when the counts are not sure.
    template <typename Recount>
    void heard_close(Recount recount)
    {
        closed(unsure_ ? recount() : state_.holders - 1);
    }
    // `holders` were found by looking: when the count was looked over, or after opens or closes
    // went unheard (`unheard`: later ones may be heard still, so each close counts anew until none
    // is left).
    void found(int holders, bool unheard);
    // An open or close was heard that may have swallowed another like it.
    void doubt() { worth_a_look_ = true; }
    // Two or more held the port, or a count was doubted, since its holders were last found by
    // looking.
    bool worth_a_look() const { return worth_a_look_; }
    // Opens or closes went unheard: each close counts the holders anew.
    bool unsure() const { return unsure_; }

    // What the pty has to do after the events heard so far; asked once they are all counted.
    struct Steps {
        bool end_opening = false; // an opening ended: what a serial port drops at its last close
        bool keep_input = false;  // ... but the box's bytes stay: the next opening goes on as one
        bool hold = false;        // hold the applications' bytes back
        bool let_go = false;      // let them through again
        bool changed = false;     // the openers changed: tell the worker
    };
    Steps settle();
    // The bridge has delivered the ended openings: the bytes flow again. true when they were held.
    bool release();

    const PtyOpeners& state() const { return state_; }

private:
    void closed(int holders);

    PtyOpeners state_;
    bool wrote_since_ending_ = false; // a write was heard after the latest ending
    bool ended_ = false;              // since the last settle
    bool changed_ = false;            // since the last settle
    bool unsure_ = false;             // opens or closes went unheard: each close counts anew
    bool worth_a_look_ = false;       // see worth_a_look()
};

} // namespace plat
