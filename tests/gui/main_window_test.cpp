// The main window offscreen over a scripted engine: start-up and show, the page row and its
// menus, the language switch and the options with their files, the tool bar commands, keyboard
// and assistive access, close; and the program going on after an exception in a handler.
// Each page's own widget tests are in its file (device_page_view_test.cpp, com_page_view_test.cpp,
// monitor_page_view_test.cpp, info_log_view_test.cpp), the configure, settings transfer and
// firmware flows in dialogs/flow_views_test.cpp.
#include "add_device_dialog.h"
#include "com_engine.h"
#include "com/com_page.h"
#include "com_number_dialog.h"
#include "mapping_fixtures.h"
#include "device/device_list.h"
#include "device_settings_dialog.h"
#include "dialog_manager.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "window_fakes.h"
#include "guarded_application.h"
#include "input_com_dialog.h"
#include "select_file_dialog.h"
#include "files/ini_paths.h"
#include "main_window.h"
#include "window_rig.h"
#include "monitor/monitor_page.h"
#include "pipe/pipe_client.h"
#include "processing_dialog.h"
#include "qt_test_app.h"
#include "settings_box.h"
#include "settings_job_runner.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sys/stat.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// The checks run in sequence on one window: everything about the start page must stand above the
// click on the COM tab, which moves the window to the other page for the rest of the test.
TEST(MainWindow, StartsInOrderAndShowsTheDevicePageInTheSavedLanguage)
{
    // The saved language is a number, the key of an entry in the language file's list: 0 is
    // English, 1 is ChineseS. Both files are in place before the window starts, because start-up
    // reads them.
    Rig rig("StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n", kZernIni);
    MainWindow& w = rig.Start();

    // The restore before the product texts; the first show then asks for the COM states.
    EXPECT_EQ(rig.channel.codes(),
              (std::vector<int> { GUI_REQ_COM_MAP_QUERY, GUI_REQ_COM_CREATE, GUI_REQ_PRODUCT_INFO_QUERY,
                                  GUI_REQ_COM_STATUS_QUERY, GUI_REQ_COM_EXIST_QUERY }));
    EXPECT_EQ(w.Work().product_version, "Ver:3.9.1");
    EXPECT_EQ(w.windowTitle(), "ZERN Rozov Rivided");
    EXPECT_EQ(w.CurrentLanguage(), "English");
    // An assertion and not an expectation, so that an empty log ends the test before its first row
    // is read below.
    ASSERT_EQ(FindInfoLog(w)->Book().Rows().size(), 1u);
    EXPECT_EQ(FindInfoLog(w)->Book().Rows()[0].text, "COM Port Added: 10.0.0.1,Port1,COM4");
    // The tab's title carries the number of log rows, so the one row checked above gives "- 1".
    EXPECT_EQ(FindLogTabs(w)->tabText(0), "Information Log - 1");
    EXPECT_TRUE(FindInfoLog(w)->isVisible()) << "the information log shows under the lists";

    // The page row: the two working pages, the hidden port monitor, the menu buttons.
    EXPECT_EQ(FindPageTabs(w)->currentIndex(), PAGE_DEVICES);
    // A hidden tab keeps its index in the tab bar, so the PAGE_ constants hold whether the port
    // monitor shows or not.
    EXPECT_TRUE(FindPageTabs(w)->isTabVisible(PAGE_COM_MAPPING));
    EXPECT_FALSE(FindPageTabs(w)->isTabVisible(PAGE_PORT_MONITOR));
    EXPECT_EQ(FindPageTabs(w)->tabText(PAGE_DEVICES), "Devices");
    EXPECT_EQ(FindOptionsButton(w)->text(), "Options");
    EXPECT_EQ(FindLanguageButton(w)->text(), "Language");
    EXPECT_TRUE(FindDevicePage(w).List()->hasFocus() || QApplication::focusWidget() == FindDevicePage(w).List());
    EXPECT_EQ(w.Work().view.Value(), VIEW_DEVICE_IPV4);
    EXPECT_EQ(FindDevicePage(w).List()->headerItem()->text(DEVICE_COL_INFO), "Status");
    EXPECT_EQ(FindDevicePage(w).List()->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(FindDevicePage(w).List()->header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // The COM page lists the restored mappings; choosing it asks for their states.
    ASSERT_EQ(FindComPage(w).List()->topLevelItemCount(), 2);
    // The list has one row for each COM port, not for each box: the same ZERN.ini gives two rows
    // here and a single box in ComMappingList in the next test.
    EXPECT_EQ(Cell(FindComPage(w).List(), 0, 4), "COM4");
    // A real click on the tab, not a call that sets the index, so the tab bar's own mouse handling
    // is part of the check. tabRect gives the bar's own coordinates, which mouseClick expects.
    QTest::mouseClick(FindPageTabs(w), Qt::LeftButton, {}, FindPageTabs(w)->tabRect(PAGE_COM_MAPPING).center());
    EXPECT_EQ(w.Work().view.Value(), VIEW_COM_MAPPING);
    // The states come as the answer to a request the page change sends, so the cell is compared
    // only after the rig has settled.
    rig.Settle();
    EXPECT_EQ(Cell(FindComPage(w).List(), 0, 5), "Open, not connected");
    EXPECT_TRUE(FindComPage(w).Timer().isActive());
    EXPECT_FALSE(FindDevicePage(w).Timer().isActive());

    // About opens the dialog and the COM page stays.
    QTest::mouseClick(FindAboutButton(w), Qt::LeftButton);
    // The whole list is compared, so this also shows that nothing before the click opened a
    // dialog.
    EXPECT_EQ(rig.dialogs.opened, std::vector<std::string> { "about" });
    EXPECT_EQ(FindPageTabs(w)->currentIndex(), PAGE_COM_MAPPING);
}

// Building and starting are two steps. The constructor must leave the pipe, the files and the user
// alone; Start does that work, and calling it again must repeat none of it.
TEST(MainWindow, BuiltItReadsAndAsksNothingUntilItsOwnerStartsItOnce)
{
    // Language 1 is the second entry of the list, so finding ChineseS after the start shows that
    // the number came from GUI.ini and is not just the first entry.
    Rig rig("StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=1\r\n", kZernIni);
    MainWindow& w = rig.Build();
    EXPECT_EQ(rig.pipe_opens, 0);
    EXPECT_TRUE(rig.channel.sent().empty());
    EXPECT_TRUE(rig.messages.messages.empty());
    EXPECT_TRUE(w.Work().state.Mappings.ComMappingList().empty()) << "ZERN.ini is read at the start";
    EXPECT_FALSE(FindComPage(w).Timer().isActive());

    // Start is called on the window itself here, so its own return value can be compared on the
    // first and on the second call.
    EXPECT_EQ(w.Start(), PIPE_OPEN_OK);
    EXPECT_EQ(rig.pipe_opens, 1);
    EXPECT_EQ(w.CurrentLanguage(), "ChineseS") << "GUI.ini's language";
    EXPECT_EQ(w.Work().state.Mappings.ComMappingList().size(), 1u) << "its one box";
    EXPECT_GT(rig.Sent(GUI_REQ_PRODUCT_INFO_QUERY), 0u);
    EXPECT_TRUE(FindComPage(w).Timer().isActive());
    // The count is taken before the second start. Equal counts afterwards, with the pipe still
    // opened once, show that no request was sent again.
    const size_t sent = rig.channel.sent().size();
    EXPECT_EQ(w.Start(), PIPE_OPEN_OK) << "a second start gives the first one's outcome";
    EXPECT_EQ(rig.pipe_opens, 1);
    EXPECT_EQ(rig.channel.sent().size(), sent);
}

TEST(MainWindow, WithoutTheEngineItSaysSoOnceAndAsksNothing)
{
    for (int result : { PIPE_OPEN_TIMED_OUT, PIPE_OPEN_BUSY }) {
        SCOPED_TRACE(result);
        // A fresh rig for each result, so the message count starts from zero and "once" is checked
        // for each of the two failures.
        Rig rig;
        // Set before Start, since the pipe is opened there and not while the window is built.
        rig.pipe_result = result;
        MainWindow& w = rig.Start(false);
        EXPECT_EQ(rig.start_result, result);
        ASSERT_EQ(rig.messages.messages.size(), 1u);
        EXPECT_EQ(rig.messages.messages[0].first, MessageKind::Error);
        // The two failures need different advice: a busy engine runs but serves another window,
        // while one that timed out has to be started by the user.
        EXPECT_EQ(rig.messages.messages[0].second,
                  result == PIPE_OPEN_BUSY ? "The ZERN engine is already serving another window."
                                           : "Cannot reach the ZERN engine (ky_top). Please start it, then try again.");
        EXPECT_TRUE(rig.channel.sent().empty());
        EXPECT_FALSE(FindComPage(w).Timer().isActive());
    }
}

TEST(MainWindow, MenuButtonsPopTheirMenusUnderThemselves)
{
    Rig rig;
    MainWindow& w = rig.Start();
    struct Case {
        QToolButton* button;
        QMenu* menu;
    } cases[] = { { FindOptionsButton(w), FindOptionsMenu(w) }, { FindLanguageButton(w), FindLanguageMenu(w) } };
    for (const Case& c : cases) {
        // The click may return before the menu is up, so the next line runs the event loop until
        // the menu shows, for at most two seconds.
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.menu->isVisible(); }, 2000));
        // A popup menu's position is in screen coordinates, so the button's lower left corner is
        // mapped to them. A button 24 pixels high at (100, 50) must have its menu at (100, 74).
        EXPECT_EQ(c.menu->pos(), c.button->mapToGlobal(QPoint(0, c.button->height())));
        // An open popup takes the mouse input, so it is closed before the next button is clicked.
        c.menu->hide();
    }
    // The options: start minimised shown, start at log-in kept unseen.
    EXPECT_EQ(FindOptionsMenu(w)->actions().size(), 2);
    // actions() lists hidden entries too, which is why the count above is 2 although the user sees
    // a single option.
    EXPECT_TRUE(FindStartMinimizedAction(w)->isVisible());
    EXPECT_FALSE(FindRunOnStartupAction(w)->isVisible());
    EXPECT_EQ(FindPageTabs(w)->currentIndex(), PAGE_DEVICES);
}

