// The device page's configure, settings export and import and firmware update flows, from the
// command to the box's answer, in the main window offscreen over a scripted engine and box.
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
#include "login_dialog.h"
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

TEST(FlowViews, ConfigureReadsTheBoxShowsItsSettingsAndOkWritesWhatChanged)
{
    Rig rig;
    rig.own_dialogs = true;
    MainWindow& w = rig.Start();
    rig.AddDevices(1); // 10.0.0.9
    // The state is changed behind the page's back, so the list has to be rebuilt before its row is
    // clicked. The two ports set here are the two rows expected in the dialog's port list.
    w.Work().state.DeviceList[0]->LoginState = LOGIN_LOGGED_IN;
    w.Work().state.DeviceList[0]->PortCount = 2;
    FindDevicePage(w).RebuildDeviceList();
    // The product and COM map queries get the plain engine's replies; every other request goes to
    // the settings box, which supplies the values checked below.
    rig.channel.script = [](const SentFrame& f) {
        return f.code == GUI_REQ_PRODUCT_INFO_QUERY || f.code == GUI_REQ_COM_MAP_QUERY ? EngineReplies(f)
                                                                                       : SettingsBoxReply(f);
    };
    ClickRow(FindDevicePage(w).List(), 0);
    FindAction(w, MainText::DeviceConfigure)->trigger();
    EXPECT_FALSE(w.isEnabled()) << "the read holds the window";
    // A QPointer turns null when the dialog is deleted, which is how the end of the write is
    // noticed further down; a plain pointer would be left dangling.
    QPointer<DeviceSettingsDialog> dialog;
    // Assigns and tests in one condition, for at most 500 waits of 10 ms, about five seconds.
    // qWait runs the event loop, without which the read's result could not reach the window.
    for (int i = 0; i < 500 && !(dialog = w.Work().dialogs.ShownSettingsDialog()); ++i)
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
    // Fatal, because the next line uses the second row, which would be a null item in a shorter
    // list.
    ASSERT_EQ(dialog->PortList()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->PortList()->topLevelItem(1)->text(1), "line 2");
    EXPECT_FALSE(dialog->HintLabel()->isVisibleTo(dialog)) << "the authorisation was granted";
    EXPECT_EQ(rig.channel.codes().back(), GUI_REQ_CFG_AUTH_REQUEST);

    // Frames sent so far, by the read and the authorisation; what comes after this index was
    // caused by OK.
    const size_t before = rig.channel.sent().size();
    dialog->ServerNameEdit()->setText("LAB-7");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    for (int i = 0; i < 500 && dialog; ++i) {
        QTest::qWait(10);
        // Delivers pending deleteLater calls explicitly, so a closed dialog is really destroyed
        // and the QPointer becomes null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(dialog.isNull()) << "the write's end closes the settings dialog";
    // Taken once into a local, so that both iterators below belong to the same vector.
    const std::vector<SentFrame> sent = rig.channel.sent();
    std::vector<SentFrame> written(sent.begin() + std::ptrdiff_t(before), sent.end());
    std::vector<int> codes;
    for (const SentFrame& f : written)
        codes.push_back(f.code);
    EXPECT_EQ(codes, (std::vector<int> { GUI_REQ_SERVER_NAME_ASSIGN, GUI_REQ_SAVE, GUI_REQ_REBOOT }))
        << "only what changed, then save and reboot; no release while the box restarts";
    // The comparison above does not stop the test when it fails, so the first frame is only
    // touched once it is known to exist.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(KeyedText(written[0]), "LAB-7");
    EXPECT_EQ(w.Work().state.DeviceList[0]->ServerName, "LAB-7");
    EXPECT_EQ(w.Work().state.DeviceList[0]->RebootCountdown, 29)
        << "30 s, and the countdown ticked once as the dialog closed";
    EXPECT_TRUE(FindDevicePage(w).Timer().isActive());
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "Configuration Changed: NV540-4 (00:90:E8:00:00:01)");
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(rig.messages.messages.empty());
}

namespace {

// A window with one logged-in two-port box behind the settings box's engine, selected; the
// firmware update is answered with `firmware`.
struct TransferRig : Rig {
    // Read by the script at each update request, so a test can change the box's answer between two
    // tries by assigning this field, without a new script.
    Bytes firmware = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 140, 30);

