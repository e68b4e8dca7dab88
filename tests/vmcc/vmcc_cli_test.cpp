// The "vmcc" command group against a real manager and a simulated box (127.0.0.67, 127.0.0.68):
// what each command prints, answers kept for "rsp" in order, the ring's bound, and the start of
// the outside firmware tool with an argument vector.
#include "vmcc_world.h"

#include "ky_cli_line.h"

#include <gmock/gmock.h>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using ::testing::HasSubstr;
using vmcct::SimBox;
using vmcct::VmccWorld;

namespace {

std::string run(const std::string& line)
{
    KyCliLine cli {};
    kyCli_split(&cli, line.c_str());
    testing::internal::CaptureStdout();
    int r = kyTop_cli_vmcc(&cli);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 1) << line;
    return out;
}

} // namespace

TEST_F(VmccWorld, ConsoleSessionLoginRequestsAndAnswersInOrder)
{
    SimBox box("127.0.0.67", "pw");
    ASSERT_TRUE(box.started);
    // The manager started here keeps this capture as its standard output, so later captures
    // hold the command group's own lines alone.
    EXPECT_EQ(run("vmcc create 127.0.0.67 8889"), "\tVMCC created as [0] 127.0.0.67 8889 0\n");
    EXPECT_EQ(run("vmcc list"), "\t[0] ip_addr=127.0.0.67 ip_port=8889\n");
    EXPECT_EQ(run("vmcc 0 login rozov wrong"), "\tuser name = rozov\n\tlgoin failed\n");
    EXPECT_EQ(run("vmcc 0 login rozov pw"), "\tuser name = rozov\n");

    EXPECT_EQ(run("vmcc 0 reqBE get_u32 Ss_TZ"), "");
    EXPECT_EQ(run("vmcc 0 rsp"), "\trsp=RSP_GET_U32_OK , queried_U32=8\n");
    EXPECT_EQ(run("vmcc 0 rsp"), "Error: VMCC req/rsp not paired\n");

    // A set, then a get: collected in that order. Another wait on the MASTER link in between,
    // which reads past their answers, keeps them for "rsp".
    EXPECT_EQ(run("vmcc 0 req set_u32 Ss_TZ 0x10"), "");
    EXPECT_EQ(run("vmcc 0 reqBE get_s32 Ss_TZ"), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // both answers are on the link
    EXPECT_FALSE(kyIpc_M_wait_slave_hook("AD", 1));
    EXPECT_EQ(run("vmcc 0 rsp"), "");
    EXPECT_EQ(run("vmcc 0 rsp"), "\trsp=RSP_GET_S32_OK , queried_S32=16\n");

    EXPECT_EQ(run("vmcc 0 req set_str Sp_Ln room 4 east"), "");
    EXPECT_EQ(run("vmcc 0 rsp"), "");
    run("vmcc 0 req get_str Sp_Ln");
    EXPECT_EQ(run("vmcc 0 rsp"), "\trsp=RSP_GET_STR_OK , queried_STR=\"room 4 east\"\n");
    run("vmcc 0 reqBE get_u32 Ss_FV");
    EXPECT_EQ(run("vmcc 0 rsp"), "Error: rsp ERROR (5), expected RSP_GET_U32_OK (39)\n");
    run("vmcc 0 req set_u32 Ss_NOPE 1");
    EXPECT_EQ(run("vmcc 0 rsp"), "Error: rsp ERROR\n");

    // 32 requests may be outstanding; the 33rd is refused and not sent.
    const auto before = box.mgmt().counters().records;
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(run("vmcc 0 req get_u32 SP_P1_BR"), "") << i;
    ASSERT_TRUE(ztest::eventually([&] { return box.mgmt().counters().records == before + 32; }));
    EXPECT_EQ(run("vmcc 0 req get_u32 SP_P1_BR"), "Error: VMCC req/rsp ring full\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(box.mgmt().counters().records, before + 32);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(run("vmcc 0 rsp"), "\trsp=RSP_GET_U32_OK , queried_U32=16\n") << i;
    EXPECT_EQ(run("vmcc 0 rsp"), "Error: VMCC req/rsp not paired\n");

    EXPECT_THAT(run("vmcc 0 change_password rozov pw"), HasSubstr("change_password <use_name_str>"));
    EXPECT_EQ(box.mgmt().password(), "pw");
    EXPECT_EQ(run("vmcc 0 change_password rozov wrong pw2"), "\tChange password failed\n");
    EXPECT_EQ(run("vmcc 0 change_password rozov pw pw2"), "");
    EXPECT_EQ(box.mgmt().password(), "pw2");
    EXPECT_EQ(run("vmcc 0 logout"), "");

    EXPECT_TRUE(
        std::regex_match(run("vmcc 0 delete"),
                         std::regex("\\[kyTop_gui kyTop_vmcc_do_delete\\.\\d+\\] kyTop_vmcc_do_delete start 0\n")));
    EXPECT_EQ(run("vmcc list"), "");
}

TEST_F(VmccWorld, FirmwareCommandsPutTheBoxInFirmwareModeAndStartTheToolWithoutAShell)
{
    SimBox box("127.0.0.68", "pw");
    ASSERT_TRUE(box.started);
    const std::string bin = env.root() + "/tools";
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    ASSERT_EQ(::symlink((ztest::bin_dir() + "/vmcc_fake_tool").c_str(), (bin + "/nimbrelc").c_str()), 0);
    const std::string record = env.root() + "/tool.args";
    env.set("ZERN_BIN_DIR", bin);
    env.set("VMCC_FAKE_TOOL_OUT", record);

    run("vmcc create 127.0.0.68 8889");
    run("vmcc 0 login rozov pw");
    EXPECT_EQ(run("vmcc 0 code_update 127.0.0.1 8000 fw;touch_x"), "");
    // The command returns once the manager has the request; the box hears of it a moment later.
    EXPECT_TRUE(ztest::eventually([&] { return box.mgmt().counters().firmware == 1; }));
    EXPECT_EQ(run("vmcc 0 rsp"), ""); // the firmware-mode set was answered RSP_OK
    ASSERT_TRUE(ztest::eventually([&] { return !ztest::read_file(record).empty(); }));
    EXPECT_EQ(ztest::read_file(record), "nimbrelc\nk\n127.0.0.1\n8000\neth0\nfw;touch_x\n");

    EXPECT_EQ(run("vmcc 0 cross_info ::1%1 8001 $(boom)"), "");
    ASSERT_TRUE(ztest::eventually([&] { return ztest::read_file(record).find("$(boom)") != std::string::npos; }));
    EXPECT_THAT(ztest::read_file(record), HasSubstr("nimbrelc\nc\n::1%1\n8001\neth1\n$(boom)\n"));
    run("vmcc 0 rsp");

    // Without the tool: a clear error line.
    env.set("ZERN_BIN_DIR", env.root());
    env.set("PATH", env.root());
    EXPECT_THAT(run("vmcc 0 code_update 127.0.0.1 8000 fw"),
                HasSubstr("\tError: the firmware tool nimbrelc cannot be started: No such file or directory\n"));
}