TEST(MainWindow, LanguageSwitchChangesEveryTextAndIsSaved)
{
    Rig rig;
    MainWindow& w = rig.Start();
    // The device is added while the window is still English, so its row already holds an English
    // status that the switch has to replace.
    rig.AddDevices(1);
    // The same two action pointers are read again after the switch, so switching must keep these
    // actions and only move the check mark.
    QList<QAction*> items = FindLanguageMenu(w)->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "English");
    // Each language is listed under its own name, so users find theirs whatever language the
    // window shows now.
    EXPECT_EQ(items[1]->text(), QString::fromUtf8("简体中文"));
    EXPECT_TRUE(items[0]->isChecked());

    items[1]->trigger();
    EXPECT_EQ(w.CurrentLanguage(), "ChineseS");
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_EQ(FindPageTabs(w)->tabText(PAGE_DEVICES), QString::fromUtf8("设备管理"));
    EXPECT_EQ(FindAction(w, MainText::DeviceLogin)->text(), QString::fromUtf8("登录"));
    EXPECT_EQ(FindDevicePage(w).List()->headerItem()->text(DEVICE_COL_INFO), QString::fromUtf8("状态"));
    // A filled cell is not a fixed label: its text is worked out from the device's state, so the
    // switch has to write the rows anew as well as the headers.
    EXPECT_EQ(Cell(FindDevicePage(w).List(), 0, DEVICE_COL_INFO), QString::fromUtf8("需要登录"));
    EXPECT_EQ(FindStartMinimizedAction(w)->text(), QString::fromUtf8("启动时最小化"));
    EXPECT_EQ(FindLogTabs(w)->tabText(0), QString::fromUtf8("信息日志 - 0"));
    // The whole file is compared: saving one option must write the other two back with the values
    // they had.
    EXPECT_EQ(rig.GuiIni(), "StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=1\r\n");
}

