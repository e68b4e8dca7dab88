// What the searching dialog decides: starting and stopping a search in the engine, merging the
// found boxes into FoundDeviceList once a second, and handing the results over when the dialog
// closes. GUI thread only; every request waits for its reply on the calling thread (no event
// loop runs meanwhile).
//
// Found boxes are tied to their MAC: a box that answers again (another interface of the PC, a
// repeated probe) updates its record in place and keeps its number, and the dialog's rows are
// found by MAC, never by position. A search empties FoundDeviceList when it begins, so only one
// search may run at a time; the dialogs' owner keeps a second one from starting.
#pragma once

#include "pipe/gui_request.h"
#include "pipe/request_channel.h"
#include "model/gui_state.h"

#include "gui_records.h"

#include <cstdint>
#include <string>

namespace zgui {

// What is searched for; a search for one address keeps that address family of each found box
// as the first answer gave it.
enum class SearchKind : int32_t {
    Broadcast = 0,
    OneIPv4 = 4,
    OneIPv6 = 6,
};

// Asks the engine to start a search: a broadcast (the address is not read) or a repeated probe of
// one address (a normalised IPv4 or IPv6 text). True when the engine started it; a diagnostic
// line begins with `who`, the command that asked.
bool StartSearch(IRequestChannel& channel, SearchKind kind, const std::string& address, const std::string& who);

// A new search: FoundDeviceList is emptied.
void BeginSearch(GuiState& state);

// The Id a new search result gets: the number of search results so far plus one (so numbers
// start again at 1 with every search).
uint16_t NextDeviceId(const GuiState& state);

// Merges one found box into FoundDeviceList: a MAC not seen in this search appends a record
// numbered NextDeviceId; a known MAC takes the record's non-empty texts (addresses normalised),
// except the address family the search is about, and always its login state, port count and
// capabilities. A record without a MAC (the engine's closing reply) is not a box: nullptr.
CDeviceInfo* MergeSearchRecord(GuiState& state, SearchKind kind, guiwire::DiscoveryRecord record);

// One poll: asks the engine for the boxes found since the last poll and merges each. Ends at the
// first reply that is not a status-1 result, at a reply without more to follow, or after
// SEARCH_RECORDS_PER_POLL_MAX records. Returns the number of boxes merged.
constexpr int SEARCH_RECORDS_PER_POLL_MAX = 4096;
int PollSearchResults(GuiState& state, SearchKind kind, IRequestChannel& channel);

// Asks the engine to stop the search; true when it did. A diagnostic line tells the outcome.
bool StopSearch(IRequestChannel& channel);

// The end of a search started from the main window: unless two boxes of FoundDeviceList, or one
// of them and a device of the device page, have the same address (with different MACs), every
// found box not yet on the device page joins it as a copy (listed by IPv6 after a search for
// one IPv6 address, with no COM numbers). Returns the number added, or -1 when an address clash
// refused them all (nothing is added).
int CommitSearchToDeviceList(GuiState& state, SearchKind kind);

// The information log line a closing searching dialog writes.
std::string FoundDevicesLogLine(const GuiState& state);

// The searching dialog's caption: the text, then `dots` full stops (1 to 6). The counter then
// moves on (6 is followed by 1); it lives as long as the dialogs do, so a new dialog continues
// the cycle.
std::string SearchCaption(const std::string& text, int& dots);

} // namespace zgui
