// Another local user against the engine: a temp folder name taken first, the hub's port held,
// hooks tried without the key. Where a second uid is needed the test runs as root and becomes
// user nobody in a child process; otherwise it says why it skips.
#include "kyIpc.h"
#include "kyIpcs_gate.h"

#include "ipc_test_util.h"
#include "test_env.h"
#include "test_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <thread>

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A listening socket on 127.0.0.1; its port, or -1.
int listen_loopback(plat::UniqueFd* fd)
{
    fd->reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    if (!*fd || ::bind(fd->get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || ::listen(fd->get(), 16) != 0
        || ::getsockname(fd->get(), reinterpret_cast<sockaddr*>(&sin), &len) != 0)
        return -1;
    return ntohs(sin.sin_port);
}

// One byte through a pipe, as the signal between the test and its other-user child.
void signal_pipe(int fd)
{
    char c = 1;
    EXPECT_EQ(::write(fd, &c, 1), 1);
}

bool wait_pipe(int fd, int timeout_ms = 30000)
{
    pollfd p { fd, POLLIN, 0 };
    char c = 0;
    return ::poll(&p, 1, timeout_ms) == 1 && ::read(fd, &c, 1) == 1;
}

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0); }
    ~Pipe()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    int fd[2] = { -1, -1 };
};

} // namespace

TEST(LocalUser, ATakenTempFolderNameChangesNothingInASessionAndIsExplainedWithoutOne)
{
    ztest::TestEnv env;
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    const std::string taken = ztest::take_temp_folder_name(env);
    {
        // The top process starts its hub, joins it and ends at the end of its (empty) input.
        ztest::TestProcess top("ky_top", { "-cli_only" }, env.root());
        ASSERT_TRUE(top.wait(60000));
        EXPECT_EQ(top.exit_code(), 0) << top.err();
        EXPECT_THAT(ztest::read_file(env.private_dir() + "/KY.log"), HasSubstr("get process lock"));
    }

    env.set("XDG_RUNTIME_DIR", "");
    env.set("ZERN_RUNTIME_DIR", "");
    ztest::TestProcess top("ky_top", { "-cli_only" }, env.root());
    ASSERT_TRUE(top.wait(60000));
    EXPECT_EQ(top.term_signal(), 0);
    EXPECT_EQ(top.exit_code(), 255);
    EXPECT_THAT(top.err(), HasSubstr(taken + ": "));
    EXPECT_THAT(top.err(), HasSubstr("remove it, or set XDG_RUNTIME_DIR (or TMPDIR) to a folder of your own"));
    EXPECT_THAT(top.err(), Not(HasSubstr("MY_ASSERT")));
}

