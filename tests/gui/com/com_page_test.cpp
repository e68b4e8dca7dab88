// The COM mapping page's core: its rows and their status refresh, what a selection enables, when
// the poll asks, what each command answers for the window to follow, and that every command and
// the refresh find a row's mapping by the row's key, not by the texts it shows.
#include "com/com_page.h"

#include "com_engine.h"
#include "fake_channel.h"
#include "mapping_fixtures.h"
#include "mem_row_list.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// Two boxes: 10.0.0.1 with COM5 (held by the engine) and COM6 (never created), 10.0.0.2 with COM7
// (held, switched off); the list shows their three rows, none selected.
struct Rig {
    GuiState state;
    ComEngine engine { { 5, 7 } };
    MemRowList rows;
    LanguageFile file;
    LanguageTexts texts { file, "English" };
    ViewContext view { VIEW_COM_MAPPING };
    ComPage page { { state, rows, engine.channel, texts, view } };

    Rig()
    {
        AppendMapping(state.Mappings, MappingBox("10.0.0.1", { MappingPort(1, 5, 1, 1), MappingPort(2, 6) }));
        AppendMapping(state.Mappings, MappingBox("10.0.0.2", { MappingPort(1, 7, 0, 1) }));
        page.RebuildComList();
    }
    void Select(std::initializer_list<int> picked)
    {
        for (int r : picked)
            rows.SetSelected(r, true);
    }
    const CComPortInfo& Port(size_t box, size_t port) { return state.Mappings.ComMappingList()[box].Ports.at(port); }
};

} // namespace

TEST(ComPage, TheSelectionEnablesTheCommandsAndThePollAsksOnlyWhileThePageShows)
{
    Rig rig;
    EXPECT_FALSE(rig.page.CommandsEnabled());
    rig.Select({ 2 });
    EXPECT_TRUE(rig.page.CommandsEnabled());

    const struct {
        int32_t view;
        bool due;
    } views[] = { { VIEW_COM_MAPPING, true },
                  { VIEW_DEVICE_IPV4, false },
                  { VIEW_DEVICE_IPV6, false },
                  { VIEW_PORT_MONITOR, false } };
    for (const auto& v : views) {
        rig.view.Set(v.view);
        EXPECT_EQ(rig.page.PollDue(), v.due) << v.view;
    }

    // The refresh asks about the enabled mappings only; the redraw asks nothing.
    rig.page.RefreshComStatus();
    EXPECT_EQ(rig.engine.Requests(), (std::vector<std::string> { "status 5", "exists 5", "status 6", "exists 6" }));
    const size_t asked = rig.engine.channel.sent().size();
    rig.page.RedrawStatus();
    EXPECT_EQ(rig.engine.channel.sent().size(), asked);
}

