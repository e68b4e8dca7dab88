// The COM page's Modify, Remove, Enable and Disable commands and the COM number dialog's
// decisions, against an engine stand-in that holds COM ports: the port checks and their
// refusals (an unanswered check never counts as "not open"), what each command changes in the
// mappings and the pending lists, and that the apply afterwards leaves no number behind.
#include "com_apply_at_once.h"
#include "com/com_page.h"
#include "com/com_renumber.h"
#include "com_engine.h"
#include "gui_fakes.h"
#include "mapping_fixtures.h"
#include "mem_row_list.h"

#include "test_env.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;

namespace {

constexpr const char* KEYS[] = { "ID_CLOSE_BEFORE_MODIFY", "ID_WAIT_BEFORE_MODIFY",   "ID_CLOSE_BEFORE_REMOVE",
                                 "ID_REMOVE_COM_FAILED",   "ID_CLOSE_BEFORE_DISABLE", "ID_COM_STATE_UNKNOWN" };

// Each text is its own key, so that a test reads which message came.
LanguageFile KeyTexts()
{
    // The [Language] section gives the number of languages and their names, and the texts follow
    // in a section with that name. "English" must match the name Rig passes to LanguageTexts.
    std::string text = "[Language]\nID_NUMBER=1\n0=English\n[English]\n";
    for (const char* key : KEYS)
        text += std::string(key) + "=" + key + "\n";
    LanguageFile file;
    file.LoadText(text);
    return file;
}

// The three helpers set the Enabled and Created flags: NewPort is enabled and still to be made,
// LivePort enabled and made, OffPort neither. A mapping is pending when the two flags differ, so
// of these just NewPort puts its number on the pending list. The fourth state, switched off with
// its port still to delete, is written out as MappingPort(n, com, 0, 1).
CComPortInfo NewPort(uint8_t number, uint16_t com) { return MappingPort(number, com); }
CComPortInfo LivePort(uint8_t number, uint16_t com) { return MappingPort(number, com, 1, 1); }
CComPortInfo OffPort(uint8_t number, uint16_t com) { return MappingPort(number, com, 0, 0); }
// It works on its own copy, so it can wrap any of the helpers above; the Enabled and Created flags
// stay as they were.
CComPortInfo FailedPort(CComPortInfo port)
{
    port.CreateFailed = 1;
    return port;
}

// The list holds 1 to 256 without first to last. As a used list, AllBut(20, 256) makes COM20 the
// lowest free number, and AllBut(8, 8) leaves just COM8 out.
ComNumberList AllBut(uint32_t first, uint32_t last)
{
    ComNumberList list;
    for (uint32_t n = 1; n <= 256; ++n)
        if (n < first || n > last)
            list.Append(n);
    return list;
}

// Members are built in the order they are declared: texts needs file, and page needs state, rows,
// the engine's channel, texts and view. page must therefore stay last.
struct Rig {
    GuiState state;
    ComEngine engine;
    MemRowList rows;
    LanguageFile file = KeyTexts();
    LanguageTexts texts { file, "English" };
    ViewContext view { VIEW_COM_MAPPING };
    ComPage page { { state, rows, engine.channel, texts, view } };

    // A box after those loaded so far (what its flags call for is pending), and the list shown.
    void Add(const std::string& ip, std::vector<CComPortInfo> ports)
    {
        AppendMapping(state.Mappings, MappingBox(ip, std::move(ports)));
        // Rows run through the ports of all boxes in list order. After a first box with four
        // ports, row 4 is the first port of the second box.
        page.RebuildComList();
    }
    // Selects the rows with these numbers (0 first).
    void Select(std::initializer_list<int> picked)
    {
        // This adds to the selection and clears nothing, so a second call in the same test keeps
        // the rows picked before.
        for (int r : picked)
            rows.SetSelected(r, true);
    }
    // Both arguments are positions counted from 0, not the port number printed on the box: Port(0,
    // 1) is usually the port numbered 2.
    const CComPortInfo& Port(size_t box, size_t port) { return state.Mappings.ComMappingList()[box].Ports.at(port); }
    ComMappings& mappings() { return state.Mappings; }
};

using Strings = std::vector<std::string>;

} // namespace

