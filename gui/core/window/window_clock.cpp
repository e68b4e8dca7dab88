// The main window's clock (see window_clock.h).
#include "window/window_clock.h"

namespace zgui {

std::string ClockLine(const std::string& date_time)
{
    return "Now: " + date_time;
}

std::string PendingComLine(const ComNumberList& pending)
{
    std::string line;
    for (uint32_t number : pending)
        line += std::to_string(number) + " ";
    return line;
}

} // namespace zgui
