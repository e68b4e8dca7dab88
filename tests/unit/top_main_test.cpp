// Start-up and shutdown order of the top process, with the other parts faked.
#include "kyTop.h"
#include "kyTop_services.h"
#include "ky_lock.h"

#include "test_env.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each fake appends its name here. Tests compare the whole list, so a missing, extra or reordered
// call fails.
std::vector<std::string> g_calls;
// Results of the hook_master and ad_start fakes: 1 lets start-up go on, 0 makes it fail at that
// step.
int g_hook_ok = 1;
int g_ad_ok = 1;

int start_hub()
{
    g_calls.push_back("hub");
    return 0;
}
int hook_master()
{
    g_calls.push_back("hook");
    return g_hook_ok;
}
void unhook_master() { g_calls.push_back("unhook"); }
int zern_start()
{
    g_calls.push_back("zern");
    return 0;
}
void vmcc_init() { g_calls.push_back("vmcc_init"); }
int ad_start()
{
    g_calls.push_back("ad");
    return g_ad_ok;
}
void ad_terminate() { g_calls.push_back("ad_end"); }
void vmcc_terminate_all() { g_calls.push_back("vmcc_end"); }
int main_gui()
{
    g_calls.push_back("gui");
    return 0;
}
// Returns 1 where main_gui returns 0, so the result of kyTop_main shows which of them it passed
// on.
int main_cli()
{
    g_calls.push_back("cli");
    return 1;
}
void busynote() { g_calls.push_back("busynote"); }

class TopMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_hook_ok = 1;
        g_ad_ok = 1;
        // The list is positional. Several entries have the same signature, so two swapped ones
        // would still compile and run at the wrong step.
        kyTop_set_services({ start_hub, hook_master, unhook_master, zern_start, vmcc_init, ad_start, ad_terminate,
                             vmcc_terminate_all, main_gui, main_cli, busynote });
    }
    void TearDown() override
    {
        // The lock is always given back.
        int h = -1;
        // Getting the lock shows that kyTop_main released it; it is then unlocked for the next
        // test.
        EXPECT_EQ(process_trylock_by_key(KY_LOCK_TOP, &h), 1);
        process_unlock_by_key(KY_LOCK_TOP, h);
    }
    ztest::TestEnv env;
};

using Calls = std::vector<std::string>;

} // namespace

TEST_F(TopMainTest, FullModesStartEverythingAndEndDiscoveryAndManagers)
{
    EXPECT_EQ(kyTop_main(KY_TOP_GUI), 0); // the GUI service's result
    EXPECT_EQ(g_calls, (Calls { "hub", "hook", "zern", "vmcc_init", "ad", "gui", "ad_end", "vmcc_end", "unhook" }));
    // The second run appends to the same list, so the first run's calls must go.
    g_calls.clear();
    EXPECT_EQ(kyTop_main(KY_TOP_CLI), 1);
    EXPECT_EQ(g_calls, (Calls { "hub", "hook", "zern", "vmcc_init", "ad", "cli", "ad_end", "vmcc_end", "unhook" }));
}

TEST_F(TopMainTest, OnlyModesStartOnlyTheHub)
{
    EXPECT_EQ(kyTop_main(KY_TOP_GUI_ONLY), 0);
    EXPECT_EQ(g_calls, (Calls { "hub", "hook", "gui", "unhook" }));
    g_calls.clear();
    EXPECT_EQ(kyTop_main(KY_TOP_CLI_ONLY), 1);
    EXPECT_EQ(g_calls, (Calls { "hub", "hook", "cli", "unhook" }));
}

TEST_F(TopMainTest, FailedStartUpEndsWhatItStarted)
{
    g_ad_ok = 0;
    EXPECT_EQ(kyTop_main(KY_TOP_CLI), 0);
    // When ad_start fails, neither front end runs, yet ad_terminate is still called along with the
    // rest of the shutdown. The result is 0.
    EXPECT_EQ(g_calls, (Calls { "hub", "hook", "zern", "vmcc_init", "ad", "ad_end", "vmcc_end", "unhook" }));
    g_calls.clear();
    g_hook_ok = 0;
    EXPECT_EQ(kyTop_main(KY_TOP_GUI), 0);
    // A failed hook stops start-up at once: nothing later starts and unhook is not called either.
    EXPECT_EQ(g_calls, (Calls { "hub", "hook" }));
}

TEST_F(TopMainTest, SecondTopProcessOnlyShowsTheNotice)
{
    int up[2], down[2]; // holder -> test, test -> holder
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    // The lock has to be held by another process, so a forked child takes it and keeps it until
    // the test writes to the second pipe.
    pid_t holder = fork();
    if (holder == 0) {
        int h = -1;
        char c = process_trylock_by_key(KY_LOCK_TOP, &h) == 1 ? 'y' : 'n';
        (void)!write(up[1], &c, 1);
        char wait_for_end;
        (void)!read(down[0], &wait_for_end, 1);
        // _exit leaves without running the destructors and exit handlers copied from the test
        // program.
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has tried the lock, so kyTop_main cannot get there first.
    ASSERT_EQ(read(up[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(kyTop_main(KY_TOP_GUI), 1);
    EXPECT_EQ(g_calls, (Calls { "busynote" }));
    (void)!write(down[1], "x", 1);
    // The child never unlocks; its lock goes when it ends. TearDown needs the lock, so the child
    // must be gone by then.
    waitpid(holder, nullptr, 0);
    for (int fd : { up[0], up[1], down[0], down[1] })
        close(fd);
}