// Value 0 in an accepted reply means closed, while 1 and 2 both count as open. A refusal, a cut
// reply, a wrong code and silence all give Unknown, which callers must keep apart from No.
TEST(ComPortChecks, OnlyAnAcceptedAnswerSaysYesOrNo)
{
    struct Case {
        const char* name;
        std::vector<ReplyFrame> replies;
        ComPortAnswer answer;
    };
    using namespace guiwire;
    const Case cases[] = {
        { "closed", { ReplyTo(GUI_REQ_COM_STATUS_QUERY, reply_u32(STATUS_OK, 0)) }, ComPortAnswer::No },
        { "open", { ReplyTo(GUI_REQ_COM_STATUS_QUERY, reply_u32(STATUS_OK, 1)) }, ComPortAnswer::Yes },
        { "connected", { ReplyTo(GUI_REQ_COM_STATUS_QUERY, reply_u32(STATUS_OK, 2)) }, ComPortAnswer::Yes },
        { "refused", { ReplyTo(GUI_REQ_COM_STATUS_QUERY, reply_u32(STATUS_FAIL, 0)) }, ComPortAnswer::Unknown },
        { "short", { ReplyTo(GUI_REQ_COM_STATUS_QUERY, { STATUS_OK, 0 }) }, ComPortAnswer::Unknown },
        { "wrong code",
          { { GUI_REQ_COM_STATUS_QUERY, GUI_REQ_COM_STATUS_QUERY, reply_u32(STATUS_OK, 0) } },
          ComPortAnswer::Unknown },
        { "no reply", {}, ComPortAnswer::Unknown },
    };
    for (const Case& c : cases) {
        FakeChannel channel;
        channel.script = [&](const SentFrame&) { return c.replies; };
        // COM300 needs both bytes of the payload: 300 is 256 + 44, so the bytes are 44 and 1. A
        // number below 256 would not show a lost high byte.
        EXPECT_EQ(AskComPortOpen(channel, 300), c.answer) << c.name;
        ASSERT_EQ(channel.sent().size(), 1u);
        EXPECT_EQ(channel.sent()[0].payload, (Bytes { 300 & 0xFF, 300 >> 8 })) << c.name;
    }
    ComEngine engine({ 4 });
    EXPECT_EQ(AskComPortExists(engine.channel, 4), ComPortAnswer::Yes);
    EXPECT_EQ(AskComPortExists(engine.channel, 5), ComPortAnswer::No);
}

