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

TEST(MainWindow, SelectionEnablesCommandsAndBusyRowsStayOut)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(3);
    const std::vector<MainText> on_selection = { MainText::DeviceRemove,    MainText::DeviceLogin,  MainText::DeviceLogout,
                                                 MainText::DeviceConfigure, MainText::DeviceAssign, MainText::DeviceWeb,
                                                 MainText::DeviceExport,    MainText::DeviceImport, MainText::DeviceUpgrade };
    auto enabled = [&] {
        int n = 0;
        for (MainText t : on_selection)
            n += w.Action(t)->isEnabled();
        return n;
    };
    EXPECT_EQ(enabled(), 0);
    EXPECT_TRUE(w.Action(MainText::DeviceAdd)->isEnabled());
    EXPECT_TRUE(w.Action(MainText::DeviceSearchIp)->isEnabled());

    ClickRow(w.DevicePage().List(), 1);
    EXPECT_EQ(enabled(), 9);
    w.State().DeviceList[0]->RebootCountdown = 3;
    ClickRow(w.DevicePage().List(), 0);
    EXPECT_FALSE(w.DevicePage().List()->topLevelItem(0)->isSelected()) << "a rebooting box leaves the selection at once";
    EXPECT_EQ(enabled(), 0);

    // A countdown that starts under a selected row takes it out on the next tick.
    ClickRow(w.DevicePage().List(), 2);
    w.State().DeviceList[2]->RebootCountdown = 2;
    w.DevicePage().CountdownTick();
    EXPECT_FALSE(w.DevicePage().List()->topLevelItem(2)->isSelected());
    EXPECT_EQ(enabled(), 0);
}

TEST(MainWindow, CountdownRowsStandOutUntilTheTimerStops)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(2);
    w.State().DeviceList[1]->RebootCountdown = 2;
    w.DevicePage().StartCountdown();
    EXPECT_TRUE(w.DevicePage().Timer().isActive());
    QTreeWidgetItem* row = w.DevicePage().List()->topLevelItem(1);
    EXPECT_EQ(row->text(DEVICE_COL_INFO), "Restarting:\u00A01s");
    EXPECT_TRUE(row->font(0).bold());
    EXPECT_EQ(row->foreground(0).color(), QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(w.DevicePage().List()->topLevelItem(0)->foreground(0).color(), QColor(Qt::white));
    EXPECT_EQ(w.DevicePage().List()->palette().color(QPalette::Base), QColor(0, 162, 232));

    // The COM page shows: the count goes on, the list waits.
    QTest::mouseClick(w.PageTabs(), Qt::LeftButton, {}, w.PageTabs()->tabRect(PAGE_COM_MAPPING).center());
    w.DevicePage().CountdownTick();
    EXPECT_EQ(w.State().DeviceList[1]->RebootCountdown, 0);
    EXPECT_EQ(row->text(DEVICE_COL_INFO), "Restarting:\u00A01s");
    QTest::mouseClick(w.PageTabs(), Qt::LeftButton, {}, w.PageTabs()->tabRect(PAGE_DEVICES).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.DevicePage().Timer().isActive(); }, 3000));
    w.DevicePage().Refresh();
    EXPECT_EQ(row->text(DEVICE_COL_INFO), "Login required");
    EXPECT_FALSE(row->font(0).bold());
}

TEST(MainWindow, HeaderClicksSortWithTheArrowAndRebuildsKeepTheirOrder)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(3); // addresses 10.0.0.9, .8, .7 in rows 1, 2, 3
    auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < w.DevicePage().List()->topLevelItemCount(); ++r)
            out << Cell(w.DevicePage().List(), r, c);
        return out;
    };
    ClickHeader(w.DevicePage().List(), DEVICE_COL_IP);
    EXPECT_EQ(column(DEVICE_COL_IP), (QStringList { "10.0.0.7", "10.0.0.8", "10.0.0.9" }));
    EXPECT_EQ(w.DevicePage().List()->header()->sortIndicatorSection(), DEVICE_COL_IP);
    EXPECT_EQ(w.DevicePage().List()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    ClickHeader(w.DevicePage().List(), DEVICE_COL_IP);
    EXPECT_EQ(column(DEVICE_COL_IP), (QStringList { "10.0.0.9", "10.0.0.8", "10.0.0.7" }));
    EXPECT_EQ(w.DevicePage().List()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickHeader(w.DevicePage().List(), DEVICE_COL_NO);
    EXPECT_EQ(column(DEVICE_COL_NO), (QStringList { "1", "2", "3" }));
    ClickHeader(w.DevicePage().List(), DEVICE_COL_NO);
    EXPECT_EQ(column(DEVICE_COL_NO), (QStringList { "3", "2", "1" }));
    w.DevicePage().Rebuild();
    EXPECT_EQ(column(DEVICE_COL_NO), (QStringList { "1", "2", "3" })) << "a rebuild does not sort again";
    EXPECT_EQ(w.DevicePage().List()->header()->sortIndicatorSection(), DEVICE_COL_NO);
}

// Each row keeps the key of its device in the list widget: through a sort and the language
// switch (which rewrites the rows' texts), a command on the selected row acts on the device that
// row shows.
TEST(MainWindow, RowsKeepTheirDevicesThroughSortingAndTheLanguageSwitch)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(3);
    QTreeWidget* list = w.DevicePage().List();
    ClickHeader(list, DEVICE_COL_IP); // 10.0.0.7 (device 3) first
    w.ChooseLanguage(1);
    ASSERT_EQ(w.CurrentLanguage(), "ChineseS");
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        EXPECT_EQ(w.DevicePage().Rows().Key(r).id, Cell(list, r, DEVICE_COL_MAC).toStdString()) << r;

    list->topLevelItem(0)->setSelected(true);
    w.Action(MainText::DeviceRemove)->trigger();
    ASSERT_EQ(w.State().DeviceList.size(), 2u);
    EXPECT_EQ(w.State().DeviceList[0]->Mac, "00:90:E8:00:00:01");
    EXPECT_EQ(w.State().DeviceList[1]->Mac, "00:90:E8:00:00:02");
}
