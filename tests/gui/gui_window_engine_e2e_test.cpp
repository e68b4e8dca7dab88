// End to end through the real window while its engine is killed and started again: a real
// "ky_top -gui" (with its hub, bridge and discovery) in a private network, and the zerngui main
// window offscreen over it with a saved COM mapping, holding the window lock as zerngui does.
// The engine is killed with SIGKILL and started again: the window says once that the engine has
// gone, holds back its commands, and works again with its COM port made anew; a second window
// started by hand is told that the engine serves another one. Then, round after round, the
// engine is killed and started again with the real zerngui beside it: the window the user has is
// served again with its device list, and the zerngui the engine starts shows nothing and ends,
// also when the window lock's file was deleted under the open window. A zerngui the engine starts
// while a hung window holds the lock tells the user and is served itself.
#include "fake_message_display.h"
#include "dialog_manager.h"
#include "gui_engine_env.h"
#include "gui_fakes.h"
#include "pipe/gui_request.h"
#include "guarded_application.h"
#include "files/ini_paths.h"
#include "input_com_dialog.h"
#include "main_window.h"
#include "window_finder.h"
#include "pipe/pipe_client.h"
#include "qt_test_app.h"
#include "pipe/served_window_wait.h"
#include "window/window_lock.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "plat_dirs.h"
#include "plat_seqpacket.h"
#include "private_network.h"
#include "test_env.h"
#include "test_process.h"

#include <QAction>
#include <QTest>

#include <fstream>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;

namespace {

// Discovery probes stay in a network of the test's own.
const bool g_private_network = testbed::enter_private_network();

const char* kGone = "The ZERN engine (ky_top) has gone. This window works again once the engine runs again.";
const char* kBusy = "The ZERN engine is already serving another window.";
const char* kTaken = "The ZERN engine now serves another window. This window closes.";

bool ComLinkExists(int com) { return ::access((plat::com_dir() + "/COM" + std::to_string(com)).c_str(), F_OK) == 0; }

// One window of zerngui with its own pipe and message boxes, started by hand: it takes the
// window lock before it reaches the engine, as zerngui does.
struct Window {
    WindowLock lock = WindowLock::Take();
    PipeClient pipe;
    FakeMessageDisplay messages;
    std::unique_ptr<MainWindow> window;
    int pipe_result = -1; // what its start-up returned

    explicit Window(PipeBounds bounds) : pipe({}, bounds)
    {
        const WindowStart start = DecideWindowStart(lock.Outcome(), false);
        MainWindowParts parts;
        parts.channel = &pipe;
        parts.open_pipe
            = [this, start] { return OpenWindowPipe(start, [this] { return pipe.PipeOpen(GUI_CHANNEL); }); };
        parts.pipe_states = &pipe;
        parts.language_file = ZERN_LANGUAGE_FILE;
        parts.messages = &messages;
        parts.keep_window_lock = [this] { lock.Keep(); };
        window = std::make_unique<MainWindow>(parts);
        pipe_result = window->Start();
        if (pipe_result == PIPE_OPEN_OK)
            window->show();
    }

    std::vector<std::string> Told() const
    {
        std::vector<std::string> out;
        for (const auto& m : messages.messages)
            out.push_back(m.second);
        return out;
    }
    bool Answered() { return Exchange(pipe, guiwire::GUI_REQ_PRODUCT_INFO_QUERY, {}).kind == ReplyKind::Accepted; }
};

// A window that comes back to its engine no sooner than every two seconds, so that a window
// started beside the engine is, as a rule, served first.
PipeBounds Slow()
{
    PipeBounds b;
    b.connect_ms = 60000;
    b.retry_ms = 2000;
    b.retry_max_ms = 2000;
    return b;
}

// A window started while the engine starts: it looks for the engine every 50 ms.
PipeBounds Eager()
{
    PipeBounds b;
    b.connect_ms = 60000;
    return b;
}

class Engine {
public:
    explicit Engine(ztest::TestEnv& env) : env_(env) {}
    ~Engine() { KillAll(); }

    // "ky_top -gui": it starts the hub, the bridge and discovery (or finds them) before it
    // serves the pipe.
    void Start()
    {
        top_ = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-gui" }, env_.root());
    }
    bool PipeThere() const { return ::access(plat::gui_pipe_path().c_str(), F_OK) == 0; }