TEST(MainWindow, OptionsAreSavedAndStartMinimisedTakesEffect)
{
    {
        // This rig lives in a block of its own, so its window is gone before the second one
        // starts, and the minimised start below follows from that rig's own options text.
        Rig rig;
        MainWindow& w = rig.Start();
        EXPECT_FALSE(FindStartMinimizedAction(w)->isChecked());
        FindStartMinimizedAction(w)->trigger();
        EXPECT_EQ(rig.GuiIni(), "StartMinimized=1\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n");

        const std::string entry = rig.env.root() + "/config/autostart/zerngui.desktop";
        // The entry is hidden in the menu, yet its action still works when triggered, so the test
        // can switch it on and off.
        FindRunOnStartupAction(w)->trigger();
        EXPECT_TRUE(FindRunOnStartupAction(w)->isChecked());
        // The program's path stands in quotes in the Exec line, which a desktop entry needs when a
        // path holds blanks.
        EXPECT_NE(ztest::read_file(entry).find("Exec=\"/opt/zern/ky_launch\""), std::string::npos);
        EXPECT_EQ(rig.GuiIni(), "StartMinimized=1\r\nRunOnStartup=1\r\nDefaultLanguage=0\r\n");
        FindRunOnStartupAction(w)->trigger();
        struct stat st {};
        // A stat that fails means the entry is gone: switching the option off deletes the file and
        // does not just mark it as disabled.
        EXPECT_NE(::stat(entry.c_str(), &st), 0);
        EXPECT_FALSE(FindRunOnStartupAction(w)->isChecked());

        // A folder that cannot be made: the option stays off and nothing is shown.
        std::ofstream(rig.env.root() + "/config/autostart-blocker") << "x";
        // The configuration folder now names a regular file, so no folder can be made below it.
        // Unlike missing permissions, this also fails when the tests run as root.
        rig.env.set("XDG_CONFIG_HOME", rig.env.root() + "/config/autostart-blocker");
        FindRunOnStartupAction(w)->trigger();
        EXPECT_FALSE(FindRunOnStartupAction(w)->isChecked());
        // The messages were not cleared in this block, so this covers the earlier switches as well
        // as the failed one.
        EXPECT_TRUE(rig.messages.messages.empty());
    }
    Rig rig("StartMinimized=1\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n");
    MainWindow& w = rig.Start();
    EXPECT_TRUE(FindStartMinimizedAction(w)->isChecked());
    // The window state is a set of flags, so only the minimised bit is tested and others may be
    // set beside it.
    EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
    EXPECT_EQ(FindPageTabs(w)->currentIndex(), PAGE_DEVICES);
}