// Each made port is asked for its status first, and for its existence only if it is closed. Once
// one port is open or unanswered the command will refuse anyway, so later ports are asked for
// their status alone. An existence answer of No does not cut the questions short: COM6 is still
// asked in full after COM5 is found missing.
TEST(ModifyCom, RefusesOpenUnknownOrMissingPortsElseOpensTheDialogOnTheSelectedRows)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> setup;
        Strings requests;
        Strings messages;
        size_t dialog_rows;
    };
    // An open port outranks an unanswered one in the message, since the user can act on it. The
    // accepted case opens the dialog on three rows although two were asked about, because the
    // disabled row comes along.
    const Case cases[] = {
        { "all idle and there", [](Rig&) {}, { "status 5", "exists 5", "status 6", "exists 6" }, {}, 3 },
        { "first open: no existence asked after it",
          [](Rig& r) { r.engine.open[5] = 2; },
          { "status 5", "status 6" },
          { "ID_CLOSE_BEFORE_MODIFY\n\nCOM5" },
          0 },
        { "second open, first unanswered: the open port is told first",
          [](Rig& r) {
              r.engine.silent = { 5 };
              r.engine.open[6] = 1;
          },
          { "status 5", "status 6" },
          { "ID_CLOSE_BEFORE_MODIFY\n\nCOM6" },
          0 },
        { "unanswered status refuses",
          [](Rig& r) { r.engine.refuse_query = { 6 }; },
          { "status 5", "exists 5", "status 6" },
          { "ID_COM_STATE_UNKNOWN\n\nCOM6" },
          0 },
        { "unanswered existence refuses",
          [](Rig& r) { r.engine.silent = { 6 }; },
          { "status 5", "exists 5", "status 6" },
          { "ID_COM_STATE_UNKNOWN\n\nCOM6" },
          0 },
        { "port not there yet",
          [](Rig& r) { r.engine.ports = { 6 }; },
          { "status 5", "exists 5", "status 6", "exists 6" },
          { "ID_WAIT_BEFORE_MODIFY\n\nCOM5" },
          0 },
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.engine.ports = { 5, 6 };
        rig.Add("10.0.0.1", { LivePort(1, 5), LivePort(2, 6), OffPort(3, 9) });
        rig.Select({ 0, 1, 2 });
        // The setup must follow the assignment of ports above, as the last case replaces that set
        // to make COM5 missing.
        c.setup(rig);
        const ComCommandAnswer answer = rig.page.Modify();
        EXPECT_EQ(rig.engine.Requests(), c.requests) << c.name;
        EXPECT_EQ(answer.messages, c.messages) << c.name;
        EXPECT_EQ(answer.dialog_rows.size(), c.dialog_rows) << c.name;
        EXPECT_FALSE(answer.apply) << c.name;
        // Modify itself changes nothing and asks for no apply, even when it succeeds; the
        // renumbering is left to the dialog.
        EXPECT_EQ(rig.Port(0, 0), LivePort(1, 5)) << c.name;
    }
}

TEST(ModifyCom, DisabledRowsAreNotAskedAndNoSelectionOpensNothing)
{
    Rig rig;
    rig.Add("10.0.0.1", { OffPort(1, 5), NewPort(2, 6) });
    // Nothing is selected yet, so the answer has no rows and the caller has no dialog to open.
    EXPECT_TRUE(rig.page.Modify().dialog_rows.empty());
    // The rows are picked in reverse, yet the keys below come in list order. COM6 is enabled but
    // not made, so it needs no question either.
    rig.Select({ 1, 0 });
    const ComCommandAnswer answer = rig.page.Modify();
    EXPECT_TRUE(rig.engine.Requests().empty());
    EXPECT_EQ(answer.dialog_rows, (std::vector<ComRowKey> { { "10.0.0.1", 1 }, { "10.0.0.1", 2 } }));
}

TEST(RemoveCom, RemovesTheFirstSelectedTargetRecordsItsPortsAndLeaksNoNumber)
{
    ztest::TestEnv env;
    Rig rig;
    rig.engine.ports = { 7, 4 };
    rig.engine.refuse_query = { 9 }; // never asked: its create failed and it is not created
    // These ports are rows 0 to 3. COM12 is enabled and not made, which makes it pending despite
    // its failed create.
    rig.Add("10.0.0.1", { LivePort(1, 7), LivePort(2, 4), FailedPort(NewPort(3, 12)), OffPort(4, 13) });
    // Add COM gave the second box COM20.
    rig.mappings().TakeUsedComList(AllBut(20, 256));
    ComInfoList found;
    found.push_back(FoundBox("10.0.0.2", 1));
    ASSERT_TRUE(rig.mappings().AddFoundBoxes(std::move(found)));
    // AddFoundBoxes changes the mappings alone; without this rebuild there would be no row 4 to
    // select.
    rig.page.RebuildComList();
    ASSERT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 12, 20 }));
    ASSERT_EQ(Numbers(rig.mappings().ReservedComList()), (std::vector<uint32_t> { 20 }));
    rig.Select({ 3, 4 }); // a row of each box

    const ComCommandAnswer answer = rig.page.Remove();
    EXPECT_TRUE(answer.messages.empty());
    EXPECT_TRUE(answer.rebuild_list && answer.apply);
    // The whole box is checked although just its fourth port is selected. COM12 and COM13 have no
    // port in the engine and are skipped.
    EXPECT_EQ(rig.engine.Requests(), (Strings { "status 7", "exists 7", "status 4", "exists 4" }));
    // One call removes one box: the row selected in the second box does not take that box with it.
    ASSERT_EQ(rig.mappings().ComMappingList().size(), 1u);
    EXPECT_EQ(rig.mappings().ComMappingList()[0].IP, "10.0.0.2");
    EXPECT_EQ(rig.mappings().PendingDeletions(),
              (std::vector<ComPortDeletion> { { 7, "10.0.0.1", 1 }, { 4, "10.0.0.1", 2 } }));
    // COM4 and COM7 are now pending as ports to delete, and COM20 still as a port to create. COM12
    // had nothing made, so it leaves without a deletion record.
    EXPECT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 4, 7, 20 })) << "COM12 is free again";
    EXPECT_EQ(Numbers(rig.mappings().ReservedComList()), (std::vector<uint32_t> { 20 }));

    FakeInfoLog log;
    // The apply deletes COM7 and COM4 and creates COM20, which leaves the engine with exactly that
    // one port.
    ApplyComChanges(rig.state, rig.engine.channel, env.root() + "/ZERN.ini", log);
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 20 }));
    EXPECT_TRUE(rig.mappings().PendingComList().empty());
    EXPECT_TRUE(rig.mappings().PendingDeletions().empty());
}

