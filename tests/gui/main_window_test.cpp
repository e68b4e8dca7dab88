// The main window offscreen over a scripted engine: start-up and show, the page row and its
// menus, the language switch and the options with their files, the device list's selection,
// colours, sorting and commands, the Add COM and Input COM commands and the COM apply, the COM
// page's modify, remove, enable and disable commands, the COM list's export and import, the
// countdown, the log and its save, keyboard and assistive access, close.
#include "add_device_dialog.h"
#include "com_engine.h"
#include "com_list.h"
#include "com_number_dialog.h"
#include "mapping_fixtures.h"
#include "device_list.h"
#include "device_settings_dialog.h"
#include "dialog_manager.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "window_fakes.h"
#include "guarded_application.h"
#include "input_com_dialog.h"
#include "select_file_dialog.h"
#include "ini_paths.h"
#include "main_window.h"
#include "monitor_list.h"
#include "pipe_client.h"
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

namespace {

class ScriptedPrompts : public IWindowPrompts {
public:
    SaveAnswer AskSaveBeforeClear() override { return answer; }
    SaveAnswer answer = SaveAnswer::Cancel;
};

// An engine that holds no COM port and names its version.
std::vector<ReplyFrame> EngineReplies(const SentFrame& f)
{
    if (f.code == GUI_REQ_PRODUCT_INFO_QUERY)
        return { ReplyTo(f.code, reply_product_info("Serial device server series", "Ver:3.9.1", "")) };
    if (f.code == GUI_REQ_COM_MAP_QUERY) {
        Bytes map(33, 0);
        map[0] = STATUS_OK;
        return { ReplyTo(f.code, map) };
    }
    if (f.code == GUI_REQ_COM_STATUS_QUERY || f.code == GUI_REQ_COM_EXIST_QUERY)
        return { ReplyTo(f.code, reply_u32(STATUS_OK, 1)) };
    return { ReplyTo(f.code, { STATUS_OK }) };
}

// A window over fakes, its files in a folder of the test's own.
struct Rig {
    ztest::TestEnv env;
    FakeChannel channel;
    RecordingDialogs dialogs;
    FakeMessageDisplay messages;
    RecordingUrls urls;
    ScriptedPrompts prompts;
    int pipe_result = PIPE_OPEN_OK;
    bool own_dialogs = false; // the window's own dialogs in place of the recording fake
    std::unique_ptr<MainWindow> window;

    // `gui_ini` and `zern_ini`: contents of the files before the start ("" : none).
    explicit Rig(const std::string& gui_ini = "StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n",
                 const std::string& zern_ini = "")
    {
        TestApplication<GuardedApplication>();
        env.set("XDG_CONFIG_HOME", env.root() + "/config");
        std::string path;
        if (!gui_ini.empty() && MakeIniPath(IniFile::Gui, &path))
            std::ofstream(path) << gui_ini;
        if (!zern_ini.empty() && MakeIniPath(IniFile::Mapping, &path))
            std::ofstream(path) << zern_ini;
        channel.script = EngineReplies;
    }

    MainWindow& Start(bool show = true)
    {
        MainWindowParts parts;
        parts.channel = &channel;
        parts.open_pipe = [this] { return pipe_result; };
        parts.language_file = ZERN_LANGUAGE_FILE;
        parts.dialogs = own_dialogs ? nullptr : &dialogs;
        parts.messages = &messages;
        parts.urls = &urls;
        parts.prompts = &prompts;
        parts.startup_program = "/opt/zern/ky_launch";
        window = std::make_unique<MainWindow>(parts);
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        return *window;
    }

    void AddDevices(int count)
    {
        for (int i = 1; i <= count; ++i) {
            auto d = std::make_unique<CDeviceInfo>();
            d->Mac = "00:90:E8:00:00:0" + std::to_string(i);
            d->IPv4 = "10.0.0." + std::to_string(10 - i);
            d->ModelName = "NV540-4";
            d->ServerName = "BOX-" + std::to_string(i);
            d->LoginState = LOGIN_REQUIRED;
            window->state().DeviceList.push_back(std::move(d));
        }
        window->RebuildDeviceList();
    }

    std::string GuiIni() const
    {
        std::string path;
        MakeIniPath(IniFile::Gui, &path);
        return ztest::read_file(path);
    }
};

QString Cell(QTreeWidget* tree, int row, int column)
{
    return tree->topLevelItem(row)->text(column);
}

void ClickRow(QTreeWidget* tree, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QRect r = tree->visualItemRect(tree->topLevelItem(row));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, r.center());
}

// The select-file dialog the window has open.
SelectFileDialog* OpenSelectFile(MainWindow& w)
{
    for (QDialog* d : w.dialogManager().OpenDialogs())
        if (auto* dialog = qobject_cast<SelectFileDialog*>(d))
            return dialog;
    return nullptr;
}

// Chooses the file and presses OK; the dialog is gone afterwards when it was done.
void ChooseAndConfirm(SelectFileDialog* dialog, const std::string& path)
{
    dialog->PathChosen(QString::fromStdString(path));
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ClickHeader(QTreeWidget* tree, int column)
{
    QHeaderView* h = tree->header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
}

const char* kZernIni = "[Device 1]\r\nModelName=NV540-4\r\nServerName=A\r\nIP=10.0.0.1\r\n"
                       "[Port 1]\r\nComPort=4\r\nEnabled=1\r\n[Port 2]\r\nComPort=5\r\nEnabled=0\r\n"
                       "[End Device 1]\r\n\r\n";

} // namespace

