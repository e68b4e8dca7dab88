// The Add COM by IP dialog's decisions (see input_com.h).
#include "com/input_com.h"

#include "model/address_checks.h"
#include "model/text_codec.h"

#include <memory>

namespace zgui {

std::vector<std::string> PortCountItems(const LanguageTexts& texts)
{
    const std::string port = texts("ID_PORT_LOWER_CASE");
    // Only English forms its plural with the ending; the test is on the exact name.
    const bool plural_ending = texts.Language() == "English";
    std::vector<std::string> items;
    for (uint8_t count : INPUT_COM_PORT_COUNTS) {
        std::string item = std::to_string(count) + " " + port;
        if (plural_ending && count != 1)
            item += texts("ID_S");
        items.push_back(item);
    }
    return items;
}

InputComAnswer AddComByAddress(GuiState& state, const LanguageTexts& texts, const std::string& typed, size_t item)
{
    if (item >= INPUT_COM_PORT_COUNTS.size())
        return {};
    InputComAnswer answer;
    // An IPv4-mapped IPv6 address is the IPv4 box it maps, and is checked as that.
    answer.address = BoxAddressText(typed);
    const bool ipv6 = answer.address.find(':') != std::string::npos;
    const bool typed_ok = typed.find(':') != std::string::npos ? IsValidIPv6(typed) : IsValidIPv4Host(typed);
    if (!typed_ok || (!ipv6 && !IsValidIPv4Host(answer.address))) {
        answer.address.clear();
        answer.message_key = "ID_INVALID_IP";
        answer.focus_address = true;
        return answer;
    }
    if (state.Mappings.FindComInfoByIp(answer.address)) {
        answer.message_key = ipv6 ? "ID_SAME_IP6" : "ID_SAME_IP4";
        return answer;
    }

    auto entry = std::make_unique<CComInfo>();
    entry->Id = 0;
    entry->ModelName = CutText(PortCountItems(texts)[item], NAME_SIZE);
    entry->AddressKind = ipv6 ? ADDRESS_KIND_IPV6 : ADDRESS_KIND_IPV4;
    entry->IP = answer.address;
    entry->PortCount = INPUT_COM_PORT_COUNTS[item];
    if (!state.Mappings.AddTypedBox(std::move(entry))) {
        answer.message_key = "ID_NO_FREE_COM";
        return answer;
    }
    answer.added = true;
    return answer;
}

} // namespace zgui
