// Private folders, program lookup and start, the interface lists, the thread holder, the GUI
// pipe's endpoints (which the GUI uses without any engine code) and the file lock.
#include "joinable_thread.h"
#include "plat_child_watch.h"
#include "plat_dirs.h"
#include "plat_file_lock.h"
#include "plat_net.h"
#include "plat_seqpacket.h"
#include "plat_spawn.h"

#include "test_env.h"
#include "test_process.h"

#include <fcntl.h>
#include <net/if.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ztest::read_file;
using ztest::TestEnv;

namespace {

// lstat looks at the name itself and does not follow a link. A missing path gives 0, which no
// expected mode matches.
mode_t mode_of(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The chmod sets the mode exactly, whatever the umask, and replaces the mode of a file that was
// there before.
void make_executable(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "w");
    fputs("#!/bin/true\n", f);
    fclose(f);
    chmod(path.c_str(), 0700);
}

} // namespace

TEST(PlatDirs, PrivateTempFolderIsMadeAndChecked)
{
    TestEnv env;
    std::string dir = plat::private_temp_dir();
    EXPECT_EQ(dir, env.private_dir());
    EXPECT_EQ(mode_of(dir) & 0777, 0700u);

    // A folder of ours that is too open is closed again.
    chmod(dir.c_str(), 0755);
    // A folder that is too open is repaired and still used, not refused.
    EXPECT_EQ(plat::private_temp_dir(), dir);
    EXPECT_EQ(mode_of(dir) & 0777, 0700u);
}

TEST(PlatDirs, SymlinkInPlaceOfThePrivateFolderIsRefused)
{
    TestEnv env;
    std::string target = env.root() + "/elsewhere";
    // The target is a folder of our own with the right mode, so only the link itself can be the
    // reason for the refusal.
    mkdir(target.c_str(), 0700);
    ASSERT_EQ(symlink(target.c_str(), env.private_dir().c_str()), 0);
    std::string error;
    EXPECT_EQ(plat::private_temp_dir(&error), "");
    EXPECT_THAT(error, ::testing::HasSubstr("symbolic link"));
}

TEST(PlatDirs, InASessionTheFolderIsTheRuntimeOneAndATakenTempNameChangesNothing)
{
    TestEnv env;
    // The name in the temp folder is taken before the first call, so the result shows that the
    // session folder is used without regard to it.
    const std::string taken = ztest::take_temp_folder_name(env);
    EXPECT_EQ(plat::private_temp_dir(), env.root() + "/run/zern");
    EXPECT_EQ(mode_of(env.root() + "/run/zern") & 0777, 0700u);

    // Without a session folder the taken name is refused, and the reason says what to do.
    env.set("XDG_RUNTIME_DIR", "");
    std::string error;
    EXPECT_EQ(plat::private_temp_dir(&error), "");
    EXPECT_THAT(error, ::testing::HasSubstr(taken + ": "));
    // Only a test that can switch user can leave a folder owned by uid 65534; otherwise the
    // obstacle is a link and the reason differs.
    EXPECT_THAT(
        error,
        ::testing::HasSubstr(ztest::can_switch_user() ? "belongs to another user (uid 65534)" : "symbolic link"));
    EXPECT_THAT(error, ::testing::HasSubstr("remove it, or set XDG_RUNTIME_DIR (or TMPDIR)"));
}

TEST(PlatDirs, RuntimeAndConfigFoldersFollowTheSettings)
{
    TestEnv env;
    EXPECT_EQ(plat::runtime_dir(), env.root() + "/run/zern");
    EXPECT_EQ(plat::com_dir(), env.root() + "/run/zern/dev");
    // An empty setting counts as none, so the results must equal those above.
    env.set("ZERN_RUNTIME_DIR", "");
    env.set("ZERN_COM_DIR", "");
    EXPECT_EQ(plat::runtime_dir(), env.root() + "/run/zern");
    EXPECT_EQ(plat::com_dir(), env.root() + "/run/zern/dev");
    env.set("XDG_RUNTIME_DIR", "");
    // Without a session folder the runtime folder falls back to the private temp folder.
    EXPECT_EQ(plat::runtime_dir(), env.private_dir());
    EXPECT_EQ(plat::config_dir(), env.root() + "/config/ZERN");
    EXPECT_FALSE(plat::user_name().empty());
}

