// The bridge as the engine runs it: a real hub, the role "ky_top -zern" as its own process, this
// test as MASTER through kyTop_zern_*, and simulated boxes on 127.0.0.120 to 127.0.0.139.
#include "kyIpc.h"
#include "kyTop_zern.h"
#include "ky_cli_line.h"
#include "ky_lock.h"
#include "ky_program_path.h"
#include "plat_dirs.h"
#include "test_env.h"
#include "test_process.h"
#include "zern_fixtures.h"

#include <dirent.h>
#include <sys/resource.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

namespace {

// Before main: the whole program, the engine processes it starts included, on its own loopback.
const bool g_private_network = testbed::enter_private_network();

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Gives a test its own hub and bridge processes, with the test itself hooked as MASTER. SetUp
// starts them in the order they depend on each other: hub, master hook, bridge. Tests that kill
// the hub leave `master` null, which TearDown takes as nothing left to terminate or unhook.
class ZernRoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the hub and the bridge start, so that both begin with the port this test has
        // chosen.
        env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
        hub = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-ipcs" }, env.root());
        master = kyIpc_hook(KY_HOOK_NAME_MASTER, KY_HOOK_MASTER);
        ASSERT_NE(master, nullptr);
        kyIpc_set_master(master);
        // The running binary is the test, not ky_top, so the program path is built from an argv
        // that names ky_top. The test that calls kyTop_zern_start() after a crash relies on it to
        // start a real bridge.
        std::string program = ztest::bin_dir() + "/ky_top";
        char* argv[] = { program.data() };
        build_program_path(1, argv);
        // The bridge starts with the usual soft limit of 1024 descriptors, as on a desktop.
        rlimit rl {};
        ::getrlimit(RLIMIT_NOFILE, &rl);
        // A child inherits the limits in force when it starts, so the soft limit is lowered just
        // around the bridge's start and then put back for the test itself. The min keeps it from
        // exceeding the hard limit, which setrlimit refuses.
        saved_limit = rl;
        rl.rlim_cur = std::min<rlim_t>(1024, rl.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &rl);
        bridge = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-zern" }, env.root());
        ::setrlimit(RLIMIT_NOFILE, &saved_limit);
        // Requests go through the hub to a hooked bridge, so no test body may run before the hook
        // is there.
        ASSERT_EQ(kyIpc_M_wait_slave_hook(KY_HOOK_NAME_ZERN, 30), 1);
    }
    void TearDown() override
    {
        // Whatever bridge is hooked ends, also one a test started the way the top process does.
        if (master) {
            // A test may already have ended the bridge. The result is ignored, and whatever the
            // call prints is kept out of the test's output.
            CaptureStdout();
            kyTop_zern_terminate();
            GetCapturedStdout();
        }
        // The registered master is cleared before it is unhooked, so that no call finds a hook
        // that is already gone.
        kyIpc_set_master(nullptr);
        if (master)
            kyIpc_unhook(master);
    }

    static std::string link(int com) { return plat::com_dir() + "/COM" + std::to_string(com); }
    // access() follows links, so it reports a COM link as missing when its pty has died. The
    // second check finds such a dangling link, which the crash test depends on.
    static bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0 || is_link(path); }
    static bool is_link(const std::string& path)
    {
        // readlink() fails on anything but a symbolic link, so an ordinary file gives false. The
        // target itself is not used, so it does not matter that the buffer is unterminated or may
        // be cut short.
        char buf[256];
        return ::readlink(path.c_str(), buf, sizeof buf) > 0;
    }
    static int links_in_com_dir()
    {
        // Counts by name alone, so an ordinary file called COM9 would count too. A directory that
        // cannot be opened counts as empty.
        int n = 0;
        DIR* d = ::opendir(plat::com_dir().c_str());
        if (!d)
            return 0;
        while (dirent* e = ::readdir(d))
            n += std::string(e->d_name).rfind("COM", 0) == 0 ? 1 : 0;
        ::closedir(d);
        return n;
    }
    // COM n is bit n-1, lowest bit first: COM5 is byte 0, bit 4, and COM1024 is byte 127, bit 7.
    // `com` must be at least 1.
    static bool map_has(const uint8_t* map, int com) { return (map[(com - 1) / 8] >> ((com - 1) % 8)) & 1; }
    static ZernPortStatus status(int com)
    {
        ZernPortStatus s;
        EXPECT_EQ(kyTop_zern_query_port(com, &s), ZERN_RSP_QUERY_PORT_OK);
        return s;
    }
    // One command line through the "zern" group: its result and what it printed.
    static std::pair<int, std::string> cli(const char* text)
    {
        KyCliLine line;
        kyCli_split(&line, text);
        CaptureStdout();
        int r = kyTop_cli_zern(&line);
        // The command has to run before the capture is read, hence the result in `r` first. What
        // the bridge prints goes to its own output and does not show up here; look for that in
        // bridge->out().
        return { r, GetCapturedStdout() };
    }
    int fd_count() const
    {
        // The entries "." and ".." are counted as well, so the number is two too high and is good
        // for comparing two calls, not as an absolute count. It is 0 once the process is gone.
        int n = 0;
        DIR* d = ::opendir(("/proc/" + std::to_string(bridge->pid()) + "/fd").c_str());
        while (d && ::readdir(d))
            ++n;
        if (d)
            ::closedir(d);
        return n;
    }

    ztest::TestEnv env;
    // Members are destroyed in reverse order: the bridge goes before the hub, and `env`, whose
    // directory both use, goes last.
    std::unique_ptr<ztest::TestProcess> hub;
    std::unique_ptr<ztest::TestProcess> bridge;
    KyIpcHook* master = nullptr;
    rlimit saved_limit {};
};

