// busynote and ky_launch as programs.
#include "test_env.h"
#include "test_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using ::testing::HasSubstr;
using ztest::read_file;
using ztest::TestEnv;
using ztest::TestProcess;

TEST(Busynote, WithoutADisplayTheNoticeGoesToStandardError)
{
    TestEnv env;
    // Empty values override what the developer's desktop session would pass on, so the child finds
    // no display wherever the tests run.
    env.set("QT_QPA_PLATFORM", "");
    env.set("DISPLAY", "");
    env.set("WAYLAND_DISPLAY", "");
    TestProcess p("busynote", { "ignored-argument" }, env.root());
    ASSERT_TRUE(p.wait(20000));
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(p.err(), "ZERN Rozov Rivided is already running!\n");
}

// A probe program linked under the name ky_top takes the engine's place and writes how it was
// started into a report, which the test then reads.
TEST(KyLaunch, StartsTheEngineDetachedWithoutOptionsAndEndsAtOnce)
{
    TestEnv env;
    std::string bin = env.root() + "/bin";
    mkdir(bin.c_str(), 0700);
    ASSERT_EQ(symlink((ztest::bin_dir() + "/zern_probe_child").c_str(), (bin + "/ky_top").c_str()), 0);
    std::string report = env.root() + "/report";
    env.set("ZERN_BIN_DIR", bin);
    env.set("ZERN_PROBE_REPORT", report);

    TestProcess p("ky_launch", { "-cli", "extra" }, env.root());
    ASSERT_TRUE(p.wait(20000));
    EXPECT_EQ(p.exit_code(), 1); // started
    // The launcher does not wait for the engine, so the report may be written after the launcher
    // has ended.
    ASSERT_TRUE(ztest::eventually([&] { return !read_file(report).empty(); }));
    std::string seen = read_file(report);
    EXPECT_THAT(seen, HasSubstr("argc=1\n")); // the engine gets no options
    EXPECT_THAT(seen, HasSubstr("stdin=/dev/null\n"));
    EXPECT_THAT(seen, HasSubstr("stdout=/dev/null\n"));
    // A session led by the launcher would have the launcher's pid as its id; the engine must be in
    // another one.
    EXPECT_THAT(seen, ::testing::Not(HasSubstr("sid=" + std::to_string(p.pid()) + "\n")));
}

TEST(KyLaunch, NoEngineToBeFoundGivesExitCodeZero)
{
    TestEnv env;
    std::string alone = env.root() + "/alone";
    mkdir(alone.c_str(), 0700);
    // The copy sits in a directory with nothing else in it, so no engine lies beside it. Exit code
    // 0 here means that nothing was started; a successful start gives 1.
    std::filesystem::copy_file(ztest::bin_dir() + "/ky_launch", alone + "/ky_launch");
    chmod((alone + "/ky_launch").c_str(), 0700);
    env.set("ZERN_BIN_DIR", "");
    env.set("PATH", env.root() + "/nowhere");
    TestProcess p(alone + "/ky_launch", {}, env.root());
    ASSERT_TRUE(p.wait(20000));
    EXPECT_EQ(p.exit_code(), 0);
}