    // Brings the window to the point where a device command can be triggered at once: the box is
    // logged in, listed and its row clicked. The script is in place before that click, so any
    // request from then on is answered.
    MainWindow& StartWithBox()
    {
        own_dialogs = true;
        MainWindow& w = Start();
        AddDevices(1);
        w.Work().state.DeviceList[0]->LoginState = LOGIN_LOGGED_IN;
        w.Work().state.DeviceList[0]->PortCount = 2;
        FindDevicePage(w).RebuildDeviceList();
        // The script keeps a pointer to this rig, so the rig must stay in place, neither copied
        // nor moved, while the channel is in use.
        channel.script = [this](const SentFrame& f) {
            if (f.code == GUI_REQ_PRODUCT_INFO_QUERY || f.code == GUI_REQ_COM_MAP_QUERY)
                return EngineReplies(f);
            if (f.code == GUI_REQ_FIRMWARE_UPDATE)
                return std::vector<ReplyFrame> { ReplyTo(f.code, firmware) };
            return SettingsBoxReply(f);
        };
        ClickRow(FindDevicePage(w).List(), 0);
        return w;
    }
};

// Waits (up to five seconds) until `done` holds, letting the jobs and deferred deletes run.
template <typename Done>
bool WaitFor(Done done)
{
    // `done` is called before each wait and once more for the result, so it must bear being called
    // repeatedly, even after it held. Some callers use it to assign the pointer they wait for. The
    // last call also catches a condition that became true during the final wait.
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
    // Choosing an existing file must raise the question before OK is pressed. A failure here
    // leaves only this helper; the calling test goes on.
    ASSERT_TRUE(dialog->ReplaceQuestion());
    dialog->ReplaceQuestion()->button(QMessageBox::Yes)->click();
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
}

// `from` is the number of frames noted before an action, so the result is what that action sent,
// in order; it is empty when nothing was sent.
std::vector<int> CodesSince(const FakeChannel& channel, size_t from)
{
    std::vector<int> codes;
    const std::vector<SentFrame> sent = channel.sent();
    for (size_t i = from; i < sent.size(); ++i)
        codes.push_back(sent[i].code);
    return codes;
}

} // namespace