TEST_F(ZernRoleTest, AnApplicationOnCom5TalksToTheBoxThroughTheBridge)
{
    ztest::SerialBox box("127.0.0.120");
    ASSERT_TRUE(box.started());
    ASSERT_EQ(kyTop_zern_create(5, 0, "127.0.0.120", 1), RSP_OK); // box port index 1: 968, 969
    ASSERT_TRUE(is_link(link(5)));
    EXPECT_EQ(kyTop_zern_query_com(5), RSP_OK);
    uint8_t map[ZERN_COM_MAP_SIZE] = {};
    ASSERT_EQ(kyTop_zern_scan_comMap(map), ZERN_RSP_SCAN_COMMAP);
    EXPECT_TRUE(map_has(map, 5));
    EXPECT_FALSE(map_has(map, 4));

    {
        // The application lives in this block alone: its close at the end of the block is what
        // makes the bridge drop both connections, as checked below.
        ztest::PtyApp app(link(5));
        ASSERT_TRUE(app.ok());
        ASSERT_TRUE(app.set_line(115200));
        ASSERT_TRUE(app.write_all("hello box"));
        EXPECT_EQ(app.read_exact(9), "hello box");
        EXPECT_NE(box->received(1).find("hello box"), std::string::npos);
        // Settings reach the box on the control connection, so the echoed data does not prove that
        // they have arrived; hence the polling. The first value is the rate with the top bit set:
        // 115200 gives 0x8001C200.
        ASSERT_TRUE(ztest::soon([&] {
            for (const auto& m : box->ctl_messages(1))
                if (m.type == 2 && m.values.size() == 7 && m.values[0] == (115200u | 0x80000000u))
                    return true;
            return false;
        }));
        ZernPortStatus s = status(5);
        EXPECT_EQ(s.serialNo, 5);
        EXPECT_EQ(s.is_created, 1);
        EXPECT_EQ(s.is_opened, 1);
        EXPECT_EQ(s.data_connected, 1);
        EXPECT_EQ(s.ctl_connected, 1);
        EXPECT_EQ(s.cfg0, 115200u | 0x80000000u);
    }
    EXPECT_TRUE(ztest::soon([&] { return !box->data_connected(1) && !box->ctl_connected(1); }));
    EXPECT_TRUE(ztest::soon([&] {
        ZernPortStatus s = status(5);
        return s.is_opened == 0 && s.data_connected == 0 && s.ctl_connected == 0;
    }));

    EXPECT_EQ(kyTop_zern_delete(5), RSP_OK);
    EXPECT_FALSE(exists(link(5)));
    EXPECT_EQ(kyTop_zern_query_com(5), RSP_ERR);
    ASSERT_EQ(kyTop_zern_scan_comMap(map), ZERN_RSP_SCAN_COMMAP);
    EXPECT_FALSE(map_has(map, 5));
}

