// The port-monitor page's commands and its poll (see monitor_page.h).
#include "monitor/monitor_page.h"

#include "pipe/gui_request.h"
#include "model/address_checks.h"
#include "model/model_lookups.h"
#include "model/text_codec.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <algorithm>
#include <memory>

namespace zgui {

namespace {

// The 44-byte payload of the monitor requests for one target.
std::vector<uint8_t> TargetPayload(const CMonitorInfo& target)
{
    // Start, stop, port query and the ARP request all carry this same payload, so the engine gets
    // the target named the same way each time.
    return guiwire::encode_monitor_target(target.AddressKind, target.IP);
}

// The reply's data into the monitored port, and the box's description into its target.
void StorePortReply(CMonitorInfo& target, CMonitorPortInfo& port, const guiwire::MonitorPortReply& data)
{
    port.OpMode = data.op_mode;
    port.ConnectionState = data.connection;
    // All four peer slots are overwritten on every reply, so a peer that has gone does not linger
    // from an earlier poll.
    for (int i = 0; i < 4; ++i) {
        port.RemoteIP[i] = CutText(data.remote_address[i], ADDRESS_SIZE);
        port.RemotePort[i] = data.remote_port[i];
    }
    port.Baudrate = data.serial[0];
    port.Parity = data.serial[1];
    port.DataBits = data.serial[2];
    port.StopBits = data.serial[3];
    port.FlowControl = data.serial[4];
    port.Interface = data.extra_byte;
    port.MonitorReserved = data.extra_word;
    port.LineStatus = data.line_status;
    port.TxSinceMonitor = data.tx_since_monitor;
    port.RxSinceMonitor = data.rx_since_monitor;
    port.TxSinceBoot = data.tx_since_boot;
    port.RxSinceBoot = data.rx_since_boot;
    // The name belongs to the box, yet it arrives with each port: the last monitored port to
    // answer sets it, and a box with no monitored port keeps the name it had.
    target.ServerName = CutText(data.device_description, NAME_SIZE);
    port.Description = CutText(data.port_description, NAME_SIZE);
}

// One accepted reply of a port query, decoded; false for any other (refused, short, none).
bool TakePortReply(const Reply& reply, guiwire::MonitorPortReply* data)
{
    // The decoder hands the status out, but nothing reads it here: the reply kind has already
    // settled it. The kind is tested first, so a refused or missing reply is never decoded.
    uint8_t status = 0;
    return reply.kind == ReplyKind::Accepted
        && guiwire::decode_reply_monitor_port(reply.payload.data(), reply.payload.size(), &status, data);
}

// Asks the engine for the target's port data; true when a reply was accepted.
bool PollTarget(CMonitorInfo& target, IRequestChannel& channel)
{
    bool got = false;
    // One query can bring several replies. Exchange sends it and takes the first; the loop only
    // waits for more. With four ports, one to a reply, that is one send and four receives.
    Reply reply = Exchange(channel, guiwire::GUI_REQ_MONITOR_PORT_QUERY, TargetPayload(target));
    guiwire::MonitorPortReply data;
    while (TakePortReply(reply, &data)) {
        got = true;
        // The engine answered but has nothing from the box. This still counts as a reply, so Tick
        // redraws the list and the row can show the box as lost.
        if (data.part == guiwire::MONITOR_NO_DATA) {
            target.Alive = 0;
            break;
        }
        target.Alive = 1;
        // The box counts as alive before its port is looked up, so a reply for an unknown or
        // unmonitored port still proves the box answers; only its data is passed over.
        CMonitorPortInfo* port = FindMonitorPortByNumber(target, data.port);
        if (port && port->Monitored)
            StorePortReply(target, *port, data);
        if (data.part != guiwire::MONITOR_MORE_PARTS)
            break;
        reply = ReceiveReply(channel, guiwire::GUI_REQ_MONITOR_PORT_QUERY);
    }
    return got;
}

// Learns the MAC of a target that answers, once.
void AskMac(CMonitorInfo& target, IRequestChannel& channel)
{
    if (target.Mac != UNKNOWN_MAC || !target.Alive)
        return;
    const Reply reply = Exchange(channel, guiwire::GUI_REQ_ARP_ACTION, TargetPayload(target));
    // An accepted reply holds at least its status byte, so the length minus one taken below cannot
    // wrap around.
    if (reply.kind != ReplyKind::Accepted)
        return;
    // The MAC text follows the status byte; the frame's trailing zero ends it. A reply without
    // one teaches nothing: the MAC stays unknown and is asked again.
    const std::string mac(reinterpret_cast<const char*>(reply.payload.data()) + 1, reply.payload.size() - 1);
    const std::string learned = CutText(mac.c_str(), MAC_SIZE);
    if (!learned.empty())
        target.Mac = learned;
}

} // namespace

bool AskMonitor(IRequestChannel& channel, uint8_t code, const CMonitorInfo& target)
{
    // A refusal, a reply that does not belong and silence all come back as false; callers cannot
    // tell them apart.
    return Exchange(channel, code, TargetPayload(target)).kind == ReplyKind::Accepted;
}

void MonitorPage::RemoveTargets()
{
    GuiState& state = p_.state;
    const IRowList& rows = p_.rows;
    // The addresses of the selected rows, each once: a target with two selected rows is stopped
    // and removed once.
    std::vector<std::string> addresses;
    for (int row = 0; row < rows.RowCount(); ++row) {
        const std::string address = rows.Key(row).id;
        if (rows.IsSelected(row) && std::none_of(addresses.begin(), addresses.end(), [&](const std::string& a) {
                return SameAddressText(a, address);
            }))
            addresses.push_back(address);
    }
    // This flag spans all addresses, not one. With A, B and C selected and B's stop refused, A is
    // already gone while B and C stay, even if C's stop is accepted.
    bool ok = true;
    auto& targets = state.MonitorTargetList;
    for (const std::string& address : addresses) {
        for (auto it = targets.begin(); it != targets.end();) {
            if (!SameAddressText((*it)->IP, address)) {
                ++it;
                continue;
            }
            // While monitoring is off nothing is sent, so no stop can be refused and each selected
            // target is removed.
            if (state.MonitorRunning && !AskMonitor(p_.channel, guiwire::GUI_REQ_MONITOR_PORT_STOP, **it))
                ok = false;
            if (!ok) {
                ++it;
                continue;
            }
            // Erasing invalidates the iterator, so the loop goes on from the one returned and
            // steps forward itself only past targets that stay.
            it = targets.erase(it);
        }
    }
    RebuildMonitorList();
}

void MonitorPage::Go()
{
    bool any_started = false;
    for (auto& target : p_.state.MonitorTargetList) {
        // Set before any answer, and kept even if the start is refused; a later poll clears it
        // when the engine reports no data.
        target->Alive = 1;
        if (AskMonitor(p_.channel, guiwire::GUI_REQ_MONITOR_PORT_START, *target))
            any_started = true;
        else
            p_.info_log.AddInfoLog("Port Monitor Start Failed: " + target->IP);
    }
    // One accepted start out of three is enough, and the poll then asks all three targets. With an
    // empty list, or every start refused, monitoring goes off even if it was on.
    p_.state.MonitorRunning = any_started;
    if (any_started)
        p_.info_log.AddInfoLog("Port Monitor Started.");
    RebuildMonitorList();
}

void MonitorPage::Stop()
{
    for (auto& target : p_.state.MonitorTargetList)
        AskMonitor(p_.channel, guiwire::GUI_REQ_MONITOR_PORT_STOP, *target);
    // The flag must fall before the refresh, because rows are drawn dim according to it.
    p_.state.MonitorRunning = false;
    p_.info_log.AddInfoLog("Port Monitor Stopped.");
    RefreshMonitorList();
}

std::string MonitorPage::LoadComTargets()
{
    GuiState& state = p_.state;
    for (const CComInfo& entry : state.Mappings.ComMappingList()) {
        // Targets added earlier in this loop are found too, so two mappings with one address give
        // a single target, made from the first.
        if (FindMonitorByIp(state, entry.IP))
            continue;
        auto target = std::make_unique<CMonitorInfo>();
        target->Id = entry.Id;
        target->ModelName = entry.ModelName;
        target->ServerName = entry.ServerName;
        target->AddressKind = entry.AddressKind;
        target->IP = entry.IP;
        target->PortCount = entry.PortCount;
        for (uint8_t p = 1; p <= entry.PortCount; ++p) {
            // A port the mapping does not list is still added, with COM number 0. Two ports, the
            // first enabled on COM 5 and the second disabled, become (1, 5) and (2, 0).
            const CComPortInfo* port = FindComPortByPort(entry, p);
            target->Ports.emplace_back(p, port && port->Enabled ? port->ComPort : uint16_t(0));
        }
        state.MonitorTargetList.push_back(std::move(target));
    }
    RebuildMonitorList();
    return p_.texts("ID_LOAD_COM_COMPLETED");
}

bool MonitorPage::Tick()
{
    bool got = false;
    for (auto& target : p_.state.MonitorTargetList) {
        if (PollTarget(*target, p_.channel))
            got = true;
        // Runs after the poll because it depends on the alive flag the poll has just updated.
        AskMac(*target, p_.channel);
    }
    // Polled data is stored in the targets even while another page shows; only the redraw is left
    // out.
    if (got && p_.view_context.Value() == VIEW_PORT_MONITOR)
        RefreshMonitorList();
    return got;
}

} // namespace zgui