TEST(FlowViews, ExportWritesTheBoxsSettingsAndImportShowsAFilesValuesForWriting)
{
    TransferRig rig;
    MainWindow& w = rig.StartWithBox();
    FindAction(w, MainText::DeviceExport)->trigger();
    SelectFileDialog* dialog = OpenSelectFile(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Mode(), SelectFileMode::ExportSettings);
    EXPECT_EQ(dialog->windowTitle().toStdString(), w.Work().texts("ID_EXPORT_SETTINGS"));
    // A file that cannot be made: said, and the chooser is back for another.
    const std::string plain = rig.env.root() + "/plain";
    std::ofstream(plain) << "x";
    // The parent of this path is a regular file, so the file cannot be created whatever rights the
    // test runs with.
    const std::string unmakeable = plain + "/box.ini";
    ChooseAndConfirm(dialog, unmakeable);
    // The same dialog object is expected back, not a new one; it is used again for the next
    // attempt.
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible(); }));
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second,
              w.Work().texts("ID_OPEN") + " " + unmakeable + " " + w.Work().texts("ID_FAILED"));

    // A read the box refuses half-way keeps the old file and says so.
    const std::string path = rig.env.root() + "/box.ini";
    // Known content that would be gone if the export opened the file for writing before the read
    // had succeeded.
    std::ofstream(path) << "old";
    rig.messages.messages.clear();
    // A copy of the working script: the wrapper below passes all but one request on to it, and it
    // is put back for the attempt that succeeds. Capturing it by value also keeps the wrapper from
    // calling itself through rig.channel.script.
    auto box = rig.channel.script;
    rig.channel.script = [box](const SentFrame& f) {
        // Only the netmask query is refused, so the reading starts normally and fails on the way.
        return f.code == GUI_REQ_SUBMASK_QUERY ? std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) } : box(f);
    };
    ReplaceAndConfirm(dialog, path);
    ASSERT_TRUE(WaitFor([&] { return OpenSelectFile(w) == nullptr; })) << "the read's end closes the chooser";
    EXPECT_EQ(ztest::read_file(path), "old");
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second,
              w.Work().texts("ID_READ_CONFIGURATION_FAIL") + "NV540-4 (00:90:E8:00:00:01)");
    EXPECT_TRUE(w.isEnabled());

    rig.channel.script = box;
    rig.messages.messages.clear();
    FindAction(w, MainText::DeviceExport)->trigger();
    // The failed export closed its chooser, so the pointer has to be fetched again; the old one
    // must not be used any more.
    dialog = OpenSelectFile(w);
    ASSERT_NE(dialog, nullptr);
    ReplaceAndConfirm(dialog, path);
    ASSERT_TRUE(WaitFor([&] { return OpenSelectFile(w) == nullptr; }));
    std::string content = ztest::read_file(path);
    // Checks adjoining lines together, which fixes their order and the CR LF line ends as well as
    // the values.
    EXPECT_NE(content.find("ServerName=BOX-1\r\nTimeZone=21\r\n"), std::string::npos);
    EXPECT_NE(content.find("[Port 2]\r\nDescription=line 2\r\n"), std::string::npos);
    ASSERT_FALSE(rig.messages.messages.empty());
    EXPECT_EQ(rig.messages.messages.back().second, w.Work().texts("ID_EXPORT_CONFIG_OK"));
    EXPECT_TRUE(w.isEnabled());

    // The file, changed, goes back in: first a COM list by mistake, which is refused.
    content.replace(content.find("ServerName=BOX-1"), 16, "ServerName=LAB-9");
    content.replace(content.find("Description=line 2"), 18, "Description=printer");
    std::ofstream(path, std::ios::trunc) << content;
    const std::string com_list = rig.env.root() + "/com.ini";
    std::ofstream(com_list) << kZernIni;
    rig.messages.messages.clear();
    FindAction(w, MainText::DeviceImport)->trigger();
    EXPECT_FALSE(w.isEnabled());
    // The chooser exists before it is shown, so both are awaited: being open alone would not mean
    // that the box's settings have been read.
    ASSERT_TRUE(WaitFor([&] { return OpenSelectFile(w) && OpenSelectFile(w)->isVisible(); }))
        << "the chooser shows once the box's settings are read";
    dialog = OpenSelectFile(w);
    EXPECT_EQ(dialog->Mode(), SelectFileMode::ImportSettings);
    EXPECT_EQ(dialog->windowTitle().toStdString(), w.Work().texts("ID_IMPORT_SETTINGS"));
    ChooseAndConfirm(dialog, com_list);
    // Compares the pointers: the chooser must be the same one, so that the user can pick another
    // file in it.
    ASSERT_EQ(OpenSelectFile(w), dialog) << "a refused file leaves the chooser open";
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second, w.Work().texts("ID_BAD_SETTINGS_FILE"));
    EXPECT_EQ(w.Work().dialogs.ShownSettingsDialog(), nullptr);
    EXPECT_EQ(w.Work().state.DeviceList[0]->ServerName, "BOX-1");

    ChooseAndConfirm(dialog, path);
    EXPECT_TRUE(SelectFileGone(w));
    QPointer<DeviceSettingsDialog> settings = w.Work().dialogs.ShownSettingsDialog();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(w.isEnabled()) << "the settings dialog holds the window";
    EXPECT_EQ(settings->ServerNameEdit()->text(), "LAB-9");
    EXPECT_EQ(settings->ZoneBox()->currentText(), "UTC+08:00");
    EXPECT_EQ(settings->PortList()->topLevelItem(1)->text(1), "printer");
    // Nobody typed in the port list; the values taken from the file count as edits. That is what
    // makes OK send the port descriptions below.
    EXPECT_TRUE(settings->PortsEdited());
    EXPECT_EQ(w.Work().state.DeviceList[0]->ServerName, "BOX-1") << "nothing is sent before OK";

    const size_t before = rig.channel.sent().size();
    QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return settings.isNull(); }));
    const std::vector<int> codes = CodesSince(rig.channel, before);
    // The assignments are looked up one by one, so this test leaves their order and any others
    // open; only the end of the sequence is fixed.
    auto has = [&codes](int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
    EXPECT_TRUE(has(GUI_REQ_SERVER_NAME_ASSIGN));
    EXPECT_TRUE(has(GUI_REQ_PORT_DESCRIPTION_ASSIGN));
    // Needed before codes.end() - 2, which is only valid with at least two codes.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<int>(codes.end() - 2, codes.end()), (std::vector<int> { GUI_REQ_SAVE, GUI_REQ_REBOOT }));
    EXPECT_EQ(w.Work().state.DeviceList[0]->ServerName, "LAB-9");
    EXPECT_TRUE(w.isEnabled());
}