TEST_F(ZernRoleTest, RequestsThatCannotBeServedAreRefusedAndTheBridgeGoesOn)
{
    // The nearest numbers outside the range 1 to 1024; the create of 1024 below shows that the
    // upper end itself is accepted.
    for (int com : { 0, 1025 })
        EXPECT_EQ(kyTop_zern_create(com, 0, "127.0.0.121", 0), RSP_ERR) << com;
    EXPECT_EQ(kyTop_zern_create(1024, 0, "127.0.0.121", 0), RSP_OK);
    EXPECT_EQ(kyTop_zern_create(1024, 0, "127.0.0.121", 0), RSP_ERR);
    EXPECT_EQ(kyTop_zern_rebuild(1024, 0, "127.0.0.121", 3), RSP_ERR); // right after the create

    // A delete without its COM number must not reuse the 1024 of the create before it.
    auto ask = [](int32_t type, int32_t length, const void* payload) {
        // Goes past the kyTop_zern_* calls, which build well-formed requests, so that a wrong
        // length or type can be sent.
        return kyIpc_M_request(KY_HOOK_NAME_ZERN, type, length, payload, nullptr, nullptr);
    };
    EXPECT_EQ(ask(ZERN_REQ_DELETE, 0, nullptr), RSP_ERR);
    EXPECT_EQ(kyTop_zern_query_com(1024), RSP_OK);

    // Payloads of the wrong size, and a request the bridge does not serve.
    uint8_t junk[100] = {};
    EXPECT_EQ(ask(ZERN_REQ_CREATE, sizeof junk, junk), RSP_ERR);
    EXPECT_EQ(ask(ZERN_REQ_QUERY_COM, 2, junk), RSP_ERR);
    EXPECT_EQ(ask(AD_REQ_QUERY, 0, nullptr), RSP_ERR);

    ZernPortStatus s;
    s.serialNo = 99;
    EXPECT_NE(kyTop_zern_query_port(0, &s), ZERN_RSP_QUERY_PORT_OK);
    EXPECT_EQ(s.serialNo, 99); // untouched without the status answer
    s = status(77);            // in range, never created: nothing set
    EXPECT_EQ(s.is_created, 0);
    EXPECT_EQ(s.is_opened, 0);
    EXPECT_EQ(s.data_connected + s.ctl_connected, 0);
    EXPECT_EQ(kyTop_zern_query_com(1025), RSP_ERR);
    EXPECT_EQ(kyTop_zern_list(), RSP_OK); // the bridge prints its units on its own output
    EXPECT_TRUE(ztest::soon(
        [&] { return bridge->out().find("\t\t[1024] 127.0.0.121 dut_physical_port=0\n") != std::string::npos; }));
    EXPECT_EQ(kyTop_zern_delete(1024), RSP_OK);
    EXPECT_EQ(kyTop_zern_delete(1024), RSP_ERR);
}

