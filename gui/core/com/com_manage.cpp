// The COM-number manager's engine requests (see com_manage.h).
#include "com/com_manage.h"

#include "pipe/gui_request.h"
#include "model/diag.h"

#include "com_set.h"
#include "gui_codes.h"
#include "gui_payloads.h"

#include <string>

namespace zgui {

namespace {

// Both ends count as valid, so 0 and 257 fail while 1 and 256 pass.
bool GuiComNumber(uint32_t n) { return n >= uint32_t(com::NUMBER_MIN) && n <= uint32_t(com::GUI_NUMBER_MAX); }

// Why a mapping cannot be sent as it stands, or "" when it can.
std::string Unsendable(const CComInfo& box, const CComPortInfo& port)
{
    // The checks stop at the first failure, so a mapping with several faults is logged with one
    // reason.
    if (box.IP.empty())
        return "it has no box address";
    if (!GuiComNumber(port.ComPort))
        return "COM" + std::to_string(port.ComPort) + " is outside COM1 to COM256";
    if (port.PortNumber < 1 || port.PortNumber > MAX_PORT_COUNT)
        return "box port " + std::to_string(port.PortNumber) + " is outside 1 to 8";
    return {};
}

} // namespace

bool QueryUsedComPorts(GuiState& state, IRequestChannel& channel) { return QueryUsedComPorts(state.Mappings, channel); }

bool QueryUsedComPorts(ComMappings& mappings, IRequestChannel& channel)
{
    Reply reply = Exchange(channel, guiwire::GUI_REQ_COM_MAP_QUERY, {});
    uint8_t status = 0;
    com::ComSet coms;
    // A reply too short for the whole map is no map: the list stays.
    if (reply.kind != ReplyKind::Accepted
        || !guiwire::decode_reply_com_map(reply.payload.data(), reply.payload.size(), &status, &coms))
        return false;
    ComNumberList used;
    for (int n : coms.numbers())
        used.Append(uint32_t(n));
    // The list is handed over in the order the map gave it, since TakeUsedComList does not sort.
    // Mapping flags and pending numbers stay as they are.
    mappings.TakeUsedComList(std::move(used));
    return true;
}

std::string ComPortLogLine(const char* what, const std::string& ip, uint32_t box_port, uint32_t com)
{
    return std::string(what) + ": " + ip + ",Port" + std::to_string(box_port) + ",COM" + std::to_string(com);
}

// Only sends and logs: ComMappings::MakePort sets Created or CreateFailed and updates UsedComList
// from the result. A mapping that cannot be sent therefore ends up marked CreateFailed, just like
// one the engine refused.
bool EngineComPorts::ApplyComMapping(const CComInfo& box, const CComPortInfo& port, bool rebuild)
{
    const std::string why = Unsendable(box, port);
    if (!why.empty()) {
        DiagLine("COM" + std::to_string(port.ComPort) + " for port " + std::to_string(port.PortNumber) + " of "
                 + (box.IP.empty() ? std::string("a box without address") : box.IP) + " not sent: " + why);
        return false;
    }
    guiwire::ComCreateRequest request;
    request.com = port.ComPort;
    request.address_kind = box.AddressKind;
    request.address = box.IP;
    request.box_port = port.PortNumber;
    // Both requests carry the same payload; only the code differs. At a restore, COM5 goes out as
    // a rebuild if UsedComList holds 5, otherwise as a create.
    const uint8_t code = rebuild ? guiwire::GUI_REQ_COM_REBUILD : guiwire::GUI_REQ_COM_CREATE;
    if (Exchange(channel_, code, guiwire::encode_com_create(request)).kind != ReplyKind::Accepted)
        return false;
    log_.AddInfoLog(ComPortLogLine("COM Port Added", box.IP, port.PortNumber, port.ComPort));
    return true;
}

// The request carries the number alone, cut to 16 bits, so it must fit; the address and box port
// serve only the log line.
bool EngineComPorts::DeleteComPort(uint32_t com, const std::string& ip, uint8_t box_port)
{
    if (Exchange(channel_, guiwire::GUI_REQ_COM_DELETE, guiwire::encode_com_number(uint16_t(com))).kind
        != ReplyKind::Accepted)
        return false;
    log_.AddInfoLog(ComPortLogLine("COM Port Deleted", ip, box_port, com));
    return true;
}

void RestoreComMappings(GuiState& state, IRequestChannel& channel, IInfoLog& log)
{
    // Rebuild or create is decided from UsedComList, so with an outdated list a port the engine
    // still holds would be sent as a create and refused.
    EngineComPorts engine(channel, log);
    state.Mappings.RestoreComMappings(engine);
}

} // namespace zgui
