// ky_top as a program: its roles, its exit codes, its log, and program start without a shell.
#include "ky_lock.h"
#include "ky_util.h"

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

TEST(KyTopProgram, EveryProcessAppendsToOneLogInTheFixedFormat)
{
    TestEnv env;
    int h = -1;
    ASSERT_EQ(process_trylock_by_key("kyIpcs", &h), 1); // a hub runs already: the new one ends quietly
    TestProcess hub("ky_top", { "-ipcs" }, env.root());
    ASSERT_TRUE(hub.wait(20000));
    EXPECT_EQ(hub.exit_code(), 255);
    EXPECT_EQ(hub.out(), "");
    process_unlock_by_key("kyIpcs", h);

    TestProcess vmcc("ky_top", { "-vmcc", "127.0.0.2" }, env.root());
    ASSERT_TRUE(vmcc.wait(20000));

    std::string log = read_file(env.private_dir() + "/KY.log");
    ASSERT_GT(log.size(), 25u);
    EXPECT_TRUE(std::regex_match(log.substr(0, 25), std::regex("\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n")));
    EXPECT_TRUE(std::regex_search(log, std::regex("\n\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ky_main \\d+ : \\[TOP\\]: argv\\[1\\] = \\{-ipcs\\}\n\n")));
    EXPECT_TRUE(std::regex_search(log, std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ky_main \\d+ : \\[TOP\\]: argv\\[1\\] = \\{-vmcc\\}\n\n")));
    EXPECT_TRUE(std::regex_search(log, std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ky_main \\d+ : << ret=-1\n")));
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
    env.set("PATH", env.root() + "/empty");
    ASSERT_EQ(process_trylock_by_key("kyTOP", &h), 1);
    TestProcess third(ztest::bin_dir() + "/ky_top", { "-gui" }, env.root());
    ASSERT_TRUE(third.wait(20000));
    EXPECT_EQ(third.exit_code(), 0);
    process_unlock_by_key("kyTOP", h);
}