TEST(RemoveCom, ARefusalChangesNothing)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> setup;
        Strings requests;
        std::string message;
    };
    const Case cases[] = {
        { "open", [](Rig& r) { r.engine.open[5] = 1; }, { "status 5", "status 6" }, "ID_CLOSE_BEFORE_REMOVE\n\nCOM5" },
        { "no answer",
          [](Rig& r) { r.engine.silent = { 5 }; },
          { "status 5", "status 6" },
          "ID_COM_STATE_UNKNOWN\n\nCOM5" },
        { "not there yet",
          [](Rig& r) { r.engine.ports = { 5 }; },
          { "status 5", "exists 5", "status 6", "exists 6" },
          "ID_REMOVE_COM_FAILED\n\nCOM6" },
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.engine.ports = { 5, 6 };
        rig.Add("10.0.0.1", { LivePort(1, 5), LivePort(2, 6) });
        // This box is a bystander: its COM30 is the one pending number before the command and must
        // be the one after it.
        rig.Add("10.0.0.9", { NewPort(1, 30) });
        // Row 1 is COM6, but Remove acts on the box, so a problem with COM5 refuses the command as
        // well.
        rig.Select({ 1 });
        c.setup(rig);
        const ComCommandAnswer answer = rig.page.Remove();
        EXPECT_EQ(rig.engine.Requests(), c.requests) << c.name;
        EXPECT_EQ(answer.messages, Strings { c.message }) << c.name;
        EXPECT_FALSE(answer.apply || answer.rebuild_list) << c.name;
        EXPECT_EQ(rig.mappings().ComMappingList().size(), 2u) << c.name;
        // In the last case both ports answer that they are closed, and still the box is not marked
        // idle: a refused check leaves that flag alone too.
        EXPECT_EQ(rig.mappings().ComMappingList()[0].AllPortsIdle, 0) << c.name;
        EXPECT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 30 })) << c.name;
        EXPECT_TRUE(rig.mappings().PendingDeletions().empty()) << c.name;
    }
}

// The engine holds no port here, so COM8 answers No to its existence. For a port without the
// failure mark that would refuse the removal; with the mark there is no port worth waiting for and
// the box goes.
TEST(RemoveCom, PortsWithoutAComPortAreNotAskedAndAFailedCreateIsNotWaitedFor)
{
    Rig rig;
    // COM8: a later create took, but the engine has lost it.
    rig.Add("10.0.0.1", { OffPort(1, 5), NewPort(2, 6), FailedPort(LivePort(3, 8)) });
    ASSERT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 6 }));
    rig.Select({ 0 });
    const ComCommandAnswer answer = rig.page.Remove();
    EXPECT_EQ(rig.engine.Requests(), (Strings { "status 8", "exists 8" }));
    EXPECT_TRUE(answer.messages.empty());
    EXPECT_TRUE(rig.mappings().ComMappingList().empty());
    // The deletion record follows the Created flag and not the engine's answer, so COM8 becomes
    // pending. COM6 was not made and drops out.
    EXPECT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 8 }));
}