    // Every process of the engine at once, as on a crash: the socket file stays behind.
    void KillAll()
    {
        for (pid_t pid : ztest::processes_of(env_, ""))
            if (pid != ::getpid())
                ::kill(pid, SIGKILL);
        if (top_)
            top_->wait(10000);
        top_.reset();
        ztest::eventually(
            [&] { return ztest::processes_of(env_, "-ipcs").empty() && ztest::processes_of(env_, "-zern").empty(); },
            10000);
    }

    std::string Err() const { return top_ ? top_->err() : std::string(); }

private:
    ztest::TestEnv& env_;
    std::unique_ptr<ztest::TestProcess> top_;
};

} // namespace

TEST(GuiWindowEngineEndToEnd, AKilledEngineIsToldOnceTheWindowWorksAgainAndASecondWindowIsToldAnotherIsServed)
{
    (void)g_private_network;
    TestApplication<GuardedApplication>();
    ztest::TestEnv env;
    ASSERT_TRUE(PrepareEngineForTestGui(env, "127.0.20.1"));
    env.set("XDG_CONFIG_HOME", env.root() + "/config");
    // A saved mapping: COM5 for port 1 of a box at 127.0.20.2 (no box is needed to make it).
    std::string ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &ini));
    std::ofstream(ini) << "[Device 1]\r\nModelName=NV540-1\r\nServerName=\r\nIP=127.0.20.2\r\n"
                          "[Port 1]\r\nComPort=5\r\nEnabled=1\r\n[End Device 1]\r\n\r\n";

    Engine engine(env);
    engine.Start();
    Window first(Slow());
    ASSERT_EQ(first.pipe_result, PIPE_OPEN_OK) << engine.Err();
    EXPECT_TRUE(first.Told().empty());
    EXPECT_TRUE(ComLinkExists(5)) << "the saved mapping was made at the start";

    // Killed: the window says so once, and a command that needs the engine says the same.
    engine.KillAll();
    ASSERT_TRUE(engine.PipeThere()) << "a killed engine leaves its socket file";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.Told().empty(); }, 10000));
    QTest::qWait(3500); // the COM page's timer and the pipe's attempts meanwhile
    EXPECT_EQ(first.Told(), std::vector<std::string> { kGone });
    FindAction(*first.window, MainText::ComInput)->trigger();
    EXPECT_EQ(first.Told(), (std::vector<std::string> { kGone, kGone })) << "no message about COM ports";
    EXPECT_TRUE(first.window->Work().dialogs.OpenDialogs().empty());

    // Started again over the socket file left behind: the window is served again, makes its COM
    // port in the new bridge, and its commands work.
    // (A killed bridge leaves its COM links; the new one removes them and makes COM5 again.)
    const size_t logged = FindInfoLog(*first.window)->Book().Rows().size();
    engine.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FindInfoLog(*first.window)->Book().Rows().size() > logged; }, 60000))
        << engine.Err();
    EXPECT_EQ(FindInfoLog(*first.window)->Book().Rows().back().text, "COM Port Added: 127.0.20.2,Port1,COM5");
    ASSERT_TRUE(first.Answered());
    EXPECT_EQ(Exchange(first.pipe, guiwire::GUI_REQ_COM_EXIST_QUERY, guiwire::encode_com_number(5)).payload,
              guiwire::reply_u32(guiwire::STATUS_OK, 1));
    EXPECT_TRUE(ComLinkExists(5));
    FindAction(*first.window, MainText::ComInput)->trigger();
    EXPECT_NE(first.window->Work().dialogs.OpenDialogs().size(), 0u);
    for (QDialog* d : first.window->Work().dialogs.OpenDialogs())
        d->close();
    EXPECT_EQ(first.Told().size(), 2u) << "nothing more to tell";

    // A second window against the same engine is told that another one is served, and ends.
    {
        Window second(Eager());
        EXPECT_EQ(second.pipe_result, PIPE_OPEN_BUSY);
        EXPECT_EQ(second.Told(), std::vector<std::string> { kBusy });
    }
    EXPECT_TRUE(first.Answered());

    // Killed again: a window started by hand meanwhile finds this one open and never reaches the
    // engine that comes back, which serves this one.
    const size_t told = first.Told().size();
    engine.KillAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Told().size() == told + 1; }, 10000));
    engine.Start();
    {
        Window next(Eager());
        EXPECT_EQ(next.pipe_result, PIPE_OPEN_BUSY);
        EXPECT_EQ(next.Told(), std::vector<std::string> { kBusy });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Answered(); }, 20000)) << engine.Err();
    EXPECT_TRUE(first.window->isVisible());
    EXPECT_EQ(first.Told().back(), kGone);
    first.window->close(); // tells its engine to end
}

