// What the COM mappings' owner keeps consistent through every change: the pending numbers are
// exactly the changes the next apply makes, an old port stays recorded until an apply deleted it
// or found it gone, and a reserved number is let go once its port is seen or its mapping gives it
// up.
#include "com/com_page.h"
#include "com/com_mappings.h"
#include "com/com_status_poll.h"
#include "com_engine.h"
#include "mapping_fixtures.h"
#include "mem_row_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>

using namespace zgui;
using namespace zgui::fakes;

namespace {

CComPortInfo NewPort(uint8_t number, uint16_t com) { return MappingPort(number, com); }
CComPortInfo LivePort(uint8_t number, uint16_t com) { return MappingPort(number, com, 1, 1); }
CComPortInfo OffPort(uint8_t number, uint16_t com) { return MappingPort(number, com, 0, 0); }

ComInfoList Boxes(std::unique_ptr<CComInfo> box)
{
    ComInfoList list;
    list.push_back(std::move(box));
    return list;
}

// What the next apply acts on, read from the mappings' flags and the deletion records: one number
// per enabled mapping without its port, per disabled mapping whose port remains, per record.
std::multiset<uint32_t> ApplyPlan(const ComMappings& mappings)
{
    std::multiset<uint32_t> plan;
    for (const CComInfo& box : mappings.ComMappingList())
        for (const CComPortInfo& port : box.Ports)
            if (bool(port.Enabled) != bool(port.Created))
                plan.insert(port.ComPort);
    for (const ComPortDeletion& deletion : mappings.PendingDeletions())
        plan.insert(deletion.ComPort);
    return plan;
}

std::multiset<uint32_t> Pending(const ComMappings& mappings)
{
    return { mappings.PendingComList().begin(), mappings.PendingComList().end() };
}

} // namespace

TEST(ComMappings, ThePendingNumbersAreWhatTheNextApplyActsOnAfterEveryChange)
{
    ComMappings m;
    FakeComPorts engine;
    ComApplyRefusals refusals;
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "ZERN.ini read",
          [&] {
              LoadMappings(m, MappingBox("10.0.0.1", { LivePort(1, 1), LivePort(2, 2) }),
                           MappingBox("10.0.0.2", { OffPort(1, 3) }));
              m.TakeUsedComList(ListOf({ 1, 2 }));
          } },
        { "restored", [&] { m.RestoreComMappings(engine); } },
        { "Add COM", [&] { EXPECT_TRUE(m.AddFoundBoxes(Boxes(FoundBox("10.0.0.3", 2)))); } },
        { "Add COM by IP", [&] { EXPECT_TRUE(m.AddTypedBox(FoundBox("10.0.0.4", 1))); } },
        { "a COM list imported, its COM2 taken",
          [&] {
              m.ImportComList(Boxes(MappingBox("10.0.0.5", { NewPort(1, 2), OffPort(2, 9), NewPort(3, 6) })));
          } },
        { "a made port switched off",
          [&] {
              m.Disable({ "10.0.0.1", 2 });
          } },
        { "a port not made yet switched off",
          [&] {
              m.Disable({ "10.0.0.3", 1 });
          } },
        { "a port never made switched on",
          [&] {
              m.Enable({ "10.0.0.2", 1 });
          } },
        { "a made port renumbered",
          [&] {
              EXPECT_TRUE(m.Renumber({ { "10.0.0.1", 1 } }, 40));
          } },
        { "a port not made yet renumbered",
          [&] {
              EXPECT_TRUE(m.Renumber({ { "10.0.0.4", 1 } }, 41));
          } },
        { "a port switched off before it was deleted switched on again",
          [&] {
              m.Enable({ "10.0.0.1", 2 });
          } },
        { "a box with a made port and one still to make removed", [&] { m.RemoveBox("10.0.0.1"); } },
        { "the engine took a wanted number meanwhile",
          [&] {
              m.TakeUsedComList(ListOf({ 1, 2, 6 }));
          } },
        { "applied, a create and a delete refused",
          [&] {
              engine.refuse = { 3, 1 };
              refusals = m.ApplyPendingChanges(engine);
              EXPECT_EQ(Numbers(refusals.used_in_os), (std::vector<uint32_t> { 2, 6 }));
              EXPECT_EQ(Numbers(refusals.create_failed), (std::vector<uint32_t> { 3 }));
              EXPECT_EQ(Numbers(refusals.remove_failed), (std::vector<uint32_t> { 1 }));
          } },
        { "applied again",
          [&] {
              engine.refuse.clear();
              m.ApplyPendingChanges(engine);
              EXPECT_TRUE(m.PendingComList().empty());
          } },
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        step();
        EXPECT_EQ(Pending(m), ApplyPlan(m));
    }
    EXPECT_EQ(engine.requests,
              (std::vector<std::string> { "rebuild 1", "rebuild 2", "create 3", "create 4", "create 41", "delete 1",
                                          "delete 2", "create 3", "delete 1" }));
}

