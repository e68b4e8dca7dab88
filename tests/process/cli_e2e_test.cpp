// The whole engine from its command line: ky_top -cli started for real, fed line by line, with a
// simulated box; then a second top process, and the hub and the bridge that outlive the first;
// and the ordered shutdown that SIGINT, SIGTERM and SIGHUP start.
#include "box_core.h"
#include "ky_lock.h"

#include "private_network.h"
#include "test_env.h"
#include "test_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

using ::testing::HasSubstr;
using ztest::read_file;

namespace {

// The box binds its real ports: the test program has a network of its own.
const bool g_private_network = testbed::enter_private_network();

constexpr const char* kBox = "127.0.9.2";

// ky_top -cli on pipes: commands in, the console's answers out, the log to a file.
class CliSession {
public:
    explicit CliSession(const std::string& dir)
    {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        err_path_ = dir + "/cli.err";
        std::string path = ztest::bin_dir() + "/ky_top";
        char* argv[] = { path.data(), const_cast<char*>("-cli"), nullptr };
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~CliSession()
    {
        if (to_ >= 0)
            close(to_);
        close(from_);
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Everything printed up to the next prompt ("" when none came in time).
    std::string until_prompt(int timeout_ms = 60000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t at = buffer_.find("> ");
            if (at != std::string::npos) {
                std::string got = buffer_.substr(0, at);
                buffer_.erase(0, at + 2);
                return got;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p { from_, POLLIN, 0 };
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return "";
            char buf[4096];
            ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0)
                return "";
            buffer_.append(buf, size_t(n));
        }
    }

    std::string command(const std::string& line)
    {
        std::string text = line + "\n";
        EXPECT_EQ(write(to_, text.data(), text.size()), ssize_t(text.size()));
        return until_prompt();
    }

    // Sends "quit"; the exit code, and what came after the last prompt.
    int quit(std::string* rest)
    {
        EXPECT_EQ(write(to_, "quit\n", 5), 5);
        close(to_);
        to_ = -1;
        return finish(rest);
    }

    // Sends `sig` while the command line waits for its next line; the exit code, and what came
    // after the last prompt.
    int signal(int sig, std::string* rest)
    {
        EXPECT_EQ(kill(pid_, sig), 0);
        return finish(rest);
    }

    pid_t pid() const { return pid_; }
    std::string err() const { return read_file(err_path_); }

private:
    // Reads to the end of ky_top's output, then takes its exit status. The roles it started
    // must not hold its output open: their standard streams are /dev/null.
    int finish(std::string* rest)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p { from_, POLLIN, 0 };
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
                ADD_FAILURE() << "ky_top's output did not end";
                break;
            }
            char buf[4096];
            ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0)
                break;
            buffer_.append(buf, size_t(n));
        }
        *rest = buffer_;
        int status = 0;
        ended_ = ztest::eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000);
        return ended_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool ended_ = false;
    std::string buffer_, err_path_;
};

// An application on a virtual COM port: raw 115200 8N1, writes `text`, reads the echo.
std::string talk(const std::string& com, const std::string& text)
{
    int fd = open(com.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return "open failed";
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(fd, TCSANOW, &tio);
    EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    std::string back;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (back.size() < text.size() && std::chrono::steady_clock::now() < end) {
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, 200) > 0) {
            char buf[256];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            back.append(buf, size_t(n));
        }
    }
    close(fd);
    return back;
}

} // namespace

