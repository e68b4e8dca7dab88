// Requests that wait on a box never hold the window's thread: over a scripted engine whose answer
// to a request is held back until the test lets it go, the login and assign-address dialogs and
// the firmware chooser say that they wait, stay closable by Cancel, Esc and the close box, and
// take the answer when it comes (shown while they wait; after they closed, the device still
// follows the box but nothing is shown); the settings dialog's configuration hold is asked for and
// given back in order; the main window's logout answers later and its device cannot be removed
// meanwhile; and the runner that carries the requests keeps them in order and drops a stopped
// one's answer. While a box request waits in the engine (which serves one request at a time), the
// window's polls rest and what asks the engine on the window's thread (commands, dialog OKs, the
// searching dialog's stop, the port monitor) waits for the answer and then runs in its order.
#include "answer_hold.h"
#include "fake_message_display.h"
#include "add_device_dialog.h"
#include "assign_ipv4_dialog.h"
#include "files/com_mapping_file.h"
#include "com_number_dialog.h"
#include "device_settings_dialog.h"
#include "device/device_list.h"
#include "dialog_manager.h"
#include "guarded_application.h"
#include "files/ini_paths.h"
#include "input_com_dialog.h"
#include "login_dialog.h"
#include "main_window.h"
#include "window_finder.h"
#include "model/model_lookups.h"
#include "pipe/pipe_client.h"
#include "processing_dialog.h"
#include "search_address_dialog.h"
#include "searching_dialog.h"
#include "select_file_dialog.h"
#include "settings_job_runner.h"
#include "window_gate.h"

#include "dialog_harness.h"
#include "mapping_fixtures.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "qt_test_app.h"
#include "fake_window.h"
#include "window_fakes.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// The second device of HeldHarness and the first one of WindowRig carry this address. It is also
// the key under which the tests ask whether a device still has a job running.
const std::string kMac = "00:90:E8:00:00:02";

// Every request accepted with a bare status byte, unless `replies` names another for its code; the
// codes in `held` are answered once the gate opens.
struct HeldEngine {
    std::map<int, Bytes> replies;
    // Codes outside this set are answered at once even while the gate is shut. That is how a
    // window's own polls can go on being served until a test holds the logout.
    std::set<int> held;
    fakes::AnswerHold gate;

    // This runs on the thread that sends the request and blocks it there. A held code sent on the
    // window's thread would therefore stop the test itself, since the test opens the gate from
    // that same thread.
    std::vector<ReplyFrame> operator()(const SentFrame& f)
    {
        if (held.count(f.code))
            gate.Wait();
        // The reply is looked up after the wait, by code alone; the payload plays no part. With
        // nothing in `replies` for the logout, for instance, it is answered with the single byte
        // STATUS_OK.
        auto it = replies.find(f.code);
        return { ReplyTo(f.code, it != replies.end() ? it->second : Bytes { STATUS_OK }) };
    }
};

// The window's thread still runs its events: a queued call gets through.
bool WindowAnswers(QObject* window)
{
    bool ran = false;
    // The call has to be queued. A direct one would run the lambda inside invokeMethod and prove
    // nothing about the event loop, whereas this one sets `ran` only if qWaitFor gets to process
    // the window's events within its 1000 ms.
    QMetaObject::invokeMethod(
        window, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return ran; }, 1000);
}

// The model name is fixed because the expected log lines spell it out, as in "Login Fail: NV540-2
// (mac)". `login` takes one of the LOGIN_ states.
std::unique_ptr<CDeviceInfo> Device(const std::string& mac, const std::string& ipv4, uint32_t login)
{
    auto d = std::make_unique<CDeviceInfo>();
    d->Mac = mac;
    d->IPv4 = ipv4;
    d->ModelName = "NV540-2";
    d->LoginState = login;
    return d;
}

// Matches on the exact text and ignores visibility, so a label that is still hidden is found too
// and its appearing can be checked later. Returns null if the dialog has no such label.
QLabel* WaitingLabel(QDialog* dialog, const std::string& text)
{
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text().toStdString() == text)
            return label;
    return nullptr;
}

// Made before any widget of a test.
struct Application {
    Application() { TestApplication<GuardedApplication>(); }
};

// Two devices on the list: a logged-in one, then the one the tests ask about (kMac).
struct HeldHarness : Application, DialogHarness<HeldEngine> {
    // The order matters: device() takes the second entry by its index. The first device is there
    // so that a change made to the wrong row would not pass unnoticed as the sole device's change.
    HeldHarness()
    {
        state.DeviceList.push_back(Device("00:90:E8:00:00:01", "192.168.1.10", LOGIN_LOGGED_IN));
        state.DeviceList.push_back(Device(kMac, "192.168.1.11", LOGIN_REQUIRED));
    }
    // A worker still held must not keep the runner's join waiting.
    ~HeldHarness() { engine.gate.Open(); }

    CDeviceInfo& device() { return *state.DeviceList[1]; }
    // The qualified name is needed. Inside the class a plain WaitForJobs would find this member,
    // which takes no argument, and not the helper.
    void WaitForJobs() { fakes::WaitForJobs(jobs); }
};

enum class Way { Cancel, Escape, CloseBox };

// `cancel` is used for Way::Cancel alone, so callers that close by Esc or by the close box may
// pass null.
void CloseBy(Way way, QDialog* dialog, QPushButton* cancel)
{
    if (way == Way::Cancel)
        QTest::mouseClick(cancel, Qt::LeftButton);
    else if (way == Way::Escape)
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        dialog->close();
    // Callers check right after this that their QPointer to the dialog has become null, so what
    // the close left in the event queue has to be worked off first.
    Settle();
}

} // namespace

