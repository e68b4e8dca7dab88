// The main window's rules without widgets: which rows leave the device list's selection when a
// countdown ticks and who sets the view, the sort arrow's direction, the information log's tab
// caption, which of Qt's translations goes with a language, and the texts of the hidden clock.
#include "device/device_list.h"
#include "device/device_page.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "jobs/job_registry.h"
#include "window/list_sort.h"
#include "window/log_book.h"
#include "files/language_texts.h"
#include "window/main_texts.h"
#include "mem_row_list.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;

namespace {

// A device page over three devices listed in the device list; the second one is rebooting.
struct CountdownRig {
    LanguageFile file;
    LanguageTexts texts { file, "English" };
    GuiState state;
    MemRowList rows;
    JobRegistry jobs;
    ViewContext view { VIEW_COM_MAPPING };
    DevicePage page { { state, rows, [this](const std::string& mac) { return jobs.Busy(mac); }, texts, view } };

    CountdownRig()
    {
        for (int i = 1; i <= 3; ++i) {
            auto d = std::make_unique<CDeviceInfo>();
            d->Mac = "00:90:E8:00:00:0" + std::to_string(i);
            d->IPv4 = "10.0.0." + std::to_string(i);
            d->IPv6 = "fd00::" + std::to_string(i);
            d->ListedByIPv6 = 1;
            state.DeviceList.push_back(std::move(d));
        }
        state.DeviceList[1]->RebootCountdown = 5;
        RebuildDeviceList(state, rows, texts);
    }
    std::vector<bool> Selection() const
    {
        std::vector<bool> out;
        for (int r = 0; r < rows.RowCount(); ++r)
            out.push_back(rows.IsSelected(r));
        return out;
    }
};

} // namespace

TEST(WindowRules, ACountdownTickDropsOnlyBusyRowsAndLeavesTheView)
{
    struct Case {
        const char* what;
        std::vector<bool> selected;
        std::vector<bool> left;
        bool any;
    } cases[] = {
        { "one box beside the rebooting one", { true, true, false }, { true, false, false }, true },
        { "two boxes stay", { true, false, true }, { true, false, true }, true },
        { "only the rebooting box", { false, true, false }, { false, false, false }, false },
        { "nothing selected", { false, false, false }, { false, false, false }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountdownRig rig;
        for (int r = 0; r < 3; ++r)
            rig.rows.SetSelected(r, c.selected[size_t(r)]);
        EXPECT_EQ(rig.page.DropBusyRows(), c.any);
        EXPECT_EQ(rig.Selection(), c.left);
        EXPECT_EQ(rig.view.Value(), VIEW_COM_MAPPING) << "only the page row and the user's selection set the view";
    }
    // The user's own selection of one box sets the view by its address family.
    CountdownRig rig;
    rig.rows.SetSelected(0, true);
    rig.rows.SetSelected(1, true);
    EXPECT_TRUE(rig.page.SelectionChanged());
    EXPECT_EQ(rig.Selection(), (std::vector<bool> { true, false, false }));
    EXPECT_EQ(rig.view.Value(), VIEW_DEVICE_IPV6);
}

TEST(WindowRules, SortArrowPointsUpForAscendingAndDownForDescending)
{
    EXPECT_EQ(ArrowFor(true), SortArrow::Up);
    EXPECT_EQ(ArrowFor(false), SortArrow::Down);
    SortState sort(4);
    EXPECT_EQ(ArrowFor(sort.Click(0)), SortArrow::Up) << "the window's first click at start";
    EXPECT_EQ(ArrowFor(sort.Click(0)), SortArrow::Down);
    EXPECT_EQ(ArrowFor(sort.Click(2)), SortArrow::Up) << "a newly chosen column";
}

TEST(WindowRules, QtTranslationGoesWithTheLanguageSection)
{
    struct Case {
        const char* language;
        const char* file;
    } cases[] = {
        { "ChineseS", "qtbase_zh_CN" },
        { "English", "" },  // Qt's own texts are English
        { "chineses", "" }, // section names are told apart by case, as TranslateText does
        { "Klingon", "" },  // no known locale: Qt's English
        { "Error", "" },    // no language file at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(QtTranslationName(c.language), c.file);
    }
}

TEST(WindowRules, InformationLogTabShowsItsNameAndRowCount)
{
    LogBook log("", "");
    EXPECT_EQ(LogCaption("Information Log", log), "Information Log - 0");
    log.Add("t", "one");
    log.Add("t", "two");
    EXPECT_EQ(LogCaption("\xE4\xBF\xA1\xE6\x81\xAF\xE6\x97\xA5\xE5\xBF\x97", log), // 信息日志
              "\xE4\xBF\xA1\xE6\x81\xAF\xE6\x97\xA5\xE5\xBF\x97 - 2");
    log.RequestClear();
    log.Clear();
    EXPECT_EQ(LogCaption("Information Log", log), "Information Log - 0");
}

TEST(WindowRules, HiddenClockLineAndItsPendingComLine)
{
    EXPECT_EQ(ClockLine("17/12/2026 09:05:01 CET"), "Now: 17/12/2026 09:05:01 CET");
    ComNumberList pending;
    EXPECT_EQ(PendingComLine(pending), "") << "nothing pending: the tick logs nothing";
    for (uint32_t n : { 4u, 12u, 4u })
        pending.Append(n);
    EXPECT_EQ(PendingComLine(pending), "4 12 4 ");
}
