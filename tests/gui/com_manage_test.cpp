// The COM-number manager over a scripted request channel: the COM map read into UsedComList,
// create, rebuild and delete requests byte for byte, free numbers within 1 to 256, and the
// start-up restore.
#include "com_manage.h"
#include "com_mappings.h"
#include "fake_channel.h"
#include "gui_fakes.h"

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
    // One status byte and eight words of four bytes make 33.
    Bytes p(33, 0);
    p[0] = STATUS_OK;
    // Word w starts at byte 1 + 4 * w in little-endian order. Bit b of word w stands for COM
    // number 32 * w + b + 1: a first word of 5 has bits 0 and 2 set and gives COM1 and COM3, and
    // bit 31 of word 7 gives COM256.
    for (size_t w = 0; w < 8; ++w)
        wire::put_le32(p.data() + 1 + 4 * w, words[w]);
    return p;
}

} // namespace

// A good reply replaces the whole used list, even with an empty one, while a failed query leaves
// the list untouched, so that a lost reply does not make used numbers look free.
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
        // COM77 is in none of the maps, so finding it afterwards would mean that the reply was
        // merged into the old list instead of replacing it.
        state.UsedComList = ListOf({ 77 });
        FakeChannel channel;
        channel.script = [&](const SentFrame& f) { return std::vector<ReplyFrame> { ReplyTo(f.code, MapReply(c.words)) }; };
        QueryUsedComPorts(state, channel);
        EXPECT_EQ(Numbers(state.UsedComList), c.used);
        ASSERT_EQ(channel.sent().size(), 1u);
        EXPECT_EQ(channel.sent()[0].code, GUI_REQ_COM_MAP_QUERY);
        EXPECT_TRUE(channel.sent()[0].payload.empty());
    }

    GuiState all;
    FakeChannel full;
    full.script = [](const SentFrame& f) { return std::vector<ReplyFrame> { ReplyTo(f.code, MapReply({ ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u })) }; };
    QueryUsedComPorts(all, full);
    // An ASSERT, because the checks below index the first and the last entry.
    ASSERT_EQ(all.UsedComList.size(), 256u);
    EXPECT_EQ(all.UsedComList[0], 1u);
    EXPECT_EQ(all.UsedComList[255], 256u);

    // Refused, unanswered, answered in another code, or too short for the map: the list stays.
    Bytes refused = MapReply({ 5 });
    // The map behind the status byte is still a full one for COM1 and COM3, so the status alone
    // has to cause the refusal.
    refused[0] = STATUS_FAIL;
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
        state.UsedComList = ListOf({ 4, 9 });
        FakeChannel channel;
        channel.script = [&](const SentFrame&) { return replies; };
        QueryUsedComPorts(state, channel);
        EXPECT_EQ(Numbers(state.UsedComList), (std::vector<uint32_t> { 4, 9 }));
    }
}

