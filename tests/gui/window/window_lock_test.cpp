// One window per user: what a window that starts does about the window lock, and the lock itself
// in the runtime folder.
#include "window/window_lock.h"

#include "engine/pipe_client.h"

#include "gui_frame.h"
#include "test_env.h"

#include <gtest/gtest.h>

using namespace zgui;

TEST(WindowLock, ASecondWindowEndsQuietlyWhenTheEngineStartedItAndIsToldWhenTheUserDid)
{
    struct Case {
        plat::FileLock lock;
        bool by_engine;
        WindowStart start;
    };
    const Case cases[] = {
        { plat::FileLock::Taken, true, WindowStart::Open },
        { plat::FileLock::Taken, false, WindowStart::Open },
        { plat::FileLock::Held, true, WindowStart::EndQuietly },
        { plat::FileLock::Held, false, WindowStart::TellBusy },
        // No lock to be had: the engine still tells whether it serves the window.
        { plat::FileLock::Failed, true, WindowStart::Open },
        { plat::FileLock::Failed, false, WindowStart::Open },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.lock) * 2 + int(c.by_engine));
        EXPECT_EQ(DecideWindowStart(c.lock, c.by_engine), c.start);
    }

    // A window told that another is open never reaches the engine.
    int opened = 0;
    const auto open = [&opened] {
        ++opened;
        return PIPE_OPEN_OK;
    };
    EXPECT_EQ(OpenWindowPipe(WindowStart::TellBusy, open), PIPE_OPEN_BUSY);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(OpenWindowPipe(WindowStart::Open, open), PIPE_OPEN_OK);
    EXPECT_EQ(opened, 1);

    const char* by_hand[] = { "zerngui", "-style", "fusion" };
    const char* by_engine[] = { "zerngui", guiwire::GUI_STARTED_BY_ENGINE };
    EXPECT_FALSE(StartedByEngine(3, by_hand));
    EXPECT_TRUE(StartedByEngine(2, by_engine));
    EXPECT_FALSE(StartedByEngine(1, by_engine));
}

TEST(WindowLock, HeldInTheRuntimeFolderWhileTheWindowLives)
{
    ztest::TestEnv env;
    {
        const WindowLock first = WindowLock::Take();
        ASSERT_EQ(first.Outcome(), plat::FileLock::Taken) << first.Error();
        EXPECT_EQ(first.Path(), env.root() + "/run/zern/zern_lock_zerngui");
        EXPECT_EQ(WindowLock::Take().Outcome(), plat::FileLock::Held);
    }
    EXPECT_EQ(WindowLock::Take().Outcome(), plat::FileLock::Taken) << "the window that held it has gone";
}
