// The COM mapping page's core: what a selection enables, when the poll asks, what each command
// answers for the window to follow, and that every command and the refresh find a row's mapping
// by the row's key, not by the texts it shows.
#include "com/com_page.h"

#include "com/com_list.h"
#include "com_engine.h"
#include "mapping_fixtures.h"
#include "mem_row_list.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zgui;
using namespace zgui::fakes;

namespace {

// Two boxes: 10.0.0.1 with COM5 (held by the engine) and COM6 (never created), 10.0.0.2 with COM7
// (held, switched off); the list shows their three rows, none selected.
struct Rig {
    GuiState state;
    ComEngine engine { { 5, 7 } };
    MemRowList rows;
    LanguageFile file;
    LanguageTexts texts { file, "English" };
    int32_t view = VIEW_COM_MAPPING;
    ComPage page { { state, rows, engine.channel, texts, view } };

    Rig()
    {
        AppendMapping(state.Mappings, MappingBox("10.0.0.1", { MappingPort(1, 5, 1, 1), MappingPort(2, 6) }));
        AppendMapping(state.Mappings, MappingBox("10.0.0.2", { MappingPort(1, 7, 0, 1) }));
        page.Rebuild();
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
    } views[] = { { VIEW_COM_MAPPING, true }, { VIEW_DEVICE_IPV4, false }, { VIEW_DEVICE_IPV6, false },
                  { VIEW_PORT_MONITOR, false } };
    for (const auto& v : views) {
        rig.view = v.view;
        EXPECT_EQ(rig.page.PollDue(), v.due) << v.view;
    }

    // The refresh asks about the enabled mappings only; the redraw asks nothing.
    rig.page.RefreshStatus();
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