TEST_F(ZernRoleTest, TheZernCommandGroup)
{
    ztest::SerialBox box("127.0.0.122");
    // The 1 says that the command line was recognised, not that the bridge agreed: the repeated
    // create below also returns 1, and its failure shows in the printed text alone. A line that is
    // not a valid command returns 0.
    EXPECT_EQ(cli("zern create 5 0 127.0.0.122 2"), std::make_pair(1, std::string()));
    EXPECT_EQ(cli("zern create 5 0 127.0.0.122 2"),
              std::make_pair(1, std::string("\tzern-5 : ZERN_REQ_CREATE done and error\n")));
    EXPECT_EQ(cli("zern status 5"), std::make_pair(1, std::string()));
    // COM6 was never created, yet the rebuild succeeds and makes it, as the map below shows.
    EXPECT_EQ(cli("zern rebuild 6 0 127.0.0.122 0"), std::make_pair(1, std::string("\t \n")));

    auto [r, map] = cli("zern scan_comMap");
    EXPECT_EQ(r, 1);
    // The map is printed lowest COM first, so COM5 and COM6 are the fifth and sixth digits. At 32
    // COMs a row, 1024 make 32 rows.
    const std::string head = "\t \n\tstart from com1:\n\t[  1 ->  32]  00001100 00000000 00000000 00000000\n"
                             "\t[ 33 ->  64]  00000000 00000000 00000000 00000000\n";
    EXPECT_EQ(map.substr(0, head.size()), head);
    EXPECT_NE(map.find("\t[993 -> 1024]  00000000"), std::string::npos);
    EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 1 + 1 + 32 + 1); // "\t \n", the rows, a blank

    EXPECT_EQ(cli("zern list"), std::make_pair(1, std::string("\t \n")));
    EXPECT_EQ(cli("zern delete 5"), std::make_pair(1, std::string("\t \n")));
    EXPECT_EQ(cli("zern delete 5"), std::make_pair(1, std::string("\tzern-5 : ZERN_REQ_DELETE done and error\n\t \n")));
    EXPECT_EQ(cli("zern start"), std::make_pair(1, std::string())); // one runs: returns at once
    // The second bridge process ends at the running one's lock; stopped before, it would stay.
    EXPECT_TRUE(ztest::eventually([&] { return ztest::processes_of(env, "-zern").size() == 1; }, 20000));

    for (const char* bad : { "zern create 5 0 127.0.0.122", "zern Create 5 0 127.0.0.122 2", "zern", "zern stop now",
                             "zern delete", "zern status 5 6", "zern frobnicate" }) {
        KyCliLine line;
        kyCli_split(&line, bad);
        EXPECT_EQ(kyTop_cli_zern(&line), 0) << bad;
    }

    EXPECT_EQ(cli("zern stop"), std::make_pair(1, std::string()));
    EXPECT_TRUE(bridge->wait(20000));
    auto [r2, out2] = cli("zern stop");
    EXPECT_EQ(r2, 1);
    EXPECT_EQ(out2.rfind("\tzern : REQ_TERMINATE_PROGRAM done and error", 0), 0u) << out2;
}

TEST_F(ZernRoleTest, ASecondBridgeEndsQuietlyAndStartFindsTheRunningOne)
{
    ztest::TestProcess second("ky_top", { "-zern" }, env.root());
    ASSERT_TRUE(second.wait(30000));
    // A bridge that was terminated or lost its hub also exits with 255, so the code does not tell
    // why this one ended; the log line does.
    EXPECT_EQ(second.exit_code(), 255);
    EXPECT_NE(ztest::read_file(env.private_dir() + "/KY.log").find("fail to get ZERN lock, quit quietly"),
              std::string::npos);
    EXPECT_EQ(kyTop_zern_start(), RSP_OK);
    EXPECT_TRUE(bridge->running());
    EXPECT_EQ(kyTop_zern_list(), RSP_OK);
}

