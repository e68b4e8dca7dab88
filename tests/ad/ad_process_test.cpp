// Discovery as the engine runs it: a real hub, the role started by kyTop_ad_start as "ky_top -ad",
// this test as MASTER, and simulated boxes on 127.0.6.x.
#include "ad_test_util.h"
#include "kyIpc.h"
#include "kyTop_ad.h"
#include "ky_program_path.h"
#include "engine_hub.h"
#include "test_env.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using adtest::count_from;
using adtest::mac_text;

std::string m(int n) { return adtest::mac(6, n); }

// Processes of this test (its TMPDIR in their environment) whose command line holds `option`.
int role_processes(const ztest::TestEnv& env, const std::string& option)
{
    int n = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    std::string marker = "TMPDIR=" + env.tmp();
    while (dirent* e = ::readdir(proc)) {
        if (std::atoi(e->d_name) <= 0)
            continue;
        std::string dir = std::string("/proc/") + e->d_name;
        std::string cmd = ztest::read_file(dir + "/cmdline");
        std::string environ = ztest::read_file(dir + "/environ");
        std::string stat = ztest::read_file(dir + "/stat");
        bool zombie = stat.find(") Z ") != std::string::npos;
        if (!zombie && cmd.find(std::string("\0", 1) + option + std::string("\0", 1)) != std::string::npos
            && environ.find(marker + std::string("\0", 1)) != std::string::npos)
            ++n;
    }
    ::closedir(proc);
    return n;
}

class AdProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = ztest::free_udp_port();
        env.set("ZERN_AD_PORT", std::to_string(port));
        env.set("ZERN_LOCAL_IPV4", "127.0.0.1");
        ASSERT_TRUE(engine.start(env)) << engine.err();
        master = engine.master();
        ASSERT_EQ(kyTop_ad_start(), 1);
    }
    void TearDown() override
    {
        if (master)
            kyTop_ad_terminate();
        engine.stop();
    }

    // Queries until the ring is empty; keeps the records of this test's boxes.
    void collect()
    {
        for (;;) {
            int32_t answer = 0;
            AdQueryRecord q;
            kyTop_ad_query(&answer, &q);
            if (answer != AD_RSP_QUERY_DATA_AND_PENDIN) {
                ASSERT_EQ(answer, AD_RSP_QUERY_NO_DATA);
                return;
            }
            if (boxes.ours(mac_text(q.mac)))
                found.push_back(q);
        }
    }
    int found_of(const std::string& mac) { return adtest::count_mac(found, mac); }

    ztest::TestEnv env;
    int port = 0;
    ztest::EngineHub engine;
    KyIpcHook* master = nullptr;
    adtest::Boxes boxes;
    std::vector<AdQueryRecord> found;
};

TEST_F(AdProcessTest, SearchCheckAliveAndCrossNetThroughTheHub)
{
    ASSERT_TRUE(boxes.add("127.0.6.2", m(0x02)));
    ASSERT_TRUE(boxes.add("127.0.6.3", m(0x03)));
    auto* silent = boxes.add("127.0.6.4", m(0x04), "silent");
    ASSERT_TRUE(boxes.add("127.0.6.5", m(0x05), "long"));
    ASSERT_TRUE(boxes.add("127.0.6.6", m(0x06), "unterminated,nonsense"));
    ASSERT_TRUE(silent);

    // Broadcast search: both answering boxes, with their fields; none of the broken replies.
    ASSERT_EQ(kyTop_ad_start_broadcast(2), 1);
    ASSERT_TRUE(ztest::eventually(
        [&] {
            collect();
            return found_of(m(0x02)) && found_of(m(0x03));
        },
        15000));
    for (const auto& q : found)
        EXPECT_EQ(q.ipv4, "127.0.6." + std::to_string(q.mac[5]));
    EXPECT_EQ(found_of(m(0x05)) + found_of(m(0x06)), 0);
    EXPECT_EQ(count_from(silent, port, "0xDXBC;0;127.0.0.1;"), 1);

    // Address check: exactly the one box asked for.
    found.clear();
    int32_t answer = 0;
    ASSERT_EQ(kyTop_ad_start_range({ 2, "127.0.6.3" }, &answer), 1);
    ASSERT_TRUE(ztest::eventually(
        [&] {
            collect();
            return found_of(m(0x03)) >= 1;
        },
        15000));
    EXPECT_EQ(found_of(m(0x02)), 0);
    EXPECT_EQ(kyTop_ad_stop(), 1);
    EXPECT_EQ(kyTop_ad_start_range({ 2, "not.an.address" }, &answer), 0);
    EXPECT_EQ(answer, RSP_ERR);

    // Alive: the live box answers, the silent one does not.
    AdCrossSetRequest alive;
    alive.value = "127.0.6.2";
    EXPECT_EQ(kyTop_ad_alive(&answer, alive), RSP_OK);
    alive.value = "127.0.6.4";
    EXPECT_EQ(kyTop_ad_alive(&answer, alive), RSP_ERR);

    // Cross-net login, set and logout reach the named box.
    AdCrossLoginRequest login { adtest::upper(m(0x03)), "rozov", "secret" };
    EXPECT_EQ(kyTop_ad_cross_login(&answer, login), RSP_OK);
    boxsim::UdpModule* box3 = dynamic_cast<boxsim::UdpModule*>(boxes.box(1).modules[0].get());
    EXPECT_TRUE(box3->logged_in());
    EXPECT_EQ(kyTop_ad_cross_set(&answer, { 1, m(0x03), "Ss_Oe", "2" }), RSP_OK);
    std::string v;
    EXPECT_TRUE(boxes.box(1).settings.get("Ss_Oe", &v) && v == "2");
    EXPECT_FALSE(boxes.box(0).settings.get("Ss_Oe", &v));
    EXPECT_EQ(kyTop_ad_cross_logout(&answer, login), RSP_OK);
    EXPECT_FALSE(box3->logged_in());
    login.password = "pw;0;Ss_IA;3;1.1.1.1";
    EXPECT_EQ(kyTop_ad_cross_login(&answer, login), RSP_ERR);

    // The command line's query through the same path, on an empty ring.
    collect();
    KyCliLine cli;
    kyCli_split(&cli, "ad query");
    testing::internal::CaptureStdout();
    EXPECT_EQ(kyTop_cli_ad(&cli), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tquery result: no data\n");
}

TEST_F(AdProcessTest, TerminateDuringACheckEndsTheRoleAndUnhooksIt)
{
    ASSERT_TRUE(boxes.add("127.0.6.20", m(0x20), "silent"));
    ASSERT_EQ(role_processes(env, "-ad"), 1);
    int32_t answer = 0;
    ASSERT_EQ(kyTop_ad_start_range({ 2, "127.0.6.20" }, &answer), 1);
    ASSERT_TRUE(ztest::eventually([&] {
        return count_from(dynamic_cast<boxsim::UdpModule*>(boxes.box(0).modules[0].get()), port, "0xDXCHECK4") >= 1;
    }));
    EXPECT_EQ(kyTop_ad_terminate(), 1);
    EXPECT_TRUE(ztest::eventually([&] { return role_processes(env, "-ad") == 0; }, 15000));
    // Gone from the hub: requests now fail at once instead of waiting.
    EXPECT_FALSE(kyIpc_M_wait_slave_hook(KY_HOOK_NAME_AD, 1));
    EXPECT_EQ(kyTop_ad_stop(), 0);
    int32_t q = 0;
    AdQueryRecord rec;
    EXPECT_NE(kyTop_ad_query(&q, &rec), AD_RSP_QUERY_NO_DATA);
}

} // namespace
