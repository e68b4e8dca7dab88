// The "vmcc" command group's grammar and the replies that need no manager: which lines fit, what
// an unused slot answers, the help lines, and the pairing ring's bounds.
#include "kyTop_vmcc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Splits one line and hands it to the command group. The return value is the group's verdict on
// the grammar alone: 1 also covers a line that fits but whose command then prints an error.
// Everything printed goes to `out`. googletest allows one stdout capture at a time, so a caller
// must not hold its own around this call.
int run(const std::string& line, std::string* out)
{
    KyCliLine cli {};
    kyCli_split(&cli, line.c_str());
    testing::internal::CaptureStdout();
    int r = kyTop_cli_vmcc(&cli);
    *out = testing::internal::GetCapturedStdout();
    return r;
}

} // namespace

// No manager runs here, so a per-slot line that fits gets as far as the serial check and prints
// its refusal, while a line that doesn't fit prints nothing. The pair of verdict and text shows
// which check stopped the line.
TEST(VmccCommands, LinesFitTheGrammarOrAreRefused)
{
    kyTop_vmcc_init("");
    const std::string illegal = "Error: illegal VMCC serial\n";
    // The second line repeats the usage text that HelpLinesInOrder expects, so a change of wording
    // has to be made in both places.
    const std::string no_new_password
        = "\tError: change_password needs the user name, the password and the new password\n"
          "\tvmcc <vmcc_serial_num> change_password <use_name_str> <password_str><new_password_str>\n";
    // Lengths on either side of two limits: a setting name of 30 characters fits and one of 31
    // doesn't; a password of 39 fits and one of 40 doesn't.
    const std::string n30(30, 'n'), n31(31, 'n'), t39(39, 't'), t40(40, 't');
    struct Case {
        std::string line;
        int fits;
        std::string out;
    };
    // A serial only has to be a number to fit: "five" gives 0, while 8 gives 1 and is then refused
    // as illegal. Values are judged by type: -5 fits set_s32 but not set_u32. Only set_str accepts
    // further words as part of its value.
    const Case cases[] = {
        { "vmcc", 0, "" },
        { "vmcc list", 1, "" },
        { "vmcc list all", 0, "" },
        { "vmcc create 127.0.0.1", 0, "" },
        { "vmcc create 127.0.0.1 port", 0, "" },
        { "vmcc create " + t40 + " 8889", 0, "" },
        // Fits, but is no numeric address: nothing is started.
        { "vmcc create box.example 8889", 1, "\tVMCC created as [-1] box.example 8889 0\n" },
        { "vmcc five delete", 0, "" },
        { "vmcc 0 delete", 1, illegal },
        { "vmcc 0 delete now", 0, "" },
        { "vmcc 8 logout", 1, illegal },
        { "vmcc 0x3 rsp", 1, illegal },
        { "vmcc 0 login rozov", 0, "" },
        { "vmcc 0 login " + t40 + " pw", 0, "" },
        { "vmcc 0 login rozov secret-9", 1, "\tuser name = rozov\n" + illegal },
        { "vmcc 0 change_password rozov " + t39 + " b", 1, illegal },
        { "vmcc 0 change_password rozov " + t40 + " b", 0, "" },
        // Refused before anything is sent: a missing new password would blank the box's.
        { "vmcc 0 change_password rozov pw", 1, no_new_password },
        { "vmcc 0 change_password", 1, no_new_password },
        { "vmcc 0 change_password rozov pw new extra", 1, no_new_password },
        { "vmcc 0 req set_u32 Ss_TZ x", 0, "" },
        { "vmcc 0 req set_u32 Ss_TZ -5", 0, "" },
        { "vmcc 0 req set_s32 Ss_TZ -5", 1, illegal },
        { "vmcc 0 reqBE set_u32 Ss_TZ 0x10", 1, illegal },
        { "vmcc 0 req set_u32 Ss_TZ 1 2", 0, "" },
        { "vmcc 0 req set_str Sp_Ln two words", 1, illegal },
        { "vmcc 0 reqBE get_u32 " + n30, 1, illegal },
        { "vmcc 0 reqBE get_u32 " + n31, 0, "" },
        { "vmcc 0 req get_str A extra", 0, "" },
        { "vmcc 0 req set_ptr A B", 1, "not implemented yet\n" },
        { "vmcc 0 reqBE get_ptr A", 1, "\"get_ptr\" not implement yet\n" },
        { "vmcc 0 req frob A", 0, "" },
        { "vmcc 0 frob", 0, "" },
        { "vmcc 0 code_update 127.0.0.1 8000", 0, "" },
        { "vmcc 0 code_update 127.0.0.1 port f", 0, "" },
        { "vmcc 0 code_update 1.2.3.300 8000 f", 1, "\tError: illegal server address, port or file name\n" },
        { "vmcc 0 cross_info 127.0.0.1 8000 f", 1, illegal },
    };
    // The cases share one initialised state. The later "vmcc 0" lines rely on the failed create of
    // box.example having left slot 0 unused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.fits);
        EXPECT_EQ(out, c.out);
    }
    std::string out;
    // The table's exact match covers this too, but this check still holds if the expected text
    // there is edited.
    run("vmcc 0 login rozov secret-9", &out);
    EXPECT_THAT(out, Not(HasSubstr("secret-9")));
}

