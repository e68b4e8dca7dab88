// The searching dialog's core: search requests, the merge of found boxes by MAC (numbers kept,
// addresses normalised, the searched family frozen), one poll draining the engine's replies, the
// hand-over to the device page with its address-clash refusal, and the caption's dots.
#include "device/search_session.h"
#include "fake_channel.h"
#include "model/model_lookups.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// A record as a box sends it during a search. MORE_RECORD tells the poll to go on reading, so a
// test that needs a final record must change that field.
DiscoveryRecord Record(const std::string& mac, const std::string& ipv4, const std::string& ipv6 = "")
{
    DiscoveryRecord r;
    r.more = MORE_RECORD;
    r.mac = mac;
    r.ipv4 = ipv4;
    r.ipv6 = ipv6;
    r.netmask = "255.255.255.0";
    r.model = "NV540-2";
    r.server_name = "line";
    r.login_state = 1;
    r.port_count = 2;
    r.capability = 0x11;
    return r;
}

// Wraps a record as the reply to one result query. A status other than STATUS_OK makes it a
// refused reply, even though the record is still inside.
ReplyFrame Result(const DiscoveryRecord& r, uint8_t status = STATUS_OK)
{
    return ReplyTo(GUI_REQ_SEARCH_RESULT_QUERY, reply_search_result(status, r));
}

std::unique_ptr<CDeviceInfo> Listed(const std::string& mac, const std::string& ipv4)
{
    auto d = std::make_unique<CDeviceInfo>();
    d->Mac = mac;
    d->IPv4 = ipv4;
    // Differs from the "line" that Record sets, so a listed device overwritten by a search result
    // would show.
    d->ServerName = "kept";
    return d;
}

} // namespace

