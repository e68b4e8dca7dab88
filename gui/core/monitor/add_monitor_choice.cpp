// The add-device dialog's choice in monitor mode (see add_monitor_choice.h).
#include "monitor/add_monitor_choice.h"

#include "model/model_lookups.h"
#include "monitor/monitor_page.h"

#include "gui_codes.h"

#include <memory>

namespace zgui {

namespace {

// The target for one found box, addressed by the family shown, with one port per box port.
std::unique_ptr<CMonitorInfo> NewTarget(GuiState& state, const CDeviceInfo& box, bool use_ipv6)
{
    auto target = std::make_unique<CMonitorInfo>();
    target->Id = box.Id;
    target->ModelName = box.ModelName;
    target->Mac = box.Mac;
    target->AddressKind = use_ipv6 ? ADDRESS_KIND_IPV6 : ADDRESS_KIND_IPV4;
    target->IP = use_ipv6 ? box.IPv6 : box.IPv4;
    target->PortCount = box.PortCount;
    // Looked up by the address just stored. When nothing is found the ports are still created,
    // each with COM number 0.
    const CComInfo* mapping = FindComInfoByIp(state, target->IP);
    for (uint8_t p = 1; p <= box.PortCount; ++p) {
        const CComPortInfo* port = mapping ? FindComPortByPort(*mapping, p) : nullptr;
        // A disabled mapping counts as none: a port mapped to COM 12 but not enabled is stored
        // with 0.
        target->Ports.emplace_back(p, port && port->Enabled ? port->ComPort : uint16_t(0));
    }
    return target;
}

} // namespace

AddMonitorAnswer AddCheckedMonitors(GuiState& state, IRequestChannel& channel, const std::vector<AddDeviceRow>& rows,
                                    bool use_ipv6)
{
    AddMonitorAnswer answer;
    std::vector<const CDeviceInfo*> chosen;
    // The lambda adds the one test special to this mode, whether the address is already a target.
    // An empty key means the choice was accepted and `chosen` holds the boxes to add.
    answer.message_key = CheckedFoundBoxes(
        state, rows, use_ipv6, [&](const std::string& address) { return FindMonitorByIp(state, address) != nullptr; },
        &chosen);
    if (!answer.message_key.empty())
        return answer;

    for (const CDeviceInfo* box : chosen) {
        // The target joins the list before its start is sent, and AskMonitor's result is not used,
        // so a refused start neither removes it nor lowers the count.
        state.MonitorTargetList.push_back(NewTarget(state, *box, use_ipv6));
        if (state.MonitorRunning)
            AskMonitor(channel, guiwire::GUI_REQ_MONITOR_PORT_START, *state.MonitorTargetList.back());
        ++answer.added;
    }
    return answer;
}

} // namespace zgui
