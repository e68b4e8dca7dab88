// ky_top as a program: its roles, its exit codes, its log, and program start without a shell.
#include "box_core.h"
#include "kyIpc.h"
#include "ky_lock.h"
#include "ky_util.h"

#include "engine_hub.h"
#include "private_network.h"
#include "test_env.h"
#include "test_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using ::testing::HasSubstr;
using ztest::read_file;
using ztest::TestEnv;
using ztest::TestProcess;

// A simulated box binds its real ports: the test program has a network of its own.
static const bool g_private_network = testbed::enter_private_network();

// Two runs that fail early, a hub whose lock is taken and a device manager without a port, write
// to the same KY.log, and patterns then check the lines of both.
TEST(KyTopProgram, EveryProcessAppendsToOneLogInTheFixedFormat)
{
    TestEnv env;
    int h = -1;
    ASSERT_EQ(process_trylock_by_key("kyIpcs", &h), 1); // a hub runs already: the new one ends quietly
    TestProcess hub("ky_top", { "-ipcs" }, env.root());
    ASSERT_TRUE(hub.wait(20000));
    // The role's -1 reaches the parent as 255, since an exit status keeps only the low 8 bits.
    EXPECT_EQ(hub.exit_code(), 255);
    EXPECT_EQ(hub.out(), "");
    process_unlock_by_key("kyIpcs", h);

    TestProcess vmcc("ky_top", { "-vmcc", "127.0.0.2" }, env.root());
    ASSERT_TRUE(vmcc.wait(20000));

    std::string log = read_file(env.private_dir() + "/KY.log");
    // The first line is a date in the layout of ctime: 3+1+3+1+2+1+8+1+4 characters and the line
    // feed make 25. The size check comes first so that the cut below is a full line.
    ASSERT_GT(log.size(), 25u);
    EXPECT_TRUE(
        std::regex_match(log.substr(0, 25), std::regex("\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n")));
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\n\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ky_main \\d+ : \\[TOP\\]: argv\\[1\\] = \\{-ipcs\\}\n\n")));
    // Finding this entry as well as the hub's shows that the second process added to the log and
    // did not start it afresh.
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ky_main \\d+ : \\[TOP\\]: argv\\[1\\] = \\{-vmcc\\}\n\n")));
    EXPECT_TRUE(std::regex_search(log, std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ky_main \\d+ : << ret=-1\n")));
}

// The address is given but the port is missing. The refusal has to come before the role announces
// itself, hence the check that its start message is absent.
TEST(KyTopProgram, VmccWithoutItsArgumentsIsRefused)
{
    TestEnv env;
    TestProcess p("ky_top", { "-vmcc", "1.2.3.4" }, env.root());
    ASSERT_TRUE(p.wait(20000));
    EXPECT_EQ(p.exit_code(), 255);
    EXPECT_THAT(p.err(), HasSubstr("Error: illegal -vmcc option. It should be \"-vmcc <ip_str> <port_num>\"\n"));
    EXPECT_THAT(p.err(), ::testing::Not(HasSubstr("device manager role")));
}

// Asks a role to end, as the top process's shutdown does; true when it answered RSP_OK.
static bool terminate_role(const std::string& hook_name)
{
    // Sized for the largest payload the hub carries, so any answer fits; only the returned code is
    // looked at.
    uint8_t answer[KY_IPC_HUB_MAX_PAYLOAD];
    return kyIpc_M_request(hook_name.c_str(), REQ_TERMINATE_PROGRAM, 0, nullptr, answer, nullptr, 10000) == RSP_OK;
}

// A role that is asked to end exits with 0 if it had worked normally, and with 255 if it had
// failed before, as a manager without its box or discovery without its hub.
TEST(KyTopProgram, DiscoveryAndDeviceManagersEndWithMinusOneAfterAnError)
{
    TestEnv env;
    env.set("ZERN_AD_PORT", std::to_string(ztest::free_udp_port()));
    env.set("ZERN_LOCAL_IPV4", "127.0.0.1");
    ztest::EngineHub hub;
    ASSERT_TRUE(hub.start(env)) << hub.err();
    boxsim::Box box;
    box.identity.ipv4 = "127.0.0.2";
    box.modules.push_back(boxsim::make_mgmt_module());
    ASSERT_TRUE(box.start());
    // Nothing listens on this port, so the third case's manager has the right address but can't
    // connect.
    const std::string closed_port = std::to_string(ztest::free_tcp_port());

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string hook;
        int exit_code;
    };
    const Case cases[] = {
        { "discovery ended by the top process", { "-ad" }, "AD", 0 },
        { "a manager ended by the top process",
          { "-vmcc", "127.0.0.2", "8889", "0", "1" },
          "VMCC_127.0.0.2_8889_0_1",
          0 },
        { "a manager that never reached its box",
          { "-vmcc", "127.0.0.2", closed_port, "0", "2" },
          "VMCC_127.0.0.2_" + closed_port + "_0_2",
          255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestProcess role("ky_top", c.args, env.root());
        // The request needs a receiver, so the role must have registered its hook before it is
        // asked to end.
        ASSERT_EQ(kyIpc_M_wait_slave_hook(c.hook.c_str(), 30), 1);
        // The manager that never reached its box must answer RSP_OK too; its failure shows only in
        // the exit code.
        EXPECT_TRUE(terminate_role(c.hook));
        ASSERT_TRUE(role.wait(20000));
        EXPECT_EQ(role.exit_code(), c.exit_code);
    }

    // Discovery whose hub goes away ends too, as a failure.
    TestProcess ad("ky_top", { "-ad" }, env.root());
    // Discovery must be attached before the hub stops, or this would test a failed start instead
    // of a lost hub.
    ASSERT_EQ(kyIpc_M_wait_slave_hook("AD", 30), 1);
    hub.stop();
    ASSERT_TRUE(ad.wait(20000));
    EXPECT_EQ(ad.exit_code(), 255);
    box.stop();
}

TEST(KyTopProgram, RunProgramStartsWithoutAShellAndDoesNotWait)
{
    TestEnv env;
    env.set("ZERN_BIN_DIR", ztest::bin_dir());
    std::string report = env.root() + "/report";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_program({ "zern_probe_child", report, "1500" }), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    ASSERT_TRUE(ztest::eventually([&] { return !read_file(report).empty(); }));
    EXPECT_THAT(read_file(report), HasSubstr("stdin=/dev/null"));
    // A program that can't be found is reported to the caller as the errno value itself, not as
    // -1.
    EXPECT_EQ(run_program({ "no_such_program_here" }), ENOENT);
    // A shell would run the command inside $( ) and create the file; without one the text reaches
    // the child as a plain argument.
    EXPECT_EQ(run_program({ "zern_probe_child", "$(touch " + env.root() + "/owned)" }), 0);
    // A file that should not appear can't be waited for, so a fixed pause gives a wrongly run
    // command time to create it.
    usleep(200000);
    EXPECT_EQ(access((env.root() + "/owned").c_str(), F_OK), -1);
}

// The test holds the top process's lock itself, so each ky_top it starts is a second one. A probe
// under the name busynote leaves a report when the notice is shown.
TEST(KyTopProgram, SecondTopProcessShowsTheNoticeAndEnds)
{
    TestEnv env;
    std::string bin = env.root() + "/bin";
    mkdir(bin.c_str(), 0700);
    ASSERT_EQ(symlink((ztest::bin_dir() + "/zern_probe_child").c_str(), (bin + "/busynote").c_str()), 0);
    env.set("ZERN_BIN_DIR", bin);
    std::string report = env.root() + "/report";
    env.set("ZERN_PROBE_REPORT", report);

    int h = -1;
    ASSERT_EQ(process_trylock_by_key("kyTOP", &h), 1); // another top process holds the lock
    TestProcess second("ky_top", { "-cli" }, env.root());
    ASSERT_TRUE(second.wait(20000));
    EXPECT_EQ(second.exit_code(), 0);
    EXPECT_TRUE(ztest::eventually([&] { return !read_file(report).empty(); }));
    EXPECT_THAT(second.err(), ::testing::Not(HasSubstr("-ipcs"))); // nothing else was started
    process_unlock_by_key("kyTOP", h);

    // Without the notice program only its error text shows.
    env.set("ZERN_BIN_DIR", env.root() + "/empty");
    // Both variables name a directory that was never created, so the notice program can't be found
    // there; the exit code must still be 0.
    env.set("PATH", env.root() + "/empty");
    ASSERT_EQ(process_trylock_by_key("kyTOP", &h), 1);
    TestProcess third(ztest::bin_dir() + "/ky_top", { "-gui" }, env.root());
    ASSERT_TRUE(third.wait(20000));
    EXPECT_EQ(third.exit_code(), 0);
    process_unlock_by_key("kyTOP", h);
}
