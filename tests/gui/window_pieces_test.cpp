// The main window's pieces offscreen over a scripted engine: the view and the selection while
// countdowns tick, the sort arrow, the dialogs' titles, the window in Chinese down to Qt's own
// button texts, and the pieces the window keeps without showing them (the main menu, the status
// bar with its clock, the tray icon, the run-at-start item), the device tool bar's pop-up menu and
// the monitor poll timer.
#include "fake_message_display.h"
#include "about_dialog.h"
#include "add_device_dialog.h"
#include "application_name.h"
#include "assign_ipv4_dialog.h"
#include "com_number_dialog.h"
#include "device/device_list.h"
#include "device_settings_dialog.h"
#include "dialog_manager.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "guarded_application.h"
#include "files/ini_paths.h"
#include "input_com_dialog.h"
#include "login_dialog.h"
#include "main_window.h"
#include "mapping_fixtures.h"
#include "pipe/pipe_client.h"
#include "qt_messages.h"
#include "qt_test_app.h"
#include "search_address_dialog.h"
#include "select_file_dialog.h"
#include "serial_settings_dialog.h"
#include "window_fakes.h"
#include "window_rig.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Texts in failure messages as the user reads them.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

const char* const kEnglishIni = "StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n";
const char* const kChineseIni = "StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=1\r\n";
const char* const kOnePortZernIni = "[Device 1]\r\nModelName=NV540-4\r\nServerName=A\r\nIP=10.0.0.1\r\n"
                                    "[Port 1]\r\nComPort=4\r\nEnabled=1\r\n[End Device 1]\r\n\r\n";

// The rig's engine, but its ports are closed and it names no version.
std::vector<ReplyFrame> ClosedPortsEngine(const SentFrame& f)
{
    if (f.code == GUI_REQ_COM_STATUS_QUERY)
        return { ReplyTo(f.code, reply_u32(STATUS_OK, 0)) };
    if (f.code == GUI_REQ_PRODUCT_INFO_QUERY)
        return { ReplyTo(f.code, { STATUS_OK }) };
    return EngineReplies(f);
}

// The window of these tests: over the engine above, its devices two-port boxes.
struct PiecesRig : Rig {
    explicit PiecesRig(const std::string& gui_ini = kEnglishIni, const std::string& zern_ini = "")
        : Rig(gui_ini, zern_ini)
    {
        channel.script = ClosedPortsEngine;
    }

    void AddDevices(int count, uint32_t login = LOGIN_REQUIRED)
    {
        Rig::AddDevices(count, login, "NV540-2",
                        { CPortInfo { 1, "Scale", 12, 0, 3, 0, 0, 0 }, CPortInfo { 2, "Printer", 12, 0, 3, 0, 0, 0 } });
    }
};

void ClickPage(MainWindow& w, int page)
{
    QTest::mouseClick(FindPageTabs(w), Qt::LeftButton, {}, FindPageTabs(w)->tabRect(page).center());
}

std::vector<bool> Selection(QTreeWidget* tree)
{
    std::vector<bool> out;
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
        out.push_back(tree->topLevelItem(r)->isSelected());
    return out;
}

// The title the desktop shows for a window: Qt appends " — " and the application's display name,
// once one is set, to every title that does not already end with it.
QString DesktopTitle(const QWidget* window)
{
    const QString title = window->windowTitle();
    const QString display = QGuiApplication::applicationDisplayName();
    if (display == QCoreApplication::applicationName() || title.endsWith(display))
        return title;
    return title + QString::fromUtf8(" \u2014 ") + display;
}

// Whether the sort arrow drawn in the header of `column` points up: the pixels that the arrow
// changes (the header drawn with and without it) are narrower at their top than at their bottom.
bool ArrowPointsUp(QTreeWidget* tree, int column)
{
    QHeaderView* header = tree->header();
    auto picture = [&](bool arrow) {
        header->setSortIndicatorShown(arrow);
        return header->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage with = picture(true);
    const QImage without = picture(false);
    header->setSortIndicatorShown(true);
    const int left = header->sectionViewportPosition(column);
    const int right = left + header->sectionSize(column);
    std::vector<int> widths; // changed pixels of each line, from the top
    for (int y = 0; y < with.height(); ++y) {
        int changed = 0;
        for (int x = std::max(left, 0); x < std::min(right, with.width()); ++x)
            changed += with.pixel(x, y) != without.pixel(x, y);
        if (changed > 0)
            widths.push_back(changed);
    }
    EXPECT_GE(widths.size(), 2u) << "no arrow drawn";
    return widths.size() >= 2 && widths.front() < widths.back();
}

} // namespace