TEST(CliEndToEnd, SearchLoginSettingComPortSecondTopAndRolesThatOutliveTheTop)
{
    ztest::TestEnv env;
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    env.set("ZERN_AD_PORT", std::to_string(ztest::free_tcp_port()));
    env.set("ZERN_LOCAL_IPV4", "127.0.0.1");

    boxsim::Box box;
    box.identity.ipv4 = kBox;
    box.identity.mac = "00:90:E8:09:00:02";
    box.identity.name = "CLI-E2E";
    box.identity.password = "e2e-secret";
    ASSERT_TRUE(box.start());

    CliSession cli(env.root());
    ASSERT_NE(cli.until_prompt(), "\x01") << cli.err(); // start-up done: the first prompt
    std::string err = cli.err();
    size_t hub = err.find("-ipcs\""), zern = err.find("-zern\""), ad = err.find("-ad\"");
    ASSERT_NE(hub, std::string::npos) << err;
    ASSERT_NE(zern, std::string::npos);
    ASSERT_NE(ad, std::string::npos);
    EXPECT_LT(hub, zern); // the hub, then the bridge, then discovery
    EXPECT_LT(zern, ad);

    // Search: our box is among the results (other tests' boxes may answer too).
    cli.command("ad bc 2");
    std::string found;
    for (int i = 0; i < 40 && found.find(kBox) == std::string::npos; ++i) {
        std::string answer = cli.command("ad query");
        found += answer;
        if (answer.find("no data") != std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_THAT(found, HasSubstr(std::string("ipv4 = ") + kBox));

    // A device manager: login, then a setting read.
    EXPECT_THAT(cli.command(std::string("vmcc create ") + kBox + " 8889"), HasSubstr("VMCC created as [0]"));
    std::string login = cli.command("vmcc 0 login admin e2e-secret");
    EXPECT_THAT(login, ::testing::Not(HasSubstr("lgoin failed")));
    cli.command("vmcc 0 req get_str Ss_FV");
    EXPECT_THAT(cli.command("vmcc 0 rsp"), HasSubstr("queried_STR=\"1.0.0\""));

    // A virtual COM port for the box's first serial port, and bytes through it.
    cli.command(std::string("zern create 7 0 ") + kBox + " 0");
    std::string com = env.root() + "/run/zern/dev/COM7";
    ASSERT_TRUE(ztest::eventually([&] { return access(com.c_str(), F_OK) == 0; }, 10000));
    EXPECT_EQ(talk(com, "first top process"), "first top process");

    // A second top process while the first runs: only the notice.
    std::string stand_in = env.root() + "/bin";
    mkdir(stand_in.c_str(), 0700);
    ASSERT_EQ(symlink((ztest::bin_dir() + "/zern_probe_child").c_str(), (stand_in + "/busynote").c_str()), 0);
    std::string report = env.root() + "/busynote.report";
    env.set("ZERN_BIN_DIR", stand_in);
    env.set("ZERN_PROBE_REPORT", report);
    ztest::TestProcess second("ky_top", { "-cli" }, env.root());
    ASSERT_TRUE(second.wait(30000));
    EXPECT_EQ(second.exit_code(), 0);
    EXPECT_TRUE(ztest::eventually([&] { return !read_file(report).empty(); }));
    EXPECT_THAT(second.err(), ::testing::Not(HasSubstr(">>> Run Program Cmd")));

    // The first ends; the hub and the bridge stay, and the COM port still carries data.
    std::string rest;
    EXPECT_EQ(cli.quit(&rest), 0) << "ky_top ends, and its output with it";
    EXPECT_THAT(rest, HasSubstr("@@@@@@@ kyTop unlock @@@@@@@\n"));
    int h = -1;
    EXPECT_EQ(process_trylock_by_key("kyIpcs", &h), 0);
    EXPECT_EQ(process_trylock_by_key("kyZern", &h), 0);
    EXPECT_EQ(talk(com, "after the top process"), "after the top process");

    std::string all = cli.err() + second.err() + read_file(env.private_dir() + "/KY.log");
    EXPECT_THAT(all, ::testing::Not(HasSubstr("e2e-secret")));
    box.stop();
}

// Ends of the top process by a signal: the same ordered shutdown as "quit".
class CliSignalEnd : public ::testing::TestWithParam<int> {};

TEST_P(CliSignalEnd, EndsDiscoveryAndManagersAndKeepsTheHubAndTheBridge)
{
    const int sig = GetParam();
    ztest::TestEnv env;
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    env.set("ZERN_AD_PORT", std::to_string(ztest::free_udp_port()));
    env.set("ZERN_LOCAL_IPV4", "127.0.0.1");
    boxsim::Box box;
    box.identity.ipv4 = "127.0.9.3";
    ASSERT_TRUE(box.start());

    CliSession cli(env.root());
    ASSERT_NE(cli.until_prompt(), "\x01") << cli.err();
    ASSERT_THAT(cli.command("vmcc create 127.0.9.3 8889"), HasSubstr("VMCC created as [0]"));

    // Every role started by the top process has its standard streams on /dev/null and logs to
    // KY.log only: the terminal is the top process's alone.
    for (const char* option : { "-ipcs", "-zern", "-ad", "-vmcc" }) {
        std::vector<pid_t> pids = ztest::processes_of(env, option);
        ASSERT_EQ(pids.size(), 1u) << option;
        for (int fd = 0; fd <= 2; ++fd) {
            char target[256] = {};
            std::string link = "/proc/" + std::to_string(pids[0]) + "/fd/" + std::to_string(fd);
            ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
            EXPECT_STREQ(target, "/dev/null") << option << " fd " << fd;
        }
    }
    EXPECT_THAT(read_file(env.private_dir() + "/KY.log"), HasSubstr("ad main "));
    EXPECT_THAT(cli.err(), ::testing::Not(HasSubstr("ad main ")));

    // The command line waits for a line, with its input still open: the signal alone ends it.
    std::string rest;
    EXPECT_EQ(cli.signal(sig, &rest), 0);
    EXPECT_THAT(rest, HasSubstr("@@@@@@@ kyTop unlock @@@@@@@\n"));
    EXPECT_THAT(read_file(env.private_dir() + "/KY.log"),
                HasSubstr("signal " + std::to_string(sig) + ": the top process shuts down"));
    EXPECT_TRUE(ztest::eventually([&] {
        return ztest::processes_of(env, "-ad").empty() && ztest::processes_of(env, "-vmcc").empty();
    }, 10000)) << "discovery and the device manager end with the top process";
    EXPECT_EQ(ztest::processes_of(env, "-ipcs").size(), 1u);
    EXPECT_EQ(ztest::processes_of(env, "-zern").size(), 1u);
    int h = -1;
    ASSERT_EQ(process_trylock_by_key("kyTOP", &h), 1) << "the top process's lock is free again";
    process_unlock_by_key("kyTOP", h);
    box.stop();
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignalEnd, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });
