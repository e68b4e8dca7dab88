// The COM-number manager over a scripted request channel: the COM map read into UsedComList,
// create, rebuild and delete requests byte for byte and what the mappings make of their answers,
// free numbers within 1 to 256, and the start-up restore.
#include "com/com_manage.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "mapping_fixtures.h"

#include "gui_codes.h"
#include "wire_bytes.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// A COM map reply: status 1 and eight words.
Bytes MapReply(std::array<uint32_t, 8> words)
{
    // The reply is one status byte followed by eight words of four bytes, so 1 + 8 * 4 = 33 bytes.
    Bytes p(33, 0);
    p[0] = STATUS_OK;
    // Word w goes in little-endian at byte 1 + 4 * w, which puts the last one in bytes 29 to 32.
    for (size_t w = 0; w < 8; ++w)
        wire::put_le32(p.data() + 1 + 4 * w, words[w]);
    return p;
}

// One more box from Add COM, with one port: it takes the lowest free number.
uint32_t AddOnePortBox(GuiState& state, const std::string& ip)
{
    ComInfoList found;
    found.push_back(FoundBox(ip, 1));
    EXPECT_TRUE(state.Mappings.AddFoundBoxes(std::move(found)));
    return state.Mappings.ComMappingList().back().Ports[0].ComPort;
}

} // namespace