// One refused login seen from both sides of the gate: first the dialog's waiting state with the
// answer held, then its return to an editable state with the message, the log line and the typed
// password still in place.
TEST(LoginDialog, WhileTheBoxIsAskedItSaysSoAndAWrongPasswordIsToldWhenTheAnswerComes)
{
    HeldHarness h;
    h.engine.replies[GUI_REQ_LOGIN] = { STATUS_FAIL };
    h.engine.held = { GUI_REQ_LOGIN };
    QPointer<LoginDialog> dialog = h.manager.OpenLogin("English", kMac);
    QLabel* waiting = WaitingLabel(dialog, h.Text("ID_WAITING_FOR_DEVICE"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->isVisible());
    QTest::keyClicks(dialog->PasswordEdit(), "wrong");
    // If the login were sent on this thread the click would never return, because the gate is
    // opened further down by this same thread.
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);

    // The click came back while the engine still holds the answer.
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_FALSE(dialog->OkButton()->isEnabled());
    EXPECT_TRUE(dialog->PasswordEdit()->isReadOnly());
    EXPECT_TRUE(dialog->CancelButton()->isEnabled());
    EXPECT_TRUE(WindowAnswers(&h.main));
    EXPECT_TRUE(h.jobs.Busy(kMac)) << "its device cannot be removed meanwhile";

    h.engine.gate.Open();
    h.WaitForJobs();
    // The dialog must have outlived the refusal before anything below may go through the pointer.
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible()) << "another try";
    ASSERT_EQ(h.messages.messages.size(), 1u);
    EXPECT_EQ(h.messages.messages[0].second, h.Text("ID_LOGIN_ERROR_MSG"));
    EXPECT_EQ(h.log.lines, std::vector<std::string> { "Login Fail: NV540-2 (" + kMac + ")" });
    EXPECT_FALSE(waiting->isVisible());
    EXPECT_TRUE(dialog->OkButton()->isEnabled());
    EXPECT_FALSE(dialog->PasswordEdit()->isReadOnly());
    EXPECT_EQ(dialog->PasswordEdit()->text(), "wrong");
    EXPECT_EQ(h.device().LoginState, LOGIN_REQUIRED);
    EXPECT_FALSE(h.jobs.Busy(kMac));
}

// A new harness for each way of closing gives each round a shut gate, an empty log and a device
// that is not logged in, so the exact comparisons below hold for all three.
TEST(LoginDialog, ClosedWhileItWaitsTheLoginStillReachesTheDeviceWithoutAMessage)
{
    for (Way way : { Way::Cancel, Way::Escape, Way::CloseBox }) {
        SCOPED_TRACE(int(way));
        HeldHarness h;
        h.engine.held = { GUI_REQ_LOGIN };
        QPointer<LoginDialog> dialog = h.manager.OpenLogin("English", kMac);
        dialog->PasswordEdit()->setText("right");
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        CloseBy(way, dialog, dialog->CancelButton());
        EXPECT_TRUE(dialog.isNull());
        EXPECT_TRUE(h.main.isEnabled());
        // Closing does not count as a login. The state changes when the answer has been taken,
        // which cannot happen while the gate is shut.
        EXPECT_EQ(h.device().LoginState, LOGIN_REQUIRED);

        h.engine.gate.Open();
        h.WaitForJobs();
        // The engine holds the login it made: the device says so, and the log tells why.
        EXPECT_EQ(h.device().LoginState, LOGIN_LOGGED_IN);
        // The text was typed into a dialog that is already destroyed, so the password has to be
        // kept outside the widget for as long as the request is out.
        EXPECT_EQ(h.device().Password, "right");
        EXPECT_EQ(h.log.lines, std::vector<std::string> { "Logged in: NV540-2 (" + kMac + ")" });
        EXPECT_GE(h.window.row_redraws, 1);
        EXPECT_TRUE(h.messages.messages.empty());
        EXPECT_TRUE(h.manager.OpenDialogs().empty());
    }
}

