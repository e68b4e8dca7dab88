// The COM number dialog's decisions: the 256 numbers it offers with those in use marked, the one
// it preselects, and its OK step, which checks the number chosen and has the COM mappings give
// the selected mappings new numbers from it (ComMappings::Renumber); deleting and creating the
// ports is the apply step's work (com_apply.h). GUI thread only; no request is sent.
#pragma once

#include "com/com_mappings.h"
#include "model/gui_state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zgui {

struct ComNumberChoices {
    // "COM1" to "COM256"; a number in UsedComList or PendingComList is followed by a blank and
    // `in_use` (once, even when it is in both). Empty when the first row names no mapping.
    std::vector<std::string> items;
    int chosen = -1; // the first row's present number's item; item 0 when that is above 256
};

ComNumberChoices ComNumberChoicesFor(const GuiState& state, const std::vector<ComRowKey>& rows,
                                     const std::string& in_use);

struct RenumberAnswer {
    std::string message_key; // the refusal to show (the dialog stays open); "" when done
    bool done = false;       // the mappings have their numbers: refresh, apply, close
};

// OK with item `chosen` (COM number chosen + 1) for `rows`, the first of which gets that number.
// No item chosen (the first row was gone when the dialog opened) changes nothing and says
// nothing. Refused, with nothing changed: a number other than the first
// row's own that is in exactly one of UsedComList and PendingComList (ID_PORT_USED: another
// mapping has it, or is to get it); too few free numbers for the further rows (ID_NO_FREE_COM_SELECTED).
// Otherwise the rows that name a mapping are renumbered as ComMappings::Renumber says.
RenumberAnswer RenumberComPorts(GuiState& state, const std::vector<ComRowKey>& rows, int chosen);

} // namespace zgui