TEST(MainWindow, ToolBarCommandsReachTheCoreAndTheDialogs)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(2);
    // The state is set directly, without a login exchange. The two boxes now differ, so the
    // commands below meet one that needs a login and one that does not.
    w.Work().state.DeviceList[1]->LoginState = LOGIN_LOGGED_IN;
    FindAction(w, MainText::DeviceAdd)->trigger();
    FindAction(w, MainText::DeviceSearchIp)->trigger();
    // The device commands act on the selected row, so each click decides which address the dialog
    // is opened for: row 0 ends in 01, row 1 in 02.
    ClickRow(FindDevicePage(w).List(), 0);
    FindAction(w, MainText::DeviceLogin)->trigger();
    ClickRow(FindDevicePage(w).List(), 1);
    FindAction(w, MainText::DeviceAssign)->trigger();
    FindAction(w, MainText::DeviceWeb)->trigger();
    EXPECT_EQ(rig.dialogs.opened,
              (std::vector<std::string> { "add device", "search by address", "login 00:90:E8:00:00:01",
                                          "assign 00:90:E8:00:00:02" }));
    // The web command opens a browser address and no dialog, so it is missing from the list above
    // and recorded here.
    EXPECT_EQ(rig.urls.urls, std::vector<std::string> { "http://10.0.0.8" });

    // The settings command and a double click: the logged-in box's settings are read, the other
    // box needs a login first.
    FindAction(w, MainText::DeviceConfigure)->trigger();
    EXPECT_EQ(rig.dialogs.opened.back(), "settings 00:90:E8:00:00:02");
    ClickRow(FindDevicePage(w).List(), 0);
    // The signal is emitted directly, so the check does not depend on the timing of two clicks.
    // Four dialogs and the settings make five, and a refused double click must leave it at five.
    emit FindDevicePage(w).List()->itemDoubleClicked(FindDevicePage(w).List()->topLevelItem(0), 0);
    EXPECT_EQ(rig.dialogs.opened.size(), 5u);
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second, "Please log in to device #1 first.") << "the row needs a login first";

    // Logout of the selected box, then remove it.
    rig.messages.messages.clear();
    ClickRow(FindDevicePage(w).List(), 1);
    FindAction(w, MainText::DeviceLogout)->trigger();
    // Until the worker is done, the last request sent may still be an older one and the row may
    // still show the old state, so the checks below have to wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running(); }, 10000)) << "the logout runs on a worker";
    EXPECT_EQ(rig.channel.codes().back(), GUI_REQ_LOGOUT);
    EXPECT_EQ(Cell(FindDevicePage(w).List(), 1, DEVICE_COL_INFO), "Login required");
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "Logged out: NV540-4 (00:90:E8:00:00:02)");
    // Row 1 is still selected after the logout, so the removal needs no new click. It must leave
    // both the list on screen and the device list behind it.
    FindAction(w, MainText::DeviceRemove)->trigger();
    EXPECT_EQ(FindDevicePage(w).List()->topLevelItemCount(), 1);
    EXPECT_EQ(w.Work().state.DeviceList.size(), 1u);
}

