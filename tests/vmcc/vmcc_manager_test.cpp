// Device managers as real processes: a hub, this process as the top process's side, ky_top -vmcc
// managers and simulated boxes (127.0.0.60 to 127.0.0.78). Login, settings of every value type,
// password change, save, reboot, heart-beat loss, a box that stops reading, and replies that come
// short, split, doubled, padded, renamed, unasked or not at all: every request gets one answer,
// in time.
#include "vmcc_world.h"

#include "ky_bounds.h"

#include <gmock/gmock.h>

#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::Not;
using vmcct::SimBox;
using vmcct::VmccWorld;

namespace {

// Pid of the manager process started for `hook_name`'s box and instance, 0 when none runs.
pid_t manager_pid(const std::string& address, const std::string& instance)
{
    pid_t found = 0;
    DIR* d = ::opendir("/proc");
    if (!d)
        return 0;
    while (dirent* e = ::readdir(d)) {
        pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        // A process may end while it is read: whatever could be read is taken.
        std::string cmd;
        int fd = ::open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buf[512];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            cmd.append(buf, size_t(n));
        ::close(fd);
        if (cmd.find(std::string("-vmcc") + '\0' + address + '\0' + "8889" + '\0' + "0" + '\0' + instance + '\0')
            != std::string::npos)
            found = pid;
    }
    ::closedir(d);
    return found;
}

} // namespace

TEST_F(VmccWorld, LoginSettingsOfEveryTypeAndPasswordChangeThroughARealManager)
{
    SimBox box("127.0.0.60", "pw-60");
    ASSERT_TRUE(box.started);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr(); // the manager prints on these too
    int32_t slot = manager("127.0.0.60");
    ASSERT_EQ(slot, 0);
    const std::string hook = kyTop_vmcc_slot(slot)->hook_name;

    EXPECT_EQ(auth(slot, "wrong-60"), VMCC_RSP_AUTH_FAIL);
    EXPECT_EQ(auth(slot, "pw-60"), VMCC_RSP_AUTH_OK);
    EXPECT_EQ(box.mgmt().logins().back(), std::make_pair(std::string("rozov"), std::string("pw-60")));

    // VMCC_REQ_LOGIN answers at once and sends nothing to the box.
    const size_t records = box.mgmt().commands().size();
    ky_api__vmcc_login_t login = credentials("pw-60");
    int32_t response = -1;
    kyTop_vmcc_login(slot, &response, &login);
    EXPECT_EQ(response, RSP_OK);
    EXPECT_EQ(kyTop_vmcc_slot(slot)->logged_in, 1);
    EXPECT_EQ(box.mgmt().commands().size(), records);

    EXPECT_EQ(set_u32(slot, "Ss_TZ", 5), RSP_OK);
    EXPECT_EQ(get_u32(slot, "Ss_TZ", &response), 5u);
    EXPECT_EQ(response, VMCC_RSP_GET_U32_OK);
    EXPECT_EQ(get_u32(slot, "SP_P4_BR", &response), 16u);

    EXPECT_EQ(set_u32(slot, "Ss_TZ", uint32_t(-7), true), RSP_OK);
    vmcc_req_get_xxx get {};
    std::strcpy(get.name, "Ss_TZ");
    ASSERT_EQ(kyTop_vmcc_req_get_s32(slot, 0, &get), 1);
    int32_t s32 = 0;
    kyTop_vmcc_rsp_get_s32(slot, 0, &response, &s32);
    EXPECT_EQ(response, VMCC_RSP_GET_S32_OK);
    EXPECT_EQ(s32, -7);

    const std::string long_text(255, 'L');
    EXPECT_EQ(set_str(slot, "Sp_Ln", "room 42"), RSP_OK);
    EXPECT_EQ(get_str(slot, "Sp_Ln", &response), "room 42");
    EXPECT_EQ(set_str(slot, "Sp_Ct", long_text), RSP_OK);
    EXPECT_EQ(get_str(slot, "Sp_Ct", &response), long_text);

    // Refusals are answers too: an unknown setting, a text read as a number, a wrong type set.
    get_u32(slot, "Ss_NOPE", &response);
    EXPECT_EQ(response, RSP_ERR);
    get_u32(slot, "Ss_FV", &response);
    EXPECT_EQ(response, RSP_ERR);
    EXPECT_EQ(set_str(slot, "Ss_TZ", "x"), RSP_ERR);

    ky_api__vmcc_login_t change = credentials("not-it", "pw-60b");
    kyTop_vmcc_change_password(slot, &response, &change);
    EXPECT_EQ(response, RSP_ERR);
    change = credentials("pw-60", "pw-60b");
    kyTop_vmcc_change_password(slot, &response, &change);
    EXPECT_EQ(response, RSP_OK);
    EXPECT_EQ(box.mgmt().password(), "pw-60b");
    EXPECT_EQ(auth(slot, "pw-60b"), VMCC_RSP_AUTH_OK);

    EXPECT_EQ(kyTop_vmcc_logout(slot), RSP_OK);
    EXPECT_TRUE(ztest::eventually([&] { return box.mgmt().commands().back() == 3u; }));
    EXPECT_EQ(stray_message(500), -1);
    kyTop_vmcc_do_delete(slot);
    EXPECT_EQ(kyTop_vmcc_slot(slot)->used, 0);

    // Passwords reached the box and nowhere else.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    for (const char* pw : { "pw-60", "wrong-60", "not-it" }) {
        EXPECT_THAT(out, Not(HasSubstr(pw)));
        EXPECT_THAT(err, Not(HasSubstr(pw)));
        EXPECT_THAT(log(), Not(HasSubstr(pw)));
    }
    EXPECT_THAT(log(), HasSubstr("authenticate user rozov"));
    // The manager's own reports reach KY.log under its name; only the top process writes to the
    // terminal.
    EXPECT_TRUE(logged_by(hook, "KY_SET return OK 0"));
    EXPECT_THAT(out, Not(HasSubstr("KY_SET return OK")));
}

