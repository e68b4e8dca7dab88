// Whether anything crosses from one opening of a COM port to the next, through the bridge: an
// application writes a payload and closes without reading the box's echo, the next one opens the
// port right after it and writes its own. A round crossed when the second one read anything but
// the echo of its own bytes.
#pragma once

#include "box_serial.h"

#include <string>

namespace zbench {

struct Crossover {
    int rounds = 0;        // rounds run
    int crossed = 0;       // the second opening read something else first
    int unanswered = 0;    // the second opening's echo did not come whole within the bound
    size_t sent = 0;       // bytes both openings wrote
    size_t received = 0;   // bytes the box received
    bool in_order = false; // the box received exactly what was written, in order
    double seconds = 0;    // the whole run
};

// `rounds` rounds on the COM port at `path`, linked to port `index` of `box`, which must echo; the
// next application opens `gap_us` microseconds after the first one's close.
Crossover crossover(const std::string& path, boxsim::SerialBox& box, int index, int rounds, int gap_us = 0);

} // namespace zbench
