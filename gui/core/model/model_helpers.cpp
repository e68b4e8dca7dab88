// Search-result numbers and COM-number texts (see model_helpers.h).
#include "model/model_helpers.h"

namespace zgui {

// Counts from 1 and follows the list's size, so numbers stay distinct only while results are
// appended and none removed.
uint16_t NextDeviceId(const GuiState& state) { return uint16_t(state.FoundDeviceList.size() + 1); }

std::string FormatPortList(const CComInfo& entry)
{
    // "---" means no ports at all; an entry whose ports all lack Created gives "".
    if (entry.Ports.empty())
        return "---";
    std::string text;
    for (const CComPortInfo& port : entry.Ports) {
        if (port.Created != 1)
            continue;
        if (!text.empty())
            text += ',';
        text += std::to_string(port.ComPort);
    }
    return text;
}

std::string DeviceIdentity(const CDeviceInfo& device) { return device.ModelName + " (" + device.Mac + ")"; }

} // namespace zgui