TEST(ComPage, EachCommandAnswersWhatTheWindowDoesNext)
{
    struct Case {
        const char* name;
        std::initializer_list<int> selected;
        std::function<ComCommandAnswer(ComPage&)> command;
        bool rebuild, refresh, apply;
        size_t dialog_rows;
        size_t boxes_left;
    };
    const Case cases[] = {
        { "modify opens the dialog on the selected mappings", { 0, 1 }, &ComPage::Modify, false, false, false, 2, 2 },
        { "remove takes the whole box and rebuilds", { 1 }, &ComPage::Remove, true, false, true, 0, 1 },
        { "enable refreshes and applies", { 2 }, &ComPage::Enable, false, true, true, 0, 2 },
        { "disable refreshes and applies", { 0 }, &ComPage::Disable, false, true, true, 0, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.Select(c.selected);
        const ComCommandAnswer answer = c.command(rig.page);
        EXPECT_TRUE(answer.messages.empty());
        EXPECT_EQ(answer.rebuild_list, c.rebuild);
        EXPECT_EQ(answer.refresh_status, c.refresh);
        EXPECT_EQ(answer.apply, c.apply);
        EXPECT_EQ(answer.dialog_rows.size(), c.dialog_rows);
        EXPECT_EQ(rig.state.Mappings.ComMappingList().size(), c.boxes_left);
    }
}

// A row stands for the mapping of its key, whatever its cells show: the texts of the first row are
// made those of the last (as texts that repeat or change would), and the commands and the refresh
// still act on the first row's own mapping.
TEST(ComPage, CommandsAndTheRefreshFindAMappingByTheRowsKeyNotByItsTexts)
{
    Rig rig;
    rig.rows.SetText(0, COM_COL_IP, "10.0.0.2");
    rig.rows.SetText(0, COM_COL_PORT, "1");
    rig.Select({ 0 });

    const ComCommandAnswer modify = rig.page.Modify();
    EXPECT_EQ(modify.dialog_rows, (std::vector<ComRowKey> { { "10.0.0.1", 1 } }));

    rig.page.Disable();
    EXPECT_EQ(rig.Port(0, 0).Enabled, 0) << "the row's own mapping (COM5) is off";
    EXPECT_EQ(rig.Port(1, 0).Enabled, 0) << "the one its texts name stays as it was";
    rig.page.Enable();
    EXPECT_EQ(rig.Port(0, 0).Enabled, 1);
    EXPECT_EQ(rig.Port(1, 0).Enabled, 0);

    rig.page.RedrawStatus();
    EXPECT_EQ(rig.rows.Text(0, COM_COL_COM_PORT), "COM5") << "the row is written from its own mapping";

    rig.page.Remove();
    ASSERT_EQ(rig.state.Mappings.ComMappingList().size(), 1u);
    EXPECT_EQ(rig.state.Mappings.ComMappingList()[0].IP, "10.0.0.2");
}

TEST(ComPage, RowsPerPortMappingAndTheStatusRefresh)
{
    LanguageFile file;
    file.LoadText("[Language]\nID_NUMBER=2\n0=English\n1=Klingon\n"
                  "[English]\nID_NA=Not open\nID_DISCONNECTED=Open\nID_CONNECTED=Connected\n");
    LanguageTexts texts(file, "English");
    GuiState state;
    auto box = std::make_unique<CComInfo>();
    box->ModelName = "NV540-4";
    box->IP = "10.0.0.1";
    for (uint8_t p = 1; p <= 3; ++p) {
        CComPortInfo port(p);
        port.ComPort = uint16_t(10 - p);
        port.Enabled = p != 3;
        port.Created = port.Enabled;
        box->Ports.push_back(port);
    }
    ComInfoList mappings;
    mappings.push_back(std::move(box));
    state.Mappings.Load(std::move(mappings));

    MemRowList rows;
    FakeChannel channel;
    const ViewContext view { VIEW_COM_MAPPING };
    ComPage page({ state, rows, channel, texts, view });
    page.RebuildComList();
    ASSERT_EQ(rows.RowCount(), 3);
    EXPECT_EQ(rows.rows[0].cells, (std::vector<std::string> { "1", "NV540-4", "10.0.0.1", "1", "COM9", "Not open" }));
    EXPECT_EQ(rows.rows[2].style, RowStyle::Disabled);

    // COM9 is open and linked; COM8 does not exist; COM7 (disabled) is not asked about.
    channel.script = [](const SentFrame& f) {
        uint16_t com = 0;
        decode_com_number(f.payload.data(), f.payload.size(), &com);
        uint32_t value = f.code == GUI_REQ_COM_STATUS_QUERY ? (com == 9 ? 2 : 0) : (com == 9 ? 1 : 0);
        return std::vector<ReplyFrame> { ReplyTo(f.code, reply_u32(STATUS_OK, value)) };
    };
    page.RefreshComStatus();
    EXPECT_EQ(channel.codes(),
              (std::vector<int> { GUI_REQ_COM_STATUS_QUERY, GUI_REQ_COM_EXIST_QUERY, GUI_REQ_COM_STATUS_QUERY,
                                  GUI_REQ_COM_EXIST_QUERY }));
    EXPECT_EQ(rows.Column(COM_COL_STATUS), (std::vector<std::string> { "Connected", "Not open", "Not open" }));
    EXPECT_EQ(rows.rows[0].style, RowStyle::Normal);
    EXPECT_EQ(rows.rows[1].style, RowStyle::Missing);
    const CComInfo& entry = state.Mappings.ComMappingList()[0];
    EXPECT_EQ(entry.AllPortsIdle, 0);
    EXPECT_EQ(entry.Ports[1].MissingCount, 1);

    // Without an engine nothing changes but the texts, and nothing waits.
    channel.sends_fail = true;
    texts = LanguageTexts(file, "Klingon");
    page.RefreshComStatus();
    EXPECT_EQ(state.Mappings.ComMappingList()[0].Ports[0].ConnectionStatus, 2);
    EXPECT_EQ(rows.Text(0, COM_COL_STATUS), "Error");
}