// Two independent runs with a harness each: first a refusal while the dialog is open, then an
// accepted address whose dialog was closed before the answer.
TEST(AssignIPv4Dialog, ARefusalIsToldWhenItComesAndATakenAddressAfterTheCloseStillCountsTheRestartDown)
{
    HeldHarness h;
    h.device().LoginState = LOGIN_LOGGED_IN;
    h.engine.replies[GUI_REQ_IP_ASSIGN] = { STATUS_FAIL };
    h.engine.held = { GUI_REQ_IP_ASSIGN };
    QPointer<AssignIPv4Dialog> dialog = h.manager.OpenAssignIPv4("English", kMac);
    QLabel* waiting = WaitingLabel(dialog, h.Text("ID_WAITING_FOR_DEVICE"));
    ASSERT_NE(waiting, nullptr);
    dialog->AddressEdit()->setText("192.168.1.50");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_FALSE(dialog->OkButton()->isEnabled());
    EXPECT_TRUE(dialog->AddressEdit()->isReadOnly());
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_TRUE(WindowAnswers(&h.main));
    h.engine.gate.Open();
    h.WaitForJobs();
    ASSERT_EQ(h.messages.messages.size(), 1u);
    EXPECT_EQ(h.messages.messages[0].second, h.Text("ID_ASSIGN_FAILED"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(waiting->isVisible());

    // Taken this time, but the dialog is closed before the box answers.
    HeldHarness late;
    late.device().LoginState = LOGIN_LOGGED_IN;
    late.engine.held = { GUI_REQ_IP_ASSIGN };
    // The second byte is the restart time in seconds. It arrives as 30, and as the first second is
    // counted at once the device shows 29 below. The address change alone is held; save and reboot
    // are answered directly once it is through.
    late.engine.replies[GUI_REQ_REBOOT] = { STATUS_OK, 30 };
    QPointer<AssignIPv4Dialog> closed = late.manager.OpenAssignIPv4("English", kMac);
    closed->AddressEdit()->setText("192.168.1.50");
    QTest::mouseClick(closed->OkButton(), Qt::LeftButton);
    CloseBy(Way::Escape, closed, closed->CancelButton());
    EXPECT_TRUE(closed.isNull());
    EXPECT_TRUE(late.main.isEnabled());
    late.window.countdown_running = false; // the close started it; the answer must start it again
    late.engine.gate.Open();
    late.WaitForJobs();
    // The new address is saved before the box is restarted, and both steps follow even though the
    // dialog that began them has gone.
    EXPECT_EQ(late.channel.codes(), (std::vector<int> { GUI_REQ_IP_ASSIGN, GUI_REQ_SAVE, GUI_REQ_REBOOT }));
    EXPECT_EQ(late.device().IPv4, "192.168.1.50");
    EXPECT_EQ(late.device().RebootCountdown, 29) << "30 seconds, one counted at once";
    EXPECT_TRUE(late.window.countdown_running);
    EXPECT_EQ(late.log.lines, std::vector<std::string> { "IP Address Changed: NV540-2 (" + kMac + ")" });
    EXPECT_TRUE(late.messages.messages.empty());
    EXPECT_TRUE(late.manager.OpenDialogs().empty()) << "no reboot wait for a dialog the user closed";
}

TEST(SelectFileDialog, AFirmwareStartWaitsClosableAndAnUpdateThatStartsAfterTheCloseStillCountsDown)
{
    HeldHarness h;
    h.device().LoginState = LOGIN_LOGGED_IN;
    ztest::TestEnv env;
    const std::string image = env.root() + "/image.bin";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // image is complete on disk before the dialog is given its path.
    std::ofstream(image) << "firmware";
    // The 140 is the upload time that ends up in UploadCountdown, where it reads 139 once the
    // first second has been counted.
    h.engine.replies[GUI_REQ_FIRMWARE_UPDATE] = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 140, 30);
    h.engine.held = { GUI_REQ_FIRMWARE_UPDATE };
    QPointer<SelectFileDialog> dialog = h.manager.OpenFirmwareUpdate("English", kMac);
    ASSERT_TRUE(dialog);
    // Gives the dialog its path directly, so no file chooser has to be opened and driven.
    dialog->PathChosen(QString::fromStdString(image));
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QLabel* waiting = WaitingLabel(dialog, h.Text("ID_WAITING_FOR_DEVICE"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_FALSE(dialog->OkButton()->isEnabled());
    EXPECT_FALSE(dialog->BrowseButton()->isEnabled());
    EXPECT_TRUE(WindowAnswers(&h.main));
    CloseBy(Way::CloseBox, dialog, dialog->CancelButton());
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(h.main.isEnabled());

    h.engine.gate.Open();
    h.WaitForJobs();
    EXPECT_EQ(h.device().UploadCountdown, 139) << "140 s, one counted at once";
    EXPECT_TRUE(h.window.countdown_running);
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_TRUE(h.manager.OpenDialogs().empty()) << "no upload wait for a dialog the user closed";
}

TEST(DeviceSettingsDialog, TheConfigurationHoldIsAskedForAndGivenBackInOrderWhileTheDialogStaysUsable)
{
    HeldHarness h;
    h.device().LoginState = LOGIN_LOGGED_IN;
    // The refusal is what makes the hint appear. The second half leaves this reply out, so there
    // the hold is granted and has to be given back.
    h.engine.replies[GUI_REQ_CFG_AUTH_REQUEST] = { STATUS_FAIL };
    h.engine.held = { GUI_REQ_CFG_AUTH_REQUEST };
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", kMac);
    EXPECT_FALSE(dialog->HintLabel()->isVisible());
    EXPECT_TRUE(WindowAnswers(&h.main));
    h.engine.gate.Open();
    // Waits for the hint itself and not for the jobs to end, because the label is the visible
    // result of the refusal and the dialog stays open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->HintLabel()->isVisible(); }, 10000)) << "shown once refused";

    // Closed while the hold is still asked for: it is given back after the answer.
    HeldHarness quick;
    quick.device().LoginState = LOGIN_LOGGED_IN;
    quick.engine.held = { GUI_REQ_CFG_AUTH_REQUEST };
    QPointer<DeviceSettingsDialog> closed = quick.manager.OpenDeviceSettings("English", kMac);
    CloseBy(Way::Cancel, closed, closed->CancelButton());
    EXPECT_TRUE(closed.isNull());
    EXPECT_TRUE(quick.main.isEnabled());
    quick.engine.gate.Open();
    quick.WaitForJobs();
    // The exact list shows both the order and the count: one request, then one release. A release
    // sent before the answer would come first here or be missing after the grant.
    EXPECT_EQ(quick.channel.codes(), (std::vector<int> { GUI_REQ_CFG_AUTH_REQUEST, GUI_REQ_CFG_AUTH_RELEASE }));
}

// Three requests for the same device are queued behind a held logout and the middle one is stopped
// before its turn. The expected result is two answers in the order given and no trace of the
// stopped one on the channel.
TEST(SettingsJobRunner, BoxRequestsRunInTurnTheirAnswersOnTheWindowsThreadAndAStoppedOnesIsDropped)
{
    HeldHarness h;
    h.engine.held = { GUI_REQ_LOGOUT };
    std::vector<std::string> answers;
    const Qt::HANDLE window_thread = QThread::currentThreadId();
    // Queues one request and returns its job number, which StopJob needs. The first function does
    // the exchange with the channel it is handed; its ReplyKind is passed on to the second, which
    // records the answer under `name`.
    auto start = [&](const std::string& name, uint8_t code) {
        return StartBoxRequest<ReplyKind>(
            h.jobs, kMac,
            [code](IRequestChannel& channel) {
                return Exchange(channel, code, KeyPayload({ "1.2.3.4", kMac })).kind;
            },
            [&, name](ReplyKind reply) {
                // The answers vector has no lock, so it matters that the answer function runs on
                // the thread that reads the vector.
                EXPECT_EQ(QThread::currentThreadId(), window_thread);
                answers.push_back(name + (reply == ReplyKind::Accepted ? " accepted" : " failed"));
            });
    };
    start("logout", GUI_REQ_LOGOUT);
    const uint64_t stopped = start("alive", GUI_REQ_DEVICE_ALIVE_QUERY);
    start("release", GUI_REQ_CFG_AUTH_RELEASE);
    // The logout still blocks the queue, so this job has not begun. Stopping it must neither free
    // the device, which has two jobs left, nor disturb the one queued behind it.
    h.jobs.StopJob(stopped);
    EXPECT_TRUE(h.jobs.Busy(kMac));
    EXPECT_TRUE(WindowAnswers(&h.main));
    EXPECT_TRUE(answers.empty());
    h.engine.gate.Open();
    h.WaitForJobs();
    EXPECT_EQ(answers, (std::vector<std::string> { "logout accepted", "release accepted" }));
    EXPECT_EQ(h.channel.codes(), (std::vector<int> { GUI_REQ_LOGOUT, GUI_REQ_CFG_AUTH_RELEASE }))
        << "one after another; the stopped one never began";
    EXPECT_FALSE(h.jobs.Busy(kMac));
}

namespace {

// The real main window over the held engine, with one logged-in box on the device page.
struct WindowRig {
    // The order counts: the environment and the parts are set before the window is made and
    // started, the device is added to the state the running window owns, the list is rebuilt from
    // it, and the new row is selected because the commands the tests trigger act on the selection.
    WindowRig()
    {
        // Set before the window exists, so that its configuration, including the mapping file one
        // test reads back, lies under the test's own directory and not the user's.
        env.set("XDG_CONFIG_HOME", env.root() + "/config");
        // The lambda refers to the rig's engine instead of holding a copy, so what a test later
        // puts into `held` or `replies` takes effect on the running window.
        channel.script = [this](const SentFrame& f) { return engine(f); };
        parts.channel = &channel;
        parts.open_pipe = [] { return PIPE_OPEN_OK; };
        parts.language_file = ZERN_LANGUAGE_FILE;
        parts.dialogs = &dialogs;
        parts.messages = &messages;
        parts.urls = &urls;
        window = std::make_unique<MainWindow>(parts);
        window->Start();
        window->show();
        window->Work().state.DeviceList.push_back(Device(kMac, "10.0.0.8", LOGIN_LOGGED_IN));
        FindDevicePage(*window).RebuildDeviceList();
        FindDevicePage(*window).List()->topLevelItem(0)->setSelected(true);
    }
    // Opened before the members are destroyed, because destroying the window joins its worker, and
    // a worker still held at the gate would never end.
    ~WindowRig() { engine.gate.Open(); }
    int Sent(int code) const
    {
        // One snapshot supplies both iterators; two separate calls could give ends of different
        // vectors while a worker is sending.
        const std::vector<int> codes = channel.codes();
        return int(std::count(codes.begin(), codes.end(), code));
    }

    Application application;
    ztest::TestEnv env;
    HeldEngine engine;
    FakeChannel channel;
    RecordingDialogs dialogs;
    FakeMessageDisplay messages;
    RecordingUrls urls;
    MainWindowParts parts;
    // Declared last and so destroyed first: its worker is joined while the channel, the engine and
    // the fakes that `parts` points to still exist.
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST(WindowGate, ALogoutIsAnsweredLaterAndItsDeviceStaysUntilThen)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    rig.engine.held = { GUI_REQ_LOGOUT };
    FindAction(w, MainText::DeviceLogout)->trigger();
    EXPECT_TRUE(rig.messages.messages.empty());
    EXPECT_TRUE(WindowAnswers(&w));

    // The logout is still held, so the command has to be refused at once with a message and the
    // list must keep its one device.
    FindAction(w, MainText::DeviceRemove)->trigger();
    EXPECT_EQ(w.Work().state.DeviceList.size(), 1u) << "its logout still runs";
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second, w.Work().texts("ID_DEVICE_BUSY_NO_REMOVE"));

    rig.engine.gate.Open();
    // Waiting for the runner to be idle means the answer has been taken as well, so the second
    // message and the changed row can be checked directly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running(); }, 10000));
    ASSERT_EQ(rig.messages.messages.size(), 2u);
    EXPECT_EQ(rig.messages.messages[1].second, w.Work().texts("ID_DEVICE_LOGGED_OUT"));
    EXPECT_EQ(FindDevicePage(w).List()->topLevelItem(0)->text(DEVICE_COL_INFO).toStdString(),
              w.Work().texts("ID_LATCHED"));
}

// The engine serves one request at a time: a COM status query sent while a box request is
// inside the engine would wait behind it on the window's thread.
TEST(WindowGate, TheComStatusPollRestsWhileABoxRequestRuns)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    // The second number of MappingPort is the COM number, so this page has COM7 to ask about.
    AppendMapping(w.Work().state.Mappings, MappingBox("10.0.0.8", { MappingPort(1, 7, 1, 1) }));
    FindComPage(w).RebuildComList();
    FindPageTabs(w)->setCurrentIndex(PAGE_COM_MAPPING);
    const_cast<QTimer&>(FindComPage(w).Timer()).setInterval(20); // the test's own pace
    // Three polls show that the timer really runs. Without this the silence checked below would
    // also pass on a page that never polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Sent(GUI_REQ_COM_STATUS_QUERY) >= 3; }, 5000));

    rig.engine.held = { GUI_REQ_LOGOUT };
    FindAction(w, MainText::DeviceLogout)->trigger();
    // Leaves time for a poll that was already under way to be counted before the number is taken.
    // The 200 ms that follow would hold about ten polls at the 20 ms pace, so an unchanged count
    // is a real rest.
    QTest::qWait(100);
    const int polled = rig.Sent(GUI_REQ_COM_STATUS_QUERY);
    QTest::qWait(200);
    EXPECT_EQ(rig.Sent(GUI_REQ_COM_STATUS_QUERY), polled) << "no poll while the logout waits";

    rig.engine.gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Sent(GUI_REQ_COM_STATUS_QUERY) > polled; }, 5000));
}