TEST(WindowPieces, CountdownTicksLeaveTheViewAndKeepTheRowsThatAreNotBusy)
{
    PiecesRig rig(kEnglishIni, kOnePortZernIni);
    MainWindow& w = rig.Start();
    rig.AddDevices(3);
    QTreeWidget* list = FindDevicePage(w).List();

    // One box selected, another one counting down while the COM page shows: the view stays on
    // the COM page, whose status refresh goes on.
    ClickRow(list, 0);
    w.Work().state.DeviceList[1]->RebootCountdown = 3;
    FindDevicePage(w).StartCountdown();
    ClickPage(w, PAGE_COM_MAPPING);
    ASSERT_EQ(w.Work().view.Value(), VIEW_COM_MAPPING);
    FindDevicePage(w).CountdownTick();
    EXPECT_EQ(w.Work().view.Value(), VIEW_COM_MAPPING);
    const size_t asked = rig.Sent(GUI_REQ_COM_STATUS_QUERY);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Sent(GUI_REQ_COM_STATUS_QUERY) > asked; }, 5000))
        << "the COM timer refreshes the states";

    // Back on the device page, two boxes selected: the countdown of the third runs to its end and
    // the selection stays as the user made it; the counting box itself cannot join it.
    ClickPage(w, PAGE_DEVICES);
    w.Work().state.DeviceList[1]->RebootCountdown = 2;
    ClickRow(list, 0);
    ClickRow(list, 2, Qt::ControlModifier);
    ClickRow(list, 1, Qt::ControlModifier);
    EXPECT_EQ(Selection(list), (std::vector<bool> { true, false, true }));
    for (int tick = 0; tick < 3; ++tick) {
        FindDevicePage(w).CountdownTick();
        EXPECT_EQ(Selection(list), (std::vector<bool> { true, false, true })) << "tick " << tick;
    }
    EXPECT_EQ(w.Work().state.DeviceList[1]->RebootCountdown, 0);
    EXPECT_TRUE(FindAction(w, MainText::DeviceLogin)->isEnabled());

    // A user's selection of one box still sets the view by its address family.
    w.Work().state.DeviceList[2]->IPv6 = "fd00::3";
    w.Work().state.DeviceList[2]->ListedByIPv6 = 1;
    FindDevicePage(w).RefreshDeviceList();
    ClickRow(list, 2);
    EXPECT_EQ(w.Work().view.Value(), VIEW_DEVICE_IPV6);
}