// One box in the window's device list.
void ListOneBox(Window& window, const std::string& mac, const std::string& ipv4, uint32_t login)
{
    auto device = std::make_unique<CDeviceInfo>();
    device->Mac = mac;
    device->IPv4 = ipv4;
    device->ModelName = "NV540-1";
    device->LoginState = login;
    window.window->Work().state.DeviceList.push_back(std::move(device));
    FindDevicePage(*window.window).RebuildDeviceList();
}

// Whether every zerngui of the test has ended within 30 s.
bool ZernguiEnds(ztest::TestEnv& env)
{
    return ztest::eventually([&] { return ztest::processes_of(env, "zerngui").empty(); }, 30000);
}

// The engine starts the real zerngui (offscreen) from the test's tools folder.
bool UseRealZerngui(ztest::TestEnv& env)
{
    const std::string tools = env.root() + "/tools";
    if (::unlink((tools + "/zerngui").c_str()) != 0 || ::symlink(ZERNGUI_PROGRAM, (tools + "/zerngui").c_str()) != 0)
        return false;
    env.set("QT_QPA_PLATFORM", "offscreen");
    return true;
}

// "ky_top -gui" started while the window lock is held by a window the engine never serves (one
// that hangs: here the test itself holds the lock): the zerngui it starts asks the engine, waits
// for a window to be served, none is, and it tells the user and is served itself.
TEST(GuiWindowEngineEndToEnd, AWindowStartedBesideAHungLockHolderTellsTheUserAndIsServed)
{
    (void)g_private_network;
    TestApplication<GuardedApplication>();
    ztest::TestEnv env;
    ASSERT_TRUE(PrepareEngineForTestGui(env, "127.0.23.1"));
    env.set("XDG_CONFIG_HOME", env.root() + "/config");
    ASSERT_TRUE(UseRealZerngui(env));
    const WindowLock hung = WindowLock::Take();
    ASSERT_EQ(hung.Outcome(), plat::FileLock::Taken);

    Engine engine(env);
    engine.Start();
    // Asked on the wait socket, which never takes a window's place.
    const auto served = [] { return WaitForServedWindow(plat::gui_pipe_path(), 200) == ServedWindow::Another; };
    ASSERT_TRUE(ztest::eventually([&] { return !ztest::processes_of(env, "zerngui").empty(); }, 20000)) << engine.Err();
    ASSERT_TRUE(ztest::eventually(served, SERVED_WINDOW_WAIT_MS + 20000))
        << "the zerngui the engine started is served\n"
        << engine.Err();
    EXPECT_FALSE(ztest::processes_of(env, "zerngui").empty()) << "it stays";
    EXPECT_NE(engine.Err().find("the engine serves no window; this one is served instead"), std::string::npos)
        << engine.Err();
}