TEST_F(VmccWorld, SaveThenRebootAnswersOnceAndTheBoxComesBackWithTheSavedSettings)
{
    SimBox box("127.0.0.61", "pw", "reboot:1500");
    ASSERT_TRUE(box.started);
    int32_t slot = manager("127.0.0.61");
    ASSERT_GE(slot, 0);
    ASSERT_EQ(auth(slot, "pw"), VMCC_RSP_AUTH_OK);
    EXPECT_EQ(set_str(slot, "Sp_CN", "saved"), RSP_OK);
    EXPECT_EQ(set_u32(slot, "Ss_Oe", 2), RSP_OK); // save
    EXPECT_EQ(box.mgmt().counters().saves, 1);
    EXPECT_EQ(set_str(slot, "Sp_CN", "unsaved"), RSP_OK);

    EXPECT_EQ(set_u32(slot, "Ss_Oe", 1), RSP_OK); // reboot: one answer, and no more after it
    EXPECT_EQ(stray_message(2500), -1);
    EXPECT_EQ(box.mgmt().counters().reboots, 1);
    EXPECT_THAT(log(), HasSubstr("NV540 reboot"));
    int32_t response = -1;
    get_u32(slot, "Ss_TZ", &response); // the link went with the reboot
    EXPECT_EQ(response, RSP_ERR);
    const std::string old_name = kyTop_vmcc_slot(slot)->hook_name;
    kyTop_vmcc_do_delete(slot);

    // A new manager (under a new name) reaches the box once it is back.
    int32_t again = -1;
    ASSERT_TRUE(ztest::eventually(
        [&] {
            again = manager("127.0.0.61");
            if (again < 0)
                kyTop_vmcc_terminate_all();
            return again >= 0;
        },
        40000));
    EXPECT_NE(std::string(kyTop_vmcc_slot(again)->hook_name), old_name);
    ASSERT_EQ(auth(again, "pw"), VMCC_RSP_AUTH_OK);
    EXPECT_EQ(get_str(again, "Sp_CN", &response), "saved");
}