TEST(VmccCommands, HelpLinesInOrder)
{
    testing::internal::CaptureStdout();
    kyTop_vmcc_help();
    // Compared byte for byte, including the blank before the newline on the two req lines.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\tvmcc list\n"
              "\tvmcc create <ip_addr_str> <ip_port_num>  // return vmcc serial number\n"
              "\tvmcc <vmcc_serial_num> delete\n"
              "\tvmcc <vmcc_serial_num> login <use_name_str> <password_str>\n"
              "\tvmcc <vmcc_serial_num> logout\n"
              "\tvmcc <vmcc_serial_num> change_password <use_name_str> <password_str><new_password_str>\n"
              "\tvmcc <vmcc_serial_num> <req|reqBE> <set_u32|set_s32|set_str|set_ptr> <oid_name> <value_xxx> \n"
              "\tvmcc <vmcc_serial_num> <req|reqBE> <get_u32|get_s32|get_str|get_ptr> <oid_name> \n"
              "\tvmcc <vmcc_serial_num> <code_update|cross_info> <server_IP> <server_port> <command_file_name>\n"
              "\tvmcc <vmcc_serial_num> rsp\n");
}

// Slots -1 and 8 lie just outside the valid range; 0 and 7 are its ends, valid but unused.
TEST(VmccCommands, EveryPerSlotCallRefusesAnUnusedSlot)
{
    kyTop_vmcc_init("");
    vmcc_req_get_xxx get {};
    vmcc_req_set_x32 set {};
    vmcc_req_set_ptr ptr {};
    ky_api__vmcc_login_t login {};
    // A marker shared by the calls that take a response pointer, so one comparison after the loop
    // covers them in every round.
    int32_t response = 77;
    uint32_t u = 0;
    testing::internal::CaptureStdout();
    for (int32_t slot : { -1, 0, 7, 8 }) {
        EXPECT_EQ(kyTop_vmcc_check_connect(slot, &response), -1);
        kyTop_vmcc_auth(slot, &response, &login);
        EXPECT_EQ(kyTop_vmcc_logout(slot), -1);
        EXPECT_EQ(kyTop_vmcc_req_get_u32(slot, 1, &get), -1);
        EXPECT_EQ(kyTop_vmcc_req_set_s32(slot, 0, &set), -1);
        EXPECT_EQ(kyTop_vmcc_req_set_str(slot, &ptr), -1);
        kyTop_vmcc_rsp_get_u32(slot, 1, &response, &u);
        kyTop_vmcc_do_delete(slot);
        // Refuses with 0 rather than -1 and prints nothing, so it isn't among the calls counted
        // below.
        EXPECT_EQ(vmcc_req_ring_push(slot, 1, 0, 0), 0);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(response, 77); // never touched
    size_t lines = 0;
    for (size_t at = out.find("Error: illegal VMCC serial\n"); at != std::string::npos;
         at = out.find("Error: illegal VMCC serial\n", at + 1))
        ++lines;
    // Four slots times the eight calls that print the refusal: 32 lines.
    EXPECT_EQ(lines, 4u * 8u);
    // Rules out any other output: 32 lines of 27 characters must account for all 864.
    EXPECT_EQ(out.size(), lines * std::string("Error: illegal VMCC serial\n").size());
}