// The window lock's file is deleted under the open window, and the engine is killed and started
// again: the window takes the lock again as its engine goes, so the zerngui the new engine starts
// waits, sees the open window served again (its look for the engine comes only every two
// seconds) and ends; the open window stays, alone, with its lists.
TEST(GuiWindowEngineEndToEnd, TheLockFileDeletedUnderTheOpenWindowLeavesItAloneWithItsLists)
{
    (void)g_private_network;
    TestApplication<GuardedApplication>();
    ztest::TestEnv env;
    ASSERT_TRUE(PrepareEngineForTestGui(env, "127.0.22.1"));
    env.set("XDG_CONFIG_HOME", env.root() + "/config");
    ASSERT_TRUE(UseRealZerngui(env));

    Engine engine(env);
    engine.Start();
    Window window(Slow());
    ASSERT_EQ(window.lock.Outcome(), plat::FileLock::Taken);
    ASSERT_EQ(window.pipe_result, PIPE_OPEN_OK) << engine.Err();
    ListOneBox(window, "00:90:E8:16:00:02", "127.0.22.2", LOGIN_NONE);
    auto zerngui_gone = [&] { return ZernguiEnds(env); };
    ASSERT_TRUE(zerngui_gone()) << engine.Err();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(::unlink(window.lock.Path().c_str()), 0);
        const size_t told = window.Told().size();
        engine.KillAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Told().size() == told + 1; }, 10000));
        engine.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Answered(); }, 30000)) << engine.Err();
        EXPECT_TRUE(zerngui_gone()) << "no second window stays";
        ASSERT_TRUE(window.window->isVisible()) << "the window the user has stays";
        EXPECT_EQ(window.Told().back(), kGone) << "never told that another window took its place";
        ASSERT_EQ(window.window->Work().state.DeviceList.size(), 1u) << "its device list is kept";
    }
    for (const std::string& told : window.Told())
        EXPECT_NE(told, kTaken);
    window.window->close();
}

// "ky_top -gui" killed and started again under the open window, round after round: the engine
// starts the real zerngui each time, which finds the window lock held, shows nothing and ends;
// the window the user has is served again every time, with its devices (logins to be made
// again), and is never told that another window took its place.
TEST(GuiWindowEngineEndToEnd, AnEngineStartedAgainUnderTheOpenWindowServesItAndNoSecondWindowStays)
{
    (void)g_private_network;
    TestApplication<GuardedApplication>();
    ztest::TestEnv env;
    ASSERT_TRUE(PrepareEngineForTestGui(env, "127.0.21.1"));
    env.set("XDG_CONFIG_HOME", env.root() + "/config");
    ASSERT_TRUE(UseRealZerngui(env));
    std::string ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &ini));
    std::ofstream(ini) << "[Device 1]\r\nModelName=NV540-1\r\nServerName=\r\nIP=127.0.21.2\r\n"
                          "[Port 1]\r\nComPort=6\r\nEnabled=1\r\n[End Device 1]\r\n\r\n";

    Engine engine(env);
    engine.Start();
    Window window(Eager());
    ASSERT_EQ(window.lock.Outcome(), plat::FileLock::Taken);
    ASSERT_EQ(window.pipe_result, PIPE_OPEN_OK) << engine.Err();
    ListOneBox(window, "00:90:E8:15:00:02", "127.0.21.2", LOGIN_LOGGED_IN);
    auto zerngui_gone = [&] { return ZernguiEnds(env); };
    ASSERT_TRUE(zerngui_gone()) << "the zerngui the engine started ends: this window is open";

    constexpr int kRounds = 20;
    int served_again = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const size_t told = window.Told().size();
        engine.KillAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Told().size() == told + 1; }, 10000));
        const size_t logged = FindInfoLog(*window.window)->Book().Rows().size();
        engine.Start();
        // Served again: its COM port is made in the new bridge, and it answers.
        ASSERT_TRUE(QTest::qWaitFor([&] { return FindInfoLog(*window.window)->Book().Rows().size() > logged; }, 60000))
            << engine.Err();
        ASSERT_TRUE(window.window->isVisible()) << "the window the user has stays";
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Answered(); }, 10000));
        EXPECT_EQ(FindInfoLog(*window.window)->Book().Rows().back().text, "COM Port Added: 127.0.21.2,Port1,COM6");
        EXPECT_EQ(window.Told().back(), kGone) << "never told that another window took its place";
        ASSERT_EQ(window.window->Work().state.DeviceList.size(), 1u) << "its device list is kept";
        EXPECT_EQ(window.window->Work().state.DeviceList[0]->LoginState, LOGIN_REQUIRED);
        EXPECT_TRUE(zerngui_gone()) << "no second window stays";
        ++served_again;
    }
    EXPECT_EQ(served_again, kRounds);
    EXPECT_EQ(window.Told().size(), size_t(kRounds)) << "once per loss, nothing else";
    window.window->close();
}
