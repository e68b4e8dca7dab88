// What the add-device dialog decides in COM mode: every checked found box becomes a COM mapping
// entry, each of its serial ports mapped to a free COM number. The whole choice is checked, and
// numbers found for every box, before anything is added, so a refusal changes no list. Creating
// the COM ports is the apply step's work (com_apply.h). GUI thread only.
#pragma once

#include "device/add_device_choice.h"
#include "pipe/request_channel.h"
#include "model/gui_state.h"

#include <string>
#include <vector>

namespace zgui {

struct AddComAnswer {
    std::string message_key; // the refusal to show; "" when the boxes were added
    int added = 0;           // entries appended to ComMappingList
};

// OK in COM mode (`rows` all rows as shown, the checked ones chosen). Refuses, the first that
// applies, with the checks of every mode (CheckFoundChoice); ID_SAME_IP6 / ID_SAME_IP4 when a
// checked box's shown address already has a mapping (compared normalised); ID_NO_FREE_COM when
// COM1 to COM256 hold too few free numbers for every port of the checked boxes. Otherwise asks
// the engine for the numbers in use (QueryUsedComPorts) first, then adds one entry per checked
// box in row order (ComMappings::AddFoundBoxes): its search number, model and server name, the
// shown address and its kind, its port count, and one enabled mapping per box port with the
// lowest free COM number, pending and reserved. A row whose box is no longer among the found
// boxes adds nothing.
AddComAnswer AddCheckedComs(GuiState& state, IRequestChannel& channel, const std::vector<AddDeviceRow>& rows,
                            bool use_ipv6);

} // namespace zgui