TEST(MainWindow, StartsInOrderAndShowsTheDevicePageInTheSavedLanguage)
{
    Rig rig("StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n", kZernIni);
    MainWindow& w = rig.Start();

    // The restore before the product texts; the first show then asks for the COM states.
    EXPECT_EQ(rig.channel.codes(), (std::vector<int> { GUI_REQ_COM_MAP_QUERY, GUI_REQ_COM_CREATE, GUI_REQ_PRODUCT_INFO_QUERY,
                                                       GUI_REQ_COM_STATUS_QUERY, GUI_REQ_COM_EXIST_QUERY }));
    EXPECT_EQ(w.productVersion(), "Ver:3.9.1");
    EXPECT_EQ(w.windowTitle(), "ZERN Rozov Rivided");
    EXPECT_EQ(w.currentLanguage(), "English");
    ASSERT_EQ(w.infoLog().Rows().size(), 1u);
    EXPECT_EQ(w.infoLog().Rows()[0].text, "COM Port Added: 10.0.0.1,Port1,COM4");
    EXPECT_EQ(w.logTabs()->tabText(0), "Information Log - 1");
    EXPECT_TRUE(w.infoLogList()->isVisible()) << "the information log shows under the lists";

    // The page row: the two working pages, the hidden port monitor, the menu buttons.
    EXPECT_EQ(w.pageTabs()->currentIndex(), PAGE_DEVICES);
    EXPECT_TRUE(w.pageTabs()->isTabVisible(PAGE_COM_MAPPING));
    EXPECT_FALSE(w.pageTabs()->isTabVisible(PAGE_PORT_MONITOR));
    EXPECT_EQ(w.pageTabs()->tabText(PAGE_DEVICES), "Devices");
    EXPECT_EQ(w.optionsButton()->text(), "Options");
    EXPECT_EQ(w.languageButton()->text(), "Language");
    EXPECT_TRUE(w.deviceList()->hasFocus() || QApplication::focusWidget() == w.deviceList());
    EXPECT_EQ(w.ViewContext(), VIEW_DEVICE_IPV4);
    EXPECT_EQ(w.deviceList()->headerItem()->text(DEVICE_COL_INFO), "Status");
    EXPECT_EQ(w.deviceList()->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(w.deviceList()->header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // The COM page lists the restored mappings; choosing it asks for their states.
    ASSERT_EQ(w.comList()->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(w.comList(), 0, 4), "COM4");
    QTest::mouseClick(w.pageTabs(), Qt::LeftButton, {}, w.pageTabs()->tabRect(PAGE_COM_MAPPING).center());
    EXPECT_EQ(w.ViewContext(), VIEW_COM_MAPPING);
    EXPECT_EQ(Cell(w.comList(), 0, 5), "Open, not connected");
    EXPECT_TRUE(w.comTimer().isActive());
    EXPECT_FALSE(w.countdownTimer().isActive());

    // About opens the dialog and the COM page stays.
    QTest::mouseClick(w.aboutButton(), Qt::LeftButton);
    EXPECT_EQ(rig.dialogs.opened, std::vector<std::string> { "about" });
    EXPECT_EQ(w.pageTabs()->currentIndex(), PAGE_COM_MAPPING);
}

TEST(MainWindow, WithoutTheEngineItSaysSoOnceAndAsksNothing)
{
    for (int result : { PIPE_OPEN_TIMED_OUT, PIPE_OPEN_BUSY }) {
        SCOPED_TRACE(result);
        Rig rig;
        rig.pipe_result = result;
        MainWindow& w = rig.Start(false);
        EXPECT_EQ(w.pipeResult(), result);
        ASSERT_EQ(rig.messages.messages.size(), 1u);
        EXPECT_EQ(rig.messages.messages[0].first, MessageKind::Error);
        EXPECT_EQ(rig.messages.messages[0].second, result == PIPE_OPEN_BUSY
                                                       ? "The ZERN engine is already serving another window."
                                                       : "Cannot reach the ZERN engine (ky_top). Please start it, then try again.");
        EXPECT_TRUE(rig.channel.sent().empty());
        EXPECT_FALSE(w.comTimer().isActive());
    }
}

TEST(MainWindow, MenuButtonsPopTheirMenusUnderThemselves)
{
    Rig rig;
    MainWindow& w = rig.Start();
    struct Case {
        QToolButton* button;
        QMenu* menu;
    } cases[] = { { w.optionsButton(), w.optionsMenu() }, { w.languageButton(), w.languageMenu() } };
    for (const Case& c : cases) {
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.menu->isVisible(); }, 2000));
        EXPECT_EQ(c.menu->pos(), c.button->mapToGlobal(QPoint(0, c.button->height())));
        c.menu->hide();
    }
    // The options: start minimised shown, start at log-in kept unseen.
    EXPECT_EQ(w.optionsMenu()->actions().size(), 2);
    EXPECT_TRUE(w.startMinimizedAction()->isVisible());
    EXPECT_FALSE(w.runOnStartupAction()->isVisible());
    EXPECT_EQ(w.pageTabs()->currentIndex(), PAGE_DEVICES);
}

TEST(MainWindow, LanguageSwitchChangesEveryTextAndIsSaved)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(1);
    QList<QAction*> items = w.languageMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "English");
    EXPECT_EQ(items[1]->text(), QString::fromUtf8("简体中文"));
    EXPECT_TRUE(items[0]->isChecked());

    items[1]->trigger();
    EXPECT_EQ(w.currentLanguage(), "ChineseS");
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_EQ(w.pageTabs()->tabText(PAGE_DEVICES), QString::fromUtf8("设备管理"));
    EXPECT_EQ(w.action(MainText::DeviceLogin)->text(), QString::fromUtf8("登录"));
    EXPECT_EQ(w.deviceList()->headerItem()->text(DEVICE_COL_INFO), QString::fromUtf8("状态"));
    EXPECT_EQ(Cell(w.deviceList(), 0, DEVICE_COL_INFO), QString::fromUtf8("需要登录"));
    EXPECT_EQ(w.startMinimizedAction()->text(), QString::fromUtf8("启动时最小化"));
    EXPECT_EQ(w.logTabs()->tabText(0), QString::fromUtf8("信息日志 - 0"));
    EXPECT_EQ(rig.GuiIni(), "StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=1\r\n");
}

TEST(MainWindow, OptionsAreSavedAndStartMinimisedTakesEffect)
{
    {
        Rig rig;
        MainWindow& w = rig.Start();
        EXPECT_FALSE(w.startMinimizedAction()->isChecked());
        w.startMinimizedAction()->trigger();
        EXPECT_EQ(rig.GuiIni(), "StartMinimized=1\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n");

        const std::string entry = rig.env.root() + "/config/autostart/zerngui.desktop";
        w.runOnStartupAction()->trigger();
        EXPECT_TRUE(w.runOnStartupAction()->isChecked());
        EXPECT_NE(ztest::read_file(entry).find("Exec=\"/opt/zern/ky_launch\""), std::string::npos);
        EXPECT_EQ(rig.GuiIni(), "StartMinimized=1\r\nRunOnStartup=1\r\nDefaultLanguage=0\r\n");
        w.runOnStartupAction()->trigger();
        struct stat st {};
        EXPECT_NE(::stat(entry.c_str(), &st), 0);
        EXPECT_FALSE(w.runOnStartupAction()->isChecked());

        // A folder that cannot be made: the option stays off and nothing is shown.
        std::ofstream(rig.env.root() + "/config/autostart-blocker") << "x";
        rig.env.set("XDG_CONFIG_HOME", rig.env.root() + "/config/autostart-blocker");
        w.runOnStartupAction()->trigger();
        EXPECT_FALSE(w.runOnStartupAction()->isChecked());
        EXPECT_TRUE(rig.messages.messages.empty());
    }
    Rig rig("StartMinimized=1\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n");
    MainWindow& w = rig.Start();
    EXPECT_TRUE(w.startMinimizedAction()->isChecked());
    EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
    EXPECT_EQ(w.pageTabs()->currentIndex(), PAGE_DEVICES);
}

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
            n += w.action(t)->isEnabled();
        return n;
    };
    EXPECT_EQ(enabled(), 0);
    EXPECT_TRUE(w.action(MainText::DeviceAdd)->isEnabled());
    EXPECT_TRUE(w.action(MainText::DeviceSearchIp)->isEnabled());

    ClickRow(w.deviceList(), 1);
    EXPECT_EQ(enabled(), 9);
    w.state().DeviceList[0]->RebootCountdown = 3;
    ClickRow(w.deviceList(), 0);
    EXPECT_FALSE(w.deviceList()->topLevelItem(0)->isSelected()) << "a rebooting box leaves the selection at once";
    EXPECT_EQ(enabled(), 0);

    // A countdown that starts under a selected row takes it out on the next tick.
    ClickRow(w.deviceList(), 2);
    w.state().DeviceList[2]->RebootCountdown = 2;
    w.ConfigCountdownTick();
    EXPECT_FALSE(w.deviceList()->topLevelItem(2)->isSelected());
    EXPECT_EQ(enabled(), 0);
}