TEST(LocalUser, AHubPortHeldBySomeoneElseIsExplainedNotAnAbort)
{
    struct Row {
        const char* what;
        bool other_user;
        const char* top_says;
    };
    const Row rows[] = {
        { "a program of ours that is not the hub", false, "no hook answer from 127.0.0.1 port" },
        { "a program of another user", true, "is held by a program of user 65534, not by our IPC hub" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.other_user && !ztest::can_switch_user()) {
            std::printf("skipped \"%s\": needs a second uid (runs as root only)\n", r.what);
            continue;
        }
        ztest::TestEnv env;
        plat::UniqueFd ours;
        Pipe ready, done;
        std::future<int> other;
        int port = -1;
        if (!r.other_user) {
            port = listen_loopback(&ours);
        } else {
            port = ztest::free_tcp_port();
            other = std::async(std::launch::async, [&] {
                return ztest::run_as_other_user([&] {
                    plat::UniqueFd fd;
                    fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
                    sockaddr_in sin {};
                    sin.sin_family = AF_INET;
                    sin.sin_port = htons(uint16_t(port));
                    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0
                        || ::listen(fd.get(), 16) != 0)
                        return 1;
                    char c = 1;
                    if (::write(ready.fd[1], &c, 1) != 1)
                        return 1;
                    wait_pipe(done.fd[0], 120000);
                    return 0;
                });
            });
            ASSERT_TRUE(wait_pipe(ready.fd[0]));
        }
        ASSERT_GT(port, 0);
        env.set("ZERN_IPC_PORT", std::to_string(port));

        ztest::TestProcess hub("ky_top", { "-ipcs" }, env.root());
        ASSERT_TRUE(hub.wait(30000));
        EXPECT_EQ(hub.term_signal(), 0);
        EXPECT_EQ(hub.exit_code(), 255);
        EXPECT_THAT(hub.err(),
                    HasSubstr("cannot listen on 127.0.0.1 port " + std::to_string(port)
                              + ": the port is taken by another program. Set ZERN_IPC_PORT to a free port"));

        ztest::TestProcess top("ky_top", { "-cli_only" }, env.root());
        ASSERT_TRUE(top.wait(60000));
        EXPECT_EQ(top.term_signal(), 0);
        EXPECT_EQ(top.exit_code(), 255);
        EXPECT_THAT(top.err(), HasSubstr(r.top_says));
        EXPECT_THAT(top.err(), HasSubstr("ZERN_IPC_PORT"));
        EXPECT_THAT(top.err(), HasSubstr("cannot join the IPC hub as MASTER"));
        EXPECT_THAT(top.err() + hub.err(), Not(HasSubstr("MY_ASSERT")));

        if (r.other_user) {
            signal_pipe(done.fd[1]);
            EXPECT_EQ(other.get(), 0);
        }
    }
}

TEST(IpcsGate, FailedHooksOfAnotherUserSlowItDownButNeverUs)
{
    using Verdict = KyIpcsGate::Verdict;
    const uid_t us = 1000, them = 1001;
    KyIpcsGate gate(us);
    const auto t0 = KyIpcsGate::Clock::now();

    // Our own processes are never held back, whatever fails.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(gate.admit(us, t0), Verdict::Admit);
        gate.end(us, false, t0);
    }
    // Another user: a few handshakes at once.
    for (int i = 0; i < KY_IPCS_HANDSHAKES_PER_USER; ++i)
        ASSERT_EQ(gate.admit(them, t0), Verdict::Admit);
    EXPECT_EQ(gate.admit(them, t0), Verdict::Busy);
    EXPECT_EQ(gate.admit(us, t0), Verdict::Admit);
    EXPECT_EQ(gate.admit(KyIpcsGate::kUnknownUid, t0), Verdict::Admit); // an account of its own

    // Every failure doubles the wait before the next handshake may begin, up to the bound.
    for (int i = 0; i < KY_IPCS_HANDSHAKES_PER_USER; ++i)
        gate.end(them, false, t0);
    auto now = t0;
    const int waits[] = { 2000, 4000, 8000, 16000, 30000, 30000 };
    for (int wait : waits) {
        SCOPED_TRACE(wait);
        int retry = 0;
        EXPECT_EQ(gate.admit(them, now + milliseconds(wait - 1), &retry), Verdict::Wait);
        EXPECT_EQ(retry, 1);
        EXPECT_EQ(gate.admit(us, now + milliseconds(wait - 1)), Verdict::Admit);
        now += milliseconds(wait);
        ASSERT_EQ(gate.admit(them, now), Verdict::Admit);
        gate.end(them, false, now);
    }

    // A proof that holds clears the failures; so does a long quiet time.
    EXPECT_EQ(gate.admit(them, now + milliseconds(30000)), Verdict::Admit);
    gate.end(them, true, now + milliseconds(30000));
    EXPECT_EQ(gate.admit(them, now + milliseconds(30000)), Verdict::Admit);
    gate.end(them, false, now + milliseconds(30000));
    EXPECT_EQ(gate.admit(them, now + milliseconds(30000 + 249)), Verdict::Wait);
    const auto later = now + milliseconds(30000 + KY_IPCS_FAIL_FORGET_MS);
    EXPECT_EQ(gate.admit(them, later), Verdict::Admit);
    gate.end(them, false, later);
    EXPECT_EQ(gate.admit(them, later + milliseconds(249)), Verdict::Wait);
}

