// The trials of zern.sh ("try" and "gui") as a user runs them: with the user's own ZERN_* settings
// in the environment and the user's own engine running (a hub and a bridge with COM5), each trial
// passes, ends every program it started, removes its folder, and leaves every folder of the user
// (HOME, TMPDIR, XDG_*, ZERN_RUNTIME_DIR, ZERN_COM_DIR) and the user's engine as they were.
//
// The trials run this build's programs: the script is copied into a folder of the test's own whose
// build/release/bin is this build's bin folder, and run past its setup and build in the private
// namespaces zern.sh gives it (TRIAL_NAMESPACES, with --kill-child).
#include "cli_session.h"
#include "test_env.h"
#include "test_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ztest::read_file;

namespace {

// Every entry under `root` but `skipped` ones, with what a write, a removal or a new link would
// change: type, mode, size, modification time and link target.
std::map<std::string, std::string> snapshot(const std::string& root, const std::vector<std::string>& skipped)
{
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string path = it->path().string();
        if (std::find(skipped.begin(), skipped.end(), path) != skipped.end()) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " "
            + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode))
            what += " -> " + fs::read_symlink(path, ec).string();
        entries[path] = what;
    }
    return entries;
}

// A user of the machine: folders of the test's own, the user's own engine running with COM5,
// and ZERN_* settings that would lead a trial astray if it took them.
struct UserWorld {
    ztest::TestEnv env; // TMPDIR, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, ZERN_RUNTIME_DIR, ZERN_COM_DIR
    std::string home = env.root() + "/home";
    std::string repo = env.root() + "/repo";
    std::string out = env.root() + "/out";
    std::string com5 = env.root() + "/run/zern/dev/COM5";
    std::string com5_target;
    pid_t bridge = 0;

    UserWorld()
    {
        for (const std::string& dir : { home, out, repo + "/build/release" })
            fs::create_directories(dir);
        fs::create_symlink(ztest::bin_dir(), repo + "/build/release/bin");
        fs::copy_file(ZERN_SOURCE_DIR "/zern.sh", repo + "/zern.sh");
        env.set("HOME", home);
        env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
        env.set("ZERN_AD_PORT", std::to_string(ztest::free_udp_port()));
        env.set("ZERN_LOCAL_IPV4", "127.0.7.1");

        ztest::CliSession cli(out);
        EXPECT_NE(cli.until_prompt(), "\x01") << cli.err();
        cli.command("zern create 5 0 127.0.7.2 0");
        std::string rest;
        EXPECT_EQ(cli.quit(&rest), 0);
        std::error_code ec;
        com5_target = fs::read_symlink(com5, ec).string();
        EXPECT_FALSE(com5_target.empty()) << "the user's COM5";
        const std::vector<pid_t> bridges = ztest::processes_of(env, "-zern");
        EXPECT_EQ(bridges.size(), 1u);
        bridge = bridges.empty() ? 0 : bridges[0];

        // Settings of the user's that no trial may take.
        env.set("ZERN_BIN_DIR", home);
        env.set("ZERN_IPC_ANSWER_MS", "1");
        env.set("ZERN_IPC_HOOK_ATTEMPTS", "1");
        env.set("ZERN_LOG_LEVEL", "3");
    }

    ~UserWorld()
    {
        for (pid_t pid : ztest::processes_of(env))
            ::kill(pid, SIGKILL);
    }

    std::map<std::string, std::string> folders() const { return snapshot(env.root(), { repo, out }); }

    // The user's engine goes on as it was: its bridge, and COM5 on that bridge's pty.
    void engine_untouched() const
    {
        EXPECT_EQ(ztest::processes_of(env, "-zern"), std::vector<pid_t> { bridge });
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(com5, ec).string(), com5_target);
        EXPECT_TRUE(fs::exists(com5)) << "COM5 leads to its pty";
    }

    std::string kept(const std::string& trial, const std::string& file) const
    {
        return read_file(repo + "/build/trial-logs/" + trial + "/" + file);
    }
};