TEST(MainWindow, CountdownRowsStandOutUntilTheTimerStops)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(2);
    w.state().DeviceList[1]->RebootCountdown = 2;
    w.StartCountdown();
    EXPECT_TRUE(w.countdownTimer().isActive());
    QTreeWidgetItem* row = w.deviceList()->topLevelItem(1);
    EXPECT_EQ(row->text(DEVICE_COL_INFO), "Restarting:\u00A01s");
    EXPECT_TRUE(row->font(0).bold());
    EXPECT_EQ(row->foreground(0).color(), QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(w.deviceList()->topLevelItem(0)->foreground(0).color(), QColor(Qt::white));
    EXPECT_EQ(w.deviceList()->palette().color(QPalette::Base), QColor(0, 162, 232));

    // The COM page shows: the count goes on, the list waits.
    QTest::mouseClick(w.pageTabs(), Qt::LeftButton, {}, w.pageTabs()->tabRect(PAGE_COM_MAPPING).center());
    w.ConfigCountdownTick();
    EXPECT_EQ(w.state().DeviceList[1]->RebootCountdown, 0);
    EXPECT_EQ(row->text(DEVICE_COL_INFO), "Restarting:\u00A01s");
    QTest::mouseClick(w.pageTabs(), Qt::LeftButton, {}, w.pageTabs()->tabRect(PAGE_DEVICES).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.countdownTimer().isActive(); }, 3000));
    w.RefreshDeviceList();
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
        for (int r = 0; r < w.deviceList()->topLevelItemCount(); ++r)
            out << Cell(w.deviceList(), r, c);
        return out;
    };
    ClickHeader(w.deviceList(), DEVICE_COL_IP);
    EXPECT_EQ(column(DEVICE_COL_IP), (QStringList { "10.0.0.7", "10.0.0.8", "10.0.0.9" }));
    EXPECT_EQ(w.deviceList()->header()->sortIndicatorSection(), DEVICE_COL_IP);
    EXPECT_EQ(w.deviceList()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    ClickHeader(w.deviceList(), DEVICE_COL_IP);
    EXPECT_EQ(column(DEVICE_COL_IP), (QStringList { "10.0.0.9", "10.0.0.8", "10.0.0.7" }));
    EXPECT_EQ(w.deviceList()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickHeader(w.deviceList(), DEVICE_COL_NO);
    EXPECT_EQ(column(DEVICE_COL_NO), (QStringList { "1", "2", "3" }));
    ClickHeader(w.deviceList(), DEVICE_COL_NO);
    EXPECT_EQ(column(DEVICE_COL_NO), (QStringList { "3", "2", "1" }));
    w.RebuildDeviceList();
    EXPECT_EQ(column(DEVICE_COL_NO), (QStringList { "1", "2", "3" })) << "a rebuild does not sort again";
    EXPECT_EQ(w.deviceList()->header()->sortIndicatorSection(), DEVICE_COL_NO);
}

TEST(MainWindow, ToolBarCommandsReachTheCoreAndTheDialogs)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(2);
    w.state().DeviceList[1]->LoginState = LOGIN_LOGGED_IN;
    w.action(MainText::DeviceAdd)->trigger();
    w.action(MainText::DeviceSearchIp)->trigger();
    ClickRow(w.deviceList(), 0);
    w.action(MainText::DeviceLogin)->trigger();
    ClickRow(w.deviceList(), 1);
    w.action(MainText::DeviceAssign)->trigger();
    w.action(MainText::DeviceWeb)->trigger();
    EXPECT_EQ(rig.dialogs.opened, (std::vector<std::string> { "add device", "search by address", "login 00:90:E8:00:00:01",
                                                               "assign 00:90:E8:00:00:02" }));
    EXPECT_EQ(rig.urls.urls, std::vector<std::string> { "http://10.0.0.8" });

    // The settings command and a double click: the logged-in box's settings are read, the other
    // box needs a login first.
    w.action(MainText::DeviceConfigure)->trigger();
    EXPECT_EQ(rig.dialogs.opened.back(), "settings 00:90:E8:00:00:02");
    ClickRow(w.deviceList(), 0);
    emit w.deviceList()->itemDoubleClicked(w.deviceList()->topLevelItem(0), 0);
    EXPECT_EQ(rig.dialogs.opened.size(), 5u);
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second, "Please log in to device #1 first.") << "the row needs a login first";

    // Logout of the selected box, then remove it.
    rig.messages.messages.clear();
    ClickRow(w.deviceList(), 1);
    w.action(MainText::DeviceLogout)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.jobs().Running(); }, 10000)) << "the logout runs on a worker";
    EXPECT_EQ(rig.channel.codes().back(), GUI_REQ_LOGOUT);
    EXPECT_EQ(Cell(w.deviceList(), 1, DEVICE_COL_INFO), "Login required");
    EXPECT_EQ(w.infoLog().Rows().back().text, "Logged out: NV540-4 (00:90:E8:00:00:02)");
    w.action(MainText::DeviceRemove)->trigger();
    EXPECT_EQ(w.deviceList()->topLevelItemCount(), 1);
    EXPECT_EQ(w.state().DeviceList.size(), 1u);
}

TEST(MainWindow, ApplyCreatesNewMappingsShowsThemAndWritesZernIni)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(1); // at 10.0.0.9
    rig.channel.script = [](const SentFrame& f) {
        if (f.code == GUI_REQ_COM_CREATE && f.payload[0] == 8) // the engine refuses COM8
            return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) };
        return EngineReplies(f);
    };
    AppendMapping(w.state().Mappings, MappingBox("10.0.0.9", { MappingPort(1, 7), MappingPort(2, 8) }));
    w.RebuildComList();

    w.ApplyComMappings();
    QTreeWidgetItem* row = w.comList()->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(COM_COL_COM_PORT), "COM7");
    EXPECT_EQ(row->foreground(0).color(), QColor(Qt::white)) << "created: the engine says it exists";
    EXPECT_FALSE(row->font(0).strikeOut());
    EXPECT_EQ(Cell(w.deviceList(), 0, DEVICE_COL_COM), "7");
    EXPECT_EQ(w.infoLog().Rows().back().text, "COM Port Added: 10.0.0.9,Port1,COM7");
    std::string path;
    MakeIniPath(IniFile::Mapping, &path);
    EXPECT_EQ(ztest::read_file(path), "[Device 1]\r\nModelName=NV540-4\r\nServerName=\r\nIP=10.0.0.9\r\n"
                                      "[Port 1]\r\nComPort=7\r\nEnabled=1\r\n[Port 2]\r\nComPort=8\r\nEnabled=1\r\n"
                                      "[End Device 1]\r\n\r\n");
    // The refused create, through the window's message display in its language.
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].first, MessageKind::Error);
    EXPECT_EQ(rig.messages.messages[0].second, w.texts()("ID_CREATE_COM_FAILED") + "\n\nCOM8");
}

TEST(MainWindow, InputComOpensItsDialogAndTheNewMappingsShowInTheComList)
{
    Rig rig;
    MainWindow& w = rig.Start();
    w.PageChanged(PAGE_COM_MAPPING);
    w.infoLogList()->setFocus(); // as after a click in the log
    w.action(MainText::ComInput)->trigger();
    ASSERT_EQ(w.dialogManager().OpenDialogs().size(), 1u);
    QPointer<InputComDialog> dialog = qobject_cast<InputComDialog*>(w.dialogManager().OpenDialogs()[0]);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(w.isEnabled());
    w.action(MainText::ComInput)->trigger();
    EXPECT_EQ(w.dialogManager().OpenDialogs().size(), 1u) << "one at a time";
    EXPECT_TRUE(rig.dialogs.opened.empty()) << "not a dialog of the device page";

    dialog->AddressEdit()->setText("192.168.1.30");
    dialog->PortCountBox()->setCurrentIndex(1);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    ASSERT_EQ(w.comList()->topLevelItemCount(), 2) << "one row per box port";
    EXPECT_EQ(Cell(w.comList(), 0, COM_COL_IP), "192.168.1.30");
    EXPECT_EQ(w.focusWidget(), w.comList()) << "the COM list has the focus back";
    // The apply made their COM ports: COM1 and COM2, the lowest free numbers.
    EXPECT_EQ(w.infoLog().Rows().back().text, "COM Port Added: 192.168.1.30,Port2,COM2");
    EXPECT_EQ(Cell(w.comList(), 1, COM_COL_COM_PORT), "COM2");
    EXPECT_TRUE(w.state().Mappings.PendingComList().empty());

    // Closed without OK: nothing more, the window comes back.
    w.action(MainText::ComInput)->trigger();
    dialog = qobject_cast<InputComDialog*>(w.dialogManager().OpenDialogs().at(0));
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.state().Mappings.ComMappingList().size(), 1u);
}

