// Small helpers over the GUI's records: the number of a new search result, the COM-number text
// of a mapped box, and how log lines and messages name a box.
#pragma once

#include "model/gui_state.h"

#include <cstdint>
#include <string>

namespace zgui {

// The Id a new search result gets: the number of search results so far plus one (so numbers
// start again at 1 with every search).
uint16_t NextDeviceId(const GuiState& state);

// The COM numbers of the box's created mappings in list order, in decimal, joined by "," without
// blanks ("3,12"); "---" when the box has no mappings at all, "" when none is created.
std::string FormatPortList(const CComInfo& entry);

// A box as log lines and messages name it: its model, " (", its MAC, ")".
std::string DeviceIdentity(const CDeviceInfo& device);

} // namespace zgui