TEST_F(VmccWorld, ABoxThatStopsTalkingLosesItsLinkAndNeverHangsTheTopProcess)
{
    // No heart-beat: the idle link is given up and reported, later requests fail at once.
    SimBox quiet("127.0.0.62", "pw", "no_heartbeat");
    ASSERT_TRUE(quiet.started);
    int32_t slot = manager("127.0.0.62");
    ASSERT_GE(slot, 0);
    int32_t response = -1;
    EXPECT_TRUE(ztest::eventually([&] { return kyTop_vmcc_check_connect(slot, &response) == -1; }, 20000));
    EXPECT_EQ(response, RSP_ERR);
    EXPECT_THAT(log(), HasSubstr("no heart-beat from the box"));
    EXPECT_TRUE(logged_by(kyTop_vmcc_slot(slot)->hook_name, ": Error: RX miss heart-beat for a long time"));
    // An authentication the box could not hear fails as RSP_ERR, not as the box's refusal.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(auth(slot, "pw"), RSP_ERR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    // Silent while a request waits (the login hold rests the heart-beat watch): the request
    // gets its failure answer after the reply bound, and nothing else comes.
    SimBox silent("127.0.0.63", "pw");
    ASSERT_TRUE(silent.started);
    int32_t other = manager("127.0.0.63");
    ASSERT_GE(other, 0);
    silent.mgmt().misbehave("silent");
    EXPECT_EQ(auth(other, "pw"), RSP_ERR);
    get_u32(other, "Ss_TZ", &response);
    EXPECT_EQ(response, RSP_ERR);
    EXPECT_EQ(stray_message(1000), -1);
}

TEST_F(VmccWorld, ABoxThatFallsSilentRightAfterALoginIsNoticedByTheHeartBeatWatchAlone)
{
    // The watch rests only while the box checks the login: from its answer on, silence counts,
    // and the link is given up within the heart-beat bound without any request to notice it.
    SimBox box("127.0.0.72", "pw");
    ASSERT_TRUE(box.started);
    int32_t slot = manager("127.0.0.72");
    ASSERT_GE(slot, 0);
    const std::string hook = kyTop_vmcc_slot(slot)->hook_name;
    ASSERT_EQ(auth(slot, "pw"), VMCC_RSP_AUTH_OK);
    box.mgmt().misbehave("silent");
    const int bound_ms = KY_VMCC_HEARTBEAT_PERIOD_MS * KY_VMCC_HEARTBEAT_MISS_LIMIT;
    EXPECT_TRUE(ztest::eventually(
        [&] { return log().find("[" + hook + "] : box link lost : no heart-beat from the box") != std::string::npos; },
        bound_ms + 3000))
        << log();
    EXPECT_TRUE(logged_by(hook, ": Error: RX miss heart-beat for a long time"));

    // Then a request is refused at once, not after the reply bound.
    int32_t response = -1;
    auto start = std::chrono::steady_clock::now();
    get_u32(slot, "Ss_TZ", &response);
    EXPECT_EQ(response, RSP_ERR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(KY_VMCC_REPLY_BOUND_MS / 2));
    EXPECT_EQ(stray_message(500), -1);
}

TEST_F(VmccWorld, SplitCoalescedPaddedRenamedAndUnaskedRepliesAndShortSetOkTextsGiveOneRightAnswerEach)
{
    SimBox box("127.0.0.64", "pw");
    ASSERT_TRUE(box.started);
    for (const char* how :
         { "split", "coalesce", "stray", "setok", "zeros:3", "rename", "split,coalesce,stray,setok,zeros:2" }) {
        SCOPED_TRACE(how);
        int32_t slot = manager("127.0.0.64");
        ASSERT_GE(slot, 0);
        box.mgmt().misbehave(how);
        ASSERT_EQ(auth(slot, "pw"), VMCC_RSP_AUTH_OK);
        // Two gets in flight: with "coalesce" both replies arrive in one write.
        vmcc_req_get_xxx a {}, b {};
        std::strcpy(a.name, "SP_P1_BR");
        std::strcpy(b.name, "Ss_BS");
        ASSERT_EQ(kyTop_vmcc_req_get_u32(slot, 0, &a), 1);
        ASSERT_EQ(kyTop_vmcc_req_get_str(slot, 1, &b), 1);
        int32_t response = -1;
        uint32_t baud = 0;
        char name[64] = "";
        kyTop_vmcc_rsp_get_u32(slot, 0, &response, &baud);
        EXPECT_EQ(response, VMCC_RSP_GET_U32_OK);
        EXPECT_EQ(baud, 16u);
        kyTop_vmcc_rsp_get_str(slot, 1, &response, name, sizeof name);
        EXPECT_EQ(response, VMCC_RSP_GET_STR_OK);
        EXPECT_STREQ(name, "BOX-02");
        EXPECT_EQ(set_u32(slot, "Ss_TZ", 3), RSP_OK);
        EXPECT_EQ(stray_message(800), -1);
        EXPECT_EQ(kyTop_vmcc_check_connect(slot, &response), 1);
        if (std::string(how) == "rename") {
            EXPECT_THAT(log(),
                        HasSubstr("box reply \"sp_p1_br\" (type 1) taken as the answer to the get of \"SP_P1_BR\""));
        }
        box.mgmt().misbehave("");
        kyTop_vmcc_do_delete(slot);
    }

    // The box closes its end while a get waits: an error answer, at once.
    int32_t slot = manager("127.0.0.64");
    ASSERT_GE(slot, 0);
    box.mgmt().misbehave("close");
    int32_t response = -1;
    auto start = std::chrono::steady_clock::now();
    get_u32(slot, "Ss_TZ", &response);
    EXPECT_EQ(response, RSP_ERR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(kyTop_vmcc_check_connect(slot, &response), -1);
}

namespace {

// Logout records (the box answers none) to fill a link the box no longer reads: more than the
// kernel's largest send buffer and the box's receive buffer hold.
int records_to_fill_a_link()
{
    long low = 0, initial = 0, most = 4 << 20;
    std::FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_wmem", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld %ld", &low, &initial, &most) != 3)
            most = 4 << 20;
        std::fclose(f);
    }
    return int((most + 2L * boxsim::kMgmtReceiveBuffer) / KY_VMCC_BOX_RECORD_SIZE) + 256;
}