TEST(MainWindow, ConfigureReadsTheBoxShowsItsSettingsAndOkWritesWhatChanged)
{
    Rig rig;
    rig.own_dialogs = true;
    MainWindow& w = rig.Start();
    rig.AddDevices(1); // 10.0.0.9
    w.state().DeviceList[0]->LoginState = LOGIN_LOGGED_IN;
    w.state().DeviceList[0]->PortCount = 2;
    w.RebuildDeviceList();
    rig.channel.script = [](const SentFrame& f) {
        return f.code == GUI_REQ_PRODUCT_INFO_QUERY || f.code == GUI_REQ_COM_MAP_QUERY ? EngineReplies(f)
                                                                                      : SettingsBoxReply(f);
    };
    ClickRow(w.deviceList(), 0);
    w.action(MainText::DeviceConfigure)->trigger();
    EXPECT_FALSE(w.isEnabled()) << "the read holds the window";
    QPointer<DeviceSettingsDialog> dialog;
    for (int i = 0; i < 500 && !(dialog = w.dialogManager().ShownSettingsDialog()); ++i)
        QTest::qWait(10);
    ASSERT_TRUE(dialog) << "the settings dialog opens once the read completed";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(w.isEnabled()) << "the settings dialog holds the window";

    // It shows what was read.
    EXPECT_EQ(dialog->ServerNameEdit()->text(), "BOX-1");
    EXPECT_EQ(dialog->ZoneBox()->currentText(), "UTC+08:00");
    EXPECT_EQ(dialog->DateEdit()->date(), QDate(2024, 2, 29));
    EXPECT_EQ(dialog->Field(SettingsField::Netmask)->text(), "255.255.255.0");
    EXPECT_TRUE(dialog->WebBox()->isChecked());
    EXPECT_FALSE(dialog->Field(SettingsField::IP6)->isEnabled()) << "IPv6 disabled";
    ASSERT_EQ(dialog->PortList()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->PortList()->topLevelItem(1)->text(1), "line 2");
    EXPECT_FALSE(dialog->HintLabel()->isVisibleTo(dialog)) << "the authorisation was granted";
    EXPECT_EQ(rig.channel.codes().back(), GUI_REQ_CFG_AUTH_REQUEST);

    const size_t before = rig.channel.sent().size();
    dialog->ServerNameEdit()->setText("LAB-7");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    for (int i = 0; i < 500 && dialog; ++i) {
        QTest::qWait(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(dialog.isNull()) << "the write's end closes the settings dialog";
    const std::vector<SentFrame> sent = rig.channel.sent();
    std::vector<SentFrame> written(sent.begin() + std::ptrdiff_t(before), sent.end());
    std::vector<int> codes;
    for (const SentFrame& f : written)
        codes.push_back(f.code);
    EXPECT_EQ(codes, (std::vector<int> { GUI_REQ_SERVER_NAME_ASSIGN, GUI_REQ_SAVE, GUI_REQ_REBOOT }))
        << "only what changed, then save and reboot; no release while the box restarts";
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(KeyedText(written[0]), "LAB-7");
    EXPECT_EQ(w.state().DeviceList[0]->ServerName, "LAB-7");
    EXPECT_EQ(w.state().DeviceList[0]->RebootCountdown, 29) << "30 s, and the countdown ticked once as the dialog closed";
    EXPECT_TRUE(w.countdownTimer().isActive());
    EXPECT_EQ(w.infoLog().Rows().back().text, "Configuration Changed: NV540-4 (00:90:E8:00:00:01)");
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(rig.messages.messages.empty());
}

namespace {

// A window with one logged-in two-port box behind the settings box's engine, selected; the
// firmware update is answered with `firmware`.
struct TransferRig : Rig {
    Bytes firmware = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 140, 30);

    MainWindow& StartWithBox()
    {
        own_dialogs = true;
        MainWindow& w = Start();
        AddDevices(1);
        w.state().DeviceList[0]->LoginState = LOGIN_LOGGED_IN;
        w.state().DeviceList[0]->PortCount = 2;
        w.RebuildDeviceList();
        channel.script = [this](const SentFrame& f) {
            if (f.code == GUI_REQ_PRODUCT_INFO_QUERY || f.code == GUI_REQ_COM_MAP_QUERY)
                return EngineReplies(f);
            if (f.code == GUI_REQ_FIRMWARE_UPDATE)
                return std::vector<ReplyFrame> { ReplyTo(f.code, firmware) };
            return SettingsBoxReply(f);
        };
        ClickRow(w.deviceList(), 0);
        return w;
    }
};

// Waits (up to five seconds) until `done` holds, letting the jobs and deferred deletes run.
template <typename Done>
bool WaitFor(Done done)
{
    for (int i = 0; i < 500 && !done(); ++i) {
        QTest::qWait(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Chooses a file that exists, says Yes to replacing it and presses OK.
void ReplaceAndConfirm(SelectFileDialog* dialog, const std::string& path)
{
    dialog->PathChosen(QString::fromStdString(path));
    ASSERT_TRUE(dialog->ReplaceQuestion());
    dialog->ReplaceQuestion()->button(QMessageBox::Yes)->click();
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
}

std::vector<int> CodesSince(const FakeChannel& channel, size_t from)
{
    std::vector<int> codes;
    const std::vector<SentFrame> sent = channel.sent();
    for (size_t i = from; i < sent.size(); ++i)
        codes.push_back(sent[i].code);
    return codes;
}

} // namespace

TEST(MainWindow, ExportWritesTheBoxsSettingsAndImportShowsAFilesValuesForWriting)
{
    TransferRig rig;
    MainWindow& w = rig.StartWithBox();
    w.action(MainText::DeviceExport)->trigger();
    SelectFileDialog* dialog = OpenSelectFile(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Mode(), SelectFileMode::ExportSettings);
    EXPECT_EQ(dialog->windowTitle().toStdString(), w.texts()("ID_EXPORT_SETTINGS"));
    // A file that cannot be made: said, and the chooser is back for another.
    const std::string plain = rig.env.root() + "/plain";
    std::ofstream(plain) << "x";
    const std::string unmakeable = plain + "/box.ini";
    ChooseAndConfirm(dialog, unmakeable);
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second,
              w.texts()("ID_OPEN") + " " + unmakeable + " " + w.texts()("ID_FAILED"));

    // A read the box refuses half-way keeps the old file and says so.
    const std::string path = rig.env.root() + "/box.ini";
    std::ofstream(path) << "old";
    rig.messages.messages.clear();
    auto box = rig.channel.script;
    rig.channel.script = [box](const SentFrame& f) {
        return f.code == GUI_REQ_SUBMASK_QUERY ? std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) } : box(f);
    };
    ReplaceAndConfirm(dialog, path);
    ASSERT_TRUE(WaitFor([&] { return OpenSelectFile(w) == nullptr; })) << "the read's end closes the chooser";
    EXPECT_EQ(ztest::read_file(path), "old");
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second, w.texts()("ID_READ_CONFIGURATION_FAIL") + "NV540-4 (00:90:E8:00:00:01)");
    EXPECT_TRUE(w.isEnabled());

    rig.channel.script = box;
    rig.messages.messages.clear();
    w.action(MainText::DeviceExport)->trigger();
    dialog = OpenSelectFile(w);
    ASSERT_NE(dialog, nullptr);
    ReplaceAndConfirm(dialog, path);
    ASSERT_TRUE(WaitFor([&] { return OpenSelectFile(w) == nullptr; }));
    std::string content = ztest::read_file(path);
    EXPECT_NE(content.find("ServerName=BOX-1\r\nTimeZone=21\r\n"), std::string::npos);
    EXPECT_NE(content.find("[Port 2]\r\nDescription=line 2\r\n"), std::string::npos);
    ASSERT_FALSE(rig.messages.messages.empty());
    EXPECT_EQ(rig.messages.messages.back().second, w.texts()("ID_EXPORT_CONFIG_OK"));
    EXPECT_TRUE(w.isEnabled());

    // The file, changed, goes back in: first a COM list by mistake, which is refused.
    content.replace(content.find("ServerName=BOX-1"), 16, "ServerName=LAB-9");
    content.replace(content.find("Description=line 2"), 18, "Description=printer");
    std::ofstream(path, std::ios::trunc) << content;
    const std::string com_list = rig.env.root() + "/com.ini";
    std::ofstream(com_list) << kZernIni;
    rig.messages.messages.clear();
    w.action(MainText::DeviceImport)->trigger();
    EXPECT_FALSE(w.isEnabled());
    ASSERT_TRUE(WaitFor([&] { return OpenSelectFile(w) && OpenSelectFile(w)->isVisible(); }))
        << "the chooser shows once the box's settings are read";
    dialog = OpenSelectFile(w);
    EXPECT_EQ(dialog->Mode(), SelectFileMode::ImportSettings);
    EXPECT_EQ(dialog->windowTitle().toStdString(), w.texts()("ID_IMPORT_SETTINGS"));
    ChooseAndConfirm(dialog, com_list);
    ASSERT_EQ(OpenSelectFile(w), dialog) << "a refused file leaves the chooser open";
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second, w.texts()("ID_BAD_SETTINGS_FILE"));
    EXPECT_EQ(w.dialogManager().ShownSettingsDialog(), nullptr);
    EXPECT_EQ(w.state().DeviceList[0]->ServerName, "BOX-1");

    ChooseAndConfirm(dialog, path);
    EXPECT_EQ(OpenSelectFile(w), nullptr);
    QPointer<DeviceSettingsDialog> settings = w.dialogManager().ShownSettingsDialog();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(w.isEnabled()) << "the settings dialog holds the window";
    EXPECT_EQ(settings->ServerNameEdit()->text(), "LAB-9");
    EXPECT_EQ(settings->ZoneBox()->currentText(), "UTC+08:00");
    EXPECT_EQ(settings->PortList()->topLevelItem(1)->text(1), "printer");
    EXPECT_TRUE(settings->PortsEdited());
    EXPECT_EQ(w.state().DeviceList[0]->ServerName, "BOX-1") << "nothing is sent before OK";

    const size_t before = rig.channel.sent().size();
    QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return settings.isNull(); }));
    const std::vector<int> codes = CodesSince(rig.channel, before);
    auto has = [&codes](int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
    EXPECT_TRUE(has(GUI_REQ_SERVER_NAME_ASSIGN));
    EXPECT_TRUE(has(GUI_REQ_PORT_DESCRIPTION_ASSIGN));
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<int>(codes.end() - 2, codes.end()), (std::vector<int> { GUI_REQ_SAVE, GUI_REQ_REBOOT }));
    EXPECT_EQ(w.state().DeviceList[0]->ServerName, "LAB-9");
    EXPECT_TRUE(w.isEnabled());
}

