// Requests that wait on a box never hold the window's thread: over a scripted engine whose answer
// to a request is held back until the test lets it go, the login and assign-address dialogs and
// the firmware chooser say that they wait, stay closable by Cancel, Esc and the close box, and
// take the answer when it comes (shown while they wait; after they closed, the device still
// follows the box but nothing is shown); the settings dialog's configuration hold is asked for and
// given back in order; the main window's logout answers later and its device cannot be removed
// meanwhile; and the runner that carries the requests keeps them in order and drops a stopped
// one's answer.
#include "assign_ipv4_dialog.h"
#include "device_settings_dialog.h"
#include "device_list.h"
#include "dialog_manager.h"
#include "guarded_application.h"
#include "ini_paths.h"
#include "login_dialog.h"
#include "main_window.h"
#include "pipe_client.h"
#include "processing_dialog.h"
#include "select_file_dialog.h"
#include "settings_job_runner.h"

#include "com_mappings.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "qt_test_app.h"
#include "window_fakes.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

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
#include <map>
#include <mutex>
#include <set>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

const std::string kMac = "00:90:E8:00:00:02";

// Holds the engine's answer to the requests of the held codes until Open(); at most 20 s, so a
// test that fails cannot hang its worker for good.
class Gate {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Every request accepted with a bare status byte, unless `status` names another for its code; the
// codes in `held` are answered once the gate opens.
struct Engine {
    std::map<int, Bytes> replies;
    std::set<int> held;
    Gate gate;

    std::vector<ReplyFrame> operator()(const SentFrame& f)
    {
        if (held.count(f.code))
            gate.Wait();
        auto it = replies.find(f.code);
        return { ReplyTo(f.code, it != replies.end() ? it->second : Bytes { STATUS_OK }) };
    }
};

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The window's thread still runs its events: a queued call gets through.
bool WindowAnswers(QObject* window)
{
    bool ran = false;
    QMetaObject::invokeMethod(window, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return ran; }, 1000);
}

std::unique_ptr<CDeviceInfo> Device(const std::string& mac, const std::string& ipv4, uint32_t login)
{
    auto d = std::make_unique<CDeviceInfo>();
    d->Mac = mac;
    d->IPv4 = ipv4;
    d->ModelName = "NV540-2";
    d->LoginState = login;
    return d;
}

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

struct Harness {
    Harness()
    {
        EXPECT_TRUE(texts.Load(ZERN_LANGUAGE_FILE));
        channel.script = [this](const SentFrame& f) { return engine(f); };
        state.DeviceList.push_back(Device("00:90:E8:00:00:01", "192.168.1.10", LOGIN_LOGGED_IN));
        state.DeviceList.push_back(Device(kMac, "192.168.1.11", LOGIN_REQUIRED));
        main.resize(800, 500);
        main.show();
        manager.SetIntervals(60000, 60000);
    }
    // A worker still held must not keep the runner's join waiting.
    ~Harness() { engine.gate.Open(); }

    CDeviceInfo& device() { return *state.DeviceList[1]; }
    std::string Text(const char* key) const { return texts.Text("English", key); }
    void WaitForJobs() { EXPECT_TRUE(QTest::qWaitFor([this] { return !jobs.Running(); }, 10000)); Settle(); }

    Application application;
    GuiState state;
    Engine engine;
    FakeChannel channel;
    LanguageFile texts;
    FakeInfoLog log;
    FakeViewContext view;
    FakeMessageDisplay messages;
    FakeCountdownTimer countdown;
    SettingsJobRunner jobs { state, channel };
    DialogContext context { state, channel, texts, log, view, messages, countdown, jobs };
    QWidget main;
    DialogManager manager { context, &main };
};

enum class Way { Cancel, Escape, CloseBox };

void CloseBy(Way way, QDialog* dialog, QPushButton* cancel)
{
    if (way == Way::Cancel)
        QTest::mouseClick(cancel, Qt::LeftButton);
    else if (way == Way::Escape)
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        dialog->close();
    Settle();
}

} // namespace