// StartSearch translates the kind into the mode of the request and returns whether the engine
// accepted it. For a broadcast the address argument is dropped: "ignored" goes in and an empty
// text is sent.
TEST(SearchSession, StartAndStopSendTheModeAndTheNormalisedAddress)
{
    struct Case {
        SearchKind kind;
        std::string address;
        uint32_t mode;
        std::string sent;
    } cases[] = {
        { SearchKind::Broadcast, "ignored", SEARCH_BROADCAST, "" },
        { SearchKind::OneIPv4, "192.168.1.10", SEARCH_HOST_V4, "192.168.1.10" },
        { SearchKind::OneIPv6, "fe80::1", SEARCH_HOST_V6, "fe80::1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        FakeChannel channel;
        EXPECT_TRUE(StartSearch(channel, c.kind, c.address, "test"));
        ASSERT_EQ(channel.sent().size(), 1u);
        SearchRequest request;
        // The size is checked first because the decoder is then told to read SEARCH_REQUEST_SIZE
        // bytes.
        ASSERT_EQ(channel.sent()[0].payload.size(), SEARCH_REQUEST_SIZE);
        ASSERT_TRUE(decode_search(channel.sent()[0].payload.data(), SEARCH_REQUEST_SIZE, &request));
        EXPECT_EQ(request.mode, c.mode);
        EXPECT_EQ(request.address, c.sent);
    }

    FakeChannel refusing;
    refusing.script = [](const SentFrame& f) { return std::vector<ReplyFrame> { ReplyTo(f.code, { 0 }) }; };
    EXPECT_FALSE(StartSearch(refusing, SearchKind::Broadcast, "", "test"));
    EXPECT_FALSE(StopSearch(refusing));
    SearchRequest stop;
    // Index 1, because the refused start was sent first. Stopping uses the same request layout
    // with the mode SEARCH_STOP.
    ASSERT_TRUE(decode_search(refusing.sent()[1].payload.data(), refusing.sent()[1].payload.size(), &stop));
    EXPECT_EQ(stop.mode, SEARCH_STOP);
    FakeChannel silent;
    // No reply counts as failure just as a status of 0 does, so the caller cannot tell the two
    // apart from the return value.
    silent.script = [](const SentFrame&) { return std::vector<ReplyFrame> {}; };
    EXPECT_FALSE(StopSearch(silent));
}

// MergeSearchRecord looks for the MAC in FoundDeviceList, updates the entry it finds and otherwise
// appends one with the next number. Here three records give two entries numbered 1 and 2, in the
// order in which the boxes first answered.
TEST(SearchSession, ABoxAnsweringAgainIsUpdatedInPlaceAndKeepsItsNumber)
{
    GuiState state;
    BeginSearch(state);
    ASSERT_NE(MergeSearchRecord(state, SearchKind::Broadcast, Record("00:90:E8:00:00:01", "192.168.1.10")), nullptr);
    ASSERT_NE(
        MergeSearchRecord(state, SearchKind::Broadcast, Record("00:90:E8:00:00:02", "192.168.1.11", "FE80::0002")),
        nullptr);

    // The same MAC as the first record with a new IPv4 address and, for the first time, an IPv6
    // address. In a broadcast search both are taken.
    DiscoveryRecord again = Record("00:90:E8:00:00:01", "192.168.1.12", "fe80::1");
    again.model = ""; // empty texts are not taken
    again.server_name = "new";
    again.login_state = 2;
    again.port_count = 200; // more than a box has
    MergeSearchRecord(state, SearchKind::Broadcast, again);

    ASSERT_EQ(state.FoundDeviceList.size(), 2u);
    const CDeviceInfo& first = *state.FoundDeviceList[0];
    EXPECT_EQ(first.Id, 1);
    EXPECT_EQ(first.IPv4, "192.168.1.12");
    EXPECT_EQ(first.IPv6, "fe80::1");
    EXPECT_EQ(first.ModelName, "NV540-2");
    EXPECT_EQ(first.ServerName, "new");
    EXPECT_EQ(first.LoginState, 2u);
    // The port count is capped: 200 from the record becomes MAX_PORT_COUNT, so the stored value
    // stays within that bound.
    EXPECT_EQ(first.PortCount, MAX_PORT_COUNT);
    EXPECT_EQ(state.FoundDeviceList[1]->Id, 2);
    EXPECT_EQ(state.FoundDeviceList[1]->IPv6, "fe80::2") << "stored normalised";

    BeginSearch(state);
    EXPECT_TRUE(state.FoundDeviceList.empty()) << "a new search starts empty";
}

TEST(SearchSession, ASearchForOneAddressKeepsThatFamilyAsFirstFound)
{
    for (SearchKind kind : { SearchKind::OneIPv4, SearchKind::OneIPv6 }) {
        SCOPED_TRACE(int(kind));
        GuiState state;
        MergeSearchRecord(state, kind, Record("00:90:E8:00:00:01", "192.168.1.10", "fe80::10"));
        MergeSearchRecord(state, kind, Record("00:90:E8:00:00:01", "10.0.0.10", "2001:db8::10"));
        const CDeviceInfo& d = *state.FoundDeviceList[0];
        EXPECT_EQ(d.IPv4, kind == SearchKind::OneIPv4 ? "192.168.1.10" : "10.0.0.10");
        EXPECT_EQ(d.IPv6, kind == SearchKind::OneIPv6 ? "fe80::10" : "2001:db8::10");
    }
}

// A bad address costs a box only that address: the box is still listed by its MAC, with the field
// left empty. A record without a MAC has nothing to be listed by, so the merge returns null and
// the list does not grow.
TEST(SearchSession, TextsThatAreNoAddressesAndRecordsWithoutAMacStoreNothing)
{
    GuiState state;
    CDeviceInfo* d
        = MergeSearchRecord(state, SearchKind::Broadcast, Record("00:90:E8:00:00:01", "010.0.0.1", "not::an::address"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->IPv4, "");
    EXPECT_EQ(d->IPv6, "");
    DiscoveryRecord closing; // the engine's last reply: zeros
    closing.more = MORE_LAST;
    EXPECT_EQ(MergeSearchRecord(state, SearchKind::Broadcast, closing), nullptr);
    EXPECT_EQ(state.FoundDeviceList.size(), 1u);
}

// One query can bring several replies. PollSearchResults merges them until a record marked as
// last, a record without data, a refused or too short reply, or no further reply, and returns how
// many it merged.
TEST(SearchSession, APollDrainsEveryWaitingRecordAndStopsAtTheEnd)
{
    struct Case {
        const char* name;
        std::vector<ReplyFrame> replies;
        int merged;
    };
    // This record is marked as last and still describes a box, so it must be merged before the
    // poll ends. The default record below it describes none and adds nothing to the count.
    DiscoveryRecord last = Record("00:90:E8:00:00:03", "192.168.1.13");
    last.more = MORE_LAST;
    DiscoveryRecord none;
    const Case cases[] = {
        { "two and the closing reply",
          { Result(Record("00:90:E8:00:00:01", "192.168.1.11")), Result(Record("00:90:E8:00:00:02", "192.168.1.12")),
            Result(none) },
          2 },
        { "the last one carried", { Result(Record("00:90:E8:00:00:01", "192.168.1.11")), Result(last) }, 2 },
        { "a refused reply ends the poll",
          { Result(Record("00:90:E8:00:00:01", "192.168.1.11")), Result(none, 0) },
          1 },
        { "no reply at all", {}, 0 },
        { "a short reply", { ReplyTo(GUI_REQ_SEARCH_RESULT_QUERY, { 1, 1, 0 }) }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiState state;
        FakeChannel channel;
        // Every waiting reply is handed out for the single query. The query has no body of its
        // own.
        channel.script = [&](const SentFrame& f) {
            EXPECT_EQ(f.code, GUI_REQ_SEARCH_RESULT_QUERY);
            EXPECT_TRUE(f.payload.empty());
            return c.replies;
        };
        EXPECT_EQ(PollSearchResults(state, SearchKind::Broadcast, channel), c.merged);
        // The list size equals the merged count because each row uses different MACs and starts
        // with an empty state.
        EXPECT_EQ(state.FoundDeviceList.size(), size_t(c.merged));
        // However many replies there are, a poll sends one query; the rest is reading.
        EXPECT_EQ(channel.sent().size(), 1u);
    }
}

// CommitSearchToDeviceList returns the number of devices added, or -1 when two devices would share
// an address. It is all or nothing: on a clash even the found boxes that do not clash stay off the
// page.
TEST(SearchSession, TheHandOverAddsNewBoxesUnlessTwoClashByAddress)
{
    {
        GuiState state;
        state.DeviceList.push_back(Listed("00:90:E8:00:00:01", "192.168.1.99"));
        MergeSearchRecord(state, SearchKind::OneIPv6, Record("00:90:E8:00:00:01", "192.168.1.10", "fe80::1"));
        MergeSearchRecord(state, SearchKind::OneIPv6, Record("00:90:E8:00:00:02", "192.168.1.11", "fe80::2"));
        // Set on the found entry to show that the handed-over device starts without COM numbers.
        state.FoundDeviceList[1]->ComNumbers = "3";
        // The box ending in 01 is on the page already and is skipped, although its address
        // differs, which leaves the one ending in 02 as the single addition.
        EXPECT_EQ(CommitSearchToDeviceList(state, SearchKind::OneIPv6), 1);
        ASSERT_EQ(state.DeviceList.size(), 2u);
        EXPECT_EQ(state.DeviceList[0]->IPv4, "192.168.1.99") << "a known box is left as it is";
        EXPECT_EQ(state.DeviceList[0]->ServerName, "kept");
        EXPECT_EQ(state.DeviceList[1]->Mac, "00:90:E8:00:00:02");
        // Set because the search was for an IPv6 address.
        EXPECT_EQ(state.DeviceList[1]->ListedByIPv6, 1u);
        EXPECT_EQ(state.DeviceList[1]->ComNumbers, "");
        // The found list keeps its own object, so later changes to one do not reach the other.
        EXPECT_NE(state.DeviceList[1].get(), state.FoundDeviceList[1].get()) << "a copy";
    }
    struct Clash {
        const char* name;
        std::string listed_ip; // of a device already on the page
        std::string second_ip; // of the second found box
    } clashes[] = {
        { "two found boxes", "10.0.0.1", "192.168.1.10" },
        { "a found box and a listed one", "192.168.1.11", "192.168.1.11" },
    };
    for (const Clash& c : clashes) {
        SCOPED_TRACE(c.name);
        GuiState state;
        state.DeviceList.push_back(Listed("00:90:E8:00:00:09", c.listed_ip));
        MergeSearchRecord(state, SearchKind::Broadcast, Record("00:90:E8:00:00:01", "192.168.1.10"));
        MergeSearchRecord(state, SearchKind::Broadcast, Record("00:90:E8:00:00:02", c.second_ip));
        EXPECT_EQ(CommitSearchToDeviceList(state, SearchKind::Broadcast), -1);
        EXPECT_EQ(state.DeviceList.size(), 1u) << "nothing of the search is added";
    }
}

// The number is the size of FoundDeviceList plus one: an empty list gives 1, two entries give 3.
// The entries here were given no numbers, so the result does not rest on their Id.
TEST(SearchSession, NextDeviceIdCountsTheSearchResults)
{
    GuiState state;
    EXPECT_EQ(NextDeviceId(state), 1);
    state.FoundDeviceList.push_back(std::make_unique<CDeviceInfo>());
    state.FoundDeviceList.push_back(std::make_unique<CDeviceInfo>());
    EXPECT_EQ(NextDeviceId(state), 3);
}

// SearchCaption writes the current number of dots and then advances the counter, which it takes by
// reference, going from 6 back to 1. After seven calls from 1 the counter stands at 2, which the
// next caption shows whatever its text is.
TEST(SearchSession, TheCaptionCyclesOneToSixDotsAcrossDialogs)
{
    int dots = 1;
    std::vector<std::string> captions;
    for (int i = 0; i < 7; ++i)
        captions.push_back(SearchCaption("Searching", dots));
    EXPECT_EQ(captions.front(), "Searching.");
    EXPECT_EQ(captions[5], "Searching......");
    EXPECT_EQ(captions[6], "Searching.");
    EXPECT_EQ(SearchCaption("S", dots), "S..") << "a later dialog goes on where the last one stopped";
    EXPECT_EQ(FoundDevicesLogLine(GuiState {}), "Found Device(s): 0");
}