TEST(WindowPieces, SortArrowPointsUpWhileAListSortsAscending)
{
    PiecesRig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(2);
    QTreeWidget* list = FindDevicePage(w).List();
    ASSERT_EQ(list->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(ArrowPointsUp(list, 0)) << "the start sorts ascending by #";
    FindDevicePage(w).Rows().ColumnClick(0);
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_FALSE(ArrowPointsUp(list, 0));
    FindComPage(w).Rows().ColumnClick(3);
    EXPECT_TRUE(ArrowPointsUp(FindComPage(w).List(), 3));
}

TEST(WindowPieces, EveryTitleIsItsLanguageTextAlone)
{
    NameApplication();
    for (const char* gui_ini : { kEnglishIni, kChineseIni }) {
        SCOPED_TRACE(gui_ini);
        PiecesRig rig(gui_ini, kOnePortZernIni);
        rig.own_dialogs = true;
        MainWindow& w = rig.Start();
        rig.AddDevices(1, LOGIN_NONE);
        DialogManager& dialogs = w.Work().dialogs;
        const std::string language = w.CurrentLanguage();
        const std::string mac = w.Work().state.DeviceList[0]->Mac;
        auto text = [&](const char* key) { return QString::fromStdString(w.Work().texts(key)); };
        EXPECT_EQ(DesktopTitle(&w), text("ID_ZERN"));

        struct Case {
            const char* key;
            std::function<QDialog*()> open;
        } cases[] = {
            { "ID_ABOUT_ZERN", [&] { return static_cast<QDialog*>(dialogs.OpenAbout(language, "Ver:1")); } },
            { "ID_ADD_DEVICE",
              [&] { return static_cast<QDialog*>(dialogs.OpenAddDevice(language, AddDeviceMode::Device)); } },
            { "ID_ADD_DEVICE", [&] { return static_cast<QDialog*>(dialogs.OpenSearchByAddress(language)); } },
            { "ID_LOGIN", [&] { return static_cast<QDialog*>(dialogs.OpenLogin(language, mac)); } },
            { "ID_ASSIGN_IP_ADDRESS", [&] { return static_cast<QDialog*>(dialogs.OpenAssignIPv4(language, mac)); } },
            { "ID_INPUT_COM", [&] { return static_cast<QDialog*>(dialogs.OpenInputCom(language)); } },
            { "ID_COM_PORT_SETTINGS",
              [&] {
                  return static_cast<QDialog*>(dialogs.OpenComNumber(language, { ComRowKey { "10.0.0.1", 1 } }));
              } },
            { "ID_EXPORT_COM_LIST",
              [&] {
                  return static_cast<QDialog*>(
                      dialogs.OpenSelectFile(language, SelectFileMode::ExportComList, text("ID_EXPORT_COM_LIST")));
              } },
            { "ID_PROCESSING",
              [&] {
                  w.Work().state.DeviceList[0]->RebootCountdown = 30;
                  QDialog* wait = dialogs.OpenWait(JobMode::RebootWait, language, mac);
                  w.Work().state.DeviceList[0]->RebootCountdown = 0;
                  return wait;
              } },
            { "ID_SETTINGS", [&] { return static_cast<QDialog*>(dialogs.OpenDeviceSettings(language, mac)); } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            QPointer<QDialog> dialog = c.open();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(DesktopTitle(dialog), text(c.key));
            if (auto* settings = qobject_cast<DeviceSettingsDialog*>(dialog.data())) {
                // Its serial settings dialog, for the selected port.
                ASSERT_GT(settings->PortList()->topLevelItemCount(), 0);
                settings->PortList()->topLevelItem(0)->setSelected(true);
                QPointer<QDialog> serial = static_cast<QDialog*>(dialogs.OpenSerialSettings());
                ASSERT_TRUE(serial);
                EXPECT_EQ(DesktopTitle(serial), text("ID_SERIAL_SETTINGS"));
                serial->close();
            }
            if (auto* chooser = qobject_cast<SelectFileDialog*>(dialog.data())) {
                // Its file picker carries the same title.
                QTest::mouseClick(chooser->BrowseButton(), Qt::LeftButton);
                ASSERT_TRUE(chooser->Picker());
                EXPECT_EQ(DesktopTitle(chooser->Picker()), text(c.key));
                chooser->Picker()->reject();
            }
            dialog->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The searching dialog: its text and the dots that count its polls.
        ASSERT_TRUE(dialogs.StartBroadcastSearch(language));
        // It starts once the settings dialog's configuration hold has been answered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.IsSearching(); }, 10000));
        QDialog* searching = dialogs.OpenDialogs().back();
        EXPECT_TRUE(DesktopTitle(searching).startsWith(text("ID_SEARCHING")));
        EXPECT_EQ(DesktopTitle(searching).mid(text("ID_SEARCHING").size()).count('.'),
                  DesktopTitle(searching).size() - text("ID_SEARCHING").size());
        dialogs.CloseAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Message boxes carry the program's name in the window's language.
        QString box_title;
        WhenModalOpens([&](QWidget* box) {
            box_title = DesktopTitle(box);
            box->close();
        });
        QtMessageDisplay display(&w, &w.Work().texts);
        display.ShowMessage(nullptr, MessageKind::Information, "done");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !box_title.isEmpty(); }, 5000));
        EXPECT_EQ(box_title, text("ID_ZERN"));
    }
}