// Bit b of word w, both counted from 0, stands for COM number 32 * w + b + 1. The value 5 has bits
// 0 and 2 set and gives COM1 and COM3, bit 0 of word 1 gives COM33, and bit 31 of word 7 gives 7 *
// 32 + 31 + 1 = 256.
TEST(ComManage, TheComMapBecomesTheUsedListAndAFailedQueryKeepsIt)
{
    struct Case {
        const char* what;
        std::array<uint32_t, 8> words;
        std::vector<uint32_t> used;
    } cases[] = {
        { "first word 5", { 5, 0, 0, 0, 0, 0, 0, 0 }, { 1, 3 } },
        { "bit 31 of the last word", { 0, 0, 0, 0, 0, 0, 0, 0x80000000u }, { 256 } },
        { "bit 0 of the second word", { 0, 1, 0, 0, 0, 0, 0, 0 }, { 33 } },
        { "none", { 0, 0, 0, 0, 0, 0, 0, 0 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiState state;
        // COM77 is in none of the expected lists, so a map merged into the old list instead of
        // replacing it would show, even where the map is empty.
        state.Mappings.TakeUsedComList(ListOf({ 77 }));
        FakeChannel channel;
        channel.script
            = [&](const SentFrame& f) { return std::vector<ReplyFrame> { ReplyTo(f.code, MapReply(c.words)) }; };
        QueryUsedComPorts(state, channel);
        EXPECT_EQ(Numbers(state.Mappings.UsedComList()), c.used);
        ASSERT_EQ(channel.sent().size(), 1u);
        EXPECT_EQ(channel.sent()[0].code, GUI_REQ_COM_MAP_QUERY);
        EXPECT_TRUE(channel.sent()[0].payload.empty());
    }

    // With all 256 bits set, the size and the two ends would show a map read from COM0 or cut
    // short of COM256.
    GuiState all;
    FakeChannel full;
    full.script = [](const SentFrame& f) {
        return std::vector<ReplyFrame> { ReplyTo(f.code, MapReply({ ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u })) };
    };
    QueryUsedComPorts(all, full);
    ASSERT_EQ(all.Mappings.UsedComList().size(), 256u);
    EXPECT_EQ(all.Mappings.UsedComList()[0], 1u);
    EXPECT_EQ(all.Mappings.UsedComList()[255], 256u);

    // Refused, unanswered, answered in another code, or too short for the map: the list stays.
    Bytes refused = MapReply({ 5 });
    // The refused reply keeps its full length and a map naming COM1 and COM3, so the status byte
    // is the one reason to ignore it.
    refused[0] = STATUS_FAIL;
    // "other code" carries a complete map under the request's own code instead of the one ReplyTo
    // gives. "half a map" is the status and 16 bytes, four of the eight words, all non-zero, so
    // reading what is there would yield numbers and fail the check.
    const std::vector<std::pair<const char*, std::vector<ReplyFrame>>> failures = {
        { "refused", { ReplyTo(GUI_REQ_COM_MAP_QUERY, refused) } },
        { "no reply", {} },
        { "other code", { { GUI_REQ_COM_MAP_QUERY, GUI_REQ_COM_MAP_QUERY, MapReply({ 5 }) } } },
        { "status only", { ReplyTo(GUI_REQ_COM_MAP_QUERY, { STATUS_OK }) } },
        { "half a map", { ReplyTo(GUI_REQ_COM_MAP_QUERY, Bytes(17, STATUS_OK)) } },
    };
    for (const auto& [what, replies] : failures) {
        SCOPED_TRACE(what);
        GuiState state;
        // Neither number is in the map of the failing replies, so an adopted map and a cleared
        // list would both differ from this one.
        state.Mappings.TakeUsedComList(ListOf({ 4, 9 }));
        FakeChannel channel;
        channel.script = [&](const SentFrame&) { return replies; };
        QueryUsedComPorts(state, channel);
        EXPECT_EQ(Numbers(state.Mappings.UsedComList()), (std::vector<uint32_t> { 4, 9 }));
    }
}

TEST(ComManage, ApplySendsACreateOfFiftyTwoBytesAndMarksTheMapping)
{
    GuiState state;
    state.Mappings.TakeUsedComList(ListOf({ 3, 12 }));
    LoadMappings(state.Mappings, MappingBox("192.168.1.20", { MappingPort(2, 8) }));
    FakeChannel channel;
    FakeInfoLog log;
    EngineComPorts engine(channel, log);
    state.Mappings.ApplyPendingChanges(engine);
    ASSERT_EQ(channel.sent().size(), 1u);
    const SentFrame f = channel.sent()[0];
    EXPECT_EQ(f.tag, GUI_REQ_COM_CREATE);
    EXPECT_EQ(f.code, GUI_REQ_COM_CREATE);
    // The COM number stands at byte 0, the address kind at byte 4 (zero for this IPv4 box), the
    // address as text from byte 8 and the box's port number at byte 48. Comparing the whole
    // payload also holds the unused bytes to zero.
    Bytes expected(52, 0);
    expected[0] = 8;
    std::memcpy(expected.data() + 8, "192.168.1.20", 12);
    expected[48] = 2;
    EXPECT_EQ(f.payload, expected);
    const CComPortInfo& made = state.Mappings.ComMappingList()[0].Ports[0];
    EXPECT_EQ(made.Created, 1);
    EXPECT_EQ(made.CreateFailed, 0);
    // The new number is put in its place by value, between 3 and 12, not at the end.
    EXPECT_EQ(Numbers(state.Mappings.UsedComList()), (std::vector<uint32_t> { 3, 8, 12 }));
    EXPECT_EQ(log.lines, (std::vector<std::string> { "COM Port Added: 192.168.1.20,Port2,COM8" }));

    // An IPv6 box; a create unless the restore asks for a rebuild.
    auto six = MappingBox("fe80::5", { MappingPort(1, 12) });
    // The engine is called directly here and the box is not in the mappings, so these calls test
    // the frames alone. ASSERT stops the test before the next lines index a frame that was not
    // sent.
    ASSERT_TRUE(engine.ApplyComMapping(*six, six->Ports[0], false));
    EXPECT_EQ(channel.sent()[1].code, GUI_REQ_COM_CREATE);
    EXPECT_EQ(wire::get_le32(channel.sent()[1].payload.data() + 4), ADDRESS_KIND_IPV6);
    ASSERT_TRUE(engine.ApplyComMapping(*six, six->Ports[0], true));
    EXPECT_EQ(channel.sent()[2].code, GUI_REQ_COM_REBUILD);
    // A rebuild differs from a create in the request code alone; the payload is the same byte for
    // byte.
    EXPECT_EQ(channel.sent()[2].payload, channel.sent()[1].payload);

    // Refused: marked failed, nothing else changes, nothing logged.
    channel.script = [](const SentFrame& f) { return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) }; };
    // The first box stays at index 0 with its port already made, so this apply has COM40 alone to
    // ask for.
    AppendMapping(state.Mappings, MappingBox("192.168.1.21", { MappingPort(1, 40) }));
    log.lines.clear();
    state.Mappings.ApplyPendingChanges(engine);
    const CComPortInfo& refused = state.Mappings.ComMappingList()[1].Ports[0];
    EXPECT_EQ(refused.Created, 0);
    EXPECT_EQ(refused.CreateFailed, 1);
    EXPECT_FALSE(state.Mappings.UsedComList().Contains(40));
    EXPECT_TRUE(log.lines.empty());
}