TEST(MainWindow, EveryControlIsReachableByKeyboardAndNamedForAssistiveTools)
{
    Rig rig;
    MainWindow& w = rig.Start();
    for (QToolBar* bar : w.findChildren<QToolBar*>()) {
        for (QAction* a : bar->actions()) {
            // A separator has no button that could take the focus or carry a name.
            if (a->isSeparator())
                continue;
            QWidget* button = bar->widgetForAction(a);
            ASSERT_NE(button, nullptr);
            // Qt's tool bars create their buttons without keyboard focus, so the window has to
            // turn it on. Only the Tab bit is tested: a strong focus policy passes, a click-only
            // one does not.
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << a->text().toStdString();
            QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(acc, nullptr);
            EXPECT_EQ(acc->text(QAccessible::Name), a->text());
        }
    }
    for (QToolButton* b : { FindOptionsButton(w), FindAboutButton(w), FindExitButton(w), FindLanguageButton(w) }) {
        EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), b->text());
    }
    // A list has no caption from which a screen reader could take a name, so the window must set
    // one.
    EXPECT_EQ(FindDevicePage(w).List()->accessibleName(), "Devices");
    EXPECT_EQ(FindComPage(w).List()->accessibleName(), "COM Mapping");
    EXPECT_TRUE(FindPageTabs(w)->focusPolicy() & Qt::TabFocus);
    // Space on the focused options button opens its menu.
    FindOptionsButton(w)->setFocus();
    QTest::keyClick(FindOptionsButton(w), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return FindOptionsMenu(w)->isVisible(); }, 2000));
    FindOptionsMenu(w)->hide();
}

TEST(MainWindow, ClosingTellsTheEngineOnceAndStopsTheTimers)
{
    Rig rig;
    MainWindow& w = rig.Start();
    // From here on the engine answers nothing, so the close has to finish without a reply to its
    // exit request.
    rig.channel.script = [](const SentFrame&) { return std::vector<ReplyFrame> {}; };
    const size_t before = rig.channel.sent().size();
    QSignalSpy quit(&TestApplication<GuardedApplication>(), &QCoreApplication::aboutToQuit);
    QTest::mouseClick(FindExitButton(w), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    // A second close of a window that is already closed. The count below allows one frame more
    // than before, so this call must not send the exit request again.
    w.close();
    const std::vector<SentFrame> sent = rig.channel.sent();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().code, GUI_REQ_EXIT);
    EXPECT_TRUE(sent.back().payload.empty());
    EXPECT_FALSE(FindComPage(w).Timer().isActive());
    EXPECT_FALSE(FindDevicePage(w).Timer().isActive());
}

TEST(GuardedApplication, AnExceptionInAHandlerIsShownAndTheProgramGoesOn)
{
    Rig rig;
    rig.Start();
    QString shown;
    // Set up before the throw: the box is modal and holds up the code that shows it, so something
    // already waiting has to read its text and close it.
    WhenModalOpens([&](QWidget* box) {
        shown = static_cast<QMessageBox*>(box)->text();
        box->close();
    });
    // Thrown from a timer, so the exception rises inside the event loop, where the application can
    // catch it. A throw in the test's own body would end the test. The timer fires while qWaitFor
    // runs the loop.
    QTimer::singleShot(0, [] { throw std::runtime_error("handler failed"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    EXPECT_EQ(shown, "handler failed");
    EXPECT_TRUE(rig.window->isVisible());
}
