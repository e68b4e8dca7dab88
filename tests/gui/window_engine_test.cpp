// The main window offscreen while its engine goes and comes back, over a scripted engine and a
// stand-in for the pipe's state reports (made on a thread of their own, as the pipe makes them):
// one notice per loss, commands that need the engine held back meanwhile, the work the engine did
// ended with it (countdowns, waits), the COM ports and logins made good once an engine serves the
// window again (asked from a worker, as the apply step's), and the end of a window whose engine
// now serves another one.
#include "fake_message_display.h"
#include "mapping_fixtures.h"
#include "device/device_list.h"
#include "dialog_manager.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "guarded_application.h"
#include "files/ini_paths.h"
#include "main_window.h"
#include "window_finder.h"
#include "processing_dialog.h"
#include "settings_job_runner.h"
#include "window_gate.h"
#include "pipe/pipe_client.h"
#include "qt_test_app.h"
#include "window_fakes.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <QAction>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

const char* kGone = "The ZERN engine (ky_top) has gone. This window works again once the engine runs again.";
const char* kTaken = "The ZERN engine now serves another window. This window closes.";

// The pipe's state reports, made by the test.
class FakePipeStates : public IPipeStates {
public:
    void SetStateListener(PipeStateListener listener) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener_ = std::move(listener);
    }
    // From a thread of its own, as the pipe's receive thread reports.
    void Report(PipeState state)
    {
        std::thread([&] {
            std::lock_guard<std::mutex> lock(mutex_);
            if (listener_)
                listener_(state);
        }).join();
    }
    bool Listened()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return bool(listener_);
    }

private:
    std::mutex mutex_;
    PipeStateListener listener_;
};

// An engine whose bridge holds COM3 only.
std::vector<ReplyFrame> EngineReplies(const SentFrame& f)
{
    if (f.code == GUI_REQ_COM_MAP_QUERY) {
        com::ComSet coms;
        coms.add(3);
        return { ReplyTo(f.code, reply_com_map(STATUS_OK, coms)) };
    }
    if (f.code == GUI_REQ_COM_STATUS_QUERY || f.code == GUI_REQ_COM_EXIST_QUERY)
        return { ReplyTo(f.code, reply_u32(STATUS_OK, 1)) };
    return { ReplyTo(f.code, { STATUS_OK }) };
}

std::vector<uint16_t> CreatedComs(const std::vector<SentFrame>& sent)
{
    std::vector<uint16_t> out;
    for (const SentFrame& f : sent) {
        ComCreateRequest r;
        if (f.code == GUI_REQ_COM_CREATE && decode_com_create(f.payload.data(), f.payload.size(), &r))
            out.push_back(r.com);
    }
    return out;
}

std::vector<std::string> Texts(const FakeMessageDisplay& messages)
{
    std::vector<std::string> out;
    for (const auto& m : messages.messages)
        out.push_back(m.second);
    return out;
}

struct Rig {
    ztest::TestEnv env;
    FakeChannel channel;
    FakePipeStates states;
    RecordingDialogs dialogs;
    FakeMessageDisplay messages;
    std::unique_ptr<MainWindow> window;

    Rig()
    {
        TestApplication<GuardedApplication>();
        env.set("XDG_CONFIG_HOME", env.root() + "/config");
        std::string path;
        if (MakeIniPath(IniFile::Gui, &path))
            std::ofstream(path) << "StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n";
        channel.script = EngineReplies;
        MainWindowParts parts;
        parts.channel = &channel;
        parts.open_pipe = [] { return PIPE_OPEN_OK; };
        parts.pipe_states = &states;
        parts.language_file = ZERN_LANGUAGE_FILE;
        parts.dialogs = &dialogs;
        parts.messages = &messages;
        window = std::make_unique<MainWindow>(parts);
        window->Start();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // A report from the pipe's thread, and the GUI thread's turn to handle it.
    void Report(PipeState state)
    {
        states.Report(state);
        QTest::qWait(50);
    }
};

// An engine that takes 300 ms over each COM port it makes.
std::vector<ReplyFrame> SlowToMakeComPorts(const SentFrame& f)
{
    if (f.code == GUI_REQ_COM_CREATE)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return EngineReplies(f);
}

// Three mappings of one box, listed, whose COM ports the engine takes 300 ms each to make.
void MapThreePortsOfASlowEngine(Rig& rig)
{
    rig.channel.script = SlowToMakeComPorts;
    AppendMapping(rig.window->Work().state.Mappings,
                  MappingBox("10.0.0.1", { MappingPort(1, 7), MappingPort(2, 8), MappingPort(3, 9) }));
    FindComPage(*rig.window).RebuildComList();
}

} // namespace

