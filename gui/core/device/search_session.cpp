// Searches in the engine and their results (see search_session.h).
#include "device/search_session.h"

#include "model/address_checks.h"
#include "model/diag.h"
#include "model/model_lookups.h"
#include "model/text_codec.h"

#include "gui_codes.h"
#include "gui_frame.h"
#include "gui_payloads.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace zgui {

namespace {

// The diagnostic line of a search request's reply; whether the engine did it.
bool TellSearchReply(const Reply& reply, const std::string& who)
{
    // A missing or mismatched reply falls to the default: false, with no diagnostic line.
    switch (reply.kind) {
    case ReplyKind::Accepted: DiagLine(who + " OK"); return true;
    case ReplyKind::Refused:
        DiagLine(reply.status == guiwire::STATUS_FAIL ? who + " FAULT!"
                                                      : who + " Unknown Value: " + std::to_string(reply.status));
        return false;
    default: return false;
    }
}

} // namespace

// Asks the engine to search and returns whether it accepted. The boxes found are not in this
// reply; PollSearchResults fetches them. `who` only labels the diagnostic line.
bool StartSearch(IRequestChannel& channel, SearchKind kind, const std::string& address, const std::string& who)
{
    guiwire::SearchRequest request;
    request.mode = kind == SearchKind::OneIPv4 ? guiwire::SEARCH_HOST_V4
        : kind == SearchKind::OneIPv6          ? guiwire::SEARCH_HOST_V6
                                               : guiwire::SEARCH_BROADCAST;
    // A broadcast leaves the request's address at its default, whatever the caller passed.
    if (kind != SearchKind::Broadcast)
        request.address = address;
    return TellSearchReply(Exchange(channel, guiwire::GUI_REQ_SEARCH, guiwire::encode_search(request)), who);
}

// Destroys the results of the previous search, so pointers returned by MergeSearchRecord end here
// and NextDeviceId starts from 1 again.
void BeginSearch(GuiState& state) { state.FoundDeviceList.clear(); }

// Folds one record into the found devices, with the MAC as the key. A new MAC appends a device; a
// known one is updated field by field, where an empty text or a zero prefix keeps the old value.
// Returns the device, or nullptr for a record without a MAC.
CDeviceInfo* MergeSearchRecord(GuiState& state, SearchKind kind, guiwire::DiscoveryRecord record)
{
    // Cut before the lookup, so that the search and the stored device use the same key.
    record.mac = CutText(record.mac, MAC_SIZE);
    if (record.mac.empty())
        return nullptr;
    // The texts as shown and stored: addresses normalised ("" when they do not parse).
    record.ipv4 = NormaliseIPv4Text(record.ipv4);
    record.ipv6 = NormaliseIPv6Text(record.ipv6);

    CDeviceInfo* device = FindFoundDeviceByMac(state, record.mac);
    if (!device) {
        // The id is worked out before the device is appended: with two devices in the list the new
        // one gets 3.
        state.FoundDeviceList.push_back(std::make_unique<CDeviceInfo>(record, NextDeviceId(state)));
        return state.FoundDeviceList.back().get();
    }
    // A search for one IPv4 address never replaces a known device's IPv4 text, and the same holds
    // for IPv6 below; a broadcast may replace both.
    if (kind != SearchKind::OneIPv4 && !record.ipv4.empty())
        device->IPv4 = record.ipv4;
    if (!record.netmask.empty())
        device->SubMask = CutText(record.netmask, IPV4_SIZE);
    if (!record.gateway.empty())
        device->Gatewayv4 = CutText(record.gateway, IPV4_SIZE);
    if (kind != SearchKind::OneIPv6 && !record.ipv6.empty())
        device->IPv6 = record.ipv6;
    if (record.prefix != 0)
        device->Prefix = record.prefix;
    if (!record.gateway6.empty())
        device->Gatewayv6 = NormaliseIPv6Text(record.gateway6);
    if (!record.model.empty())
        device->ModelName = CutText(record.model, NAME_SIZE);
    if (!record.server_name.empty())
        device->ServerName = CutText(record.server_name, NAME_SIZE);
    // These last three fields are taken from each record, zero included, with the port count
    // capped at MAX_PORT_COUNT.
    device->LoginState = record.login_state;
    device->PortCount = std::min(record.port_count, MAX_PORT_COUNT);
    device->InterfaceMask = record.capability;
    return device;
}

