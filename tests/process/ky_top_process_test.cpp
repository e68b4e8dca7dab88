// ky_top as a program: its roles, its exit codes, its log, and program start without a shell.
#include "ky_util.h"

#include "test_env.h"
#include "test_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

using ::testing::HasSubstr;
using ztest::read_file;
using ztest::TestEnv;
using ztest::TestProcess;

TEST(KyTopProgram, EveryRoleStartsLogsAndEndsWithItsExitCode)
{
    TestEnv env;
    struct Case {
        std::vector<std::string> args;
        const char* log_text;
    };
    const Case cases[] = {
        { {}, "the top process (type 0)" },
        { { "-gui" }, "new kyTop w/ GUI interface" },
        { { "-gui_only" }, "the top process (type 2)" },
        { { "-cli" }, "new kyTop w/ CLI interface" },
        { { "-cli_only" }, "the top process (type 3)" },
        { { "-ipcs" }, "the IPC hub role is not available" },
        { { "-zern" }, "the virtual serial port bridge role is not available" },
        { { "-ad" }, "the discovery role is not available" },
        { { "-vmcc", "127.0.0.2", "8889", "0", "1" }, "the device manager role is not available" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log_text);
        TestProcess p("ky_top", c.args, env.root());
        ASSERT_TRUE(p.wait(20000));
        EXPECT_EQ(p.exit_code(), 255); // a role that is not there ends as a failure
        EXPECT_THAT(p.err(), HasSubstr(c.log_text));
        EXPECT_EQ(p.out(), "");
    }

    std::string log = read_file(env.private_dir() + "/KY.log");
    ASSERT_GT(log.size(), 25u);
    EXPECT_TRUE(std::regex_match(log.substr(0, 25), std::regex("\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n")));
    EXPECT_TRUE(std::regex_search(log, std::regex("\n\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ky_main \\d+ : \\[TOP\\]: argv\\[1\\] = \\{-ipcs\\}\n\n")));
    EXPECT_TRUE(std::regex_search(log, std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ky_main \\d+ : << ret=-1\n")));
    // Every process of every role appended to the one file.
    EXPECT_EQ(std::count(log.begin(), log.end(), '{') >= 9, true);
}

TEST(KyTopProgram, VmccWithoutItsArgumentsIsRefused)
{
    TestEnv env;
    TestProcess p("ky_top", { "-vmcc", "1.2.3.4" }, env.root());
    ASSERT_TRUE(p.wait(20000));
    EXPECT_EQ(p.exit_code(), 255);
    EXPECT_THAT(p.err(), HasSubstr("Error: illegal -vmcc option. It should be \"-vmcc <ip_str> <port_num>\"\n"));
    EXPECT_THAT(p.err(), ::testing::Not(HasSubstr("device manager role")));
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
    EXPECT_EQ(run_program({ "no_such_program_here" }), ENOENT);
    EXPECT_EQ(run_program({ "zern_probe_child", "$(touch " + env.root() + "/owned)" }), 0);
    usleep(200000);
    EXPECT_EQ(access((env.root() + "/owned").c_str(), F_OK), -1);
}