TEST(WindowEngine, GoneOnceCommandsWaitBackWithItsComPortsAndTakenByAnotherWindowCloses)
{
    Rig rig;
    MainWindow& w = *rig.window;
    EXPECT_TRUE(rig.states.Listened());
    // A box logged in to, and a mapped box whose second port the bridge will not hold.
    auto device = std::make_unique<CDeviceInfo>();
    device->Mac = "00:90:E8:00:00:01";
    device->IPv4 = "10.0.0.1";
    device->ModelName = "NV540-4";
    device->LoginState = LOGIN_LOGGED_IN;
    device->Password = "pw";
    w.Work().state.DeviceList.push_back(std::move(device));
    FindDevicePage(w).RebuildDeviceList();
    AppendMapping(w.Work().state.Mappings,
                  MappingBox("10.0.0.1", { MappingPort(1, 3, 1, 1), MappingPort(2, 4, 1, 1) }));
    FindComPage(w).RebuildComList();

    // Gone: told once, on the GUI thread, however often the pipe says so.
    rig.channel.sends_fail = true;
    rig.states.Report(PipeState::Down);
    EXPECT_TRUE(rig.messages.messages.empty()) << "not on the pipe's thread";
    QTest::qWait(50);
    EXPECT_EQ(Texts(rig.messages), std::vector<std::string> { kGone });
    EXPECT_EQ(rig.messages.messages[0].first, MessageKind::Error);
    rig.Report(PipeState::Down);
    EXPECT_EQ(rig.messages.messages.size(), 1u);

    // Commands that ask the engine say the same instead of failing on their own; the others run.
    const size_t sent = rig.channel.sent().size();
    FindAction(w, MainText::DeviceAdd)->trigger();
    FindAction(w, MainText::ComInput)->trigger();
    EXPECT_EQ(Texts(rig.messages), (std::vector<std::string> { kGone, kGone, kGone }));
    EXPECT_TRUE(w.Work().dialogs.OpenDialogs().empty());
    QTest::mouseClick(FindAboutButton(w), Qt::LeftButton);
    EXPECT_EQ(rig.dialogs.opened, std::vector<std::string> { "about" });
    EXPECT_EQ(rig.channel.sent().size(), sent) << "nothing asked of the engine";

    // A dialog opened before the engine went adds a mapping: its COM changes fail, and the user
    // learns why rather than which COM ports could not be made.
    AppendMapping(w.Work().state.Mappings, MappingBox("10.0.0.2", { MappingPort(1, 9) }));
    ApplyComMappings(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running(); }, 10000));
    EXPECT_EQ(Texts(rig.messages), (std::vector<std::string> { kGone, kGone, kGone, kGone }));

    // Back: the COM ports the bridge lacks are made, the login is wanted again, and the
    // commands run.
    rig.channel.sends_fail = false;
    rig.Report(PipeState::Up);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running(); }, 10000));
    EXPECT_EQ(CreatedComs(rig.channel.sent()), (std::vector<uint16_t> { 4, 9 }));
    ASSERT_GE(FindInfoLog(w)->Book().Rows().size(), 2u);
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().rbegin()[1].text, "COM Port Added: 10.0.0.1,Port2,COM4");
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "COM Port Added: 10.0.0.2,Port1,COM9");
    EXPECT_EQ(w.Work().state.DeviceList[0]->LoginState, LOGIN_REQUIRED);
    EXPECT_EQ(FindDevicePage(w).List()->topLevelItem(0)->text(DEVICE_COL_INFO), "Login required");
    EXPECT_EQ(rig.messages.messages.size(), 4u) << "nothing more to tell";
    FindAction(w, MainText::DeviceAdd)->trigger();
    EXPECT_EQ(rig.dialogs.opened, (std::vector<std::string> { "about", "add device" }));

    // Gone again and back serving another window: said, and this window ends.
    rig.Report(PipeState::Down);
    rig.Report(PipeState::Busy);
    EXPECT_EQ(Texts(rig.messages), (std::vector<std::string> { kGone, kGone, kGone, kGone, kGone, kTaken }));
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(FindComPage(w).Timer().isActive());

    rig.window.reset();
    EXPECT_FALSE(rig.states.Listened()) << "no report reaches a window that is gone";
}