TEST(LoginDialog, WhileTheBoxIsAskedItSaysSoAndAWrongPasswordIsToldWhenTheAnswerComes)
{
    Harness h;
    h.engine.replies[GUI_REQ_LOGIN] = { STATUS_FAIL };
    h.engine.held = { GUI_REQ_LOGIN };
    QPointer<LoginDialog> dialog = h.manager.OpenLogin("English", kMac);
    QLabel* waiting = WaitingLabel(dialog, h.Text("ID_WAITING_FOR_DEVICE"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->isVisible());
    QTest::keyClicks(dialog->passwordEdit(), "wrong");
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);

    // The click came back while the engine still holds the answer.
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    EXPECT_TRUE(dialog->passwordEdit()->isReadOnly());
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_TRUE(WindowAnswers(&h.main));
    EXPECT_TRUE(h.jobs.Busy(kMac)) << "its device cannot be removed meanwhile";

    h.engine.gate.Open();
    h.WaitForJobs();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible()) << "another try";
    ASSERT_EQ(h.messages.messages.size(), 1u);
    EXPECT_EQ(h.messages.messages[0].second, h.Text("ID_LOGIN_ERROR_MSG"));
    EXPECT_EQ(h.log.lines, std::vector<std::string> { "Login Fail: NV540-2 (" + kMac + ")" });
    EXPECT_FALSE(waiting->isVisible());
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    EXPECT_FALSE(dialog->passwordEdit()->isReadOnly());
    EXPECT_EQ(dialog->passwordEdit()->text(), "wrong");
    EXPECT_EQ(h.device().LoginState, LOGIN_REQUIRED);
    EXPECT_FALSE(h.jobs.Busy(kMac));
}

TEST(LoginDialog, ClosedWhileItWaitsTheLoginStillReachesTheDeviceWithoutAMessage)
{
    for (Way way : { Way::Cancel, Way::Escape, Way::CloseBox }) {
        SCOPED_TRACE(int(way));
        Harness h;
        h.engine.held = { GUI_REQ_LOGIN };
        QPointer<LoginDialog> dialog = h.manager.OpenLogin("English", kMac);
        dialog->passwordEdit()->setText("right");
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        CloseBy(way, dialog, dialog->cancelButton());
        EXPECT_TRUE(dialog.isNull());
        EXPECT_TRUE(h.main.isEnabled());
        EXPECT_EQ(h.device().LoginState, LOGIN_REQUIRED);

        h.engine.gate.Open();
        h.WaitForJobs();
        // The engine holds the login it made: the device says so, and the log tells why.
        EXPECT_EQ(h.device().LoginState, LOGIN_LOGGED_IN);
        EXPECT_EQ(h.device().Password, "right");
        EXPECT_EQ(h.log.lines, std::vector<std::string> { "Logged in: NV540-2 (" + kMac + ")" });
        EXPECT_GE(h.view.refreshes, 1);
        EXPECT_TRUE(h.messages.messages.empty());
        EXPECT_TRUE(h.manager.OpenDialogs().empty());
    }
}

