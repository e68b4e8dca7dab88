// What the README tells a user to type does what it says: the command lines are taken from the
// README itself and run as a user would run them.
#include "test_env.h"
#include "test_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ztest::read_file;

namespace {

// The README's command lines (indented by four blanks) that start with `start`, without the indent.
std::vector<std::string> readme_commands(const std::string& start)
{
    std::vector<std::string> found;
    std::istringstream in(read_file(ZERN_SOURCE_DIR "/README.md"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("    " + start, 0) == 0)
            found.push_back(line.substr(4));
    return found;
}

// Runs a bash script with this build's programs first in PATH; standard output and error go to
// one file, as both reach a terminal.
struct Shell {
    std::unique_ptr<ztest::TestProcess> bash;
    explicit Shell(const ztest::TestEnv& env, const std::vector<std::string>& prefix, const std::string& script)
    {
        std::vector<std::string> args = prefix;
        args.insert(args.end(),
                    { "/bin/bash", "-c", "exec 2>&1; export PATH=\"" + ztest::bin_dir() + ":$PATH\"\n" + script });
        const std::string program = args.front();
        args.erase(args.begin());
        bash = std::make_unique<ztest::TestProcess>(program, args, env.root());
    }
};

} // namespace

// "To end them too": the bridge by its command, the hub by pkill, in the user's own process
// namespace. It works also where USER is not set, as in a service or a bare container.
TEST(Readme, TheRecipeThatEndsTheHubAndTheBridgeWorksWithoutUser)
{
    const std::vector<std::string> bridge = readme_commands("printf 'zern stop\\nquit\\n' | ky_top -cli_only");
    const std::vector<std::string> hub = readme_commands("pkill ");
    ASSERT_EQ(bridge.size(), 1u);
    ASSERT_EQ(hub.size(), 1u);

    ztest::TestEnv env;
    // Its own process namespace, with its /proc, so that the recipe meets only this test's engine.
    const std::string script = "ip link set lo up\n"
                               "unset USER\n"
                               "printf 'quit\\n' | ky_top -cli >/dev/null\n"
                               "pgrep -f -- 'ky_top -ipcs' >/dev/null && pgrep -f -- 'ky_top -zern' >/dev/null"
                               " || { echo 'no engine to end'; exit 3; }\n"
        + bridge[0] + " >/dev/null\n" + hub[0] + "\n"
        + "for i in $(seq 100); do pgrep ky_top >/dev/null || exit 0; sleep 0.1; done\n"
          "echo left: $(pgrep -a ky_top); exit 1\n";
    Shell shell(env, { "/usr/bin/unshare", "-rnp", "--fork", "--mount-proc", "--kill-child" }, script);
    ASSERT_TRUE(shell.bash->wait(120000));
    EXPECT_EQ(shell.bash->exit_code(), 0) << shell.bash->out();
}

// The command line the README shows keeps the engine's log off the terminal: the terminal shows
// the session alone, the log goes to the file named.
TEST(Readme, TheCommandLineItShowsKeepsTheLogOffTheTerminal)
{
    const std::vector<std::string> start = readme_commands("build/release/bin/ky_top -cli");
    ASSERT_EQ(start.size(), 1u);
    ztest::TestEnv env;
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    env.set("ZERN_AD_PORT", std::to_string(ztest::free_udp_port()));
    const std::string command = std::regex_replace(start[0], std::regex("^build/release/bin/"), "");
    Shell shell(env, {}, "cd \"" + env.root() + "\" && printf 'quit\\n' | " + command);
    ASSERT_TRUE(shell.bash->wait(60000));
    const std::string terminal = shell.bash->out();
    EXPECT_THAT(terminal, HasSubstr("@@@@@@@ kyTop unlock @@@@@@@"));
    EXPECT_FALSE(std::regex_search(terminal, std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "))) << terminal;
    EXPECT_THAT(read_file(env.root() + "/ky_top.err"), HasSubstr("new kyTop w/ CLI interface"));
    for (pid_t pid : ztest::processes_of(env))
        ::kill(pid, SIGKILL);
}

// No program has a help option: "ky_top --help" is the default mode, the whole engine with the
// window, and the roles get the word before their own option.
TEST(Readme, AnUnknownWordStartsTheDefaultModeAndReachesTheRoles)
{
    ztest::TestEnv env;
    const std::string tools = env.root() + "/tools";
    ASSERT_EQ(::mkdir(tools.c_str(), 0700), 0);
    ASSERT_EQ(::symlink((ztest::bin_dir() + "/gui_fake_tool").c_str(), (tools + "/zerngui").c_str()), 0);
    env.set("ZERN_BIN_DIR", tools);
    env.set("ZERN_FAKE_TOOL_DIR", tools);
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    env.set("ZERN_AD_PORT", std::to_string(ztest::free_udp_port()));

    ztest::TestProcess top("ky_top", { "--help" }, env.root());
    EXPECT_TRUE(ztest::eventually([&] { return !read_file(tools + "/zerngui.args").empty(); }, 30000))
        << "the window is started" << top.err();
    for (const char* role : { "-ipcs", "-zern", "-ad" }) {
        const std::vector<pid_t> pids = ztest::processes_of(env, role);
        ASSERT_EQ(pids.size(), 1u) << role;
        std::string cmdline = read_file("/proc/" + std::to_string(pids[0]) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        EXPECT_THAT(cmdline, HasSubstr(" --help " + std::string(role))) << role;
    }
    EXPECT_TRUE(top.running());
    top.kill_now(SIGTERM);
    EXPECT_TRUE(top.wait(30000));
    for (pid_t pid : ztest::processes_of(env))
        ::kill(pid, SIGKILL);
}
