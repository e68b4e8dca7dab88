// The virtual serial bus as the bridge sees it: the operations it asks of a driver of COM ports.
// The pty bus (plat_pty_bus.h) is the one on Linux; tests put a stand-in of their own in its place.
//
// Openings. An application that opens a port starts an opening; others may join it while it is
// held; it ends when the last of them closes (an ending). At an ending the bus holds the
// applications' bytes back until the bridge has delivered the ended opening's bytes and ended it
// at the box, and the bridge then releases the port. Where the next application wrote before the
// bus saw the ending, the two openings' bytes cannot be told apart in the pty: they go on as one
// (`merged`), and nothing is held.
#pragma once

#include "plat_pty_port.h"

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// What the bus knows of the applications that open a port.
struct PtyOpeners {
    int holders = 0;      // applications that hold the port open now
    uint32_t endings = 0; // times the last of them closed, from the port's creation on
    bool held = false;    // the applications' bytes are held back since the latest ending
    bool merged = false;  // the latest ending's next opening goes on as the same opening
};

class VirtualSerialBus {
public:
    virtual ~VirtualSerialBus() = default;

    // Creates COM `com`: 0, or an errno value with the reason in *why.
    virtual int create(int com, std::string* why) = 0;
    // 0, or ENOENT when there was nothing to remove.
    virtual int remove(int com) = 0;
    virtual bool exists(int com) const = 0;
    // The machine's COM numbers, ascending.
    virtual std::vector<int> list() const = 0;

    virtual bool settings(int com, PtySerialSettings* out) const = 0;
    // What the bus knows of the port's applications (`fresh`: after every open, close and write
    // the system has reported so far). false when there is no such port.
    virtual bool openers(int com, PtyOpeners* out, bool fresh) = 0;
    // The ended openings are over at the box: the port lets the applications' bytes through
    // again. The openers as they are then.
    virtual void release(int com, PtyOpeners* now) = 0;

    // The applications' bytes into the pieces of `dst` (see PtyPort::take), with the settings
    // when they changed. false with errno (ENOENT: no such port).
    virtual bool take(int com, const iovec* dst, int pieces, PtyTake* out, bool drain) = 0;
    // Bytes for the applications from the pieces of `src`: the count taken from the front, 0 when
    // the port is full, or held after an ending (the caller keeps them until it knows whether the
    // opening they were for goes on). -1 with errno on failure.
    virtual ssize_t give(int com, const iovec* src, int pieces) = 0;

    // The descriptor to poll for the applications' bytes (POLLIN), settings changes (POLLPRI)
    // and room for the box's bytes (POLLOUT); -1 when there is no such port.
    virtual int wait_fd(int com) const = 0;
    // An eventfd counted up whenever the port's openers change, and when a change of its
    // settings is found that the pty did not report (-1: none).
    virtual void set_notify(int com, int event_fd) = 0;
};

} // namespace plat