TEST(WindowPieces, InChineseTheLogAndQtsOwnButtonsAreChineseToo)
{
    ASSERT_TRUE(QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm"))
        << "Qt's translations are not installed (./zern.sh setup installs qt6-translations-l10n)";
    auto cancel_text = [] {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text();
    };
    {
        PiecesRig rig(kChineseIni);
        rig.Start();
        EXPECT_TRUE(QtTranslated()) << "Qt's translation is installed at start";
        EXPECT_EQ(cancel_text(), QString::fromUtf8("取消"));
    }
    EXPECT_EQ(cancel_text(), "Cancel") << "the window's end takes its translation with it";

    PiecesRig rig;
    MainWindow& w = rig.Start();
    EXPECT_FALSE(QtTranslated());
    EXPECT_EQ(cancel_text(), "Cancel");
    for (const char* text : { "one", "two" })
        w.AddInfoLog(text);
    EXPECT_EQ(FindLogTabs(w)->tabText(0), "Information Log - 2");
    EXPECT_EQ(FindInfoLog(w)->headerItem()->text(1), "Time");

    FindLanguageMenu(w)->actions().at(1)->trigger();
    ASSERT_EQ(w.CurrentLanguage(), "ChineseS");
    EXPECT_TRUE(QtTranslated());
    EXPECT_EQ(cancel_text(), QString::fromUtf8("取消"));
    EXPECT_EQ(FindLogTabs(w)->tabText(0), QString::fromUtf8("信息日志 - 2"));
    EXPECT_EQ(FindInfoLog(w)->accessibleName(), QString::fromUtf8("信息日志"));
    QTreeWidgetItem* titles = FindInfoLog(w)->headerItem();
    EXPECT_EQ((QStringList { titles->text(0), titles->text(1), titles->text(2) }),
              (QStringList { QString::fromUtf8("序号"), QString::fromUtf8("时间"), QString::fromUtf8("描述") }));
    EXPECT_TRUE(FindInfoLog(w)->ClearAction()->text().startsWith(QString::fromUtf8("清除")));
    EXPECT_TRUE(FindInfoLog(w)->SaveAction()->text().startsWith(QString::fromUtf8("保存到文件")));
    w.AddInfoLog("three");
    EXPECT_EQ(FindLogTabs(w)->tabText(0), QString::fromUtf8("信息日志 - 3"));

    // The question before a clear: its words from the language file, its buttons from Qt's.
    QString question;
    QStringList buttons;
    WhenModalOpens([&](QWidget* widget) {
        auto* box = static_cast<QMessageBox*>(widget);
        question = box->text();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        box->button(QMessageBox::Cancel)->click();
    });
    QtWindowPrompts prompts(w.Work().texts);
    std::optional<SaveAnswer> answer;
    prompts.AskSaveBeforeClear(FindInfoLog(w), [&answer](SaveAnswer given) { answer = given; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(answer, SaveAnswer::Cancel);
    EXPECT_EQ(question, QString::fromUtf8("清除日志前要先保存吗？"));
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("取消"))) << buttons.join(",").toStdString();

    // The log's save dialog takes its title from the language file.
    FindInfoLog(w)->SaveAction()->trigger();
    ASSERT_FALSE(w.Work().dialogs.OpenDialogs().empty());
    EXPECT_EQ(w.Work().dialogs.OpenDialogs().back()->windowTitle(), QString::fromUtf8("将信息日志保存到文件"));
    w.Work().dialogs.CloseAll();

    FindLanguageMenu(w)->actions().at(0)->trigger();
    EXPECT_FALSE(QtTranslated());
    EXPECT_EQ(cancel_text(), "Cancel");
    EXPECT_EQ(FindLogTabs(w)->tabText(0), "Information Log - 3");
}

TEST(WindowPieces, HiddenPiecesAreBuiltAndTheirHandlersWork)
{
    PiecesRig rig;
    MainWindow& w = rig.Start();

    // The main menu: built, attached to nothing.
    EXPECT_EQ(w.menuWidget(), nullptr);
    ASSERT_NE(FindMainMenu(w), nullptr);
    EXPECT_FALSE(FindMainMenu(w)->isVisible());
    FindSearchAction(w)->trigger();
    EXPECT_EQ(rig.dialogs.opened, std::vector<std::string> { "search" });
    EXPECT_FALSE(FindMonitorPage(w).Action(MonitorCommand::Go)->isEnabled()) << "nothing enables Go or Stop";
    EXPECT_FALSE(FindMonitorPage(w).Action(MonitorCommand::Stop)->isEnabled());
    FindMonitorPage(w).Action(MonitorCommand::LoadComTargets)->trigger();
    ASSERT_FALSE(rig.messages.messages.empty());
    EXPECT_EQ(rig.messages.messages.back().second, w.Work().texts("ID_LOAD_COM_COMPLETED"));

    // The status bar: hidden, its clock line written once; its timer never runs.
    EXPECT_FALSE(w.statusBar()->isVisible());
    EXPECT_TRUE(FindStatusPanel(w, 0)->text().startsWith("Now: "));
    EXPECT_GT(FindStatusPanel(w, 0)->text().size(), 8);
    EXPECT_FALSE(FindClockTimer(w).isActive());
    // Its tick: the clock line again, and the pending COM numbers, when there are any, logged.
    FindStatusPanel(w, 0)->clear();
    const size_t rows = FindInfoLog(w)->Book().Rows().size();
    ClockTick(w);
    EXPECT_TRUE(FindStatusPanel(w, 0)->text().startsWith("Now: "));
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().size(), rows);
    AppendMapping(w.Work().state.Mappings,
                  MappingBox("10.0.0.77", { MappingPort(1, 4), MappingPort(2, 12) })); // still to make
    ClockTick(w);
    ASSERT_EQ(FindInfoLog(w)->Book().Rows().size(), rows + 1);
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "4 12 ");

    // The tray icon: made, never shown; its double click brings the window back and hides it.
    ASSERT_NE(FindTrayIcon(w), nullptr);
    EXPECT_FALSE(FindTrayIcon(w)->isVisible());
    w.hide();
    TrayIconDoubleClicked(w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(FindTrayIcon(w)->isVisible());
}

