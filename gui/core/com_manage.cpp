// The COM-number manager (see com_manage.h).
#include "com_manage.h"

#include "diag.h"
#include "gui_request.h"

#include "com_set.h"
#include "gui_codes.h"
#include "gui_payloads.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace zgui {

namespace {

// Keeps the GUI's record of COM numbers in step with the engine. UsedComList is filled from the
// engine's map and afterwards changed only when the engine accepts a create or a delete, so the
// query has to come before the restore, the deletes and the search for a free number. Apply and
// restore share one sending path that checks the mapping, sends it and marks the port. Failures
// come back as false or 0, or as a mark on the port.
bool GuiComNumber(uint32_t n)
{
    return n >= uint32_t(com::NUMBER_MIN) && n <= uint32_t(com::GUI_NUMBER_MAX);
}

// Why a mapping cannot be sent as it stands, or "" when it can.
std::string Unsendable(const CComInfo& box, const CComPortInfo& port)
{
    // The address comes first, then the COM number, then the box port, and only the first problem
    // is reported.
    if (box.IP.empty())
        return "it has no box address";
    if (!GuiComNumber(port.ComPort))
        return "COM" + std::to_string(port.ComPort) + " is outside COM1 to COM256";
    if (port.PortNumber < 1 || port.PortNumber > MAX_PORT_COUNT)
        return "box port " + std::to_string(port.PortNumber) + " is outside 1 to 8";
    return {};
}

// CREATE or REBUILD of one mapping; marks the port and keeps UsedComList.
bool SendMapping(GuiState& state, IRequestChannel& channel, const CComInfo& box, CComPortInfo& port, uint8_t code)
{
    // A mapping that fails these checks is marked like one the engine refused, but the reason goes
    // to the diagnostic log and no request is sent.
    const std::string why = Unsendable(box, port);
    if (!why.empty()) {
        DiagLine("COM" + std::to_string(port.ComPort) + " for port " + std::to_string(port.PortNumber) + " of "
                 + (box.IP.empty() ? std::string("a box without address") : box.IP) + " not sent: " + why);
        port.CreateFailed = 1;
        return false;
    }
    guiwire::ComCreateRequest request;
    request.com = port.ComPort;
    request.address_kind = box.AddressKind;
    request.address = box.IP;
    request.box_port = port.PortNumber;
    // Any reply other than Accepted counts as a failure, and UsedComList is left alone.
    if (Exchange(channel, code, guiwire::encode_com_create(request)).kind != ReplyKind::Accepted) {
        port.CreateFailed = 1;
        return false;
    }
    // A rebuild is chosen only for a number already in the list, so only a create can add one. The
    // sort keeps the list ascending after the append.
    if (code == guiwire::GUI_REQ_COM_CREATE && !state.UsedComList.Contains(port.ComPort)) {
        state.UsedComList.Append(port.ComPort);
        state.UsedComList.SortAscending();
    }
    port.Created = 1;
    return true;
}

} // namespace

bool QueryUsedComPorts(GuiState& state, IRequestChannel& channel)
{
    Reply reply = Exchange(channel, guiwire::GUI_REQ_COM_MAP_QUERY, {});
    uint8_t status = 0;
    com::ComSet coms;
    // A reply too short for the whole map is no map: the list stays.
    if (reply.kind != ReplyKind::Accepted
        || !guiwire::decode_reply_com_map(reply.payload.data(), reply.payload.size(), &status, &coms))
        return false;
    // Cleared only once the whole map has been decoded, so a failed query cannot leave the list
    // empty.
    state.UsedComList.Clear();
    for (int n : coms.numbers())
        state.UsedComList.Append(uint32_t(n));
    return true;
}

bool ApplyComMapping(GuiState& state, IRequestChannel& channel, const CComInfo& box, CComPortInfo& port)
{
    return SendMapping(state, channel, box, port, guiwire::GUI_REQ_COM_CREATE);
}

bool DeleteComPort(GuiState& state, IRequestChannel& channel, uint32_t com)
{
    if (!state.UsedComList.Contains(com))
        return false;
    if (Exchange(channel, guiwire::GUI_REQ_COM_DELETE, guiwire::encode_com_number(uint16_t(com))).kind
        != ReplyKind::Accepted)
        return false;
    // The number leaves the list only after the engine has accepted. PendingComList is not touched
    // here.
    state.UsedComList.RemoveFirst(com);
    return true;
}

uint32_t FindFreeComNumber(const GuiState& state, uint32_t start)
{
    // The three lists are merged and sorted because one walk in ascending order then finds the
    // first gap. A number may appear more than once.
    std::vector<uint32_t> taken;
    for (const ComNumberList* list : { &state.UsedComList, &state.PendingComList, &state.ReservedComList })
        taken.insert(taken.end(), list->begin(), list->end());
    std::sort(taken.begin(), taken.end());
    uint32_t n = start == 0 ? 1 : start;
    // n moves up past each taken number equal to it; smaller ones, repeats included, are skipped,
    // and the first larger one shows that n is free. With 1, 2, 2 and 4 taken and start 1, n goes
    // to 2, then 3, skips the second 2 and stops at 4, giving 3.
    for (uint32_t t : taken) {
        if (t < n)
            continue;
        if (t > n)
            break;
        ++n;
    }
    // If 256 is taken and the search began there, n ends at 257 and the result is 0. The search
    // does not go back to lower numbers.
    return GuiComNumber(n) ? n : 0;
}

std::string ComPortLogLine(const char* what, const std::string& ip, uint32_t box_port, uint32_t com)
{
    return std::string(what) + ": " + ip + ",Port" + std::to_string(box_port) + ",COM" + std::to_string(com);
}

void RestoreComMappings(GuiState& state, IRequestChannel& channel, IInfoLog& log)
{
    // Numbers claimed so far in this restore, whether or not their request succeeded.
    std::set<uint32_t> applied;
    for (const auto& box : state.ComMappingList) {
        for (CComPortInfo& port : box->Ports) {
            // A disabled mapping claims no number, so a later enabled one may use the same.
            if (port.Enabled == 0)
                continue;
            // Needed because a successful create puts the number into UsedComList. Without this
            // test a second mapping with COM5 would find it there, send a rebuild and take the
            // port from the first.
            if (!applied.insert(port.ComPort).second) {
                DiagLine("COM" + std::to_string(port.ComPort) + " of " + box->IP + " port "
                         + std::to_string(port.PortNumber) + " not restored: an earlier mapping has it");
                port.CreateFailed = 1;
                continue;
            }
            // The engine's bridge outlives the GUI: a number it still holds is rebuilt, so the
            // port stays usable for applications that have it open.
            const uint8_t code = state.UsedComList.Contains(port.ComPort) ? guiwire::GUI_REQ_COM_REBUILD
                                                                          : guiwire::GUI_REQ_COM_CREATE;
            if (SendMapping(state, channel, *box, port, code))
                log.AddInfoLog(ComPortLogLine("COM Port Added", box->IP, port.PortNumber, port.ComPort));
        }
    }
}

} // namespace zgui
