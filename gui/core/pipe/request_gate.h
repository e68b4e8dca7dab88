// The engine serves the window one request at a time. While a request that waits on a box is
// inside it (a refused login costs it seconds, and its dialog may already be closed), a request
// the window's thread sends and waits for would wait behind it, and the window would freeze that
// long. So while a box request is outstanding, the window's thread sends nothing it would wait
// for: a periodic refresh skips its tick, and what the user asked for waits until the box
// request has ended and then runs, in the order it was given. The window keeps one gate and
// hands it every piece of work that asks the engine on its thread; the gate decides.
#pragma once

#include "window/main_texts.h"

#include <cstddef>
#include <deque>
#include <functional>

namespace zgui {

// What a piece of work does with the engine, which decides whether it runs now.
enum class GateWork {
    // A periodic refresh (a status poll): skipped while the gate is shut; its next tick asks again.
    Poll,
    // Asks the engine on the window's thread and waits for the answer: waits while a box request
    // is outstanding or other work waits before it.
    Request,
    // Asks nothing on the window's thread (opens a dialog, starts a box request), but keeps its
    // place after what the user gave before it: waits only while other work waits.
    Command,
};

enum class GateAnswer {
    Ran,     // the work ran at once
    Waits,   // it runs when the gate opens
    Skipped, // a poll that was dropped
};

class RequestGate {
public:
    using Work = std::function<void()>;
    // `box_request_outstanding` tells whether a box request has not ended yet; `waiting_changed`
    // (may be empty) hears the number of waiting works whenever it changes.
    explicit RequestGate(std::function<bool()> box_request_outstanding,
                         std::function<void(size_t waiting)> waiting_changed = {});

    // Runs `work` now when its kind may run; otherwise a Request or a Command waits and a Poll is
    // dropped. Work offered while another work runs (it is part of that work) runs at once
    // unless a box request is outstanding.
    GateAnswer Run(GateWork kind, Work work);
    // The rest of a work that handed its requests to a box request and waited for their answers
    // (a COM command decides once its worker has asked): it runs now, ahead of the works that
    // wait, and what it offers runs as part of it, as it would have in the work itself.
    void Resume(Work rest);
    // Whether a Request offered now would run at once.
    bool Open() const;
    // A box request ended: the waiting works run, in order, for as long as no box request is
    // outstanding (a work that starts one leaves the rest waiting for it). Called while a work
    // runs (from an event loop it opened), it does nothing: that run goes on when the work returns.
    void Release();
    size_t Waiting() const { return waiting_.size(); }
    // Forgets the waiting works (the window closes: they never run).
    void DropWaiting();

private:
    void RunOne(const Work& work);
    // Whether work must queue behind waiting work to keep the order it was given in.
    bool Behind() const { return !waiting_.empty() && depth_ == 0; }
    void Tell() const;

    std::function<bool()> outstanding_;
    std::function<void(size_t)> waiting_changed_;
    std::deque<Work> waiting_;
    int depth_ = 0; // works running now, one inside another
};

// The kind of gated work a command of the page row or the tool bars is, for the commands that
// need the engine (CommandNeedsEngine): those that ask the engine about COM ports are Requests
// (they take what they ask once the engine is free, and the window's own requests wait for their
// worker), the others (they open a dialog or start a box request) are Commands.
GateWork CommandGateWork(MainText command);

} // namespace zgui