// Three mappings go through the same state one after the other, so the used list expected at each
// step builds on the step before.
TEST(ComManage, ApplySendsACreateOfFiftyTwoBytesAndMarksTheMapping)
{
    GuiState state;
    state.UsedComList = ListOf({ 3, 12 });
    auto box = MappingBox("192.168.1.20", { MappingPort(2, 8) });
    FakeChannel channel;
    // No script is set yet; the fake channel's own reply then counts as success.
    ASSERT_TRUE(ApplyComMapping(state, channel, *box, box->Ports[0]));
    ASSERT_EQ(channel.sent().size(), 1u);
    const SentFrame f = channel.sent()[0];
    EXPECT_EQ(f.tag, GUI_REQ_COM_CREATE);
    EXPECT_EQ(f.code, GUI_REQ_COM_CREATE);
    // The payload starts as zeros, so the expected bytes also fix the padding. The COM number is
    // at byte 0, the address kind at byte 4, the address as text from byte 8 and the box's port at
    // byte 48.
    Bytes expected(52, 0);
    expected[0] = 8;
    // The text is 12 characters long and is copied without its terminator; the zeros already there
    // end it.
    std::memcpy(expected.data() + 8, "192.168.1.20", 12);
    expected[48] = 2;
    EXPECT_EQ(f.payload, expected);
    EXPECT_EQ(box->Ports[0].Created, 1);
    EXPECT_EQ(box->Ports[0].CreateFailed, 0);
    // The new number goes to its sorted place between 3 and 12, not to the end.
    EXPECT_EQ(Numbers(state.UsedComList), (std::vector<uint32_t> { 3, 8, 12 }));

    // An IPv6 box; a number the system has already is still a create (the engine refuses it):
    // only the start-up restore takes a number over.
    auto six = MappingBox("fe80::5", { MappingPort(1, 12) });
    ASSERT_TRUE(ApplyComMapping(state, channel, *six, six->Ports[0]));
    EXPECT_EQ(channel.sent()[1].code, GUI_REQ_COM_CREATE);
    EXPECT_EQ(wire::get_le32(channel.sent()[1].payload.data() + 4), ADDRESS_KIND_IPV6);
    // COM12 was in the list before this create, and it is not entered a second time.
    EXPECT_EQ(Numbers(state.UsedComList), (std::vector<uint32_t> { 3, 8, 12 }));

    // Refused: marked failed, nothing else changes.
    channel.script = [](const SentFrame& f) { return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) }; };
    auto other = MappingBox("192.168.1.21", { MappingPort(1, 40) });
    EXPECT_FALSE(ApplyComMapping(state, channel, *other, other->Ports[0]));
    EXPECT_EQ(other->Ports[0].Created, 0);
    EXPECT_EQ(other->Ports[0].CreateFailed, 1);
    EXPECT_FALSE(state.UsedComList.Contains(40));
}