TEST(ComMappings, AnOldPortStaysRecordedUntilAnApplyDeletedItOrFoundItGone)
{
    ComMappings m;
    LoadMappings(m, MappingBox("10.0.0.1", { LivePort(1, 1), LivePort(2, 2), NewPort(3, 3) }),
                 MappingBox("fe80::4", { LivePort(2, 4) }));
    m.TakeUsedComList(ListOf({ 1, 2, 4 }));

    ASSERT_TRUE(m.Renumber({ { "10.0.0.1", 1 }, { "10.0.0.1", 3 } }, 10));
    m.Disable({ "10.0.0.1", 2 }); // its mapping stays and keeps the port: no record
    m.RemoveBox("FE80::0:4");
    EXPECT_EQ(m.PendingDeletions(), (std::vector<ComPortDeletion> { { 1, "10.0.0.1", 1 }, { 4, "fe80::4", 2 } }))
        << "COM3 was never made: nothing to delete";

    FakeComPorts engine;
    engine.refuse = { 4 };
    m.ApplyPendingChanges(engine);
    EXPECT_EQ(m.PendingDeletions(), (std::vector<ComPortDeletion> { { 4, "fe80::4", 2 } }));

    // The engine lost COM4 meanwhile: the record goes without a request.
    m.TakeUsedComList(ListOf({ 10, 11 }));
    engine.requests.clear();
    m.ApplyPendingChanges(engine);
    EXPECT_TRUE(engine.requests.empty());
    EXPECT_TRUE(m.PendingDeletions().empty());
    EXPECT_TRUE(m.PendingComList().empty());
}

TEST(ComMappings, AReservedNumberIsLetGoOnceItsPortIsSeenOrItsMappingGivesItUp)
{
    GuiState state;
    ComMappings& m = state.Mappings;
    m.TakeUsedComList(ListOf({ 1 }));
    ASSERT_TRUE(m.AddFoundBoxes(Boxes(FoundBox("10.0.0.1", 3))));
    ASSERT_TRUE(m.AddFoundBoxes(Boxes(FoundBox("10.0.0.2", 1))));
    ASSERT_EQ(Numbers(m.ReservedComList()), (std::vector<uint32_t> { 2, 3, 4, 5 }));

    m.Disable({ "10.0.0.1", 3 });
    m.RemoveBox("10.0.0.2");
    EXPECT_EQ(Numbers(m.ReservedComList()), (std::vector<uint32_t> { 2, 3 }));

    // The engine took COM3 meanwhile: the apply refuses it, and COM2 is made.
    m.TakeUsedComList(ListOf({ 1, 3 }));
    FakeComPorts engine;
    m.ApplyPendingChanges(engine);
    EXPECT_EQ(Numbers(m.ReservedComList()), (std::vector<uint32_t> { 2 })) << "made, but not seen yet";

    // The COM list's refresh sees COM2.
    ComEngine seen({ 2 });
    MemRowList rows;
    const LanguageFile no_texts;
    const LanguageTexts texts(no_texts, "English");
    const ViewContext view { VIEW_COM_MAPPING };
    ComPage page({ state, rows, seen.channel, texts, view });
    page.RebuildComList();
    page.RefreshComStatus();
    EXPECT_TRUE(m.ReservedComList().empty());
}

// The status refresh asks on a worker while the user may change the mappings: an answer counts
// only for the mapping and the COM number it was asked for; a mapping asked nothing keeps what it
// knew, a disabled one reads closed, and a box with an open port is not idle.
TEST(ComMappings, AStatusRefreshsAnswersCountOnlyForTheMappingTheyWereAskedFor)
{
    ComMappings m;
    AppendMapping(m, MappingBox("10.0.0.1", { LivePort(1, 4), LivePort(2, 5) }));
    CComPortInfo known = LivePort(1, 6);
    known.ConnectionStatus = 1; // what the last refresh learnt
    known.ComExists = 1;
    AppendMapping(m, MappingBox("10.0.0.2", { known, OffPort(2, 7) }));
    const std::vector<ComStatusQuestion> questions = ComStatusQuestions(m);
    ASSERT_EQ(questions.size(), 3u) << "enabled mappings only";

    ComEngine engine({ 4, 5, 6 });
    engine.open = { { 4, 2 }, { 5, 1 } };
    engine.silent = { 6 };
    const std::vector<ComStatusAnswer> answers = AskComStatuses(engine.channel, questions);

    // Meanwhile COM5's mapping moves to COM9: the answer about COM5 is not its own any more.
    m.Renumber({ { "10.0.0.1", 2 } }, 9);
    AdoptComStatuses(m, answers);
    const CComInfo& first = m.ComMappingList()[0];
    const CComInfo& second = m.ComMappingList()[1];
    EXPECT_EQ(first.Ports[0].ConnectionStatus, 2);
    EXPECT_EQ(first.Ports[0].ComExists, 1);
    EXPECT_EQ(first.Ports[1].ConnectionStatus, 0) << "asked as COM5, now COM9";
    EXPECT_EQ(first.Ports[1].ComExists, 0);
    EXPECT_EQ(first.AllPortsIdle, 0);
    EXPECT_EQ(second.Ports[0].ConnectionStatus, 1) << "unanswered: kept";
    EXPECT_EQ(second.Ports[0].ComExists, 1);
    EXPECT_EQ(second.AllPortsIdle, 0) << "its port is still open as far as anyone knows";
    EXPECT_EQ(second.Ports[1].ConnectionStatus, 0);

    // A stop before the questions leaves every answer unknown, and nothing changes.
    std::atomic<bool> stop { true };
    const std::vector<ComStatusAnswer> none = AskComStatuses(engine.channel, questions, ComAsk::Both, &stop);
    ASSERT_EQ(none.size(), questions.size());
    EXPECT_FALSE(none[0].status_known || none[0].exists_known);
    AdoptComStatuses(m, none);
    EXPECT_EQ(m.ComMappingList()[0].Ports[0].ConnectionStatus, 2);
}
