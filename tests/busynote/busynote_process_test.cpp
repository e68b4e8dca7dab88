// busynote as a program where it cannot show its window: the notice goes to standard error and
// the exit code is 0, never an abort.
#include "test_env.h"
#include "test_process.h"

#include <gtest/gtest.h>

using ztest::TestEnv;
using ztest::TestProcess;

TEST(BusynoteProgram, WithoutAWorkingDisplayTheNoticeGoesToStandardError)
{
    struct Case {
        const char* what;
        const char* display;
        const char* platform;
    } cases[] = {
        { "no display at all", "", "" },
        { "a display that does not answer", ":65000", "" },
        { "a display that does not answer, X platform named", ":65000", "xcb" },
        { "a platform Qt does not have", ":65000", "no-such-platform" },
        { "only the offscreen platform", "", "offscreen" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnv env;
        env.set("DISPLAY", c.display);
        env.set("WAYLAND_DISPLAY", "");
        env.set("QT_QPA_PLATFORM", c.platform);
        TestProcess p("busynote", {}, env.root());
        ASSERT_TRUE(p.wait(20000));
        EXPECT_EQ(p.term_signal(), 0) << "busynote aborted";
        EXPECT_EQ(p.exit_code(), 0);
        const std::string err = p.err();
        ASSERT_GE(err.size(), 39u) << err;
        EXPECT_EQ(err.substr(err.size() - 39), "ZERN Rozov Rivided is already running!\n") << err;
    }
}