// With hundreds of mappings the engine takes a while over their COM ports: the apply step and
// the restore once the engine is back ask it from a worker, and the window's thread goes on.
TEST(WindowEngine, TheApplyAndTheRestoreAskTheEngineAwayFromTheWindowsThread)
{
    Rig rig;
    MainWindow& w = *rig.window;
    // Asking the slow engine for three COM ports from the window's thread would hold that thread
    // 900 ms (the bound below leaves room for a slow machine).
    MapThreePortsOfASlowEngine(rig);
    using Clock = std::chrono::steady_clock;
    const auto took_ms = [](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    };
    const auto all_created = [&] {
        for (const CComPortInfo& port : w.Work().state.Mappings.ComMappingList()[0].Ports)
            if (!port.Created)
                return false;
        return true;
    };

    Clock::time_point began = Clock::now();
    ApplyComMappings(w);
    EXPECT_LT(took_ms(began), 800) << "the window's thread does not wait for the engine";
    EXPECT_FALSE(w.Work().gate.Open()) << "the window's own requests wait for the apply";
    EXPECT_FALSE(all_created());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running(); }, 10000));
    EXPECT_EQ(CreatedComs(rig.channel.sent()), (std::vector<uint16_t> { 7, 8, 9 }));
    EXPECT_TRUE(all_created());
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "COM Port Added: 10.0.0.1,Port3,COM9");
    EXPECT_TRUE(rig.messages.messages.empty());

    // Gone and back with a new bridge that holds COM3 only: the three are made again, from a worker.
    rig.channel.sends_fail = true;
    rig.Report(PipeState::Down);
    rig.channel.sends_fail = false;
    rig.states.Report(PipeState::Up);
    began = Clock::now();
    QCoreApplication::processEvents(); // the window follows the report
    EXPECT_LT(took_ms(began), 800) << "the window's thread does not wait for the engine";
    ASSERT_TRUE(QTest::qWaitFor([&] { return CreatedComs(rig.channel.sent()).size() == 6 && !w.Work().jobs.Running(); },
                                10000));
    EXPECT_TRUE(all_created());
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "COM Port Added: 10.0.0.1,Port3,COM9");
}

// An import's many COM ports are under way when the engine goes: the user is told once that it
// went, not once more when the work ends for want of it, nor which ports it could not make.
TEST(WindowEngine, WorkUnderWayWhenTheEngineGoesEndsWithoutASecondWord)
{
    Rig rig;
    MainWindow& w = *rig.window;
    MapThreePortsOfASlowEngine(rig);
    ApplyComMappings(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !CreatedComs(rig.channel.sent()).empty(); }, 10000));
    rig.channel.sends_fail = true;
    rig.Report(PipeState::Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Work().jobs.Running() && w.Work().gate.Waiting() == 0; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(Texts(rig.messages), std::vector<std::string> { kGone });
}

// Closed while the worker still makes the COM ports: the mappings as they stand are kept in
// ZERN.ini, and the next start-up makes their ports.
TEST(WindowEngine, AWindowClosedWhileTheEngineMakesItsComPortsKeepsTheMappingsInZernIni)
{
    Rig rig;
    MainWindow& w = *rig.window;
    rig.channel.script = SlowToMakeComPorts;
    AppendMapping(w.Work().state.Mappings, MappingBox("10.0.0.5", { MappingPort(1, 7), MappingPort(2, 8) }));
    FindComPage(w).RebuildComList();
    ApplyComMappings(w);
    ASSERT_TRUE(w.Work().jobs.Running());
    w.close();
    rig.window.reset(); // joins the worker
    std::string ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &ini));
    std::ifstream saved(ini);
    const std::string content((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("IP=10.0.0.5\r\n[Port 1]\r\nComPort=7\r\nEnabled=1"), std::string::npos) << content;
}

// The engine leads a box's firmware upload and restart; when it goes, that work ends in the
// window too: no row counts down any more and the wait that showed it closes.
TEST(WindowEngine, BoxesStopCountingAndWaitsCloseWhenTheEngineGoes)
{
    Rig rig;
    MainWindow& w = *rig.window;
    for (auto [mac, upload, reboot] :
         { std::tuple { "00:90:E8:00:00:01", 140, 30 }, std::tuple { "00:90:E8:00:00:02", 0, 30 } }) {
        auto device = std::make_unique<CDeviceInfo>();
        device->Mac = mac;
        device->IPv4 = "10.0.0.1";
        device->ModelName = "NV540-4";
        device->LoginState = LOGIN_LOGGED_IN;
        device->UploadCountdown = uint8_t(upload);
        device->RebootCountdown = uint8_t(reboot);
        w.Work().state.DeviceList.push_back(std::move(device));
    }
    FindDevicePage(w).RebuildDeviceList();
    FindDevicePage(w).StartCountdown();
    QPointer<ProcessingDialog> wait = w.Work().dialogs.OpenWait(JobMode::RebootWait, "English", "00:90:E8:00:00:02");
    ASSERT_TRUE(wait);
    ASSERT_TRUE(wait->isVisible());
    EXPECT_TRUE(FindDevicePage(w).List()->topLevelItem(0)->text(DEVICE_COL_INFO).startsWith("Uploading"));

    rig.channel.sends_fail = true;
    rig.Report(PipeState::Down);
    EXPECT_EQ(Texts(rig.messages), std::vector<std::string> { kGone }) << "told once, nothing more";
    EXPECT_TRUE(wait.isNull() || !wait->isVisible()) << "the wait closes";
    for (const auto& device : w.Work().state.DeviceList) {
        EXPECT_EQ(device->UploadCountdown, 0);
        EXPECT_EQ(device->RebootCountdown, 0);
    }
    EXPECT_EQ(FindDevicePage(w).List()->topLevelItem(0)->text(DEVICE_COL_INFO), "Logged in");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FindDevicePage(w).Timer().isActive(); }, 3000));
}
