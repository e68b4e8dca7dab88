// The main window's clock, kept as its form has it: the first panel of the status bar reads
// "Now: " and the date and time, written once at start; the clock timer that would renew it is
// made and never started, and the status bar is not shown. A tick of that timer would also log
// the COM numbers still pending.
#pragma once

#include "com/com_number_list.h"

#include <string>

namespace zgui {

// The status bar's clock line for the local date and time as the user's locale writes them.
std::string ClockLine(const std::string& date_time);

// The information log's line of a clock tick: each pending COM number in decimal followed by a
// blank; "" when none is pending (the tick then logs nothing).
std::string PendingComLine(const ComNumberList& pending);

} // namespace zgui
