// The whole engine from its command line: ky_top -cli started for real, fed line by line, with a
// simulated box; then a second top process, and the hub and the bridge that outlive the first;
// and the ordered shutdown that SIGINT, SIGTERM and SIGHUP start.
#include "box_core.h"
#include "ky_lock.h"

#include "cli_session.h"
#include "private_network.h"
#include "test_env.h"
#include "test_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

using ::testing::HasSubstr;
using ztest::CliSession;
using ztest::read_file;
using ztest::talk;

namespace {

// The box binds its real ports: the test program has a network of its own.
const bool g_private_network = testbed::enter_private_network();

constexpr const char* kBox = "127.0.9.2";

} // namespace

TEST(CliEndToEnd, SearchLoginSettingComPortSecondTopAndRolesThatOutliveTheTop)
{
    ztest::TestEnv env;
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    env.set("ZERN_AD_PORT", std::to_string(ztest::free_tcp_port()));
    env.set("ZERN_LOCAL_IPV4", "127.0.0.1");

    boxsim::Box box;
    box.identity.ipv4 = kBox;
    box.identity.mac = "00:90:E8:09:00:02";
    box.identity.name = "CLI-E2E";
    box.identity.password = "e2e-secret";
    ASSERT_TRUE(box.start());

    CliSession cli(env.root());
    ASSERT_NE(cli.until_prompt(), "\x01") << cli.err(); // start-up done: the first prompt
    std::string err = cli.err();
    size_t hub = err.find("-ipcs\""), zern = err.find("-zern\""), ad = err.find("-ad\"");
    ASSERT_NE(hub, std::string::npos) << err;
    ASSERT_NE(zern, std::string::npos);
    ASSERT_NE(ad, std::string::npos);
    EXPECT_LT(hub, zern); // the hub, then the bridge, then discovery
    EXPECT_LT(zern, ad);

    // Search: our box is among the results (other tests' boxes may answer too).
    cli.command("ad bc 2");
    std::string found;
    for (int i = 0; i < 40 && found.find(kBox) == std::string::npos; ++i) {
        std::string answer = cli.command("ad query");
        found += answer;
        if (answer.find("no data") != std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_THAT(found, HasSubstr(std::string("ipv4 = ") + kBox));

    // A device manager: login, then a setting read.
    EXPECT_THAT(cli.command(std::string("vmcc create ") + kBox + " 8889"), HasSubstr("VMCC created as [0]"));
    std::string login = cli.command("vmcc 0 login admin e2e-secret");
    EXPECT_THAT(login, ::testing::Not(HasSubstr("lgoin failed")));
    cli.command("vmcc 0 req get_str Ss_FV");
    EXPECT_THAT(cli.command("vmcc 0 rsp"), HasSubstr("queried_STR=\"1.0.0\""));

    // A virtual COM port for the box's first serial port, and bytes through it.
    cli.command(std::string("zern create 7 0 ") + kBox + " 0");
    std::string com = env.root() + "/run/zern/dev/COM7";
    ASSERT_TRUE(ztest::eventually([&] { return access(com.c_str(), F_OK) == 0; }, 10000));
    EXPECT_EQ(talk(com, "first top process"), "first top process");

    // A second top process while the first runs: only the notice.
    std::string stand_in = env.root() + "/bin";
    mkdir(stand_in.c_str(), 0700);
    ASSERT_EQ(symlink((ztest::bin_dir() + "/zern_probe_child").c_str(), (stand_in + "/busynote").c_str()), 0);
    std::string report = env.root() + "/busynote.report";
    env.set("ZERN_BIN_DIR", stand_in);
    env.set("ZERN_PROBE_REPORT", report);
    ztest::TestProcess second("ky_top", { "-cli" }, env.root());
    ASSERT_TRUE(second.wait(30000));
    EXPECT_EQ(second.exit_code(), 0);
    EXPECT_TRUE(ztest::eventually([&] { return !read_file(report).empty(); }));
    EXPECT_THAT(second.err(), ::testing::Not(HasSubstr(">>> Run Program Cmd")));

    // The first ends; the hub and the bridge stay, and the COM port still carries data.
    std::string rest;
    EXPECT_EQ(cli.quit(&rest), 0) << "ky_top ends, and its output with it";
    EXPECT_THAT(rest, HasSubstr("@@@@@@@ kyTop unlock @@@@@@@\n"));
    int h = -1;
    EXPECT_EQ(process_trylock_by_key("kyIpcs", &h), 0);
    EXPECT_EQ(process_trylock_by_key("kyZern", &h), 0);
    EXPECT_EQ(talk(com, "after the top process"), "after the top process");

    std::string all = cli.err() + second.err() + read_file(env.private_dir() + "/KY.log");
    EXPECT_THAT(all, ::testing::Not(HasSubstr("e2e-secret")));
    box.stop();
}

// Ends of the top process by a signal: the same ordered shutdown as "quit".
class CliSignalEnd : public ::testing::TestWithParam<int> {};

TEST_P(CliSignalEnd, EndsDiscoveryAndManagersAndKeepsTheHubAndTheBridge)
{
    const int sig = GetParam();
    ztest::TestEnv env;
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    env.set("ZERN_AD_PORT", std::to_string(ztest::free_udp_port()));
    env.set("ZERN_LOCAL_IPV4", "127.0.0.1");
    boxsim::Box box;
    box.identity.ipv4 = "127.0.9.3";
    ASSERT_TRUE(box.start());

    CliSession cli(env.root());
    ASSERT_NE(cli.until_prompt(), "\x01") << cli.err();
    ASSERT_THAT(cli.command("vmcc create 127.0.9.3 8889"), HasSubstr("VMCC created as [0]"));

    // Every role started by the top process has its standard streams on /dev/null and logs to
    // KY.log only: the terminal is the top process's alone.
    for (const char* option : { "-ipcs", "-zern", "-ad", "-vmcc" }) {
        std::vector<pid_t> pids = ztest::processes_of(env, option);
        ASSERT_EQ(pids.size(), 1u) << option;
        for (int fd = 0; fd <= 2; ++fd) {
            char target[256] = {};
            std::string link = "/proc/" + std::to_string(pids[0]) + "/fd/" + std::to_string(fd);
            ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
            EXPECT_STREQ(target, "/dev/null") << option << " fd " << fd;
        }
    }
    EXPECT_THAT(read_file(env.private_dir() + "/KY.log"), HasSubstr("ad main "));
    EXPECT_THAT(cli.err(), ::testing::Not(HasSubstr("ad main ")));

    // The command line waits for a line, with its input still open: the signal alone ends it.
    std::string rest;
    EXPECT_EQ(cli.signal(sig, &rest), 0);
    EXPECT_THAT(rest, HasSubstr("@@@@@@@ kyTop unlock @@@@@@@\n"));
    EXPECT_THAT(read_file(env.private_dir() + "/KY.log"),
                HasSubstr("signal " + std::to_string(sig) + ": the top process shuts down"));
    EXPECT_TRUE(ztest::eventually(
        [&] { return ztest::processes_of(env, "-ad").empty() && ztest::processes_of(env, "-vmcc").empty(); }, 10000))
        << "discovery and the device manager end with the top process";
    EXPECT_EQ(ztest::processes_of(env, "-ipcs").size(), 1u);
    EXPECT_EQ(ztest::processes_of(env, "-zern").size(), 1u);
    int h = -1;
    ASSERT_EQ(process_trylock_by_key("kyTOP", &h), 1) << "the top process's lock is free again";
    process_unlock_by_key("kyTOP", h);
    box.stop();
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignalEnd, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });
