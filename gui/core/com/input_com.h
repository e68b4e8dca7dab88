// The Add COM by IP dialog's decisions: the port-count items it offers, and its OK step, which
// maps a box the user names by address (and its port count) to free COM numbers
// (ComMappings::AddTypedBox); creating the COM ports is the apply step's work. GUI thread only;
// no request is sent.
#pragma once

#include "files/language_texts.h"
#include "model/gui_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zgui {

// The box sizes the dialog offers, in the order of its items.
constexpr std::array<uint8_t, 4> INPUT_COM_PORT_COUNTS = { 1, 2, 4, 8 };

// The items of the port-count list: the count, a blank, ID_PORT_LOWER_CASE, and
// ID_S after counts above one only when the language name is exactly "English" ("4 ports").
std::vector<std::string> PortCountItems(const LanguageTexts& texts);

struct InputComAnswer {
    std::string message_key;    // the error to show; "" when the entry was added
    bool focus_address = false; // the address was refused: the address field takes the focus
    std::string address;        // the normalised address for the field; "" when it was refused
    bool added = false;         // the entry is at the back of ComMappingList
};

// OK with the typed address and the chosen item (an index into INPUT_COM_PORT_COUNTS). A text
// with ':' must be an IPv6 address IsValidIPv6 takes, any other (the empty one too) an IPv4
// address IsValidIPv4Host takes, else ID_INVALID_IP; an IPv4-mapped IPv6 address stands for the
// IPv4 address it maps (BoxAddressText), which must be one IsValidIPv4Host takes. An address some
// entry of ComMappingList already has (compared as SameAddressText does) is refused with
// ID_SAME_IP4 or ID_SAME_IP6, and one for
// which COM1 to COM256 have too few free numbers with ID_NO_FREE_COM; nothing changes then.
// Otherwise a new entry (id 0, the item's text as model, cut to its field) gets one mapping per
// box port, each Enabled with the lowest free COM number from COM1, which is appended to
// PendingComList at once (ComMappings::AddTypedBox). An index outside the items adds nothing
// and shows nothing.
InputComAnswer AddComByAddress(GuiState& state, const LanguageTexts& texts, const std::string& typed, size_t item);

} // namespace zgui
