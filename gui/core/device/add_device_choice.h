// What the add-device dialog decides in device mode: which found boxes it offers checked, whether
// the user's choice can be added, and the adding itself; and the checks its every mode shares.
// Every checked box is checked before any is added, so a refusal leaves the device page as it
// was. Rows are tied to boxes by MAC. GUI thread only. (The COM mode: add_com_choice.h.)
#pragma once

#include "model/gui_state.h"

#include <functional>
#include <string>
#include <vector>

namespace zgui {

// Where the chosen boxes go: the device page, the COM mapping page (one mapping per box), or the
// port monitor (one target per box).
enum class AddDeviceMode {
    Device,
    Com,
    Monitor,
};

// One row of the dialog's list: a box of FoundDeviceList.
struct AddDeviceRow {
    std::string mac;
    std::string number; // the box's search number, decimal
    std::string model;
    std::string address; // the address shown: IPv6 or IPv4 as the dialog's IPv6 box says
    bool checked = false;
};

// The rows for the found boxes in the order found, each checked when the box is not yet added
// in `mode`: not on the device page; for the COM page, its shown address is not empty and no
// mapping has it; for the port monitor, its shown address is not empty and no target has it.
std::vector<AddDeviceRow> AddDeviceRows(GuiState& state, AddDeviceMode mode, bool use_ipv6);

// Whether the "select all" box is to be checked after a fill: every row was checked, and there
// was at least one.
bool AllRowsPrechecked(const std::vector<AddDeviceRow>& rows);

// The checks of every mode, the first that applies: ID_NO_DEVICE_SELECTED (nothing checked);
// ID_NULL_IP6 / ID_NULL_IP4 (a checked box has no address of the family shown); ID_DUPLICATE_IP
// (two found boxes, checked or not, share an address). "" when none does.
std::string CheckFoundChoice(GuiState& state, const std::vector<AddDeviceRow>& rows, bool use_ipv6);

// The checks of every mode (CheckFoundChoice), then the checked boxes still among the found ones,
// in row order, into *chosen; ID_SAME_IP6 / ID_SAME_IP4 when `taken` says a checked box's shown
// address is already in use. "" when the choice can go on.
std::string CheckedFoundBoxes(GuiState& state, const std::vector<AddDeviceRow>& rows, bool use_ipv6,
                              const std::function<bool(const std::string&)>& taken,
                              std::vector<const CDeviceInfo*>* chosen);

// Checks the user's choice (the MACs of the checked rows, `rows` all rows as shown). Returns ""
// when it can be added, else the language key of the refusal, the first that applies:
// ID_NO_DEVICE_SELECTED (nothing checked); ID_NULL_IP6 / ID_NULL_IP4 (a checked box has no
// address of the family shown); ID_DUPLICATE_IP (two found boxes, checked or not, share an
// address); ID_SAME_IP6 / ID_SAME_IP4 (a checked box is already on the device page);
// ID_DUPLICATE_IP (a checked box has the address of a device of the page). ID_DUPLICATE_IP is
// shown followed by a line break and ID_UNIQUE_IP.
std::string CheckAddDevices(GuiState& state, const std::vector<AddDeviceRow>& rows, bool use_ipv6);

// Adds a copy of every checked box to the device page, in row order: listed by IPv6 when
// `use_ipv6`, its COM numbers those of the COM mapping at the address shown. Call after
// CheckAddDevices said yes. Returns the number added.
int AddCheckedDevices(GuiState& state, const std::vector<AddDeviceRow>& rows, bool use_ipv6);

} // namespace zgui