// The numbers sit just outside the limits: COM0 and COM257 around 1 to 256, box ports 0 and 9. The
// mapping is marked failed all the same, as if the engine had refused it.
TEST(ComManage, AMappingThatCannotBeSentIsRefusedWithoutAsking)
{
    struct Case {
        const char* what;
        std::string ip;
        uint8_t port;
        uint16_t com;
    } cases[] = {
        { "no address", "", 1, 5 },         { "COM0", "10.0.0.7", 1, 0 },       { "COM257", "10.0.0.7", 1, 257 },
        { "box port 0", "10.0.0.7", 0, 5 }, { "box port 9", "10.0.0.7", 9, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiState state;
        FakeChannel channel;
        FakeInfoLog log;
        EngineComPorts engine(channel, log);
        LoadMappings(state.Mappings, MappingBox(c.ip, { MappingPort(c.port, c.com) }));
        state.Mappings.ApplyPendingChanges(engine);
        // A channel without a script accepts a create, as the test before shows, so the failure
        // mark below can come only from the check made before sending.
        EXPECT_TRUE(channel.sent().empty());
        EXPECT_EQ(state.Mappings.ComMappingList()[0].Ports[0].CreateFailed, 1);
    }
}

TEST(ComManage, DeleteAsksOnlyForANumberInUse)
{
    GuiState state;
    state.Mappings.TakeUsedComList(ListOf({ 4, 9 }));
    // Two ports switched off: COM7's is gone already, COM9's the engine holds.
    LoadMappings(state.Mappings, MappingBox("10.0.0.4", { MappingPort(1, 7, 0, 1), MappingPort(2, 9, 0, 1) }));
    FakeChannel channel;
    FakeInfoLog log;
    EngineComPorts engine(channel, log);
    state.Mappings.ApplyPendingChanges(engine);
    ASSERT_EQ(channel.sent().size(), 1u);
    EXPECT_EQ(channel.sent()[0].code, GUI_REQ_COM_DELETE);
    // The number travels as two bytes, low byte first, with no address or box port.
    EXPECT_EQ(channel.sent()[0].payload, (Bytes { 9, 0 }));
    EXPECT_EQ(Numbers(state.Mappings.UsedComList()), (std::vector<uint32_t> { 4 }));
    EXPECT_EQ(log.lines, (std::vector<std::string> { "COM Port Deleted: 10.0.0.4,Port2,COM9" }));

    // An empty reply list stands for an engine that does not answer, which counts as a failed
    // delete.
    channel.script = [](const SentFrame&) { return std::vector<ReplyFrame> {}; };
    EXPECT_FALSE(engine.DeleteComPort(4, "10.0.0.4", 1));
    EXPECT_EQ(log.lines.size(), 1u) << "an unanswered delete logs nothing";
}

TEST(ComManage, FreeNumbersSkipEveryListAndStopAt256)
{
    GuiState state;
    // COM3 and COM5 pending and reserved from Add COM, COM1, COM2 in use.
    state.Mappings.TakeUsedComList(ListOf({ 1, 2 }));
    ASSERT_EQ(AddOnePortBox(state, "10.0.0.3"), 3u);
    // COM4 is marked in use just while the second box is added, which pushes that box to COM5.
    // Taking it out again afterwards leaves a gap between two numbers held by the pending and
    // reserved lists.
    state.Mappings.TakeUsedComList(ListOf({ 1, 2, 4 }));
    ASSERT_EQ(AddOnePortBox(state, "10.0.0.5"), 5u);
    state.Mappings.TakeUsedComList(ListOf({ 1, 2 }));
    ASSERT_EQ(Numbers(state.Mappings.PendingComList()), (std::vector<uint32_t> { 3, 5 }));
    ASSERT_EQ(Numbers(state.Mappings.ReservedComList()), (std::vector<uint32_t> { 3, 5 }));
    // The search begins at the start number itself, so 10 gives 10, while 5 is taken and gives 6.
    // Starts 0 and 1 both pass COM1 to COM3 and end at the gap, COM4. Past the limit, 257 gives 0,
    // which means none.
    struct Case {
        uint32_t start, free;
    } cases[] = { { 0, 4 }, { 1, 4 }, { 5, 6 }, { 10, 10 }, { 256, 256 }, { 257, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(state.Mappings.FindFreeComNumber(c.start), c.free);
    }
    // COM4 is still free, so the 0 below shows that the search does not wrap round to the low
    // numbers.
    state.Mappings.TakeUsedComList(ListOf({ 1, 2, 255, 256 }));
    EXPECT_EQ(state.Mappings.FindFreeComNumber(255), 0u) << "none free up to 256";
    ComNumberList every;
    for (uint32_t n = 1; n <= 256; ++n)
        every.Append(n);
    state.Mappings.TakeUsedComList(every);
    EXPECT_EQ(state.Mappings.FindFreeComNumber(0), 0u);
}

// Of the five enabled mappings three reach the engine: COM5 as a rebuild because the used list has
// it, COM7 and COM8 as creates. COM6 lacks an address, and the second COM5 is turned down because
// an earlier mapping in list order already got that number.
TEST(ComManage, RestoreAppliesEachEnabledMappingOnceRebuildingNumbersTheEngineHolds)
{
    GuiState state;
    state.Mappings.TakeUsedComList(ListOf({ 5 }));
    LoadMappings(state.Mappings, MappingBox("192.168.1.20", { MappingPort(1, 4, 0), MappingPort(2, 5) }),
                 MappingBox("", { MappingPort(1, 6) }),                                // no address
                 MappingBox("192.168.1.30", { MappingPort(1, 5), MappingPort(2, 7) }), // COM5 again
                 MappingBox("192.168.1.40", { MappingPort(3, 8) }));
    FakeChannel channel;
    // The first payload byte is the low byte of the COM number, enough to tell these numbers apart
    // since all are below 256.
    channel.script = [](const SentFrame& f) {
        // The engine refuses COM8.
        const uint8_t status = f.payload[0] == 8 ? STATUS_FAIL : STATUS_OK;
        return std::vector<ReplyFrame> { ReplyTo(f.code, { status }) };
    };
    FakeInfoLog log;
    RestoreComMappings(state, channel, log);

    // Comparing code and number in sending order pins both the choice between rebuild and create
    // and the walk through the boxes from first to last.
    std::vector<std::pair<int, int>> sent; // code, COM
    for (const SentFrame& f : channel.sent())
        sent.emplace_back(f.code, f.payload[0]);
    EXPECT_EQ(sent,
              (std::vector<std::pair<int, int>> {
                  { GUI_REQ_COM_REBUILD, 5 }, { GUI_REQ_COM_CREATE, 7 }, { GUI_REQ_COM_CREATE, 8 } }));
    EXPECT_EQ(log.lines,
              (std::vector<std::string> { "COM Port Added: 192.168.1.20,Port2,COM5",
                                          "COM Port Added: 192.168.1.30,Port2,COM7" }));
    const ComMappingView lists = state.Mappings.ComMappingList();
    EXPECT_EQ(lists[0].Ports[0].CreateFailed, 0) << "not enabled, not touched";
    EXPECT_EQ(lists[0].Ports[1].Created, 1);
    EXPECT_EQ(lists[1].Ports[0].CreateFailed, 1) << "refused locally";
    EXPECT_EQ(lists[2].Ports[0].CreateFailed, 1) << "COM5 went to the first mapping";
    EXPECT_EQ(lists[2].Ports[0].Created, 0);
    EXPECT_EQ(lists[3].Ports[0].CreateFailed, 1);
    // COM5 is listed once although it was there before its rebuild, and the refused COM8 is not
    // added.
    EXPECT_EQ(Numbers(state.Mappings.UsedComList()), (std::vector<uint32_t> { 5, 7 }));
}