// Sends `count` logouts to the slot's manager, 64 at a time, and takes their answers. The longest
// wait for one batch's answers in ms, or -1 when an answer was missing or not RSP_OK.
long logouts(int32_t slot, int count)
{
    const std::string name = kyTop_vmcc_slot(slot)->hook_name;
    long longest = 0;
    for (int done = 0; done < count;) {
        const int batch = std::min(64, count - done);
        const auto start = std::chrono::steady_clock::now();
        std::vector<uint32_t> numbers(size_t(batch), 0);
        for (int i = 0; i < batch; ++i)
            if (kyIpc_M_send_req(name.c_str(), VMCC_REQ_LOGOUT, nullptr, &numbers[size_t(i)]) < 0)
                return -1;
        for (int i = 0; i < batch; ++i)
            if (kyIpc_M_recv_rsp(numbers[size_t(i)], nullptr, nullptr, 3000) != RSP_OK)
                return -1;
        longest = std::max<long>(
            longest,
            long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                     .count()));
        done += batch;
    }
    return longest;
}

} // namespace

TEST_F(VmccWorld, ABoxThatStopsReadingNeverHoldsUpAnswersAndIsServedAgainOnceItReads)
{
    SimBox box("127.0.0.67", "pw");
    ASSERT_TRUE(box.started);
    int32_t slot = manager("127.0.0.67");
    ASSERT_GE(slot, 0);
    const int fill = records_to_fill_a_link();

    // The box stops reading and its link fills up: every request is still answered at once.
    box.mgmt().misbehave("stall");
    const size_t before = box.mgmt().commands().size();
    long longest = logouts(slot, fill);
    EXPECT_GE(longest, 0);
    EXPECT_LT(longest, 2000);
    int32_t response = -1;
    EXPECT_EQ(kyTop_vmcc_check_connect(slot, &response), 1);

    // It reads again within the bounds: everything queued reaches it, in order, and it is served.
    box.mgmt().misbehave("");
    EXPECT_EQ(get_u32(slot, "Ss_TZ", &response), 8u);
    EXPECT_EQ(response, VMCC_RSP_GET_U32_OK);
    EXPECT_EQ(box.mgmt().commands().size(), before + size_t(fill) + 1);
    EXPECT_EQ(box.mgmt().commands().back(), 1u);

    // It stops reading for good: its heart-beats are still read, but the link is given up once the
    // box has taken nothing for the send bound; requests are refused at once from then on.
    box.mgmt().misbehave("stall");
    longest = logouts(slot, fill);
    EXPECT_GE(longest, 0);
    EXPECT_LT(longest, 2000);
    EXPECT_TRUE(ztest::eventually([&] { return kyTop_vmcc_check_connect(slot, &response) == -1; },
                                  KY_VMCC_SEND_BOUND_MS + 5000));
    EXPECT_THAT(log(), HasSubstr("TX the box takes no data for"));
    EXPECT_THAT(log(), Not(HasSubstr("no heart-beat from the box")));
    const auto start = std::chrono::steady_clock::now();
    get_u32(slot, "Ss_TZ", &response);
    EXPECT_EQ(response, RSP_ERR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(stray_message(500), -1);
}

TEST_F(VmccWorld, EightManagersAtOnceEachGetsItsOwnAnswersAndTheNinthIsRefused)
{
    std::vector<std::unique_ptr<SimBox>> boxes;
    for (int i = 0; i < 9; ++i) {
        boxes.push_back(std::make_unique<SimBox>("127.0.0." + std::to_string(70 + i), "pw"));
        ASSERT_TRUE(boxes.back()->started);
        boxes.back()->box.settings.set("Ss_TZ", std::to_string(100 + i));
    }
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(manager("127.0.0." + std::to_string(70 + i)), i);
    testing::internal::CaptureStderr();
    int32_t ninth = 0;
    kyTop_vmcc_do_create(&ninth, "127.0.0.78", 8889, 0);
    EXPECT_EQ(ninth, -1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("VMCC:Error: no available VMCC serial number"));

    // Every manager's get is in flight at once; each slot collects its own box's value.
    vmcc_req_get_xxx get {};
    std::strcpy(get.name, "Ss_TZ");
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(kyTop_vmcc_req_get_u32(i, 1, &get), 1);
    for (int i = 7; i >= 0; --i) {
        int32_t response = -1;
        uint32_t value = 0;
        kyTop_vmcc_rsp_get_u32(i, 1, &response, &value);
        EXPECT_EQ(response, VMCC_RSP_GET_U32_OK);
        EXPECT_EQ(value, uint32_t(100 + i));
    }
    kyTop_vmcc_terminate_all();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kyTop_vmcc_slot(i)->used, 0);
    EXPECT_TRUE(ztest::eventually([&] { return manager_pid("127.0.0.70", "0") == 0; }, 15000));
}