TEST(MainWindow, AnImportWhoseReadFailsClosesItsChooserUnseen)
{
    TransferRig rig;
    MainWindow& w = rig.StartWithBox();
    auto box = rig.channel.script;
    rig.channel.script = [box](const SentFrame& f) {
        return f.code == GUI_REQ_SUBMASK_QUERY ? std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) } : box(f);
    };
    w.action(MainText::DeviceImport)->trigger();
    ASSERT_NE(OpenSelectFile(w), nullptr);
    ASSERT_TRUE(WaitFor([&] { return OpenSelectFile(w) == nullptr; }));
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second, w.texts()("ID_READ_CONFIGURATION_FAIL") + "NV540-4 (00:90:E8:00:00:01)");
    EXPECT_EQ(w.dialogManager().ShownSettingsDialog(), nullptr);
    EXPECT_TRUE(w.isEnabled()) << "nothing is left holding the window";
}

TEST(MainWindow, FirmwareUpdateStartsTheUploadWaitOrSaysWhyNot)
{
    TransferRig rig;
    rig.firmware = reply_firmware(STATUS_FAIL, 0, 0, 0); // the engine has no firmware loader
    MainWindow& w = rig.StartWithBox();
    const std::string image = rig.env.root() + "/image.bin";
    std::ofstream(image) << "firmware";
    w.action(MainText::DeviceUpgrade)->trigger();
    SelectFileDialog* dialog = OpenSelectFile(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Mode(), SelectFileMode::UpdateFirmware);
    EXPECT_EQ(dialog->windowTitle().toStdString(), w.texts()("ID_FIRMWARE_UPDATE"));
    ChooseAndConfirm(dialog, image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.jobs().Running(); }, 10000)) << "the box is asked on a worker";
    ASSERT_EQ(OpenSelectFile(w), dialog) << "refused: the chooser stays for another try";
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second, w.texts()("ID_FW_UPDATE_REFUSED"));
    EXPECT_EQ(rig.channel.codes().back(), GUI_REQ_CFG_AUTH_RELEASE) << "the configuration is given back";
    EXPECT_FALSE(w.countdownTimer().isActive());

    rig.firmware = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 140, 30);
    rig.messages.messages.clear();
    ChooseAndConfirm(dialog, image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.jobs().Running(); }, 10000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenSelectFile(w), nullptr);
    EXPECT_TRUE(rig.messages.messages.empty());
    ProcessingDialog* wait = nullptr;
    for (QDialog* d : w.dialogManager().OpenDialogs())
        if (auto* p = qobject_cast<ProcessingDialog*>(d))
            wait = p;
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->Shown().mode, JobMode::UploadWait);
    EXPECT_EQ(wait->PercentageLabel()->text(), "1 / 140, 0%");
    EXPECT_EQ(w.state().DeviceList[0]->UploadCountdown, 139);
    EXPECT_TRUE(w.countdownTimer().isActive());
    EXPECT_EQ(Cell(w.deviceList(), 0, DEVICE_COL_INFO).toStdString(),
              w.texts()("ID_UPLOADING_COLON") + "139" + w.texts()("ID_S"));
    EXPECT_TRUE(w.isEnabled()) << "the user goes on working during the upload";
}

namespace {

// A window whose engine holds the COM ports it is asked to make (com_engine.h).
struct ComRig : Rig {
    ComEngine engine;

    ComRig()
        : Rig("StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n",
              "[Device 1]\r\nModelName=NV540-2\r\nServerName=\r\nIP=10.0.0.1\r\n"
              "[Port 1]\r\nComPort=4\r\nEnabled=1\r\n[Port 2]\r\nComPort=5\r\nEnabled=1\r\n"
              "[End Device 1]\r\n\r\n"
              "[Device 2]\r\nModelName=NV540-1\r\nServerName=\r\nIP=10.0.0.2\r\n"
              "[Port 1]\r\nComPort=6\r\nEnabled=1\r\n[End Device 2]\r\n\r\n")
    {
        channel.script = [this](const SentFrame& f) {
            switch (f.code) {
            case GUI_REQ_COM_MAP_QUERY:
            case GUI_REQ_COM_CREATE:
            case GUI_REQ_COM_DELETE:
            case GUI_REQ_COM_STATUS_QUERY:
            case GUI_REQ_COM_EXIST_QUERY:
                return engine.channel.script(f);
            default:
                return EngineReplies(f);
            }
        };
    }