TEST(AssignIPv4Dialog, ARefusalIsToldWhenItComesAndATakenAddressAfterTheCloseStillCountsTheRestartDown)
{
    Harness h;
    h.device().LoginState = LOGIN_LOGGED_IN;
    h.engine.replies[GUI_REQ_IP_ASSIGN] = { STATUS_FAIL };
    h.engine.held = { GUI_REQ_IP_ASSIGN };
    QPointer<AssignIPv4Dialog> dialog = h.manager.OpenAssignIPv4("English", kMac);
    QLabel* waiting = WaitingLabel(dialog, h.Text("ID_WAITING_FOR_DEVICE"));
    ASSERT_NE(waiting, nullptr);
    dialog->addressEdit()->setText("192.168.1.50");
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    EXPECT_TRUE(dialog->addressEdit()->isReadOnly());
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_TRUE(WindowAnswers(&h.main));
    h.engine.gate.Open();
    h.WaitForJobs();
    ASSERT_EQ(h.messages.messages.size(), 1u);
    EXPECT_EQ(h.messages.messages[0].second, h.Text("ID_ASSIGN_FAILED"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(waiting->isVisible());

    // Taken this time, but the dialog is closed before the box answers.
    Harness late;
    late.device().LoginState = LOGIN_LOGGED_IN;
    late.engine.held = { GUI_REQ_IP_ASSIGN };
    late.engine.replies[GUI_REQ_REBOOT] = { STATUS_OK, 30 };
    QPointer<AssignIPv4Dialog> closed = late.manager.OpenAssignIPv4("English", kMac);
    closed->addressEdit()->setText("192.168.1.50");
    QTest::mouseClick(closed->okButton(), Qt::LeftButton);
    CloseBy(Way::Escape, closed, closed->cancelButton());
    EXPECT_TRUE(closed.isNull());
    EXPECT_TRUE(late.main.isEnabled());
    late.countdown.running = false; // the close started it; the answer must start it again
    late.engine.gate.Open();
    late.WaitForJobs();
    EXPECT_EQ(late.channel.codes(), (std::vector<int> { GUI_REQ_IP_ASSIGN, GUI_REQ_SAVE, GUI_REQ_REBOOT }));
    EXPECT_EQ(late.device().IPv4, "192.168.1.50");
    EXPECT_EQ(late.device().RebootCountdown, 29) << "30 seconds, one counted at once";
    EXPECT_TRUE(late.countdown.running);
    EXPECT_EQ(late.log.lines, std::vector<std::string> { "IP Address Changed: NV540-2 (" + kMac + ")" });
    EXPECT_TRUE(late.messages.messages.empty());
    EXPECT_TRUE(late.manager.OpenDialogs().empty()) << "no reboot wait for a dialog the user closed";
}

TEST(SelectFileDialog, AFirmwareStartWaitsClosableAndAnUpdateThatStartsAfterTheCloseStillCountsDown)
{
    Harness h;
    h.device().LoginState = LOGIN_LOGGED_IN;
    ztest::TestEnv env;
    const std::string image = env.root() + "/image.bin";
    std::ofstream(image) << "firmware";
    h.engine.replies[GUI_REQ_FIRMWARE_UPDATE] = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 140, 30);
    h.engine.held = { GUI_REQ_FIRMWARE_UPDATE };
    QPointer<SelectFileDialog> dialog = h.manager.OpenFirmwareUpdate("English", kMac);
    ASSERT_TRUE(dialog);
    dialog->PathChosen(QString::fromStdString(image));
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QLabel* waiting = WaitingLabel(dialog, h.Text("ID_WAITING_FOR_DEVICE"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    EXPECT_FALSE(dialog->browseButton()->isEnabled());
    EXPECT_TRUE(WindowAnswers(&h.main));
    CloseBy(Way::CloseBox, dialog, dialog->cancelButton());
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(h.main.isEnabled());

    h.engine.gate.Open();
    h.WaitForJobs();
    EXPECT_EQ(h.device().UploadCountdown, 139) << "140 s, one counted at once";
    EXPECT_TRUE(h.countdown.running);
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_TRUE(h.manager.OpenDialogs().empty()) << "no upload wait for a dialog the user closed";
}

TEST(DeviceSettingsDialog, TheConfigurationHoldIsAskedForAndGivenBackInOrderWhileTheDialogStaysUsable)
{
    Harness h;
    h.device().LoginState = LOGIN_LOGGED_IN;
    h.engine.replies[GUI_REQ_CFG_AUTH_REQUEST] = { STATUS_FAIL };
    h.engine.held = { GUI_REQ_CFG_AUTH_REQUEST };
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", kMac);
    EXPECT_FALSE(dialog->hintLabel()->isVisible());
    EXPECT_TRUE(WindowAnswers(&h.main));
    h.engine.gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->hintLabel()->isVisible(); }, 10000)) << "shown once refused";

    // Closed while the hold is still asked for: it is given back after the answer.
    Harness quick;
    quick.device().LoginState = LOGIN_LOGGED_IN;
    quick.engine.held = { GUI_REQ_CFG_AUTH_REQUEST };
    QPointer<DeviceSettingsDialog> closed = quick.manager.OpenDeviceSettings("English", kMac);
    CloseBy(Way::Cancel, closed, closed->cancelButton());
    EXPECT_TRUE(closed.isNull());
    EXPECT_TRUE(quick.main.isEnabled());
    quick.engine.gate.Open();
    quick.WaitForJobs();
    EXPECT_EQ(quick.channel.codes(), (std::vector<int> { GUI_REQ_CFG_AUTH_REQUEST, GUI_REQ_CFG_AUTH_RELEASE }));
}

