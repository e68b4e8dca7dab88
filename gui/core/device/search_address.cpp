// The search-by-address dialog's address (see search_address.h).
#include "device/search_address.h"

#include "model/address_checks.h"

namespace zgui {

// Sorts typed text into an IPv6 or IPv4 search by its separators; a refusal leaves `kind` at
// Broadcast and the address empty, so callers must test `refusal` first.
SearchAddressChoice ParseSearchAddress(const std::string& text)
{
    SearchAddressChoice choice;
    if (text.find(':') != std::string::npos) {
        if (!IsValidIPv6(text)) {
            choice.refusal = "ID_INVALID_IP6";
            return choice;
        }
        choice.kind = SearchKind::OneIPv6;
        choice.address = NormaliseIPv6Text(text);
    } else if (text.find('.') != std::string::npos && IsValidIPv4Host(text)) {
        choice.kind = SearchKind::OneIPv4;
        choice.address = NormaliseIPv4Text(text);
    } else {
        choice.refusal = "ID_INVALID_IP";
    }
    return choice;
}

} // namespace zgui