TEST_F(ZernRoleTest, ABridgeStartedAfterACrashClearsTheLinksItLeft)
{
    ASSERT_EQ(kyTop_zern_create(7, 0, "127.0.0.125", 0), RSP_OK);
    ASSERT_EQ(kyTop_zern_create(8, 0, "127.0.0.125", 1), RSP_OK);
    // Killed outright, the bridge has no chance to remove its links.
    bridge->kill_now();
    ASSERT_TRUE(bridge->wait(10000));
    ASSERT_TRUE(is_link(link(7))); // left behind, pointing at a pty that died with the bridge
    // An ordinary file, not a link, standing where COM9 would go: the new bridge must neither
    // clear it nor replace it.
    std::ofstream(link(9)) << "somebody else's";
    // The hub has to notice the death first, or the start below could still meet the dead bridge's
    // hook.
    ASSERT_TRUE(ztest::eventually([&] { return kyTop_zern_query_com(7) == RSP_SLAVE_UNHOOK; }, 10000));

    ASSERT_EQ(kyTop_zern_start(), RSP_OK); // "ky_top -zern", started the way the top process does
    EXPECT_FALSE(exists(link(7)));
    EXPECT_FALSE(exists(link(8)));
    EXPECT_TRUE(exists(link(9)));
    EXPECT_EQ(kyTop_zern_create(7, 0, "127.0.0.125", 0), RSP_OK);
    EXPECT_EQ(kyTop_zern_create(9, 0, "127.0.0.125", 2), RSP_ERR); // not ours to replace
    // This bridge was started by kyTop_zern_start(), so no TestProcess holds it; it is ended
    // through the hub.
    EXPECT_EQ(kyTop_zern_terminate(), RSP_OK);
}

TEST_F(ZernRoleTest, TerminateClosesEveryLinkAndRemovesEveryPort)
{
    ztest::SerialBox box("127.0.0.123");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(kyTop_zern_create(20 + i, 0, "127.0.0.123", i), RSP_OK);
    ztest::PtyApp a(link(20)), b(link(21));
    ASSERT_TRUE(a.ok() && b.ok());
    // Both links must be up before the terminate, or finding them closed afterwards would prove
    // nothing. COM22 stays unopened, so a port without an application is removed too.
    ASSERT_TRUE(ztest::soon([&] { return box->data_connected(0) && box->data_connected(1); }));

    EXPECT_EQ(kyTop_zern_terminate(), RSP_OK);
    EXPECT_TRUE(bridge->wait(20000));
    EXPECT_EQ(bridge->exit_code(), 255);
    EXPECT_TRUE(ztest::soon([&] {
        return !box->data_connected(0) && !box->ctl_connected(0) && !box->data_connected(1) && !box->ctl_connected(1);
    }));
    EXPECT_EQ(links_in_com_dir(), 0);
    char c;
    // With the pty's master gone, read() gives end of file or an error; either will do, as long as
    // no byte comes.
    EXPECT_LE(::read(a.fd(), &c, 1), 0);
    int lock = -1;
    EXPECT_EQ(process_trylock_by_key(KY_LOCK_ZERN, &lock), 1); // the bridge let go of its lock
    process_unlock_by_key(KY_LOCK_ZERN, lock);
    EXPECT_EQ(kyTop_zern_query_com(20), RSP_SLAVE_UNHOOK);
}