TEST(SettingsJobRunner, BoxRequestsRunInTurnTheirAnswersOnTheWindowsThreadAndAStoppedOnesIsDropped)
{
    Harness h;
    h.engine.held = { GUI_REQ_LOGOUT };
    std::vector<std::string> answers;
    const Qt::HANDLE window_thread = QThread::currentThreadId();
    auto start = [&](const std::string& name, uint8_t code) {
        return StartBoxRequest<ReplyKind>(
            h.jobs, kMac, [code](IRequestChannel& channel) { return Exchange(channel, code, KeyPayload({ "1.2.3.4", kMac })).kind; },
            [&, name](ReplyKind reply) {
                EXPECT_EQ(QThread::currentThreadId(), window_thread);
                answers.push_back(name + (reply == ReplyKind::Accepted ? " accepted" : " failed"));
            });
    };
    start("logout", GUI_REQ_LOGOUT);
    const uint64_t stopped = start("alive", GUI_REQ_DEVICE_ALIVE_QUERY);
    start("release", GUI_REQ_CFG_AUTH_RELEASE);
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
    WindowRig()
    {
        env.set("XDG_CONFIG_HOME", env.root() + "/config");
        channel.script = [this](const SentFrame& f) { return engine(f); };
        parts.channel = &channel;
        parts.open_pipe = [] { return PIPE_OPEN_OK; };
        parts.language_file = ZERN_LANGUAGE_FILE;
        parts.dialogs = &dialogs;
        parts.messages = &messages;
        parts.urls = &urls;
        window = std::make_unique<MainWindow>(parts);
        window->show();
        window->state().DeviceList.push_back(Device(kMac, "10.0.0.8", LOGIN_LOGGED_IN));
        window->RebuildDeviceList();
        window->deviceList()->topLevelItem(0)->setSelected(true);
    }
    ~WindowRig() { engine.gate.Open(); }
    int Sent(int code) const
    {
        const std::vector<int> codes = channel.codes();
        return int(std::count(codes.begin(), codes.end(), code));
    }

    Application application;
    ztest::TestEnv env;
    Engine engine;
    FakeChannel channel;
    RecordingDialogs dialogs;
    FakeMessageDisplay messages;
    RecordingUrls urls;
    MainWindowParts parts;
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST(MainWindow, ALogoutIsAnsweredLaterAndItsDeviceStaysUntilThen)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    rig.engine.held = { GUI_REQ_LOGOUT };
    w.action(MainText::DeviceLogout)->trigger();
    EXPECT_TRUE(rig.messages.messages.empty());
    EXPECT_TRUE(WindowAnswers(&w));

    w.action(MainText::DeviceRemove)->trigger();
    EXPECT_EQ(w.state().DeviceList.size(), 1u) << "its logout still runs";
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].second, w.texts()("ID_DEVICE_BUSY_NO_REMOVE"));

    rig.engine.gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.jobs().Running(); }, 10000));
    ASSERT_EQ(rig.messages.messages.size(), 2u);
    EXPECT_EQ(rig.messages.messages[1].second, w.texts()("ID_DEVICE_LOGGED_OUT"));
    EXPECT_EQ(w.deviceList()->topLevelItem(0)->text(DEVICE_COL_INFO).toStdString(), w.texts()("ID_LATCHED"));
}

// The engine serves one request at a time: a COM status query sent while a box request is
// inside the engine would wait behind it on the window's thread.
TEST(MainWindow, TheComStatusPollRestsWhileABoxRequestRuns)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    w.state().ComMappingList.push_back(MappingBox("10.0.0.8", { MappingPort(1, 7, 1, 1) }));
    w.RebuildComList();
    w.pageTabs()->setCurrentIndex(PAGE_COM_MAPPING);
    const_cast<QTimer&>(w.comTimer()).setInterval(20); // the test's own pace
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Sent(GUI_REQ_COM_STATUS_QUERY) >= 3; }, 5000));

    rig.engine.held = { GUI_REQ_LOGOUT };
    w.action(MainText::DeviceLogout)->trigger();
    QTest::qWait(100);
    const int polled = rig.Sent(GUI_REQ_COM_STATUS_QUERY);
    QTest::qWait(200);
    EXPECT_EQ(rig.Sent(GUI_REQ_COM_STATUS_QUERY), polled) << "no poll while the logout waits";

    rig.engine.gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.jobs().Running(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.Sent(GUI_REQ_COM_STATUS_QUERY) > polled; }, 5000));
}

TEST(MainWindow, ClosedWhileABoxRequestWaitsItsAnswerIsDroppedAndItsWorkerJoined)
{
    WindowRig rig;
    MainWindow& w = *rig.window;
    rig.engine.held = { GUI_REQ_LOGOUT };
    w.action(MainText::DeviceLogout)->trigger();
    w.close();
    rig.engine.gate.Open();
    QTest::qWait(100);
    EXPECT_TRUE(rig.messages.messages.empty()) << "the program ends: nothing more is shown";
    EXPECT_EQ(w.state().DeviceList[0]->LoginState, LOGIN_LOGGED_IN);
    rig.window.reset(); // joins the worker
    EXPECT_EQ(rig.Sent(GUI_REQ_LOGOUT), 1);
}