TEST(WindowPieces, RightClickOnTheDeviceToolBarDropsTheOptionsMenu)
{
    PiecesRig rig;
    MainWindow& w = rig.Start();
    QToolBar* bar = FindDevicePage(w).Bar();
    const QPoint at(5, bar->height() / 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &click);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FindOptionsMenu(w)->isVisible(); }, 2000));
    EXPECT_EQ(FindOptionsMenu(w)->pos(), bar->mapToGlobal(at));
    FindOptionsMenu(w)->hide();

    // The menu key on a tool bar button does the same.
    QWidget* button = bar->widgetForAction(FindAction(w, MainText::DeviceAdd));
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return FindOptionsMenu(w)->isVisible(); }, 2000));
    FindOptionsMenu(w)->hide();
}

TEST(WindowPieces, RunAtStartItemStaysHiddenAndItsHandlerKeepsTheEntry)
{
    PiecesRig rig;
    MainWindow& w = rig.Start();
    EXPECT_FALSE(FindRunOnStartupAction(w)->isVisible());
    FindLanguageMenu(w)->actions().at(1)->trigger();
    EXPECT_FALSE(FindRunOnStartupAction(w)->isVisible()) << "a language switch does not show it";
    int shown = 0;
    for (QAction* a : FindOptionsMenu(w)->actions())
        shown += a->isVisible();
    EXPECT_EQ(shown, 1) << "only the start minimised option";

    const std::string entry = rig.env.root() + "/config/autostart/zerngui.desktop";
    FindRunOnStartupAction(w)->trigger();
    EXPECT_TRUE(FindRunOnStartupAction(w)->isChecked());
    EXPECT_NE(ztest::read_file(entry).find("Exec=\"/opt/zern/ky_launch\""), std::string::npos);
    EXPECT_EQ(rig.GuiIni(), "StartMinimized=0\r\nRunOnStartup=1\r\nDefaultLanguage=1\r\n");
    FindRunOnStartupAction(w)->trigger();
    struct stat st {};
    EXPECT_NE(::stat(entry.c_str(), &st), 0);
    EXPECT_FALSE(FindRunOnStartupAction(w)->isChecked());

    // An entry that cannot be written: the option stays off and nothing is shown.
    std::ofstream(rig.env.root() + "/config/autostart-blocker") << "x";
    rig.env.set("XDG_CONFIG_HOME", rig.env.root() + "/config/autostart-blocker");
    FindRunOnStartupAction(w)->trigger();
    EXPECT_FALSE(FindRunOnStartupAction(w)->isChecked());
    EXPECT_TRUE(rig.messages.messages.empty());
}

TEST(WindowPieces, MonitorPollTimerRunsWithTheWindowUntilARebuildFindsNoTarget)
{
    PiecesRig rig;
    MainWindow& w = rig.Start();
    EXPECT_TRUE(FindMonitorPage(w).Timer().isActive()) << "it starts with the window";
    EXPECT_EQ(FindMonitorPage(w).Timer().interval(), 3000);
    EXPECT_TRUE(w.Work().state.MonitorRunning);
    const size_t sent = rig.channel.sent().size();
    FindMonitorPage(w).Tick();
    EXPECT_EQ(rig.channel.sent().size(), sent) << "without targets a tick sends nothing";

    FindMonitorPage(w).RebuildMonitorList();
    EXPECT_FALSE(FindMonitorPage(w).Timer().isActive());
    EXPECT_FALSE(w.Work().state.MonitorRunning);

    // Go with a target switches it on again.
    auto target = std::make_unique<CMonitorInfo>();
    target->IP = "10.0.0.5";
    target->Ports.resize(1);
    target->Ports[0].PortNumber = 1;
    w.Work().state.MonitorTargetList.push_back(std::move(target));
    FindMonitorPage(w).Go();
    EXPECT_TRUE(FindMonitorPage(w).Timer().isActive());
}
