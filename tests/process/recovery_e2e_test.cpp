// Roles that die under a running top process (ky_top -cli, started for real, with a simulated
// box): a killed bridge is replaced and the session's COM ports come back; a killed hub is
// replaced and joined again by the top process and by the bridge, which keeps its ports.
#include "box_core.h"

#include "cli_session.h"
#include "private_network.h"
#include "test_env.h"
#include "test_process.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

using ::testing::HasSubstr;
using ztest::CliSession;
using ztest::read_file;
using ztest::talk;

namespace {

// The box binds its real ports: the test program has a network of its own.
const bool g_private_network = testbed::enter_private_network();

// A top process on the command line with COM7 on the first serial port of a box at `box_ip`.
class Recovery : public ::testing::Test {
protected:
    void start(const char* box_ip)
    {
        env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
        env.set("ZERN_AD_PORT", std::to_string(ztest::free_udp_port()));
        env.set("ZERN_LOCAL_IPV4", "127.0.0.1");
        box.identity.ipv4 = box_ip;
        ASSERT_TRUE(box.start());
        cli = std::make_unique<CliSession>(env.root());
        ASSERT_NE(cli->until_prompt(), "\x01") << cli->err();
        cli->command(std::string("zern create 7 0 ") + box_ip + " 0");
        com = env.root() + "/run/zern/dev/COM7";
        ASSERT_TRUE(ztest::eventually([&] { return access(com.c_str(), F_OK) == 0; }, 10000));
        ASSERT_EQ(talk(com, "before"), "before");
    }
    void TearDown() override
    {
        std::string rest;
        if (cli)
            cli->quit(&rest);
        for (pid_t pid : ztest::processes_of(env))
            ::kill(pid, SIGKILL);
        box.stop();
    }

    // The one live process of `option`, 0 when there is none or more than one.
    pid_t role(const char* option) const
    {
        std::vector<pid_t> pids = ztest::processes_of(env, option);
        return pids.size() == 1 ? pids[0] : 0;
    }

    std::string log() const { return read_file(env.private_dir() + "/KY.log"); }

    ztest::TestEnv env;
    boxsim::Box box;
    std::unique_ptr<CliSession> cli;
    std::string com;
};

TEST_F(Recovery, AKilledBridgeIsReplacedItsLinksGoAtOnceAndTheSessionsPortsComeBack)
{
    start("127.0.9.4");
    const pid_t bridge = role("-zern");
    ASSERT_GT(bridge, 0);
    ASSERT_EQ(::kill(bridge, SIGKILL), 0);

    // The top process, waiting for a line, hears from the hub that the bridge is gone: it removes
    // the dead bridge's link before anything else, then starts a bridge and makes COM7 again.
    ASSERT_TRUE(ztest::eventually([&] { return log().find("COM port(s) of this session") != std::string::npos; }));
    ASSERT_TRUE(ztest::eventually(
        [&] { return log().find("COM7 of this session made again : OK") != std::string::npos; }, 20000))
        << log();
    const std::string text = log();
    const size_t removed = text.find("1 COM link(s) of the bridge that ended removed");
    ASSERT_NE(removed, std::string::npos) << text;
    EXPECT_GT(text.rfind("-zern\""), removed) << "removed before the new bridge starts";
    EXPECT_NE(role("-zern"), bridge);
    EXPECT_GT(role("-zern"), 0);
    EXPECT_EQ(talk(com, "after the bridge came back"), "after the bridge came back");
    EXPECT_THAT(cli->command("zern status 7"), ::testing::Not(HasSubstr("error"))); // the bridge has COM7
}

TEST_F(Recovery, AKilledHubIsReplacedAndJoinedAgainByTheTopProcessAndTheBridge)
{
    start("127.0.9.5");
    const pid_t hub = role("-ipcs"), bridge = role("-zern"), discovery = role("-ad");
    ASSERT_GT(hub, 0);
    ASSERT_EQ(::kill(hub, SIGKILL), 0);

    // The top process starts a new hub at once and joins it; the bridge, which has a port, joins
    // it too and keeps its port; discovery, which ended with its link, is started again.
    ASSERT_TRUE(ztest::eventually([&] { return role("-ipcs") != 0 && role("-ipcs") != hub; }, 10000));
    ASSERT_TRUE(
        ztest::eventually([&] { return log().find("joined the new hub as MASTER") != std::string::npos; }, 20000));
    ASSERT_TRUE(ztest::eventually([&] { return role("-ad") != 0 && role("-ad") != discovery; }, 20000));
    EXPECT_EQ(role("-zern"), bridge);
    EXPECT_THAT(log(), ::testing::Not(HasSubstr("the bridge has gone"))) << "no second bridge for one that rejoins";
    EXPECT_THAT(cli->command("zern status 7"), ::testing::Not(HasSubstr("error")));
    EXPECT_THAT(cli->command("ad bc 2"), ::testing::Not(HasSubstr("failed")));
    EXPECT_EQ(talk(com, "through the new hub"), "through the new hub");
}

} // namespace