// Enabling needs no question to the engine, since it takes no port away from an application.
TEST(EnableCom, FollowsEachPortsState)
{
    Rig rig;
    rig.Add("10.0.0.1", { OffPort(1, 9), MappingPort(2, 5, 0, 1), LivePort(3, 6), OffPort(4, 3), OffPort(5, 40) });
    ASSERT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 5 })) << "COM5's port to delete";
    rig.Select({ 0, 1, 2, 3 });
    const ComCommandAnswer answer = rig.page.Enable();
    EXPECT_TRUE(answer.refresh_status && answer.apply);
    EXPECT_TRUE(rig.engine.Requests().empty());
    // COM9 and COM3 are now enabled without a port and wait for a create. COM5 was waiting for its
    // delete; with both flags set there is nothing left to do for it, and COM6 was complete from
    // the start.
    EXPECT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 3, 9 })) << "COM5's port stays";
    for (size_t p = 0; p < 4; ++p)
        EXPECT_EQ(rig.Port(0, p).Enabled, 1) << p;
    EXPECT_EQ(rig.Port(0, 4).Enabled, 0) << "not selected";
}

TEST(DisableCom, SwitchesOffWhatNoApplicationHoldsAndReportsTheRest)
{
    ztest::TestEnv env;
    Rig rig;
    rig.engine.ports = { 5, 6, 7 };
    // COM5 is open, COM7 gives no answer, and COM6 is left as the made port that can be switched
    // off.
    rig.engine.open[5] = 2;
    rig.engine.silent = { 7 };
    rig.Add("10.0.0.1", { LivePort(1, 5), LivePort(2, 6), LivePort(3, 7), NewPort(4, 8), OffPort(5, 9) });
    rig.Add("10.0.0.2", { LivePort(1, 5) });
    ASSERT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 8 }));
    rig.Select({ 0, 1, 2, 3, 4, 5 });

    const ComCommandAnswer answer = rig.page.Disable();
    // Disable needs the status alone, not the existence. The two mappings on COM5 are asked about
    // separately, and COM8 and COM9 have no port to ask about.
    EXPECT_EQ(rig.engine.Requests(), (Strings { "status 5", "status 6", "status 7", "status 5" }));
    // There is one message for each reason with all its numbers below it, so COM5 appears twice,
    // once for each mapping.
    EXPECT_EQ(answer.messages, (Strings { "ID_CLOSE_BEFORE_DISABLE\n\nCOM5\nCOM5", "ID_COM_STATE_UNKNOWN\n\nCOM7" }));
    EXPECT_TRUE(answer.refresh_status && answer.apply);
    EXPECT_EQ(rig.Port(0, 0).Enabled, 1);
    EXPECT_EQ(rig.Port(0, 1).Enabled, 0);
    EXPECT_EQ(rig.Port(0, 2).Enabled, 1) << "an unanswered port stays on";
    EXPECT_EQ(rig.Port(0, 3).Enabled, 0);
    // COM8 was waiting to be made and is dropped, while COM6 becomes pending because its port must
    // now be deleted.
    EXPECT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 6 }));

    FakeInfoLog log;
    ApplyComChanges(rig.state, rig.engine.channel, env.root() + "/ZERN.ini", log);
    // Just COM6 is deleted; the open COM5 and the unanswered COM7 keep their ports in the engine.
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 5, 7 }));
    EXPECT_EQ(rig.Port(0, 1).Created, 0);
    EXPECT_TRUE(rig.mappings().PendingComList().empty());
}

