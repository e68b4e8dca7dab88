// The add-device dialog's choice in COM mode (see add_com_choice.h).
#include "com/add_com_choice.h"

#include "com/com_manage.h"
#include "model/model_lookups.h"

#include <memory>

namespace zgui {

namespace {

// The entry for one found box, addressed by the family shown; the COM mappings give it its ports.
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
    for (const CDeviceInfo* box : chosen)
        entries.push_back(NewEntry(*box, use_ipv6));
    if (!state.Mappings.AddFoundBoxes(std::move(entries))) {
        answer.message_key = "ID_NO_FREE_COM";
        return answer;
    }
    answer.added = int(chosen.size());
    return answer;
}

} // namespace zgui
