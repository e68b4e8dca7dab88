// Per-role process locks, across processes.
#include "ky_lock.h"

#include "test_env.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

using ztest::TestEnv;

namespace {

// Result of process_trylock_by_key in a fresh child process.
int trylock_in_child(const char* key)
{
    // The child makes its attempt as a separate process and leaves by _exit, so it neither runs
    // the rest of the test program nor flushes output buffers copied from the parent.
    pid_t pid = fork();
    if (pid == 0) {
        int h = -1;
        int r = process_trylock_by_key(key, &h);
        // An exit status cannot be negative, so an error such as -1 travels as 2; 1 means taken
        // and 0 means held elsewhere.
        _exit(r == 1 ? 1 : r == 0 ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -100 matches no expected result, so a child that dies by a signal fails the check that
    // asked.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -100;
}

} // namespace

TEST(KyLock, SecondHolderIsRefusedUntilUnlock)
{
    TestEnv env;
    int h = -1;
    ASSERT_EQ(process_trylock_by_key(KY_LOCK_IPCS, &h), 1);
    EXPECT_EQ(trylock_in_child(KY_LOCK_IPCS), 0);
    EXPECT_EQ(trylock_in_child(KY_LOCK_ZERN), 1); // other keys are free

    // A second lock in the same process is refused too.
    int h2 = -1;
    EXPECT_EQ(process_trylock_by_key(KY_LOCK_IPCS, &h2), 0);

    process_unlock_by_key(KY_LOCK_IPCS, h);
    EXPECT_EQ(trylock_in_child(KY_LOCK_IPCS), 1);
}

TEST(KyLock, LockOfAKilledProcessIsFree)
{
    TestEnv env;
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int h = -1;
        // The byte reaches the parent only after the lock attempt, so the parent's own attempt
        // cannot come first and win.
        char c = process_trylock_by_key(KY_LOCK_TOP, &h) == 1 ? 'y' : 'n';
        (void)!write(pipefd[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(pipefd[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    int h = -1;
    EXPECT_EQ(process_trylock_by_key(KY_LOCK_TOP, &h), 0);
    kill(pid, SIGKILL);
    // waitpid returns only when the child has ended, so the attempt after it does not race with
    // the kill.
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(process_trylock_by_key(KY_LOCK_TOP, &h), 1);
    process_unlock_by_key(KY_LOCK_TOP, h);
    close(pipefd[0]);
    close(pipefd[1]);
}

TEST(KyLock, UnusableTempFolderIsAnErrorNotAHeldLock)
{
    TestEnv env;
    std::string blocked = env.root() + "/not_a_folder";
    // close(-1) fails, so this one check covers a failed creat as well.
    ASSERT_EQ(close(creat(blocked.c_str(), 0600)), 0);
    env.set("XDG_RUNTIME_DIR", blocked);
    int h = -1;
    EXPECT_EQ(process_trylock_by_key(KY_LOCK_TOP, &h), -1);
}

TEST(KyLock, LockAndUnlockRacesNeverGiveTwoHolders)
{
    TestEnv env;
    // A shared mapping stays the same memory after fork; ordinary variables would be copied and
    // each worker would count alone.
    auto* shared = static_cast<std::atomic<int>*>(
        mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    new (&shared[0]) std::atomic<int>(0); // holders right now
    new (&shared[1]) std::atomic<int>(0); // most holders ever seen

    const int workers = 6;
    std::vector<pid_t> pids;
    for (int w = 0; w < workers; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < 150; ++i) {
                int h = -1;
                if (process_trylock_by_key("race", &h) != 1)
                    continue;
                int now = ++shared[0];
                int seen = shared[1].load();
                // This raises the maximum without losing a higher value. With now 2 and seen 1 it
                // stores 2; if another worker has stored 3 meanwhile, the failed exchange loads 3
                // into seen and the loop ends.
                while (now > seen && !shared[1].compare_exchange_weak(seen, now)) {}
                usleep(100);
                // The count must fall before the unlock, or the next holder could count 2 while
                // this one is leaving.
                --shared[0];
                process_unlock_by_key("race", h);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    // Exactly 1 also rules out 0, the result if no worker had ever got the lock.
    EXPECT_EQ(shared[1].load(), 1);
    munmap(shared, 2 * sizeof(std::atomic<int>));
}
