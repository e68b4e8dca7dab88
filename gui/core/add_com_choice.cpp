// The add-device dialog's choice in COM mode (see add_com_choice.h).
#include "add_com_choice.h"

#include "com_manage.h"
#include "model_lookups.h"

#include <memory>

namespace zgui {

namespace {

// Gives back the numbers a refused choice took.
void ReleaseNumbers(GuiState& state, const ComInfoList& entries)
{
    for (const auto& entry : entries)
        for (const CComPortInfo& port : entry->Ports) {
            state.PendingComList.RemoveFirst(port.ComPort);
            state.ReservedComList.RemoveFirst(port.ComPort);
        }
}

// The entry for one found box, addressed by the family shown; its ports come later.
std::unique_ptr<CComInfo> NewEntry(const CDeviceInfo& box, bool use_ipv6)
{
    auto entry = std::make_unique<CComInfo>();
    entry->Id = box.Id;
    entry->ModelName = box.ModelName;
    entry->ServerName = box.ServerName;
    entry->AddressKind = use_ipv6 ? ADDRESS_KIND_IPV6 : ADDRESS_KIND_IPV4;
    entry->IP = use_ipv6 ? box.IPv6 : box.IPv4;
    entry->PortCount = box.PortCount;
    return entry;
}

// One enabled mapping per box port, each with the lowest free number, taken at once so that the
// next port gets the next one. False when the numbers ran out (those taken stay taken).
bool MapEveryPort(GuiState& state, CComInfo& entry)
{
    for (uint8_t p = 1; p <= entry.PortCount; ++p) {
        const uint32_t com = FindFreeComNumber(state, 1);
        if (com == 0)
            return false;
        state.PendingComList.Append(com);
        state.PendingComList.SortAscending();
        state.ReservedComList.Append(com);
        state.ReservedComList.SortAscending();
        CComPortInfo port(p);
        port.ComPort = uint16_t(com);
        port.Enabled = 1;
        entry.Ports.push_back(port);
    }
    return true;
}

} // namespace

AddComAnswer AddCheckedComs(GuiState& state, IRequestChannel& channel, const std::vector<AddDeviceRow>& rows,
                            bool use_ipv6)
{
    AddComAnswer answer;
    std::vector<const CDeviceInfo*> chosen;
    answer.message_key = CheckedFoundBoxes(
        state, rows, use_ipv6, [&](const std::string& address) { return FindComInfoByIp(state, address) != nullptr; },
        &chosen);
    if (!answer.message_key.empty())
        return answer;

    // Free numbers avoid what the system holds now.
    QueryUsedComPorts(state, channel);
    ComInfoList entries;
    for (const CDeviceInfo* box : chosen) {
        entries.push_back(NewEntry(*box, use_ipv6));
        if (!MapEveryPort(state, *entries.back())) {
            ReleaseNumbers(state, entries);
            answer.message_key = "ID_NO_FREE_COM";
            return answer;
        }
    }
    for (auto& entry : entries)
        state.ComMappingList.push_back(std::move(entry));
    answer.added = int(chosen.size());
    return answer;
}

} // namespace zgui