TEST_F(ZernRoleTest, AThousandAndTwentyFourPortsAtOnce)
{
    // 16 COMs share each box port: COM1, COM65 and so on up to COM961 all lead to port 0. Only
    // COM1 to COM64 are opened below, so no two applications meet at one box port.
    const int ports = 64, kComs = 1024;
    ztest::SerialBox box("127.0.0.130", ports);
    ASSERT_TRUE(box.started());
    // The baseline for the bound further down, 3 * 1024 + 2 * 64 + 64 = 3264 more. Two sockets
    // held for every created port would need 5 * 1024 = 5120 and fail it. Either way it is far
    // above the soft limit of 1024 the bridge started with.
    const int idle_fds = fd_count();
    for (int com = 1; com <= kComs; ++com)
        ASSERT_EQ(kyTop_zern_create(com, 0, "127.0.0.130", (com - 1) % ports), RSP_OK) << com;
    EXPECT_EQ(links_in_com_dir(), 1024);
    uint8_t map[ZERN_COM_MAP_SIZE] = {};
    ASSERT_EQ(kyTop_zern_scan_comMap(map), ZERN_RSP_SCAN_COMMAP);
    EXPECT_EQ(std::count(map, map + ZERN_COM_MAP_SIZE, 0xFF), ZERN_COM_MAP_SIZE);

    {
        std::vector<std::unique_ptr<ztest::PtyApp>> apps;
        for (int com = 1; com <= ports; ++com) {
            apps.push_back(std::make_unique<ztest::PtyApp>(link(com)));
            ASSERT_TRUE(apps.back()->ok());
        }
        // All 64 write before the first one reads, so the answers are under way together, and one
        // delivered to the wrong port would show.
        for (int com = 1; com <= ports; ++com)
            ASSERT_TRUE(apps[size_t(com - 1)]->write_all("port " + std::to_string(com)));
        for (int com = 1; com <= ports; ++com) {
            std::string want = "port " + std::to_string(com);
            EXPECT_EQ(apps[size_t(com - 1)]->read_exact(want.size()), want);
        }
        // A pty (its master and the slave descriptor the bridge keeps) and a wake-up per port;
        // per open port two sockets: none kept open for a port nobody holds.
        EXPECT_LT(fd_count() - idle_fds, 3 * 1024 + 2 * ports + 64);
    }
    for (int com = 1; com <= kComs; ++com)
        ASSERT_EQ(kyTop_zern_delete(com), RSP_OK) << com;
    EXPECT_EQ(links_in_com_dir(), 0);
    // Descriptors may be closed a little after the delete is answered, hence the polling and the
    // slack of 8.
    EXPECT_TRUE(ztest::soon([&] { return fd_count() <= idle_fds + 8; }));
}

TEST_F(ZernRoleTest, TheBridgeJoinsANewHubAndItsPortsKeepWorking)
{
    ztest::SerialBox box("127.0.0.124");
    ASSERT_EQ(kyTop_zern_create(9, 0, "127.0.0.124", 0), RSP_OK);
    ztest::PtyApp app(link(9));
    ASSERT_TRUE(app.ok());

    kyIpc_set_master(nullptr);
    kyIpc_unhook(master);
    // Null until the new hub is hooked, so that TearDown does not use the old hook if an assertion
    // ends the test in between.
    master = nullptr;
    hub->kill_now();
    ASSERT_TRUE(hub->wait(10000));
    // Data runs between the pty and the box without passing through the hub, so the open port must
    // work while there is none.
    ASSERT_TRUE(app.write_all("no hub"));
    EXPECT_EQ(app.read_exact(6), "no hub");

    hub = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-ipcs" }, env.root());
    master = kyIpc_hook(KY_HOOK_NAME_MASTER, KY_HOOK_MASTER);
    ASSERT_NE(master, nullptr);
    kyIpc_set_master(master);
    // Nobody restarts the bridge: it has to find the new hub by itself. The query after this shows
    // that it still knows COM9 without another create.
    ASSERT_EQ(kyIpc_M_wait_slave_hook(KY_HOOK_NAME_ZERN, 30), 1);
    EXPECT_EQ(kyTop_zern_query_com(9), RSP_OK);
    EXPECT_TRUE(bridge->running());
}

TEST_F(ZernRoleTest, ABridgeWithoutPortsEndsWithItsHub)
{
    kyIpc_set_master(nullptr);
    kyIpc_unhook(master);
    master = nullptr;
    // The counterpart of the test before: there a port kept the bridge alive without a hub, here
    // it has none and must end by itself, giving up its lock.
    hub->kill_now();
    ASSERT_TRUE(bridge->wait(30000));
    EXPECT_EQ(bridge->exit_code(), 255);
    int lock = -1;
    EXPECT_EQ(process_trylock_by_key(KY_LOCK_ZERN, &lock), 1);
    process_unlock_by_key(KY_LOCK_ZERN, lock);
}

} // namespace