TEST_F(VmccWorld, AManagerThatCannotReachItsBoxRefusesAndIsDeletedAtOnce)
{
    int32_t slot = -1;
    kyTop_vmcc_do_create(&slot, "127.0.0.69", 8889, 0); // no box there
    ASSERT_GE(slot, 0);
    int32_t response = -1;
    EXPECT_EQ(kyTop_vmcc_check_connect(slot, &response), -1);
    EXPECT_EQ(response, RSP_ERR);
    const std::string name = kyTop_vmcc_slot(slot)->hook_name;
    for (const char* report : { ": connect(", ": In connect error", ": CONNECT_ERROR" })
        EXPECT_TRUE(logged_by(name, report)) << report;
    auto start = std::chrono::steady_clock::now();
    kyTop_vmcc_do_delete(slot);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(ztest::eventually([&] { return kyIpc_M_wait_slave_hook(name.c_str(), 1) == 0; }, 10000));

    // Left alone, such a manager ends by itself.
    kyTop_vmcc_do_create(&slot, "127.0.0.69", 8889, 0);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(kyTop_vmcc_check_connect(slot, &response), -1);
    const std::string second = kyTop_vmcc_slot(slot)->hook_name;
    EXPECT_TRUE(ztest::eventually([&] { return kyIpc_M_wait_slave_hook(second.c_str(), 1) == 0; },
                                  KY_VMCC_CONNECT_ERROR_LINGER_MS + 10000));
}

