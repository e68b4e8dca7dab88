// The device page in the main window offscreen over a scripted engine: the selection that enables
// its commands and leaves busy rows out, the countdown rows and their timer, the header clicks
// that sort.
#include "device/device_list.h"
#include "main_window.h"
#include "window_rig.h"

#include <QAction>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

TEST(DevicePageView, SelectionEnablesCommandsAndBusyRowsStayOut)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(3);
    const std::vector<MainText> on_selection
        = { MainText::DeviceRemove,    MainText::DeviceLogin,  MainText::DeviceLogout,
            MainText::DeviceConfigure, MainText::DeviceAssign, MainText::DeviceWeb,
            MainText::DeviceExport,    MainText::DeviceImport, MainText::DeviceUpgrade };
    auto enabled = [&] {
        int n = 0;
        for (MainText t : on_selection)
            n += FindAction(w, t)->isEnabled();
        return n;
    };
    EXPECT_EQ(enabled(), 0);
    EXPECT_TRUE(FindAction(w, MainText::DeviceAdd)->isEnabled());
    EXPECT_TRUE(FindAction(w, MainText::DeviceSearchIp)->isEnabled());

    ClickRow(FindDevicePage(w).List(), 1);
    EXPECT_EQ(enabled(), 9);
    w.Work().state.DeviceList[0]->RebootCountdown = 3;
    ClickRow(FindDevicePage(w).List(), 0);
    EXPECT_FALSE(FindDevicePage(w).List()->topLevelItem(0)->isSelected())
        << "a rebooting box leaves the selection at once";
    EXPECT_EQ(enabled(), 0);

    // A countdown that starts under a selected row takes it out on the next tick.
    ClickRow(FindDevicePage(w).List(), 2);
    w.Work().state.DeviceList[2]->RebootCountdown = 2;
    FindDevicePage(w).CountdownTick();
    EXPECT_FALSE(FindDevicePage(w).List()->topLevelItem(2)->isSelected());
    EXPECT_EQ(enabled(), 0);
}

TEST(DevicePageView, CountdownRowsStandOutUntilTheTimerStops)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(2);
    w.Work().state.DeviceList[1]->RebootCountdown = 2;
    FindDevicePage(w).StartCountdown();
    EXPECT_TRUE(FindDevicePage(w).Timer().isActive());
    QTreeWidgetItem* row = FindDevicePage(w).List()->topLevelItem(1);
    EXPECT_EQ(row->text(DEVICE_COL_INFO), "Restarting:\u00A01s");
    EXPECT_TRUE(row->font(0).bold());
    EXPECT_EQ(row->foreground(0).color(), QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(FindDevicePage(w).List()->topLevelItem(0)->foreground(0).color(), QColor(Qt::white));
    EXPECT_EQ(FindDevicePage(w).List()->palette().color(QPalette::Base), QColor(0, 162, 232));

    // The COM page shows: the count goes on, the list waits.
    QTest::mouseClick(FindPageTabs(w), Qt::LeftButton, {}, FindPageTabs(w)->tabRect(PAGE_COM_MAPPING).center());
    FindDevicePage(w).CountdownTick();
    EXPECT_EQ(w.Work().state.DeviceList[1]->RebootCountdown, 0);
    EXPECT_EQ(row->text(DEVICE_COL_INFO), "Restarting:\u00A01s");
    QTest::mouseClick(FindPageTabs(w), Qt::LeftButton, {}, FindPageTabs(w)->tabRect(PAGE_DEVICES).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FindDevicePage(w).Timer().isActive(); }, 3000));
    FindDevicePage(w).RefreshDeviceList();
    EXPECT_EQ(row->text(DEVICE_COL_INFO), "Login required");
    EXPECT_FALSE(row->font(0).bold());
}

TEST(DevicePageView, HeaderClicksSortWithTheArrowAndRebuildsKeepTheirOrder)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(3); // addresses 10.0.0.9, .8, .7 in rows 1, 2, 3
    auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < FindDevicePage(w).List()->topLevelItemCount(); ++r)
            out << Cell(FindDevicePage(w).List(), r, c);
        return out;
    };
    ClickHeader(FindDevicePage(w).List(), DEVICE_COL_IP);
    EXPECT_EQ(column(DEVICE_COL_IP), (QStringList { "10.0.0.7", "10.0.0.8", "10.0.0.9" }));
    EXPECT_EQ(FindDevicePage(w).List()->header()->sortIndicatorSection(), DEVICE_COL_IP);
    EXPECT_EQ(FindDevicePage(w).List()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    ClickHeader(FindDevicePage(w).List(), DEVICE_COL_IP);
    EXPECT_EQ(column(DEVICE_COL_IP), (QStringList { "10.0.0.9", "10.0.0.8", "10.0.0.7" }));
    EXPECT_EQ(FindDevicePage(w).List()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickHeader(FindDevicePage(w).List(), DEVICE_COL_NO);
    EXPECT_EQ(column(DEVICE_COL_NO), (QStringList { "1", "2", "3" }));
    ClickHeader(FindDevicePage(w).List(), DEVICE_COL_NO);
    EXPECT_EQ(column(DEVICE_COL_NO), (QStringList { "3", "2", "1" }));
    FindDevicePage(w).RebuildDeviceList();
    EXPECT_EQ(column(DEVICE_COL_NO), (QStringList { "1", "2", "3" })) << "a rebuild does not sort again";
    EXPECT_EQ(FindDevicePage(w).List()->header()->sortIndicatorSection(), DEVICE_COL_NO);
}

// Each row keeps the key of its device in the list widget: through a sort and the language
// switch (which rewrites the rows' texts), a command on the selected row acts on the device that
// row shows.
TEST(DevicePageView, RowsKeepTheirDevicesThroughSortingAndTheLanguageSwitch)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(3);
    QTreeWidget* list = FindDevicePage(w).List();
    ClickHeader(list, DEVICE_COL_IP); // 10.0.0.7 (device 3) first
    ChooseLanguage(w, 1);
    ASSERT_EQ(w.Work().texts.Language(), "ChineseS");
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        EXPECT_EQ(FindDevicePage(w).Rows().Key(r).id, Cell(list, r, DEVICE_COL_MAC).toStdString()) << r;

    list->topLevelItem(0)->setSelected(true);
    FindAction(w, MainText::DeviceRemove)->trigger();
    ASSERT_EQ(w.Work().state.DeviceList.size(), 2u);
    EXPECT_EQ(w.Work().state.DeviceList[0]->Mac, "00:90:E8:00:00:01");
    EXPECT_EQ(w.Work().state.DeviceList[1]->Mac, "00:90:E8:00:00:02");
}