// The engine is asked from a worker while the window goes on; a mapping removed or changed in
// the meantime counts as a row that names none, and its answers count for nothing.
TEST(ComPortChecks, AMappingChangedWhileTheEngineWasAskedNoLongerCounts)
{
    struct Case {
        const char* name;
        ComCheckCommand command;
        std::initializer_list<int> selected;
        std::function<void(ComMappings&)> meanwhile;
        Strings messages;
        std::vector<ComRowKey> dialog_rows;
        std::vector<uint8_t> enabled; // COM5, COM6, COM7 ("10.0.0.2" gone: the first two)
    };
    // A key is an address and a box port, so it still finds its mapping after a renumbering. The
    // key alone cannot show that an answer is out of date; the COM number asked about has to match
    // as well.
    const ComRowKey first { "10.0.0.1", 1 }, second { "10.0.0.1", 2 }, third { "10.0.0.2", 1 };
    // Dropping an answer can change the outcome for other rows. With COM5 open, the existence of
    // COM6 was not asked; once COM5 is renumbered its refusal is gone, but COM6 is then known only
    // as closed, so Modify still refuses with the unknown message. Modify and Remove also give up
    // when their first row or its box has gone, instead of moving on to the next selected one.
    const Case cases[] = {
        { "disable, a row renumbered: its open port no longer refuses and it stays on",
          ComCheckCommand::Disable,
          { 0, 1, 2 },
          [&](ComMappings& m) { ASSERT_TRUE(m.Renumber({ first }, 9)); },
          {},
          {},
          { 1, 0, 0 } },
        { "disable, the other box removed",
          ComCheckCommand::Disable,
          { 0, 1, 2 },
          [](ComMappings& m) { m.RemoveBox("10.0.0.2"); },
          { "ID_CLOSE_BEFORE_DISABLE\n\nCOM5" },
          {},
          { 1, 0 } },
        { "modify, a later row switched off: the dialog goes without it",
          ComCheckCommand::Modify,
          { 1, 2 },
          [&](ComMappings& m) { m.Disable(third); },
          {},
          { second },
          { 1, 1, 0 } },
        { "modify, the first row's box removed: no dialog",
          ComCheckCommand::Modify,
          { 1, 2 },
          [](ComMappings& m) { m.RemoveBox("10.0.0.1"); },
          {},
          {},
          { 1 } },
        { "modify, the open port renumbered: the existence not asked after it is not known",
          ComCheckCommand::Modify,
          { 0, 1 },
          [&](ComMappings& m) { ASSERT_TRUE(m.Renumber({ first }, 9)); },
          { "ID_COM_STATE_UNKNOWN\n\nCOM6" },
          {},
          { 1, 1, 1 } },
        { "remove, a port of the box renumbered: nothing removed",
          ComCheckCommand::Remove,
          { 1 },
          [&](ComMappings& m) { ASSERT_TRUE(m.Renumber({ second }, 9)); },
          {},
          {},
          { 1, 1, 1 } },
        { "remove, the box removed: the other box stays",
          ComCheckCommand::Remove,
          { 1, 2 },
          [](ComMappings& m) { m.RemoveBox("10.0.0.1"); },
          {},
          {},
          { 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine.ports = { 5, 6, 7 };
        rig.engine.open[5] = 1;
        rig.Add("10.0.0.1", { LivePort(1, 5), LivePort(2, 6) });
        rig.Add("10.0.0.2", { LivePort(1, 7) });
        rig.Select(c.selected);

        // The order is that of the window: BeginCheck collects the questions from the mappings,
        // AskComStatuses works from those questions and the channel without touching the mappings,
        // and FinishCheck compares the answers with the mappings as they are by then. The change
        // must fall between the last two.
        const ComCheck check = rig.page.BeginCheck(c.command);
        const std::vector<ComStatusAnswer> answers = AskComStatuses(rig.engine.channel, check.questions, check.ask);
        c.meanwhile(rig.mappings());
        const ComCommandAnswer answer = rig.page.FinishCheck(check, answers);
        EXPECT_EQ(answer.messages, c.messages);
        EXPECT_EQ(answer.dialog_rows, c.dialog_rows);
        // The flags are gathered in list order, so a removed box shows as a shorter list and not
        // just as other values.
        std::vector<uint8_t> enabled;
        for (const CComInfo& box : rig.mappings().ComMappingList())
            for (const CComPortInfo& port : box.Ports)
                enabled.push_back(port.Enabled);
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST(ComNumberDialogCore, OffersEveryNumberWithThoseInUseMarked)
{
    Rig rig;
    rig.Add("10.0.0.1", { LivePort(1, 5) });
    // COM300 is beyond the 256 numbers on offer, so this mapping has no entry of its own to
    // preselect and the choice falls back to index 0, COM1.
    rig.Add("10.0.0.2", { OffPort(1, 300) });
    rig.Add("10.0.0.3", { LivePort(1, 7) });
    rig.mappings().TakeUsedComList(ListOf({ 5, 7, 256 }));
    // COM7 renumbered to COM9: COM7 is in use and pending (its port to delete), COM9 pending.
    ASSERT_TRUE(rig.mappings().Renumber({ { "10.0.0.3", 1 } }, 9));
    ASSERT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 7, 9 }));
    const ComNumberChoices choices = ComNumberChoicesFor(rig.state, { { "10.0.0.1", 1 } }, "(busy)");
    ASSERT_EQ(choices.items.size(), 256u);
    EXPECT_EQ(choices.items[0], "COM1");
    EXPECT_EQ(choices.items[4], "COM5 (busy)");
    EXPECT_EQ(choices.items[6], "COM7 (busy)") << "marked once";
    EXPECT_EQ(choices.items[8], "COM9 (busy)");
    EXPECT_EQ(choices.items[255], "COM256 (busy)");
    // Positions count from 0, so COM5 is item 4. The mapping's own number is preselected even
    // though it carries the busy mark.
    EXPECT_EQ(choices.chosen, 4);
    EXPECT_EQ(ComNumberChoicesFor(rig.state, { { "10.0.0.2", 1 } }, "x").chosen, 0);
    // A key that names no mapping gives an empty list, not 256 items without a choice.
    EXPECT_TRUE(ComNumberChoicesFor(rig.state, { { "10.0.0.9", 1 } }, "x").items.empty());
}

// The first row takes the chosen number and each later row the next free one after it. From COM256
// the search goes on at COM1, which is in use, so the other two get 2 and 3. From COM10 with COM11
// in use, the second port gets 12. In the last case COM5 is the first port's own number and is
// accepted, and COM6 is pending just for the second port itself, which may keep it.
TEST(ComNumberDialogCore, RenumbersFromTheChosenNumber)
{
    struct Case {
        const char* name;
        std::vector<CComPortInfo> ports;
        std::vector<uint32_t> used, pending;
        uint32_t chosen;
        std::vector<uint16_t> numbers;
        std::vector<uint32_t> pending_after;
        std::vector<ComPortDeletion> deletions;
    };
    const Case cases[] = {
        { "disabled, wrapping after COM256",
          { OffPort(1, 1), OffPort(2, 2), OffPort(3, 3) },
          { 1 },
          {},
          256,
          { 256, 2, 3 },
          {},
          {} },
        { "disabled, a used number skipped", { OffPort(1, 1), OffPort(2, 2) }, { 11 }, {}, 10, { 10, 12 }, {}, {} },
        { "created ports",
          { LivePort(1, 5), LivePort(2, 6) },
          { 5, 6 },
          {},
          10,
          { 10, 11 },
          { 5, 6, 10, 11 },
          { { 5, "10.0.0.1", 1 }, { 6, "10.0.0.1", 2 } } },
        { "a created port", { LivePort(1, 5) }, { 5 }, {}, 9, { 9 }, { 5, 9 }, { { 5, "10.0.0.1", 1 } } },
        { "a port not created yet", { NewPort(1, 5) }, {}, { 5 }, 9, { 9 }, { 9 }, {} },
        { "own number kept, the next from it",
          { LivePort(1, 5), NewPort(2, 6) },
          { 5 },
          { 6 },
          5,
          { 5, 6 },
          { 6 },
          {} },
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.Add("10.0.0.1", c.ports);
        ComNumberList used;
        for (uint32_t n : c.used)
            used.Append(n);
        rig.mappings().TakeUsedComList(used);
        // The pending list is not loaded but follows from the flags of the ports; this checks that
        // the case describes its starting point correctly.
        ASSERT_EQ(Numbers(rig.mappings().PendingComList()), c.pending) << c.name;
        std::vector<ComRowKey> rows;
        for (const CComPortInfo& p : c.ports)
            rows.push_back({ "10.0.0.1", p.PortNumber });
        // The dialog hands over a position in its list, so COM256 is passed as 255.
        const RenumberAnswer answer = RenumberComPorts(rig.state, rows, int(c.chosen) - 1);
        EXPECT_TRUE(answer.done) << c.name;
        EXPECT_EQ(answer.message_key, "") << c.name;
        std::vector<uint16_t> numbers;
        for (const CComPortInfo& p : rig.mappings().ComMappingList()[0].Ports) {
            numbers.push_back(p.ComPort);
            // A port with a new number has yet to be made, so its Created flag is cleared. In the
            // one case where COM5 keeps its number it stays made, while COM6 beside it was not
            // made before either.
            EXPECT_EQ(p.Created, c.name == std::string("own number kept, the next from it") ? p.ComPort == 5 : 0)
                << c.name;
        }
        EXPECT_EQ(numbers, c.numbers) << c.name;
        EXPECT_EQ(Numbers(rig.mappings().PendingComList()), c.pending_after) << c.name;
        // A record is needed only where a made port left its old number: moving COM5 to COM9
        // records COM5, moving a port that was not made records nothing.
        EXPECT_EQ(rig.mappings().PendingDeletions(), c.deletions) << c.name;
    }
}

TEST(ComNumberDialogCore, ARefusalChangesNothing)
{
    Rig rig;
    rig.Add("10.0.0.1", { LivePort(1, 5), LivePort(2, 6) });
    rig.Add("10.0.0.2", { LivePort(1, 7), NewPort(2, 8) });
    rig.mappings().TakeUsedComList(ListOf({ 5, 6, 7 }));
    ASSERT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 8 }));
    const std::vector<ComRowKey> rows = { { "10.0.0.1", 1 }, { "10.0.0.1", 2 } };
    EXPECT_EQ(RenumberComPorts(rig.state, rows, 7 - 1).message_key, "ID_PORT_USED") << "another mapping holds it";
    EXPECT_EQ(RenumberComPorts(rig.state, rows, 8 - 1).message_key, "ID_PORT_USED") << "another mapping waits for it";
    // Position -1 means that nothing is chosen: nothing is done, and there is no message to show.
    const RenumberAnswer none = RenumberComPorts(rig.state, rows, -1);
    EXPECT_FALSE(none.done);
    EXPECT_EQ(none.message_key, "");

    // Every other number taken: the second port finds none, and nothing of the first change stays.
    ComNumberList used = AllBut(8, 8);
    rig.mappings().TakeUsedComList(used);
    // COM5 is the first port's own number and passes. The second port then finds none: COM6 is in
    // the used list, and being its own does not make it free.
    const RenumberAnswer full = RenumberComPorts(rig.state, rows, 5 - 1);
    EXPECT_EQ(full.message_key, "ID_NO_FREE_COM_SELECTED");
    EXPECT_FALSE(full.done);
    // Comparing whole ports covers the flags as well as the numbers, so a port left half changed
    // by the failed attempt would show.
    EXPECT_EQ(rig.Port(0, 0), LivePort(1, 5));
    EXPECT_EQ(rig.Port(0, 1), LivePort(2, 6));
    EXPECT_EQ(Numbers(rig.mappings().PendingComList()), (std::vector<uint32_t> { 8 }));
    EXPECT_TRUE(rig.mappings().PendingDeletions().empty());
}