TEST(PlatSpawn, ProgramsAreFoundInTheSettingsFolderThenBesideUsThenInPath)
{
    TestEnv env;
    std::string bin = env.root() + "/bin", path = env.root() + "/path";
    mkdir(bin.c_str(), 0700);
    mkdir(path.c_str(), 0700);
    make_executable(bin + "/tool_a");
    make_executable(path + "/tool_a");
    make_executable(path + "/tool_b");
    std::string plain = path + "/not_exec";
    // The file exists in PATH but has no execute right, so the lookup has to check more than
    // existence.
    close(creat(plain.c_str(), 0600));
    env.set("ZERN_BIN_DIR", bin);
    // In PATH both an empty entry and "." mean the current folder. The search has to cope with
    // them, and none of the lookups below expects a program from there.
    env.set("PATH", path + "::.");

    // tool_a is in both folders, so this shows that the settings folder comes first; tool_b is
    // only in PATH and shows that the search goes on.
    EXPECT_EQ(plat::find_program("tool_a"), bin + "/tool_a");
    EXPECT_EQ(plat::find_program("tool_b"), path + "/tool_b");
    EXPECT_EQ(plat::find_program("not_exec"), "");
    EXPECT_EQ(plat::find_program("no_such_tool"), "");
    // A name that is already a path comes back as it is and is not looked up in the folders.
    EXPECT_EQ(plat::find_program(path + "/tool_b"), path + "/tool_b");
    // This relies on the test program being built under the name platform_unit_tests.
    EXPECT_EQ(plat::find_program("platform_unit_tests"), plat::self_exe_path()); // beside us
}

TEST(PlatSpawn, DetachedChildHasItsOwnSessionNoInputAndNoInheritedDescriptors)
{
    TestEnv env;
    std::string report = env.root() + "/report";
    std::string probe = ztest::bin_dir() + "/zern_probe_child";
    int leaked = open("/dev/null", O_RDONLY); // not close-on-exec: must still not reach the child
    plat::SpawnOptions options;
    options.new_session = true;
    // The first text of the list is the child's argv[0], so "a b;c" arrives as argv[2]. A split at
    // the space or the semicolon would show in the report.
    ASSERT_EQ(plat::spawn_detached(probe, { "probe", report, "a b;c" }, options), 0);
    close(leaked);
    // The child is detached and cannot be waited for, so its report file is the only sign that it
    // has run.
    ASSERT_TRUE(ztest::eventually([&] { return !read_file(report).empty(); }));
    std::string text = read_file(report);
    // The child writes its session id; finding ours there would mean that it can still be reached
    // through our terminal session.
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("sid=" + std::to_string(getsid(0)) + "\n")));
    EXPECT_THAT(text, ::testing::HasSubstr("stdin=/dev/null\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("fds=0,1,2,\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("argv2=a b;c\n")); // one argument, no shell
    // A program that cannot be started is an error of the call itself, so the caller need not wait
    // for a child that never ran.
    EXPECT_NE(plat::spawn_detached(env.root() + "/missing", { "missing" }, options), 0);
}

// A watched child's end is reported once with its status; a watch that goes first lets its child
// run on and leaves no zombie behind it.
TEST(PlatChildWatch, TellsHowTheChildEndedOrLetsItGo)
{
    std::atomic<int> reports { 0 }, status { -1 };
    {
        plat::ChildWatch watch;
        ASSERT_EQ(watch.start("/bin/false", { "false" }, {},
                              [&](int s) {
                                  // The status is stored before the counter rises, so whoever sees
                                  // reports reach 1 also sees the right status.
                                  status = s;
                                  ++reports;
                              }),
                  0);
        ASSERT_TRUE(ztest::eventually([&] { return reports == 1; }));
    }
    // The callback gets the raw status of waitpid, not the exit code: an exit with 1 is 256 there,
    // so the macros are needed.
    EXPECT_TRUE(WIFEXITED(status.load()) && WEXITSTATUS(status.load()) == 1) << status;

    // The probe reports its pid, then stays alive 30 s.
    TestEnv env;
    const std::string report = env.root() + "/report";
    {
        // The inner block ends the watch while its child is still running, which is the case
        // tested below.
        plat::ChildWatch watch;
        ASSERT_EQ(watch.start(ztest::bin_dir() + "/zern_probe_child", { "probe", report, "30000" }, {},
                              [&](int) { ++reports; }),
                  0);
        ASSERT_TRUE(ztest::eventually([&] { return !read_file(report).empty(); }));
    }
    // The report begins with "pid=", and stoi stops at the first character that is not a digit.
    const pid_t child = std::stoi(read_file(report).substr(std::string("pid=").size()));
    // Signal 0 sends nothing and only checks that the process exists.
    EXPECT_EQ(::kill(child, 0), 0) << "let go, it runs on";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    // A zombie keeps its entry in /proc, so the entry goes away only when someone has collected
    // the child's status.
    EXPECT_TRUE(ztest::eventually([&] { return ::access(("/proc/" + std::to_string(child)).c_str(), F_OK) != 0; }))
        << "reaped: no zombie is left";
    // The count is still 1 from the first child: the end of a child that was let go is not
    // reported, so the callback is not run after its watch has gone.
    EXPECT_EQ(reports, 1);
    EXPECT_NE(plat::ChildWatch().start("/no/such/program", { "x" }, {}, [](int) {}), 0);
}