    MainWindow& StartOnComPage()
    {
        MainWindow& w = Start();
        w.PageChanged(PAGE_COM_MAPPING);
        return w;
    }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const auto& [kind, text] : messages.messages)
            out.push_back(text);
        return out;
    }
    std::string ZernIni() const
    {
        std::string path;
        MakeIniPath(IniFile::Mapping, &path);
        return ztest::read_file(path);
    }
};

void SelectOnly(QTreeWidget* tree, int row)
{
    tree->clearSelection();
    ClickRow(tree, row);
}

} // namespace

TEST(MainWindow, DisableAndEnableSwitchTheSelectedComPortsOffAndOn)
{
    ComRig rig;
    MainWindow& w = rig.StartOnComPage();
    ASSERT_EQ(rig.engine.ports, (std::set<int> { 4, 5, 6 })) << "restored at the start";
    for (MainText command : { MainText::ComModify, MainText::ComRemove, MainText::ComEnable, MainText::ComDisable })
        EXPECT_FALSE(w.action(command)->isEnabled());
    ClickRow(w.comList(), 0);
    ClickRow(w.comList(), 1, Qt::ControlModifier);
    for (MainText command : { MainText::ComModify, MainText::ComRemove, MainText::ComEnable, MainText::ComDisable })
        EXPECT_TRUE(w.action(command)->isEnabled());

    // COM4 is open in a program and COM5 does not answer: both stay on, and the user is told.
    rig.engine.open[4] = 2;
    rig.engine.silent = { 5 };
    w.action(MainText::ComDisable)->trigger();
    EXPECT_EQ(rig.Shown(), (std::vector<std::string> { w.texts()("ID_CLOSE_BEFORE_DISABLE") + "\n\nCOM4",
                                                       w.texts()("ID_COM_STATE_UNKNOWN") + "\n\nCOM5" }));
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 4, 5, 6 }));
    EXPECT_FALSE(w.comList()->topLevelItem(0)->font(0).strikeOut());

    rig.engine.open.clear();
    rig.engine.silent.clear();
    w.action(MainText::ComDisable)->trigger();
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 6 }));
    EXPECT_TRUE(w.comList()->topLevelItem(0)->font(0).strikeOut());
    EXPECT_NE(rig.ZernIni().find("[Port 1]\r\nComPort=4\r\nEnabled=0\r\n[Port 2]\r\nComPort=5\r\nEnabled=0"),
              std::string::npos);

    w.action(MainText::ComEnable)->trigger();
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 4, 5, 6 }));
    EXPECT_FALSE(w.comList()->topLevelItem(1)->font(0).strikeOut());
    EXPECT_EQ(rig.ZernIni().find("Enabled=0"), std::string::npos);
    EXPECT_EQ(rig.messages.messages.size(), 2u);
    EXPECT_TRUE(w.state().Mappings.PendingComList().empty());
}

TEST(MainWindow, ModifyChecksTheSelectedPortsThenItsDialogRenumbersThem)
{
    ComRig rig;
    MainWindow& w = rig.StartOnComPage();

    // Enter on an open port's row: refused, no dialog.
    rig.engine.open[4] = 1;
    SelectOnly(w.comList(), 0);
    w.comList()->setFocus();
    QTest::keyClick(w.comList(), Qt::Key_Return);
    EXPECT_EQ(rig.Shown(), (std::vector<std::string> { w.texts()("ID_CLOSE_BEFORE_MODIFY") + "\n\nCOM4" }));
    EXPECT_TRUE(w.dialogManager().OpenDialogs().empty());
    rig.engine.open.clear();

    // A double click on the row opens the dialog; COM20 for it.
    const QRect r = w.comList()->visualItemRect(w.comList()->topLevelItem(0));
    QTest::mouseDClick(w.comList()->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(w.dialogManager().OpenDialogs().size(), 1u);
    QPointer<ComNumberDialog> dialog = qobject_cast<ComNumberDialog*>(w.dialogManager().OpenDialogs()[0]);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(w.isEnabled());
    EXPECT_EQ(dialog->NumberBox()->currentIndex(), 3);
    dialog->NumberBox()->setCurrentIndex(19);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 5, 6, 20 }));
    EXPECT_EQ(Cell(w.comList(), 0, COM_COL_COM_PORT), "COM20");
    EXPECT_EQ(w.infoLog().Rows().back().text, "COM Port Deleted: 10.0.0.1,Port1,COM4");
    EXPECT_NE(rig.ZernIni().find("ComPort=20\r\nEnabled=1"), std::string::npos);
    EXPECT_TRUE(w.state().Mappings.PendingComList().empty());
    EXPECT_TRUE(w.state().Mappings.PendingDeletions().empty());
    EXPECT_EQ(rig.messages.messages.size(), 1u);
}

TEST(MainWindow, RemoveTakesTheFirstSelectedBoxWithItsComPorts)
{
    ComRig rig;
    MainWindow& w = rig.StartOnComPage();
    rig.engine.silent = { 6 };
    SelectOnly(w.comList(), 2);
    w.action(MainText::ComRemove)->trigger();
    EXPECT_EQ(rig.Shown(), (std::vector<std::string> { w.texts()("ID_COM_STATE_UNKNOWN") + "\n\nCOM6" }));
    EXPECT_EQ(w.comList()->topLevelItemCount(), 3);
    rig.engine.silent.clear();

    ClickRow(w.comList(), 1, Qt::ControlModifier); // a row of the first box too
    w.action(MainText::ComRemove)->trigger();
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 6 }));
    ASSERT_EQ(w.comList()->topLevelItemCount(), 1);
    EXPECT_EQ(Cell(w.comList(), 0, COM_COL_IP), "10.0.0.2");
    EXPECT_EQ(rig.ZernIni().find("10.0.0.1"), std::string::npos);
    EXPECT_FALSE(w.action(MainText::ComRemove)->isEnabled()) << "the rebuilt list has no selection";
    EXPECT_TRUE(w.state().Mappings.PendingComList().empty());
}

TEST(MainWindow, ExportWritesTheComListAndImportMapsNewBoxesThenCreatesTheirPorts)
{
    Rig rig("StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n", kZernIni);
    MainWindow& w = rig.Start();
    w.PageChanged(PAGE_COM_MAPPING);
    w.action(MainText::ComExport)->trigger();
    SelectFileDialog* dialog = OpenSelectFile(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Mode(), SelectFileMode::ExportComList);
    EXPECT_EQ(dialog->windowTitle().toStdString(), w.texts()("ID_EXPORT_COM_LIST"));
    EXPECT_FALSE(w.isEnabled());
    const std::string exported = rig.env.root() + "/export.ini";
    ChooseAndConfirm(dialog, exported);
    EXPECT_EQ(OpenSelectFile(w), nullptr);
    EXPECT_EQ(ztest::read_file(exported), kZernIni);
    EXPECT_EQ(rig.messages.messages.back().second, w.texts()("ID_EXPORT_COM_OK"));
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.focusWidget(), w.comList());

    // A list from another PC: its box's COM4 is this PC's already, so that port gets COM1.
    const std::string other = rig.env.root() + "/other.ini";
    std::ofstream(other) << "[Device 1]\r\nModelName=NV540-2\r\nServerName=B\r\nIP=10.0.0.2\r\n"
                            "[Port 1]\r\nComPort=4\r\nEnabled=1\r\n[Port 2]\r\nComPort=6\r\nEnabled=1\r\n"
                            "[End Device 1]\r\n";
    const size_t sent_before = rig.channel.sent().size();
    w.action(MainText::ComImport)->trigger();
    dialog = OpenSelectFile(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Mode(), SelectFileMode::ImportComList);
    EXPECT_EQ(dialog->windowTitle().toStdString(), w.texts()("ID_IMPORT_COM_LIST"));
    ChooseAndConfirm(dialog, other);
    EXPECT_EQ(OpenSelectFile(w), nullptr);
    ASSERT_EQ(w.comList()->topLevelItemCount(), 4);
    std::vector<int> created;
    const std::vector<SentFrame> sent = rig.channel.sent();
    for (size_t i = sent_before; i < sent.size(); ++i) {
        const SentFrame& f = sent[i];
        ComCreateRequest request;
        if (f.code == GUI_REQ_COM_CREATE && decode_com_create(f.payload.data(), f.payload.size(), &request))
            created.push_back(request.com);
    }
    EXPECT_EQ(created, (std::vector<int> { 1, 6 }));
    EXPECT_EQ(w.infoLog().Rows().back().text, "COM Port Added: 10.0.0.2,Port2,COM6");
    std::string zern_ini;
    MakeIniPath(IniFile::Mapping, &zern_ini);
    EXPECT_NE(ztest::read_file(zern_ini).find("IP=10.0.0.2\r\n[Port 1]\r\nComPort=1\r\nEnabled=1"), std::string::npos);
    EXPECT_TRUE(w.state().Mappings.PendingComList().empty());
}