TEST(FlowViews, AnImportWhoseReadFailsClosesItsChooserUnseen)
{
    TransferRig rig;
    MainWindow& w = rig.StartWithBox();
    auto box = rig.channel.script;
    // Same refusal as in the export test: the read begins and fails at the netmask query.
    rig.channel.script = [box](const SentFrame& f) {
        return f.code == GUI_REQ_SUBMASK_QUERY ? std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) } : box(f);
    };
    FindAction(w, MainText::DeviceImport)->trigger();
    // The chooser is there straight after the command, while the read is still under way. Checking
    // this first keeps the wait below from passing merely because no chooser was ever opened.
    ASSERT_NE(OpenSelectFile(w), nullptr);
    ASSERT_TRUE(WaitFor([&] { return OpenSelectFile(w) == nullptr; }));
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second,
              w.Work().texts("ID_READ_CONFIGURATION_FAIL") + "NV540-4 (00:90:E8:00:00:01)");
    EXPECT_EQ(w.Work().dialogs.ShownSettingsDialog(), nullptr);
    EXPECT_TRUE(w.isEnabled()) << "nothing is left holding the window";
}

TEST(FlowViews, FirmwareUpdateStartsTheUploadWaitOrSaysWhyNot)
{
    TransferRig rig;
    rig.firmware = reply_firmware(STATUS_FAIL, 0, 0, 0); // the engine has no firmware loader
    MainWindow& w = rig.StartWithBox();
    const std::string image = rig.env.root() + "/image.bin";
    // The content does not matter to the scripted box, which answers from rig.firmware alone.
    std::ofstream(image) << "firmware";
    FindAction(w, MainText::DeviceUpgrade)->trigger();
    SelectFileDialog* dialog = OpenSelectFile(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Mode(), SelectFileMode::UpdateFirmware);
    EXPECT_EQ(dialog->windowTitle().toStdString(), w.Work().texts("ID_FIRMWARE_UPDATE"));
    ChooseAndConfirm(dialog, image);
    // Waits for the job and not for the chooser, because a refusal leaves the chooser open and so
    // gives no change in it to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running(); }, 10000)) << "the box is asked on a worker";
    ASSERT_EQ(OpenSelectFile(w), dialog) << "refused: the chooser stays for another try";
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second, w.Work().texts("ID_FW_UPDATE_REFUSED"));
    EXPECT_EQ(rig.channel.codes().back(), GUI_REQ_CFG_AUTH_RELEASE) << "the configuration is given back";
    EXPECT_FALSE(FindDevicePage(w).Timer().isActive());

    // The script reads this field at the next request, so the same chooser and the same file now
    // meet a box that accepts.
    rig.firmware = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 140, 30);
    rig.messages.messages.clear();
    ChooseAndConfirm(dialog, image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running(); }, 10000));
    EXPECT_TRUE(SelectFileGone(w));
    EXPECT_TRUE(rig.messages.messages.empty());
    ProcessingDialog* wait = nullptr;
    // Other dialogs in the list give null from the cast, so only the wait dialog is picked up.
    for (QDialog* d : w.Work().dialogs.OpenDialogs())
        if (auto* p = qobject_cast<ProcessingDialog*>(d))
            wait = p;
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->Shown().mode, JobMode::UploadWait);
    // The 140 s have ticked once: 139 are left, 1 has passed, and 1 of 140 is 0.7 percent, shown
    // as 0. The countdown and the list's cell below show the same tick as 139.
    EXPECT_EQ(wait->PercentageLabel()->text(), "1 / 140, 0%");
    EXPECT_EQ(w.Work().state.DeviceList[0]->UploadCountdown, 139);
    EXPECT_TRUE(FindDevicePage(w).Timer().isActive());
    EXPECT_EQ(Cell(FindDevicePage(w).List(), 0, DEVICE_COL_INFO).toStdString(),
              w.Work().texts("ID_UPLOADING_COLON") + "139" + w.Work().texts("ID_S"));
    EXPECT_TRUE(w.isEnabled()) << "the user goes on working during the upload";
}