TEST_F(VmccWorld, HookNamesAreNeverReused)
{
    SimBox box("127.0.0.65", "pw");
    ASSERT_TRUE(box.started);
    // Another process holds the name instance 5 would get.
    KyIpcHook* squatter = kyIpc_hook("VMCC_127.0.0.65_8889_0_5", KY_HOOK_VMCC);
    ASSERT_NE(squatter, nullptr);
    // The hub publishes a name once it has checked the hook's proof.
    ASSERT_TRUE(ztest::eventually([] { return kyIpc_M_wait_slave_hook("VMCC_127.0.0.65_8889_0_5", 1) == 1; }));
    int32_t a = -1, b = -1;
    kyTop_vmcc_do_create(&a, "127.0.0.65", 8889, 5);
    kyTop_vmcc_do_create(&b, "127.0.0.65", 8889, 5);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The taken name is passed over, and the second create does not take the first one's.
    auto instance = [](int32_t slot) {
        return std::atoi(kyTop_vmcc_slot(slot)->hook_name + std::strlen("VMCC_127.0.0.65_8889_0_"));
    };
    EXPECT_GE(instance(a), 6);
    EXPECT_GT(instance(b), instance(a));
    int32_t response = -1;
    EXPECT_EQ(kyTop_vmcc_check_connect(a, &response), 1);
    EXPECT_EQ(kyTop_vmcc_check_connect(b, &response), 1);
    kyIpc_unhook(squatter);

    // Addresses that are no numeric address never start anything.
    for (const char* bad : { "box.example", "127.0.0.1; reboot", "1.2.3.300", "" }) {
        int32_t slot = 0;
        kyTop_vmcc_do_create(&slot, bad, 8889, 0);
        EXPECT_EQ(slot, -1) << bad;
    }
}

TEST_F(VmccWorld, AManagerThatStopsAnsweringCostsOneBoundedWaitAndItsLateAnswerIsDropped)
{
    SimBox box("127.0.0.66", "pw");
    ASSERT_TRUE(box.started);
    int32_t slot = manager("127.0.0.66");
    ASSERT_GE(slot, 0);
    ASSERT_EQ(auth(slot, "pw"), VMCC_RSP_AUTH_OK);
    const std::string instance
        = std::string(kyTop_vmcc_slot(slot)->hook_name).substr(std::strlen("VMCC_127.0.0.66_8889_0_"));
    pid_t pid = manager_pid("127.0.0.66", instance);
    ASSERT_GT(pid, 0);
    // Stopped for less than the box's heart-beat bound, so its box link outlives the stop.
    env.set("ZERN_IPC_ANSWER_MS", "1500");
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    int32_t response = -1;
    get_u32(slot, "Ss_TZ", &response);
    EXPECT_EQ(response, KY_IPC_RECV_TIMEOUT);
    ::kill(pid, SIGCONT);
    // The late answer comes, and is not taken for anything: each later request gets its own.
    EXPECT_EQ(set_u32(slot, "Ss_TZ", 9), RSP_OK);
    EXPECT_EQ(get_u32(slot, "Ss_TZ", &response), 9u);
    EXPECT_EQ(response, VMCC_RSP_GET_U32_OK);
    EXPECT_EQ(auth(slot, "pw"), VMCC_RSP_AUTH_OK);
}

TEST_F(VmccWorld, AManagerKilledWhileAnAnswerIsAwaitedEndsTheWaitAtOnce)
{
    SimBox box("127.0.0.71", "pw");
    ASSERT_TRUE(box.started);
    int32_t slot = manager("127.0.0.71");
    ASSERT_GE(slot, 0);
    const std::string instance
        = std::string(kyTop_vmcc_slot(slot)->hook_name).substr(std::strlen("VMCC_127.0.0.71_8889_0_"));
    pid_t pid = manager_pid("127.0.0.71", instance);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0); // it takes the request, and never answers
    std::thread killer([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGKILL);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(auth(slot, "pw"), RSP_SLAVE_UNHOOK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(KY_VMCC_ANSWER_BOUND_MS / 3));
    killer.join();
    kyTop_vmcc_do_delete(slot);
    EXPECT_EQ(kyTop_vmcc_slot(slot)->used, 0);
}

TEST(VmccRole, BadArgumentsAreRefusedBeforeAnythingStarts)
{
    ztest::TestEnv env;
    const std::vector<std::vector<std::string>> cases = {
        { "-vmcc", "127.0.0.2", "8889", "0" },       { "-vmcc", "127.0.0.2", "8889", "0", "1", "2" },
        { "-vmcc", "127.0.0.2", "88x9", "0", "1" },  { "-vmcc", "127.0.0.2", "70000", "0", "1" },
        { "-vmcc", "box;reboot", "8889", "0", "1" },
    };
    for (const auto& args : cases) {
        ztest::TestProcess p("ky_top", args, env.root());
        ASSERT_TRUE(p.wait(20000));
        EXPECT_EQ(p.exit_code(), 255);
        EXPECT_THAT(p.err(), HasSubstr(" : Error: illegal argument\n"));
    }
}
