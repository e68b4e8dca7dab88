// Lookups, address uniqueness checks and box names over the GUI's lists (see model_lookups.h).
#include "model/model_lookups.h"

#include "model/address_checks.h"

namespace zgui {

namespace {

// Searches the GUI's lists from front to back and hands out pointers into them, so a caller reads
// or changes the record in place and never owns it. Lists of unique_ptr go through FirstOwned,
// whose result stays valid while the list keeps that record, even when the deque grows. Plain
// vectors go through FirstValue, whose result is lost once the vector reallocates or its elements
// shift. The two uniqueness checks walk their list themselves and stop at the first conflict, so 1
// means "at least one", not a total.
template <typename T, typename Match>
T* FirstOwned(std::deque<std::unique_ptr<T>>& list, Match match)
{
    for (auto& element : list)
        if (match(*element))
            return element.get();
    return nullptr;
}

template <typename T, typename Match>
T* FirstValue(std::vector<T>& list, Match match)
{
    for (auto& element : list)
        if (match(element))
            return &element;
    return nullptr;
}

} // namespace

CDeviceInfo* FindDeviceByMac(GuiState& state, std::string_view mac)
{
    return FirstOwned(state.DeviceList, [&](const CDeviceInfo& d) { return d.Mac == mac; });
}

CDeviceInfo* FindFoundDeviceByMac(GuiState& state, std::string_view mac)
{
    return FirstOwned(state.FoundDeviceList, [&](const CDeviceInfo& d) { return d.Mac == mac; });
}

CPortInfo* FindDevicePortByNumber(CDeviceInfo& device, int number) { return FindPortByNumber(device.Ports, number); }

CPortInfo* FindPortByNumber(std::vector<CPortInfo>& ports, int number)
{
    return FirstValue(ports, [&](const CPortInfo& p) { return p.PortNumber == number; });
}

const CComInfo* FindComInfoByIp(const GuiState& state, std::string_view address)
{
    return state.Mappings.FindComInfoByIp(address);
}

const CComPortInfo* FindComPortByPort(const CComInfo& entry, int port_number)
{
    for (const CComPortInfo& port : entry.Ports)
        if (port.PortNumber == port_number)
            return &port;
    return nullptr;
}

CMonitorInfo* FindMonitorByIp(GuiState& state, std::string_view address)
{
    return FirstOwned(state.MonitorTargetList, [&](const CMonitorInfo& m) { return SameAddressText(m.IP, address); });
}

CMonitorPortInfo* FindMonitorPortByNumber(CMonitorInfo& target, int port_number)
{
    return FirstValue(target.Ports, [&](const CMonitorPortInfo& p) { return p.PortNumber == port_number; });
}

int CountSameIp(const CDeviceInfo& device, const DeviceInfoList& list)
{
    for (const auto& other : list) {
        // Records are told apart by MAC, so the box's own entry in the list is no conflict with
        // itself.
        if (other->Mac == device.Mac)
            continue;
        // Without the empty test, two boxes that both lack an IPv4 address would count as sharing
        // one.
        if (!device.IPv4.empty() && other->IPv4 == device.IPv4)
            return 1;
        if (!device.IPv6.empty() && SameAddressText(other->IPv6, device.IPv6))
            return 1;
    }
    return 0;
}

int IpUsedByOtherDevice(const GuiState& state, std::string_view address, std::string_view mac)
{
    // The colon decides first, so a text that holds both ':' and '.' is compared as IPv6.
    bool v6 = address.find(':') != std::string_view::npos;
    if (!v6 && address.find('.') == std::string_view::npos)
        return 0;
    for (const auto& device : state.DeviceList) {
        if (device->Mac == mac)
            continue;
        if (v6 ? SameAddressText(device->IPv6, address) : device->IPv4 == address)
            return 1;
    }
    return 0;
}

std::string DeviceIdentity(const CDeviceInfo& device) { return device.ModelName + " (" + device.Mac + ")"; }

} // namespace zgui