TEST(WindowGate, ClosedWhileABoxRequestWaitsItsAnswerIsDroppedAndItsWorkerJoined)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    rig.engine.held = { GUI_REQ_LOGOUT };
    FindAction(w, MainText::DeviceLogout)->trigger();
    // The window closes before the gate opens, so the answer comes back to a window that is
    // already closed. The 100 ms of event handling below give it the chance to show a message,
    // were it not dropped.
    w.close();
    rig.engine.gate.Open();
    QTest::qWait(100);
    EXPECT_TRUE(rig.messages.messages.empty()) << "the program ends: nothing more is shown";
    EXPECT_EQ(w.Work().state.DeviceList[0]->LoginState, LOGIN_LOGGED_IN);
    rig.window.reset(); // joins the worker
    // The request itself did reach the engine once. What is dropped is its answer, which is why
    // the device still reads as logged in.
    EXPECT_EQ(rig.Sent(GUI_REQ_LOGOUT), 1);
}

// The engine serves one request at a time: while a box request waits in it, what the window
// asks on its own thread waits for the answer, then runs in the order it was given.
namespace {

// Returns the first open dialog of the asked type, or null if there is none, so it serves both to
// fetch a dialog and to check that none has opened.
template <typename Dialog>
Dialog* OpenDialog(DialogManager& dialogs)
{
    for (QDialog* d : dialogs.OpenDialogs())
        if (auto* found = qobject_cast<Dialog*>(d))
            return found;
    return nullptr;
}

// The codes sent since `from` codes had been sent.
std::vector<int> CodesSince(const FakeChannel& channel, size_t from)
{
    // The start is clamped to the list's length: with 2 codes sent and `from` at 5 the result is
    // empty instead of a range that begins past the end.
    const std::vector<int> codes = channel.codes();
    return { codes.begin() + std::ptrdiff_t(std::min(from, codes.size())), codes.end() };
}

std::string LastLogLine(const MainWindow& w)
{
    // Column 2 holds the message text. An empty log gives an empty string, so a comparison fails
    // plainly instead of going through a null item.
    QTreeWidget* log = FindInfoLog(w);
    return log->topLevelItemCount() ? log->topLevelItem(log->topLevelItemCount() - 1)->text(2).toStdString() : "";
}

} // namespace

