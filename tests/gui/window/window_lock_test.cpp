// One window per user: what a window that starts does about the window lock, and the lock itself
// in the runtime folder, taken again when its file went.
#include "window/window_lock.h"

#include "pipe/pipe_client.h"

#include "gui_frame.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace zgui;

TEST(WindowLock, ASecondWindowAsksTheEngineWhenTheEngineStartedItAndIsToldWhenTheUserDid)
{
    struct Case {
        plat::FileLock lock;
        bool by_engine;
        WindowStart start;
    };
    const Case cases[] = {
        { plat::FileLock::Taken, true, WindowStart::Open },
        { plat::FileLock::Taken, false, WindowStart::Open },
        { plat::FileLock::Held, true, WindowStart::WaitFirst },
        { plat::FileLock::Held, false, WindowStart::TellBusy },
        // No lock to be had: the engine still tells whether it serves the window.
        { plat::FileLock::Failed, true, WindowStart::Open },
        { plat::FileLock::Failed, false, WindowStart::Open },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.lock) * 2 + int(c.by_engine));
        EXPECT_EQ(DecideWindowStart(c.lock, c.by_engine), c.start);
    }

    // Asked first, it ends quietly only while another window is or becomes served; else the
    // user is told (also when no engine answered: opening the pipe says why).
    EXPECT_EQ(DecideAfterWaiting(ServedWindow::Another), WindowStart::EndQuietly);
    EXPECT_EQ(DecideAfterWaiting(ServedWindow::None), WindowStart::OpenTold);
    EXPECT_EQ(DecideAfterWaiting(ServedWindow::NoEngine), WindowStart::OpenTold);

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

// A lock whose file was removed (its folder too) or replaced under the window is taken again, so
// that the next window finds it held; a lock the window never had stays as it is.
TEST(WindowLock, TakenAgainWhenItsFileWentUnderTheWindow)
{
    ztest::TestEnv env;
    WindowLock lock = WindowLock::Take();
    ASSERT_EQ(lock.Outcome(), plat::FileLock::Taken) << lock.Error();
    EXPECT_TRUE(lock.Keep()) << "nothing went: nothing to do";

    ASSERT_EQ(::unlink(lock.Path().c_str()), 0);
    EXPECT_EQ(WindowLock::Take().Outcome(), plat::FileLock::Taken) << "a new file nobody holds";
    EXPECT_TRUE(lock.Keep());
    EXPECT_EQ(WindowLock::Take().Outcome(), plat::FileLock::Held);

    std::filesystem::remove_all(env.root() + "/run/zern");
    EXPECT_TRUE(lock.Keep()) << "the folder is made again";
    EXPECT_EQ(WindowLock::Take().Outcome(), plat::FileLock::Held);

    WindowLock other = WindowLock::Take();
    ASSERT_EQ(other.Outcome(), plat::FileLock::Held);
    EXPECT_FALSE(other.Keep()) << "never taken: not taken now";
    EXPECT_EQ(other.Outcome(), plat::FileLock::Held);
}