// The arguments of unshare that start `trial` of the script in `repo` as zern.sh does.
std::vector<std::string> trial_namespaces(const std::string& repo, const std::string& trial)
{
    return { "-rnp", "--fork", "--mount-proc", "--kill-child", repo + "/zern.sh", trial };
}

// The trial's own folder, named in its output; it must be gone once the trial has ended.
std::string trial_folder(const std::string& output)
{
    std::smatch m;
    return std::regex_search(output, m, std::regex("/tmp/zern-(trial|gui)\\.[A-Za-z0-9]+")) ? m.str() : "";
}

} // namespace

TEST(Trial, TryPassesWithTheUsersSettingsAndLeavesTheUsersFoldersAndEngineAlone)
{
    UserWorld user;
    const auto before = user.folders();

    ztest::TestProcess trial("/usr/bin/unshare", trial_namespaces(user.repo, "_trial"), user.out);
    ASSERT_TRUE(trial.wait(180000)) << trial.out() << trial.err();
    EXPECT_EQ(trial.exit_code(), 0) << trial.out() << trial.err();
    EXPECT_THAT(trial.out(), HasSubstr("ipv4 = 127.0.0.2"));
    EXPECT_THAT(trial.out(), HasSubstr("ipv4 = 127.0.0.3"));
    EXPECT_THAT(trial.out(), HasSubstr("queried_STR=\"LAB-BOX\""));
    EXPECT_THAT(trial.out(), HasSubstr("application read back 24 bytes: \"hello through the bridge\""));

    const std::string folder = trial_folder(trial.out());
    ASSERT_FALSE(folder.empty()) << trial.out();
    EXPECT_FALSE(fs::exists(folder)) << "the trial removes its folder";
    EXPECT_THAT(trial.out(), HasSubstr("the trial worked"));
    EXPECT_THAT(user.kept("trial", "KY.log"), HasSubstr("new kyTop w/ CLI interface"));
    EXPECT_EQ(user.folders(), before);
    user.engine_untouched();
}

TEST(Trial, GuiServesItsWindowWithTheUsersSettingsAndLeavesTheUsersFoldersAndEngineAlone)
{
    UserWorld user;
    user.env.set("QT_QPA_PLATFORM", "offscreen");
    const auto before = user.folders();

    // In a session of its own, as on a terminal: Ctrl-C reaches the trial and the engine in it.
    std::vector<std::string> args = trial_namespaces(user.repo, "_gui_trial");
    args.insert(args.begin(), "/usr/bin/unshare");
    ztest::TestProcess trial("/usr/bin/setsid", args, user.out);
    std::string console;
    ASSERT_TRUE(ztest::eventually(
        [&] {
            std::smatch m;
            const std::string out = trial.out();
            if (console.empty() && std::regex_search(out, m, std::regex("Engine console: +(\\S+)")))
                console = m[1];
            return !console.empty() && read_file(console).find(" connected\n") != std::string::npos;
        },
        120000))
        << trial.out() << trial.err() << read_file(console);
    ASSERT_EQ(::kill(-trial.pid(), SIGINT), 0);
    ASSERT_TRUE(trial.wait(60000)) << trial.out() << trial.err();
    EXPECT_EQ(trial.exit_code(), 130) << "ended by Ctrl-C";

    const std::string folder = trial_folder(trial.out());
    ASSERT_FALSE(folder.empty()) << trial.out();
    EXPECT_FALSE(fs::exists(folder)) << "the trial removes its folder";
    const std::string kept = user.kept("gui", "ky_top.console");
    EXPECT_THAT(kept, HasSubstr(" connected\n"));
    EXPECT_THAT(kept, Not(HasSubstr("fopen Error"))) << "a first start is no error";
    EXPECT_EQ(user.folders(), before);
    user.engine_untouched();
}