TEST(WindowGate, AddComGivenWhileALogoutWaitsSendsNothingUntilTheAnswerThenRuns)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    auto found = Device("00:90:E8:00:00:07", "10.0.0.9", LOGIN_LOGGED_IN);
    // One port makes for one mapping, which is why exactly one COM create request is expected at
    // the end.
    found->PortCount = 1;
    w.Work().state.FoundDeviceList.push_back(std::move(found));
    rig.engine.held = { GUI_REQ_LOGOUT };
    FindAction(w, MainText::DeviceLogout)->trigger();
    // Taken after the logout was triggered, yet the logout is expected as the first code from here
    // on: the fake channel lists a held request once it is answered, not when it is sent. An empty
    // list below therefore means that nothing else has gone through.
    const size_t before = rig.channel.codes().size();

    FindPageTabs(w)->setCurrentIndex(PAGE_COM_MAPPING);
    FindAction(w, MainText::ComAdd)->trigger();
    QPointer<AddDeviceDialog> add = OpenDialog<AddDeviceDialog>(w.Work().dialogs);
    ASSERT_TRUE(add) << "it asks nothing: it opens at once";
    ASSERT_EQ(add->List()->topLevelItemCount(), 1);
    QTest::mouseClick(add->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(add->isVisible());
    EXPECT_TRUE(add->WaitingLabel()->isVisible());
    EXPECT_FALSE(add->OkButton()->isEnabled());
    EXPECT_TRUE(add->CancelButton()->isEnabled());
    EXPECT_EQ(w.cursor().shape(), Qt::BusyCursor);
    // The line names the device whose logout is being waited for, not the found one that is about
    // to be added.
    EXPECT_EQ(LastLogLine(w), w.Work().texts("ID_COMMAND_WAITS_FOR") + " NV540-2 (" + kMac + ")");
    EXPECT_TRUE(WindowAnswers(&w));
    EXPECT_TRUE(CodesSince(rig.channel, before).empty()) << "nothing sent while the logout waits";
    EXPECT_TRUE(w.Work().state.Mappings.ComMappingList().empty());

    rig.engine.gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return add.isNull(); }, 10000));
    // The apply's requests go out from its worker, after the dialog has gone.
    auto creates = [&] {
        // Read anew at each call, because the worker goes on sending while the test waits for the
        // first create.
        const std::vector<int> sent = CodesSince(rig.channel, before);
        return std::count(sent.begin(), sent.end(), GUI_REQ_COM_CREATE);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return creates() > 0; }, 10000));
    const std::vector<int> sent = CodesSince(rig.channel, before);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), GUI_REQ_LOGOUT) << "the logout's answer came first";
    EXPECT_EQ(creates(), 1);
    ASSERT_EQ(w.Work().state.Mappings.ComMappingList().size(), 1u);
    EXPECT_EQ(FindComPage(w).List()->topLevelItemCount(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.cursor().shape() != Qt::BusyCursor; }, 10000));
}