// The rows sit just outside the accepted ranges: COM numbers run from 1 to 256 and box ports from
// 1 to 8. Such a mapping is still marked as failed, just as if the engine had refused it, but no
// request goes out.
TEST(ComManage, AMappingThatCannotBeSentIsRefusedWithoutAsking)
{
    struct Case {
        const char* what;
        std::string ip;
        uint8_t port;
        uint16_t com;
    } cases[] = {
        { "no address", "", 1, 5 },
        { "COM0", "10.0.0.7", 1, 0 },
        { "COM257", "10.0.0.7", 1, 257 },
        { "box port 0", "10.0.0.7", 0, 5 },
        { "box port 9", "10.0.0.7", 9, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiState state;
        FakeChannel channel;
        auto box = MappingBox(c.ip, { MappingPort(c.port, c.com) });
        EXPECT_FALSE(ApplyComMapping(state, channel, *box, box->Ports[0]));
        EXPECT_TRUE(channel.sent().empty());
        EXPECT_EQ(box->Ports[0].CreateFailed, 1);
    }
}

TEST(ComManage, DeleteAsksOnlyForANumberInUse)
{
    GuiState state;
    // COM9 is listed twice to show that one delete takes out one occurrence.
    state.UsedComList = ListOf({ 4, 9, 9 });
    FakeChannel channel;
    // COM7 is not in the list, so the call fails before anything is sent.
    EXPECT_FALSE(DeleteComPort(state, channel, 7));
    EXPECT_TRUE(channel.sent().empty());

    EXPECT_TRUE(DeleteComPort(state, channel, 9));
    ASSERT_EQ(channel.sent().size(), 1u);
    EXPECT_EQ(channel.sent()[0].code, GUI_REQ_COM_DELETE);
    // The number travels as two bytes, low byte first, which leaves room for COM256.
    EXPECT_EQ(channel.sent()[0].payload, (Bytes { 9, 0 }));
    EXPECT_EQ(Numbers(state.UsedComList), (std::vector<uint32_t> { 4, 9 })) << "the first occurrence goes";

    // COM4 is in use, so this time the request is made but gets no answer. The number must stay
    // listed, since nothing has confirmed that the port is gone.
    channel.script = [](const SentFrame&) { return std::vector<ReplyFrame> {}; };
    EXPECT_FALSE(DeleteComPort(state, channel, 4));
    EXPECT_EQ(Numbers(state.UsedComList), (std::vector<uint32_t> { 4, 9 }));
}

// The search begins at the start number itself and goes upwards, with 0 as the answer when nothing
// is free.
TEST(ComManage, FreeNumbersSkipEveryListAndStopAt256)
{
    GuiState state;
    state.UsedComList = ListOf({ 1, 2 });
    state.PendingComList = ListOf({ 3 });
    state.ReservedComList = ListOf({ 5, 3 });
    struct Case {
        uint32_t start, free;
    } cases[] = { { 0, 4 }, { 1, 4 }, { 5, 6 }, { 10, 10 }, { 256, 256 }, { 257, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(FindFreeComNumber(state, c.start), c.free);
    }
    state.UsedComList.Append(255);
    state.PendingComList.Append(256);
    // 255 is now used and 256 pending. COM4 is still free, but the search does not wrap round to
    // numbers below the start.
    EXPECT_EQ(FindFreeComNumber(state, 255), 0u) << "none free up to 256";
    for (uint32_t n = 1; n <= 256; ++n)
        state.UsedComList.Append(n);
    EXPECT_EQ(FindFreeComNumber(state, 0), 0u);
}

// Six ports lead to three requests. COM4 is not enabled, COM6 has no address and the second COM5
// is already taken by the first mapping, so these three are settled without asking the engine.
TEST(ComManage, RestoreAppliesEachEnabledMappingOnceRebuildingNumbersTheEngineHolds)
{
    GuiState state;
    // COM5 is held by the engine from the start, which is why its first mapping is sent as a
    // rebuild, while COM7 and COM8 are sent as creates.
    state.UsedComList = ListOf({ 5 });
    state.ComMappingList.push_back(MappingBox("192.168.1.20", { MappingPort(1, 4, 0), MappingPort(2, 5) }));
    state.ComMappingList.push_back(MappingBox("", { MappingPort(1, 6) }));                         // no address
    state.ComMappingList.push_back(MappingBox("192.168.1.30", { MappingPort(1, 5), MappingPort(2, 7) })); // COM5 again
    state.ComMappingList.push_back(MappingBox("192.168.1.40", { MappingPort(3, 8) }));
    FakeChannel channel;
    channel.script = [](const SentFrame& f) {
        // The engine refuses COM8.
        const uint8_t status = f.payload[0] == 8 ? STATUS_FAIL : STATUS_OK;
        return std::vector<ReplyFrame> { ReplyTo(f.code, { status }) };
    };
    FakeInfoLog log;
    RestoreComMappings(state, channel, log);

    std::vector<std::pair<int, int>> sent; // code, COM
    // Byte 0 is the low byte of the COM number in both kinds of request, which is enough for the
    // small numbers used here.
    for (const SentFrame& f : channel.sent())
        sent.emplace_back(f.code, f.payload[0]);
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>> { { GUI_REQ_COM_REBUILD, 5 }, { GUI_REQ_COM_CREATE, 7 }, { GUI_REQ_COM_CREATE, 8 } }));
    // A line is logged for each port that succeeded; the refused COM8 and the ports settled
    // locally leave none.
    EXPECT_EQ(log.lines, (std::vector<std::string> { "COM Port Added: 192.168.1.20,Port2,COM5",
                                                      "COM Port Added: 192.168.1.30,Port2,COM7" }));
    const auto& lists = state.ComMappingList;
    EXPECT_EQ(lists[0]->Ports[0].CreateFailed, 0) << "not enabled, not touched";
    EXPECT_EQ(lists[0]->Ports[1].Created, 1);
    EXPECT_EQ(lists[1]->Ports[0].CreateFailed, 1) << "refused locally";
    EXPECT_EQ(lists[2]->Ports[0].CreateFailed, 1) << "COM5 went to the first mapping";
    EXPECT_EQ(lists[2]->Ports[0].Created, 0);
    EXPECT_EQ(lists[3]->Ports[0].CreateFailed, 1);
    // The rebuilt COM5 keeps its single entry, COM7 is added, and the refused COM8 stays out.
    EXPECT_EQ(Numbers(state.UsedComList), (std::vector<uint32_t> { 5, 7 }));
}