TEST(PlatNet, LocalIpv4ListAndItsOverride)
{
    TestEnv env;
    env.set("ZERN_LOCAL_IPV4", "192.168.7.2, 10.0.0.5,bogus,,1.2.3");
    // Spaces around an entry are dropped, and entries that are not full IPv4 addresses are skipped
    // without spoiling the rest. The order of the setting is kept.
    EXPECT_THAT(plat::local_ipv4_addresses(), ElementsAre("192.168.7.2", "10.0.0.5"));
    env.set("ZERN_LOCAL_IPV4", "");
    // The list now comes from the machine, so only what holds on any host can be checked: the
    // loopback address is not in it.
    for (const std::string& a : plat::local_ipv4_addresses())
        EXPECT_NE(a, "127.0.0.1");
}

TEST(PlatNet, InterfaceLists)
{
    EXPECT_EQ(plat::interface_index("lo"), if_nametoindex("lo"));
    // 0 is never the index of a real interface, so it serves as "not found".
    EXPECT_EQ(plat::interface_index("no-such-if0"), 0u);
    EXPECT_EQ(plat::interface_index(""), 0u);
    std::vector<unsigned> list = plat::link_local_interfaces();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    for (unsigned index : list)
        EXPECT_NE(index, if_nametoindex("lo"));
    // This builds fe80::77, an address no neighbour is expected to have, so the lookup must end in
    // 0.
    std::array<uint8_t, 16> nobody {};
    nobody[0] = 0xfe;
    nobody[1] = 0x80;
    nobody[15] = 0x77;
    EXPECT_EQ(plat::neighbour_interface(nobody), 0u);
}

TEST(PlatThread, RunsWithTheAskedStackAndIsJoinedOnceByItsHolder)
{
    std::atomic<int> runs { 0 };
    size_t stack = 0;
    {
        plat::JoinableThread t;
        ASSERT_TRUE(t.start(
            [&] {
                pthread_attr_t attr;
                // This asks the running thread for its real attributes, so the stack size checked
                // below is the one in force, not the one asked for.
                pthread_getattr_np(pthread_self(), &attr);
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
                ++runs;
            },
            256 * 1024));
        EXPECT_TRUE(t.joinable());
        // The move hands the running thread to the new holder. The old one must be empty
        // afterwards, or both would try to join the same thread.
        plat::JoinableThread moved = std::move(t);
        EXPECT_FALSE(t.joinable());
        moved.join();
        EXPECT_FALSE(moved.joinable());
        // After a join the same holder can start another thread.
        ASSERT_TRUE(moved.start([&] { ++runs; }));
    } // the holder joins the second thread as it goes
    // The count can be relied on only because the holder joined the second thread at the end of
    // the block; otherwise it might still be 1.
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(stack, 256u * 1024);
}

TEST(PlatSeqpacket, PipeEndpointsKeepMessagesWholeAndKnowThePeer)
{
    TestEnv env;
    std::string error;
    const std::string path = plat::gui_pipe_path(&error);
    ASSERT_FALSE(path.empty()) << error;
    EXPECT_EQ(path, env.root() + "/run/zern/ZERN_GUI_IPC_" + plat::user_name());
    plat::UniqueFd server = plat::seqpacket_listen(path, &error);
    ASSERT_TRUE(server) << error;
    // The socket file is open to its owner only, so other ordinary users cannot connect.
    EXPECT_EQ(mode_of(path) & 0777, 0600u);

    plat::UniqueFd client = plat::seqpacket_connect(path, 1000, &error);
    ASSERT_TRUE(client) << error;
    // A connection to a listening Unix socket completes before it is accepted, so one thread can
    // do connect and accept in turn.
    plat::UniqueFd link = plat::seqpacket_accept(server.get());
    ASSERT_TRUE(link);
    // The start value matches no real user, so the check below passes only if the call filled it
    // in.
    uid_t uid = uid_t(-1);
    ASSERT_TRUE(plat::seqpacket_peer_uid(link.get(), &uid));
    EXPECT_EQ(uid, ::geteuid());

    // Two messages stay two; one longer than the buffer reports its whole size.
    const uint8_t a[3] = { 1, 2, 3 }, b[5] = { 4, 5, 6, 7, 8 };
    ASSERT_EQ(plat::seqpacket_send(client.get(), a, sizeof a, 1000), 1);
    ASSERT_EQ(plat::seqpacket_send(client.get(), b, sizeof b, 1000), 1);
    // The buffer holds three bytes of the first message with room to spare, but is one byte short
    // for the second.
    uint8_t buf[4] = {};
    EXPECT_EQ(plat::seqpacket_recv(link.get(), buf, sizeof buf), 3);
    EXPECT_EQ(plat::seqpacket_recv(link.get(), buf, sizeof buf), 5) << "cut to 4 bytes, size still told";
    // The buffer now holds 4, 5, 6, 7. The last byte, 8, is lost and does not turn up as the start
    // of another message, as the next call shows.
    EXPECT_EQ(buf[3], 7);
    // With true the call returns at once when nothing has arrived; otherwise it would wait here
    // for ever, as the client sends no more.
    EXPECT_EQ(plat::seqpacket_recv(link.get(), buf, sizeof buf, true), -1) << "nothing waits";

    client.reset();
    EXPECT_EQ(plat::seqpacket_recv(link.get(), buf, sizeof buf), 0) << "the peer has closed";
    // A stale socket file of an earlier run is replaced; anything else in the way is refused.
    server.reset();
    EXPECT_TRUE(plat::seqpacket_listen(path, &error)) << error;
    const std::string other = env.root() + "/plain";
    make_executable(other);
    EXPECT_FALSE(plat::seqpacket_listen(other, &error));
}