TEST(WindowGate, CommandsGivenWhileALogoutWaitsRunAfterItInTheirOrderOnTheRowsTheyWereGiven)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    // With an answer of 0 neither Remove nor Modify has a reason to stop at a port in use, so both
    // run through once their turn comes.
    rig.engine.replies[GUI_REQ_COM_STATUS_QUERY] = reply_u32(STATUS_OK, 0); // no application has it open
    rig.engine.replies[GUI_REQ_COM_EXIST_QUERY] = reply_u32(STATUS_OK, 1);
    AppendMapping(w.Work().state.Mappings, MappingBox("10.0.0.8", { MappingPort(1, 7, 1, 1) }));
    AppendMapping(w.Work().state.Mappings, MappingBox("10.0.0.9", { MappingPort(1, 8, 1, 1) }));
    FindComPage(w).RebuildComList();
    FindPageTabs(w)->setCurrentIndex(PAGE_COM_MAPPING);
    // The refresh sends status queries of its own. They have to be over before `before` is taken,
    // or they would be mixed with those of the two commands.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running(); }, 10000)) << "the page's status refresh";
    rig.engine.held = { GUI_REQ_LOGOUT };
    FindAction(w, MainText::DeviceLogout)->trigger();
    const size_t before = rig.channel.codes().size();

    // Remove on the first mapping, then Enter (Modify) on the second.
    FindComPage(w).List()->setCurrentItem(FindComPage(w).List()->topLevelItem(0));
    FindAction(w, MainText::ComRemove)->trigger();
    // The current row moves on while Remove is still waiting. Had Remove looked up its row when it
    // ran, it would have taken COM8's mapping instead of COM7's.
    FindComPage(w).List()->setCurrentItem(FindComPage(w).List()->topLevelItem(1));
    QTest::keyClick(FindComPage(w).List(), Qt::Key_Return);
    EXPECT_TRUE(WindowAnswers(&w));
    EXPECT_TRUE(CodesSince(rig.channel, before).empty());
    EXPECT_EQ(w.Work().state.Mappings.ComMappingList().size(), 2u);
    EXPECT_EQ(OpenDialog<ComNumberDialog>(w.Work().dialogs), nullptr);

    rig.engine.gate.Open();
    // The number dialog is what Modify opens after its own check, so seeing it means that both
    // commands have run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return OpenDialog<ComNumberDialog>(w.Work().dialogs) != nullptr; }, 10000));
    ASSERT_EQ(w.Work().state.Mappings.ComMappingList().size(), 1u);
    EXPECT_EQ(w.Work().state.Mappings.ComMappingList()[0].IP, "10.0.0.9") << "Remove took the row it was given";
    EXPECT_EQ(OpenDialog<ComNumberDialog>(w.Work().dialogs)->NumberBox()->currentText().left(4), "COM8")
        << "Modify took its own row";
    EXPECT_EQ(CodesSince(rig.channel, before).front(), GUI_REQ_LOGOUT);
    std::vector<uint16_t> asked; // whether a COM port is open, by number, in order
    const std::vector<SentFrame> sent = rig.channel.sent();
    for (size_t i = before; i < sent.size(); ++i)
        if (sent[i].code == GUI_REQ_COM_STATUS_QUERY && sent[i].payload.size() >= 2)
            asked.push_back(uint16_t(sent[i].payload[0] | sent[i].payload[1] << 8));
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked.front(), 7) << "Remove first";
    EXPECT_EQ(asked.back(), 8) << "Modify last";
    // Remove's apply (it asks for the COM numbers in use first) went before Modify's check.
    const auto first = [&](int code, int com) {
        for (size_t i = before; i < sent.size(); ++i)
            if (sent[i].code == code && (com < 0 || (sent[i].payload.size() >= 2 && sent[i].payload[0] == com)))
                return i;
        return sent.size();
    };
    EXPECT_LT(first(GUI_REQ_COM_MAP_QUERY, -1), first(GUI_REQ_COM_STATUS_QUERY, 8));
}