uint16_t NextDeviceId(const GuiState& state) { return uint16_t(state.FoundDeviceList.size() + 1); }

// Sends one query and merges the replies that follow it. The result counts merges, so a known
// device that was updated counts as well, and 0 also stands for a failed send.
int PollSearchResults(GuiState& state, SearchKind kind, IRequestChannel& channel)
{
    const uint8_t code = guiwire::GUI_REQ_SEARCH_RESULT_QUERY;
    if (channel.PipeSend(GUI_CHANNEL, code, code, 0, nullptr) < 0)
        return 0;
    std::vector<uint8_t> buffer(guiwire::GUI_FRAME_MAX, 0);
    int merged = 0;
    // The bound ends the loop even when each reply announces another record.
    for (int taken = 0; taken < SEARCH_RECORDS_PER_POLL_MAX; ++taken) {
        // Set anew on each pass, because PipeReceive gets a pointer to it and may change it.
        int tag = code;
        int reply_code = 0;
        int length = channel.PipeReceive(GUI_CHANNEL, &tag, &reply_code, unsigned(buffer.size()), buffer.data());
        uint8_t status = 0;
        guiwire::DiscoveryRecord record;
        // The negative length must be ruled out first: cast to size_t it would become a huge size
        // for the decoder.
        if (length < 0 || reply_code != guiwire::reply_code(code)
            || !guiwire::decode_reply_search_result(buffer.data(), size_t(length), &status, &record)
            || status != guiwire::STATUS_OK)
            break;
        // Such a reply brings no device, so it must not reach the merge.
        if (record.more == guiwire::MORE_NONE) {
            DiagLine("SEARCH_ACK_NO_DEVICE");
            break;
        }
        // Saved now, because the record is moved from in the next statement.
        const uint32_t more = record.more;
        if (MergeSearchRecord(state, kind, std::move(record)))
            ++merged;
        // Tested after the merge, since the last reply still carries a device.
        if (more != guiwire::MORE_RECORD) {
            DiagLine("SEARCH_ACK_OK_NO_MORE");
            break;
        }
        DiagLine("SEARCH_ACK_OK_PENDING");
    }
    return merged;
}

bool StopSearch(IRequestChannel& channel)
{
    // Stopping is a search request with another mode; devices already found stay in the list.
    guiwire::SearchRequest request;
    request.mode = guiwire::SEARCH_STOP;
    return TellSearchReply(Exchange(channel, guiwire::GUI_REQ_SEARCH, guiwire::encode_search(request)),
                           "BitBtn_StopClick");
}

// Copies the found devices to the device page's list and returns how many were new, or -1 when
// addresses clash.
int CommitSearchToDeviceList(GuiState& state, SearchKind kind)
{
    // The whole check runs before the first copy, so -1 leaves DeviceList untouched.
    for (const auto& found : state.FoundDeviceList)
        if (CountSameIp(*found, state.FoundDeviceList) || CountSameIp(*found, state.DeviceList))
            return -1;
    int added = 0;
    for (const auto& found : state.FoundDeviceList) {
        if (FindDeviceByMac(state, found->Mac))
            continue; // a known device stays as it is
        // A separate object, so that clearing the results later does not affect the listed device.
        auto copy = std::make_unique<CDeviceInfo>(*found);
        // Settles which address the list shows and which key requests use; only a search for one
        // IPv6 address sets it.
        copy->ListedByIPv6 = kind == SearchKind::OneIPv6 ? 1 : 0;
        copy->ComNumbers.clear();
        state.DeviceList.push_back(std::move(copy));
        ++added;
    }
    return added;
}

std::string FoundDevicesLogLine(const GuiState& state)
{
    return "Found Device(s): " + std::to_string(state.FoundDeviceList.size());
}

// Appends `dots` dots and moves the caller's counter on, from 1 to 6 and round again. With 6 the
// caption gets six dots and the counter becomes 1; a value out of range, such as 0, is drawn as
// one dot and leaves 2.
std::string SearchCaption(const std::string& text, int& dots)
{
    if (dots < 1 || dots > 6)
        dots = 1;
    std::string caption = text + std::string(size_t(dots), '.');
    dots = dots == 6 ? 1 : dots + 1;
    return caption;
}

} // namespace zgui
