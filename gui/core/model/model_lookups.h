// Finding records in the GUI's lists, the uniqueness checks over box addresses, and how log
// lines and messages name a box. Lookups give
// the first match in list order, or nullptr. MAC texts and port numbers match exactly; address
// texts match as SameAddressText says (IPv6 compared in normalised form).
#pragma once

#include "model/gui_state.h"

#include <string>
#include <string_view>

namespace zgui {

CDeviceInfo* FindDeviceByMac(GuiState& state, std::string_view mac);
CDeviceInfo* FindFoundDeviceByMac(GuiState& state, std::string_view mac);
CPortInfo* FindDevicePortByNumber(CDeviceInfo& device, int number);
// Any list of ports, such as the settings dialog's working copy.
CPortInfo* FindPortByNumber(std::vector<CPortInfo>& ports, int number);
// The COM mappings are read-only here; they change only through their owner (com_mappings.h).
const CComInfo* FindComInfoByIp(const GuiState& state, std::string_view address);
const CComPortInfo* FindComPortByPort(const CComInfo& entry, int port_number);
CMonitorInfo* FindMonitorByIp(GuiState& state, std::string_view address);
CMonitorPortInfo* FindMonitorPortByNumber(CMonitorInfo& target, int port_number);

// 1 when a device of `list` with another MAC has the same IPv4 text (the device's not empty) or
// the same IPv6 address (the device's not empty); else 0.
int CountSameIp(const CDeviceInfo& device, const DeviceInfoList& list);

// 1 when a device of the device page with a MAC other than `mac` has this address: compared with
// its IPv6 address when the text holds ':', else with its IPv4 text when the text holds '.';
// else 0 (a text with neither never conflicts).
int IpUsedByOtherDevice(const GuiState& state, std::string_view address, std::string_view mac);

// A box as log lines and messages name it: its model, " (", its MAC, ")".
std::string DeviceIdentity(const CDeviceInfo& device);

} // namespace zgui