// A command the engine's going overtook is refused in the words the user was just told, once.
TEST(WindowGate, ACommandWaitingWhenTheEngineGoesDoesNotRun)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    AppendMapping(w.Work().state.Mappings, MappingBox("10.0.0.8", { MappingPort(1, 7, 1, 1) }));
    FindComPage(w).RebuildComList();
    rig.engine.held = { GUI_REQ_LOGOUT };
    FindAction(w, MainText::DeviceLogout)->trigger();
    FindComPage(w).List()->topLevelItem(0)->setSelected(true);
    FindAction(w, MainText::ComRemove)->trigger();
    // The engine is reported gone while the gate is still shut, so Remove is certain to be waiting
    // when it happens.
    TellPipeState(w, PipeState::Down);
    rig.engine.gate.Open();
    // Both conditions are needed: the runner can be idle while a command is still waiting in the
    // gate to be run or refused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running() && w.Work().gate.Waiting() == 0; }, 10000));
    Settle();
    // Remove begins by asking whether its port is open, so no such query, together with the
    // mapping still in the list, shows that it never started.
    EXPECT_EQ(rig.Sent(GUI_REQ_COM_STATUS_QUERY), 0);
    EXPECT_EQ(w.Work().state.Mappings.ComMappingList().size(), 1u);
    int told = 0;
    for (const auto& m : rig.messages.messages)
        told += m.second == w.Work().texts("ID_ENGINE_GONE");
    EXPECT_EQ(told, 1);
    EXPECT_NE(w.cursor().shape(), Qt::BusyCursor);
}

TEST(WindowGate, ThePortMonitorsPollRestsAndItsCommandsWaitWhileABoxRequestRuns)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    // Puts the monitor into a known stopped state, so that a later MonitorRunning can come from Go
    // alone.
    FindMonitorPage(w).Stop();
    auto target = std::make_unique<CMonitorInfo>();
    target->IP = "10.0.0.8";
    target->Ports.emplace_back();
    target->Ports.back().PortNumber = 1;
    w.Work().state.MonitorTargetList.push_back(std::move(target));
    rig.engine.held = { GUI_REQ_LOGOUT };
    FindAction(w, MainText::DeviceLogout)->trigger();

    FindMonitorPage(w).Go();
    // Called by hand instead of waiting for the timer. Neither the start command nor this poll may
    // reach the engine while the logout is held.
    FindMonitorPage(w).Tick();
    EXPECT_EQ(rig.Sent(GUI_REQ_MONITOR_PORT_START), 0);
    EXPECT_EQ(rig.Sent(GUI_REQ_MONITOR_PORT_QUERY), 0);
    EXPECT_FALSE(w.Work().state.MonitorRunning);

    rig.engine.gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Work().state.MonitorRunning; }, 10000));
    // Go was called once and waited; it must run once after the answer, neither lost nor repeated.
    EXPECT_EQ(rig.Sent(GUI_REQ_MONITOR_PORT_START), 1);
}

// Nothing the user changed is lost when the window closes before the apply had its turn.
TEST(WindowGate, AWindowClosedWhileAnApplyWaitsKeepsTheChangedMappingsInZernIni)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    rig.engine.held = { GUI_REQ_LOGOUT };
    FindAction(w, MainText::DeviceLogout)->trigger();
    FindAction(w, MainText::ComInput)->trigger();
    QPointer<InputComDialog> input = OpenDialog<InputComDialog>(w.Work().dialogs);
    ASSERT_TRUE(input);
    input->AddressEdit()->setText("10.0.0.20");
    QTest::mouseClick(input->OkButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(input.isNull()) << "the mapping is made; its apply waits in the window";
    EXPECT_EQ(FindComPage(w).List()->topLevelItemCount(), 1);
    // The mapping is already in the list, but its create request has not gone out. This is the
    // state in which a close could lose the user's change.
    EXPECT_EQ(rig.Sent(GUI_REQ_COM_CREATE), 0);

    w.close();
    rig.engine.gate.Open();
    // Destroying the window joins its worker, so after this line nothing more can be sent and the
    // file can be read.
    rig.window.reset();
    EXPECT_EQ(rig.Sent(GUI_REQ_COM_CREATE), 0) << "the closed window sends nothing more";
    std::string ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &ini));
    std::ifstream saved(ini);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::string content((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("10.0.0.20"), std::string::npos);
}

TEST(SearchingDialog, WhileALoginWaitsItsPollRestsAndItsCancelStopsTheSearchOnceTheAnswerCame)
{
    HeldHarness h;
    DiscoveryRecord box;
    // The same record comes back for each query with the mark that more follow, so the search does
    // not run dry by itself during the test.
    box.more = MORE_RECORD;
    box.mac = "00:90:E8:00:00:09";
    box.ipv4 = "192.168.1.19";
    box.model = "NV540-2";
    h.engine.replies[GUI_REQ_SEARCH_RESULT_QUERY] = reply_search_result(STATUS_OK, box);
    h.manager.SetIntervals(20, 60000);
    ASSERT_TRUE(h.manager.StartBroadcastSearch("English"));
    QPointer<SearchingDialog> searching = OpenDialog<SearchingDialog>(h.manager);
    ASSERT_TRUE(searching);
    auto sent = [&](int code) {
        const std::vector<int> codes = h.channel.codes();
        return int(std::count(codes.begin(), codes.end(), code));
    };
    auto polls = [&] { return sent(GUI_REQ_SEARCH_RESULT_QUERY); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls() >= 3; }, 5000));

    h.engine.held = { GUI_REQ_LOGIN };
    QPointer<LoginDialog> login = h.manager.OpenLogin("English", kMac);
    login->PasswordEdit()->setText("wrong");
    QTest::mouseClick(login->OkButton(), Qt::LeftButton);
    CloseBy(Way::Cancel, login, login->CancelButton()); // the user does not wait for it
    // Counted after the login was sent and its dialog closed. The login still waits in the engine,
    // so the count has to stay put from here to the end of the test.
    const int polled = polls();
    QTest::qWait(200);
    EXPECT_EQ(polls(), polled) << "no poll while the login waits";

    QTest::mouseClick(searching->CancelButton(), Qt::LeftButton);
    Settle();
    ASSERT_TRUE(searching) << "it closes once its search is stopped";
    EXPECT_TRUE(searching->WaitingLabel()->isVisible());
    EXPECT_FALSE(searching->CancelButton()->isEnabled());
    // Starting and stopping a search use the same request code, so one means the stop has not been
    // sent yet and a second one is the stop.
    EXPECT_EQ(sent(GUI_REQ_SEARCH), 1) << "only its start";

    h.engine.gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searching.isNull(); }, 10000));
    const std::vector<int> codes = h.channel.codes();
    ASSERT_GE(codes.size(), 2u);
    // The login is listed once it is answered, so the last two entries are the login and then the
    // stop. A poll slipping in between would break this pair.
    EXPECT_EQ(codes[codes.size() - 2], GUI_REQ_LOGIN);
    EXPECT_EQ(codes.back(), GUI_REQ_SEARCH) << "the stop, after the login's answer";
    EXPECT_EQ(polls(), polled);
    EXPECT_NE(FindDeviceByMac(h.state, box.mac), nullptr) << "what it found joined the device page";
}