// A client that tries to connect while the server starts finds no file, then a listener: never
// a socket that refuses it only because it is not listening yet (the GUI would take that for
// "the engine serves another GUI").
TEST(Platform, ASeqpacketListenerNeverRefusesAClientThatConnectsWhileItStarts)
{
    TestEnv env;
    int refused = 0;
    for (int round = 0; round < 500; ++round) {
        // Every round has a path of its own, so the client first meets a missing file and not a
        // socket left by the round before.
        const std::string path = env.root() + "/run/pipe" + std::to_string(round);
        std::atomic<bool> trying { false };
        // A plain int is enough: the client thread writes it, and it is read only after the join.
        int round_refused = 0;
        plat::JoinableThread client;
        ASSERT_TRUE(client.start([&] {
            for (;;) {
                std::string ignored;
                int number = 0;
                trying = true;
                if (plat::seqpacket_connect(path, 1000, &ignored, &number))
                    return;
                // Refusals are counted and tried again, a missing file is just tried again, and
                // success or any other error ends the loop.
                if (number == ECONNREFUSED)
                    ++round_refused;
                else if (number != ENOENT)
                    return;
            }
        }));
        // Waiting until the client is trying makes its attempts overlap with the start of the
        // listener; otherwise the thread might begin too late to meet the gap.
        while (!trying) {}
        std::string error;
        plat::UniqueFd server = plat::seqpacket_listen(path, &error);
        ASSERT_TRUE(server) << error;
        client.join();
        refused += round_refused;
    }
    EXPECT_EQ(refused, 0);
}

TEST(PlatFileLock, OneHolderAtATimeUntilItsDescriptorClosesAndNoLinkIsFollowed)
{
    TestEnv env;
    const std::string path = env.root() + "/lock";
    plat::UniqueFd first;
    std::string error;
    ASSERT_EQ(plat::try_lock_file(path, &first, &error), plat::FileLock::Taken) << error;
    EXPECT_EQ(mode_of(path) & 0777, 0600u);
    EXPECT_NE(fcntl(first.get(), F_GETFD) & FD_CLOEXEC, 0) << "a program started by the holder never holds it";

    // Another open description of the same file is kept out, as another process would be.
    plat::UniqueFd second;
    // The attempt does not wait for the holder. It returns Held and leaves the descriptor empty,
    // so there is nothing to close.
    EXPECT_EQ(plat::try_lock_file(path, &second, &error), plat::FileLock::Held);
    EXPECT_FALSE(second);

    // The holder ends: the file stays and the next one takes the lock.
    first.reset();
    // The lock hangs on the descriptor and not on the file's existence, so a file left behind does
    // not block the next holder.
    EXPECT_EQ(plat::try_lock_file(path, &second, &error), plat::FileLock::Taken) << error;

    // A symbolic link in its place is not followed.
    ASSERT_EQ(symlink(path.c_str(), (env.root() + "/link").c_str()), 0);
    plat::UniqueFd linked;
    // The link leads to the file that second still has locked. Following it would give Held, so
    // Failed shows that the link itself was refused.
    EXPECT_EQ(plat::try_lock_file(env.root() + "/link", &linked, &error), plat::FileLock::Failed);
    EXPECT_NE(error.find("link"), std::string::npos) << error;
}