// The settings dialog stays open while the engine restarts: the login went with the engine, so
// an OK neither sends nor closes anything: the dialog keeps what the user typed and says why
// (the engine away; a login needed once it is back), the login opens over it, and after the
// login OK writes, the box's hold asked for again first.
TEST(FlowViews, ASettingsDialogOpenAcrossAnEngineRestartKeepsWhatWasTypedAndWritesAfterALogin)
{
    TransferRig rig;
    MainWindow& w = rig.StartWithBox();
    FindAction(w, MainText::DeviceConfigure)->trigger();
    QPointer<DeviceSettingsDialog> dialog;
    ASSERT_TRUE(WaitFor([&] { return (dialog = w.Work().dialogs.ShownSettingsDialog()) != nullptr; }));
    // The dialog is shown before the job asking for the hold has ended. Waiting here keeps that
    // request out of the frames counted from the first OK on.
    ASSERT_TRUE(WaitFor([&] { return !w.Work().jobs.Running(); })) << "the hold's answer";
    dialog->ServerNameEdit()->setText("LAB-7");
    // Returns the number of frames sent before the click, for CodesSince. The fixed wait gives a
    // frame that should not be sent time to appear, as there is no event that marks nothing
    // happening.
    const auto press_ok = [&] {
        const size_t before = rig.channel.sent().size();
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        QTest::qWait(50);
        return before;
    };

    // Sending is made to fail before the window hears of it, so nothing can still get through
    // while it reacts to the loss.
    rig.channel.sends_fail = true;
    TellPipeState(w, PipeState::Down);
    size_t before = press_ok();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->ServerNameEdit()->text(), "LAB-7");
    EXPECT_TRUE(CodesSince(rig.channel, before).empty());
    ASSERT_EQ(rig.messages.messages.size(), 2u) << "the engine's going, then the OK";
    EXPECT_EQ(rig.messages.messages.back().second, w.Work().texts("ID_ENGINE_GONE"));

    // The channel works again before the window is told, because the return of the pipe sets off
    // requests of its own.
    rig.channel.sends_fail = false;
    TellPipeState(w, PipeState::Up);
    // Both the jobs and the gate must be empty, or requests caused by the reconnection would be
    // counted as sent by the next OK.
    ASSERT_TRUE(WaitFor([&] { return !w.Work().jobs.Running() && w.Work().gate.Waiting() == 0; }));
    ASSERT_EQ(w.Work().state.DeviceList[0]->LoginState, LOGIN_REQUIRED);
    before = press_ok();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->ServerNameEdit()->text(), "LAB-7");
    EXPECT_TRUE(CodesSince(rig.channel, before).empty()) << "nothing reaches the box without the login";
    EXPECT_EQ(rig.messages.messages.back().second, w.Work().texts("ID_LOGIN_AGAIN"));
    QPointer<LoginDialog> login;
    // The settings dialog is open at the same time, so the login is found by its type.
    for (QDialog* open : w.Work().dialogs.OpenDialogs())
        if (auto* d = qobject_cast<LoginDialog*>(open))
            login = d;
    ASSERT_TRUE(login) << "the login opens over the settings dialog";
    EXPECT_TRUE(login->isVisible());
    EXPECT_FALSE(dialog->isEnabled()) << "the login holds the settings dialog";

    login->PasswordEdit()->setText("demo");
    QTest::mouseClick(login->OkButton(), Qt::LeftButton);
    // Accepts a login that is deleted as well as one that is only hidden; the null test must come
    // first.
    ASSERT_TRUE(WaitFor([&] { return login.isNull() || !login->isVisible(); }));
    ASSERT_EQ(w.Work().state.DeviceList[0]->LoginState, LOGIN_LOGGED_IN);
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_FALSE(w.isEnabled()) << "the settings dialog still holds the window";

    before = press_ok();
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    })) << "the write's end closes the settings dialog";
    // Without a restart the same edit sends only the last three codes, as in the configure test.
    // Here the engine is queried and the box's hold asked for before them, and the exact
    // comparison fixes that order.
    EXPECT_EQ(CodesSince(rig.channel, before),
              (std::vector<int> { GUI_REQ_DEVICE_ALIVE_QUERY, GUI_REQ_CFG_AUTH_REQUEST, GUI_REQ_SERVER_NAME_ASSIGN,
                                  GUI_REQ_SAVE, GUI_REQ_REBOOT }));
    EXPECT_EQ(w.Work().state.DeviceList[0]->ServerName, "LAB-7");
}