// The dialogs whose OK (or Search) asks the engine at once wait while a login waits, say so and
// stay closable: left open they go on once the answer came, closed they send nothing.
TEST(Dialogs, ThoseThatAskTheEngineWaitClosableWhileALoginWaits)
{
    ztest::TestEnv env;
    const std::string list_file = env.root() + "/list.ini";
    {
        // The import reads a real file, so one is written in the program's own format with a
        // single mapping for COM30.
        ComInfoList list;
        list.push_back(MappingBox("10.0.0.30", { MappingPort(1, 30) }));
        std::ofstream(list_file) << FormatComMappings(list);
    }
    // Each row opens a dialog and presses the button that asks the engine, so `open` returns a
    // dialog that should already be waiting. `waiting` casts to the same type its row's `open`
    // made.
    struct Case {
        const char* name;
        int code; // what it sends once it may
        std::function<QDialog*(HeldHarness&)> open;
        std::function<QLabel*(QDialog*)> waiting;
    } cases[] = {
        { "search by address", GUI_REQ_SEARCH,
          [](HeldHarness& h) {
              SearchAddressDialog* d = h.manager.OpenSearchByAddress("English");
              d->AddressEdit()->setText("192.168.1.30");
              QTest::mouseClick(d->OkButton(), Qt::LeftButton);
              return d;
          },
          [](QDialog* d) { return static_cast<SearchAddressDialog*>(d)->WaitingLabel(); } },
        { "add device search", GUI_REQ_SEARCH,
          [](HeldHarness& h) {
              AddDeviceDialog* d = h.manager.OpenAddDevice("English", AddDeviceMode::Device);
              QTest::mouseClick(d->SearchButton(), Qt::LeftButton);
              return d;
          },
          [](QDialog* d) { return static_cast<AddDeviceDialog*>(d)->WaitingLabel(); } },
        { "COM list import", GUI_REQ_COM_MAP_QUERY,
          [&](HeldHarness& h) {
              SelectFileDialog* d = h.manager.OpenSelectFile("English", SelectFileMode::ImportComList, "Import");
              d->PathChosen(QString::fromStdString(list_file));
              QTest::mouseClick(d->OkButton(), Qt::LeftButton);
              return d;
          },
          [](QDialog* d) { return static_cast<SelectFileDialog*>(d)->WaitingLabel(); } },
    };
    for (const Case& c : cases) {
        // Each dialog is tried twice with a harness of its own, because the gate has to be shut
        // again and the counts have to start from nothing.
        for (bool closed : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (closed ? ", closed" : ", left open"));
            HeldHarness h;
            h.engine.held = { GUI_REQ_LOGIN };
            QPointer<LoginDialog> login = h.manager.OpenLogin("English", kMac);
            login->PasswordEdit()->setText("wrong");
            QTest::mouseClick(login->OkButton(), Qt::LeftButton);
            // The login's dialog goes but its request stays in the engine, so the dialog under
            // test is the one left to close or to go on.
            CloseBy(Way::Escape, login, login->CancelButton());

            QPointer<QDialog> dialog = c.open(h);
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(c.waiting(dialog)->isVisible());
            EXPECT_TRUE(WindowAnswers(&h.main));
            const std::vector<int> before = h.channel.codes();
            EXPECT_EQ(std::count(before.begin(), before.end(), c.code), 0);
            if (closed) {
                // Esc needs no button, so null is passed for the cancel button.
                CloseBy(Way::Escape, dialog, nullptr);
                EXPECT_TRUE(dialog.isNull());
            }
            h.engine.gate.Open();
            h.WaitForJobs();
            const std::vector<int> after = h.channel.codes();
            // This is the difference that matters: left open, the dialog sends its request once
            // after the answer; closed, it must send none even though it had been waiting.
            EXPECT_EQ(std::count(after.begin(), after.end(), c.code), closed ? 0 : 1);
            // The dialog may have closed itself by now, having gone on once the answer came, so
            // its label is looked at only if it still exists.
            if (!closed && dialog) {
                EXPECT_FALSE(c.waiting(dialog)->isVisible());
            }
            h.manager.CloseAll();
        }
    }
}