TEST(MainWindow, AddComMapsAFoundBoxAndCreatesItsComPorts)
{
    Rig rig;
    MainWindow& w = rig.Start();
    w.PageChanged(PAGE_COM_MAPPING);
    auto box = std::make_unique<CDeviceInfo>();
    box->Mac = "00:90:E8:00:00:07";
    box->IPv4 = "192.168.1.40";
    box->ModelName = "NV540-2";
    box->ServerName = "hall";
    box->PortCount = 2;
    w.state().FoundDeviceList.push_back(std::move(box));

    w.action(MainText::ComAdd)->trigger();
    ASSERT_EQ(w.dialogManager().OpenDialogs().size(), 1u);
    QPointer<AddDeviceDialog> dialog = qobject_cast<AddDeviceDialog*>(w.dialogManager().OpenDialogs()[0]);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Mode(), AddDeviceMode::Com);
    EXPECT_FALSE(w.isEnabled());
    EXPECT_TRUE(rig.dialogs.opened.empty()) << "not the device page's add-device command";
    ASSERT_EQ(dialog->List()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog->List()->topLevelItem(0)->checkState(0), Qt::Checked);

    const size_t sent_before = rig.channel.sent().size();
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.focusWidget(), w.comList());
    EXPECT_TRUE(rig.messages.messages.empty());

    // The apply sent one create per box port, with the lowest free numbers.
    std::vector<ComCreateRequest> creates;
    const std::vector<SentFrame> sent = rig.channel.sent();
    for (size_t i = sent_before; i < sent.size(); ++i) {
        ComCreateRequest request;
        if (sent[i].code == GUI_REQ_COM_CREATE && decode_com_create(sent[i].payload.data(), sent[i].payload.size(), &request))
            creates.push_back(request);
    }
    ASSERT_EQ(creates.size(), 2u);
    for (uint8_t p = 0; p < 2; ++p) {
        EXPECT_EQ(creates[p].com, p + 1);
        EXPECT_EQ(creates[p].address, "192.168.1.40");
        EXPECT_EQ(creates[p].address_kind, ADDRESS_KIND_IPV4);
        EXPECT_EQ(creates[p].box_port, p + 1);
    }
    ASSERT_EQ(w.comList()->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(w.comList(), 1, COM_COL_COM_PORT), "COM2");
    EXPECT_EQ(w.infoLog().Rows().back().text, "COM Port Added: 192.168.1.40,Port2,COM2");
    EXPECT_TRUE(w.state().Mappings.PendingComList().empty());
    std::string path;
    MakeIniPath(IniFile::Mapping, &path);
    EXPECT_EQ(ztest::read_file(path), "[Device 1]\r\nModelName=NV540-2\r\nServerName=hall\r\nIP=192.168.1.40\r\n"
                                      "[Port 1]\r\nComPort=1\r\nEnabled=1\r\n[Port 2]\r\nComPort=2\r\nEnabled=1\r\n"
                                      "[End Device 1]\r\n\r\n");

    // Again: the box is mapped now, so its row starts unchecked.
    w.action(MainText::ComAdd)->trigger();
    dialog = qobject_cast<AddDeviceDialog*>(w.dialogManager().OpenDialogs().at(0));
    EXPECT_EQ(dialog->List()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.state().Mappings.ComMappingList().size(), 1u);
}

// The engine answers a port query for every box with `parts` (port numbers, the last one ending
// the answer; none: "no port data"), a MAC query with a MAC, starts as `start_status` says.
std::function<std::vector<ReplyFrame>(const SentFrame&)> MonitorEngine(std::vector<uint8_t> parts,
                                                                      uint8_t start_status = STATUS_OK)
{
    return [parts, start_status](const SentFrame& f) -> std::vector<ReplyFrame> {
        if (f.code == GUI_REQ_MONITOR_PORT_QUERY) {
            std::vector<ReplyFrame> replies;
            if (parts.empty())
                replies.push_back(ReplyTo(f.code, reply_monitor_port(STATUS_OK, MonitorPortReply {})));
            for (size_t i = 0; i < parts.size(); ++i) {
                MonitorPortReply m;
                m.part = i + 1 < parts.size() ? MONITOR_MORE_PARTS : MONITOR_LAST_PART;
                m.port = parts[i];
                m.op_mode = 2;
                m.connection = 1;
                m.device_description = "hall";
                replies.push_back(ReplyTo(f.code, reply_monitor_port(STATUS_OK, m)));
            }
            return replies;
        }
        if (f.code == GUI_REQ_ARP_ACTION)
            return { ReplyTo(f.code, reply_text(STATUS_OK, "00:90:E8:00:00:07")) };
        if (f.code == GUI_REQ_MONITOR_PORT_START)
            return { ReplyTo(f.code, { start_status }) };
        return EngineReplies(f);
    };
}