TEST(LocalUser, AnotherUsersFailedHooksAreSlowedWhileOursGetInAtOnce)
{
    if (!ztest::can_switch_user())
        GTEST_SKIP() << "needs a second uid (runs as root only); the gate's rules are covered by IpcsGate";
    ztest::TestEnv env;
    const int port = ztest::free_tcp_port();
    env.set("ZERN_IPC_PORT", std::to_string(port));
    ztest::TestProcess hub("ky_top", { "-ipcs" }, env.root());
    ASSERT_TRUE(ztest::eventually([&] { return hub.err().find("listening on") != std::string::npos; }, 30000))
        << hub.err();

    Pipe go, done;
    // Bits of the child's result: each check that held.
    enum : int { kBusy = 1, kWaitAfterStalls = 2, kAdmittedLater = 4, kWaitAfterProof = 8, kAll = 15 };
    auto other = std::async(std::launch::async, [&] {
        return ztest::run_as_other_user([&] {
            // A hook attempt under "MASTER": true when the hub answered step 1 (it let the
            // handshake begin), false when it closed the link at once without a word.
            auto begin = [&](plat::UniqueFd* fd) {
                *fd = ipct::connect_raw(port);
                if (!*fd || !ipct::send_all(fd->get(), ipct::record("MASTER", 0, 1)))
                    return false;
                return ipct::read_n(fd->get(), 72 + 16, 5000).size() == 72 + 16;
            };
            int result = 0;
            plat::UniqueFd stalled[KY_IPCS_HANDSHAKES_PER_USER];
            for (plat::UniqueFd& fd : stalled)
                if (!begin(&fd))
                    return 100;
            plat::UniqueFd one_more;
            if (!begin(&one_more) && ipct::peer_closes(one_more.get(), 1000))
                result |= kBusy;
            char c = 1;
            if (::write(go.fd[1], &c, 1) != 1 || !wait_pipe(done.fd[0]))
                return 101;
            // Four handshakes end without a proof: two seconds before the next may begin.
            for (plat::UniqueFd& fd : stalled)
                fd.reset();
            std::this_thread::sleep_for(milliseconds(300));
            plat::UniqueFd again;
            if (!begin(&again))
                result |= kWaitAfterStalls;
            std::this_thread::sleep_for(milliseconds(2500));
            plat::UniqueFd later;
            if (begin(&later)) {
                std::vector<uint8_t> guess = ipct::record("MASTER", 0, 7);
                guess.insert(guess.end(), 32, 0x42);
                ipct::send_all(later.get(), guess);
                if (ipct::peer_closes(later.get(), 5000))
                    result |= kAdmittedLater;
            }
            std::this_thread::sleep_for(milliseconds(100));
            plat::UniqueFd after_proof;
            if (!begin(&after_proof))
                result |= kWaitAfterProof;
            return result;
        });
    });

    // While the other user holds its handshakes open, the engine's own MASTER gets in at once.
    ASSERT_TRUE(wait_pipe(go.fd[0]));
    const auto start = std::chrono::steady_clock::now();
    KyIpcHook* master = kyIpc_hook("MASTER", 0);
    ASSERT_NE(master, nullptr);
    kyIpc_set_master(master);
    // The hub serves it: a request about a role that has not hooked gets the hub's own answer.
    EXPECT_EQ(kyIpc_M_request("ZERN", REQ_WAIT_SLAVE_HOOK, 0, nullptr, nullptr, nullptr, 10000), RSP_ERR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1500));
    kyIpc_unhook(master);
    signal_pipe(done.fd[1]);

    EXPECT_EQ(other.get(), int(kAll));
    EXPECT_THAT(hub.err(), HasSubstr("of uid 65534 refused: 4 hooks of its user are in progress"));
    EXPECT_THAT(hub.err(), HasSubstr("of uid 65534 refused: its user's last hook failed, next try in"));
    EXPECT_THAT(hub.err(), HasSubstr("verify_key mismatch"));
}
