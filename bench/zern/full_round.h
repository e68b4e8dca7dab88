// The time a program takes for one whole use of a COM port: open it, write 16 bytes, read their
// echo, close it. Through any carrier whose ports are paths to ptys linked to an echoing box.
#pragma once

#include <string>
#include <vector>

namespace zbench {

// `rounds` whole uses of the port at `path`, one after the other: the median time of one, in us.
double full_round_us(const std::string& path, int rounds);

// `batches` times, one program (a thread) per path doing one whole use of its port, all at the same
// moment: the median time until the last of them is done, in us.
double full_rounds_at_once_us(const std::vector<std::string>& paths, int batches);

} // namespace zbench