TEST(MainWindow, HiddenPortMonitorAddsGoesPollsStopsAndRemovesItsTargets)
{
    Rig rig;
    MainWindow& w = rig.Start();
    EXPECT_FALSE(w.pageTabs()->isTabVisible(PAGE_PORT_MONITOR));
    // The poll runs with the window until a rebuild finds no target.
    EXPECT_TRUE(w.monitorTimer().isActive());
    w.RebuildMonitorList();
    EXPECT_FALSE(w.monitorTimer().isActive());
    EXPECT_FALSE(w.monitorRemoveAction()->isEnabled());
    auto box = std::make_unique<CDeviceInfo>();
    box->Mac = "00:90:E8:00:00:07";
    box->IPv4 = "192.168.1.40";
    box->ModelName = "NV540-2";
    box->PortCount = 2;
    w.state().FoundDeviceList.push_back(std::move(box));

    // Add Target: the add-device dialog in monitor mode; nothing is sent while monitoring is off.
    const size_t sent_before = rig.channel.sent().size();
    w.monitorAddAction()->trigger();
    QPointer<AddDeviceDialog> dialog = qobject_cast<AddDeviceDialog*>(w.dialogManager().OpenDialogs().at(0));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Mode(), AddDeviceMode::Monitor);
    EXPECT_EQ(dialog->List()->topLevelItem(0)->checkState(0), Qt::Checked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(rig.channel.sent().size(), sent_before);
    QTreeWidget* list = w.monitorList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(list, 1, MON_COL_PORT), "2");
    EXPECT_EQ(Cell(list, 0, MON_COL_ALIVE), "Online");
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);

    // Go: the engine accepts, the poll runs; the page shown (as far as a hidden page can be) takes
    // the answers into its rows.
    rig.channel.script = MonitorEngine({ 1, 2 });
    w.GoPortMonitor();
    EXPECT_TRUE(w.monitorTimer().isActive());
    EXPECT_EQ(w.monitorTimer().interval(), 3000);
    EXPECT_EQ(w.infoLog().Rows().back().text, "Port Monitor Started.");
    w.PageChanged(PAGE_PORT_MONITOR);
    w.PortMonitorTick();
    EXPECT_EQ(Cell(list, 0, MON_COL_OP_MODE), "TCP Server Mode");
    EXPECT_EQ(Cell(list, 1, MON_COL_CONNECTION), "Established");
    EXPECT_EQ(Cell(list, 0, MON_COL_DEVICE_NAME), "hall");
    EXPECT_EQ(Cell(list, 0, MON_COL_MAC), "00:90:E8:00:00:07");

    // Clearing a row's check box stops taking data into its port.
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(w.state().MonitorTargetList.at(0)->Ports.at(1).Monitored, 0);
    EXPECT_EQ(w.state().MonitorTargetList.at(0)->Ports.at(0).Monitored, 1);

    // The box stops answering: one line per monitored row in the monitor log.
    rig.channel.script = MonitorEngine({});
    w.PortMonitorTick();
    EXPECT_EQ(Cell(list, 0, MON_COL_ALIVE), "Offline");
    ASSERT_EQ(w.monitorLog().Rows().size(), 1u);
    EXPECT_EQ(w.monitorLog().Rows()[0].text, "NV540-2 (00:90:E8:00:00:07) Port1 is lost connection.");
    EXPECT_EQ(w.logTabs()->tabText(1), "Runtime Log - 1");

    // Stop; a Go the engine refuses leaves the monitor off and says so.
    w.StopPortMonitor();
    EXPECT_FALSE(w.monitorTimer().isActive());
    EXPECT_EQ(w.infoLog().Rows().back().text, "Port Monitor Stopped.");
    rig.channel.script = MonitorEngine({ 1 }, STATUS_FAIL);
    w.GoPortMonitor();
    EXPECT_FALSE(w.monitorTimer().isActive());
    EXPECT_EQ(w.infoLog().Rows().back().text, "Port Monitor Start Failed: 192.168.1.40");

    // Remove Target takes the selected row's box and its every row.
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(w.monitorRemoveAction()->isEnabled());
    w.monitorRemoveAction()->trigger();
    EXPECT_TRUE(w.state().MonitorTargetList.empty());
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_FALSE(w.monitorRemoveAction()->isEnabled());
}

TEST(MainWindow, InformationLogNumbersRowsAndClearsOnlyAsTheUserSays)
{
    Rig rig;
    MainWindow& w = rig.Start();
    for (const char* text : { "one", "two", "three" })
        w.AddInfoLog(text);
    EXPECT_EQ(w.logTabs()->tabText(0), "Information Log - 3");
    EXPECT_EQ(w.infoLogList()->currentItem(), w.infoLogList()->topLevelItem(2));
    EXPECT_EQ(Cell(w.infoLogList(), 2, 0), "3");
    EXPECT_EQ(Cell(w.infoLogList(), 2, 2), "three");

    rig.prompts.answer = SaveAnswer::Cancel;
    w.AskClearLog();
    EXPECT_EQ(w.infoLogList()->topLevelItemCount(), 3);
    EXPECT_EQ(OpenSelectFile(w), nullptr);
    rig.prompts.answer = SaveAnswer::Yes; // and then the file dialog cancelled: nothing is lost
    w.AskClearLog();
    QPointer<SelectFileDialog> dialog = OpenSelectFile(w);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Save Information Log to file");
    EXPECT_FALSE(w.isEnabled());
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.infoLogList()->topLevelItemCount(), 3);
    EXPECT_TRUE(w.isEnabled());
    // A save on its own later keeps the log: the clear that was asked for ended with that dialog.
    const std::string path = rig.env.root() + "/log.txt";
    w.logSaveAction()->trigger();
    ChooseAndConfirm(OpenSelectFile(w), path);
    EXPECT_EQ(w.infoLogList()->topLevelItemCount(), 3);
    EXPECT_EQ(rig.messages.messages.back().second, "Log saved OK.");
    // Yes and a file saved: the log is cleared. (A file of that name is there: it is replaced
    // once the user says so.)
    w.AskClearLog();
    dialog = OpenSelectFile(w);
    dialog->PathChosen(QString::fromStdString(path));
    ASSERT_TRUE(dialog->ReplaceQuestion());
    dialog->ReplaceQuestion()->button(QMessageBox::Yes)->click();
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenSelectFile(w), nullptr);
    EXPECT_EQ(w.infoLogList()->topLevelItemCount(), 0);
    EXPECT_EQ(w.logTabs()->tabText(0), "Information Log - 0");
    const std::string saved = ztest::read_file(path);
    EXPECT_NE(saved.find("1\t"), std::string::npos);
    EXPECT_NE(saved.find(" three\n"), std::string::npos);
    EXPECT_EQ(rig.messages.messages.back().second, "Log saved OK.");

    w.AddInfoLog("four");
    EXPECT_EQ(Cell(w.infoLogList(), 0, 0), "1");
    rig.prompts.answer = SaveAnswer::No;
    w.AskClearLog();
    EXPECT_EQ(w.infoLogList()->topLevelItemCount(), 0);
}

TEST(MainWindow, EveryControlIsReachableByKeyboardAndNamedForAssistiveTools)
{
    Rig rig;
    MainWindow& w = rig.Start();
    for (QToolBar* bar : w.findChildren<QToolBar*>()) {
        for (QAction* a : bar->actions()) {
            if (a->isSeparator())
                continue;
            QWidget* button = bar->widgetForAction(a);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << a->text().toStdString();
            QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(acc, nullptr);
            EXPECT_EQ(acc->text(QAccessible::Name), a->text());
        }
    }
    for (QToolButton* b : { w.optionsButton(), w.aboutButton(), w.exitButton(), w.languageButton() }) {
        EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), b->text());
    }
    EXPECT_EQ(w.deviceList()->accessibleName(), "Devices");
    EXPECT_EQ(w.comList()->accessibleName(), "COM Mapping");
    EXPECT_TRUE(w.pageTabs()->focusPolicy() & Qt::TabFocus);
    // Space on the focused options button opens its menu.
    w.optionsButton()->setFocus();
    QTest::keyClick(w.optionsButton(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.optionsMenu()->isVisible(); }, 2000));
    w.optionsMenu()->hide();
}

TEST(MainWindow, ClosingTellsTheEngineOnceAndStopsTheTimers)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.channel.script = [](const SentFrame&) { return std::vector<ReplyFrame> {}; };
    const size_t before = rig.channel.sent().size();
    QSignalSpy quit(&TestApplication<GuardedApplication>(), &QCoreApplication::aboutToQuit);
    QTest::mouseClick(w.exitButton(), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    w.close();
    const std::vector<SentFrame> sent = rig.channel.sent();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().code, GUI_REQ_EXIT);
    EXPECT_TRUE(sent.back().payload.empty());
    EXPECT_FALSE(w.comTimer().isActive());
    EXPECT_FALSE(w.countdownTimer().isActive());
}

TEST(MainWindow, AnExceptionInAHandlerIsShownAndTheProgramGoesOn)
{
    Rig rig;
    rig.Start();
    QString shown;
    WhenModalOpens([&](QWidget* box) {
        shown = static_cast<QMessageBox*>(box)->text();
        box->close();
    });
    QTimer::singleShot(0, [] { throw std::runtime_error("handler failed"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    EXPECT_EQ(shown, "handler failed");
    EXPECT_TRUE(rig.window->isVisible());
}
