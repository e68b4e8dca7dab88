// The "ad" command group: which lines fit which form, what request each makes and what it
// prints. The discovery requests are replaced here by recorders, so only the group is tested.
#include "kyIpc.h"
#include "kyTop_ad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds command lines through kyCli_split into kyTop_cli_ad and checks its return value, its
// printed text and the requests it makes. Those requests land in the functions defined here, which
// append one line to the global g and give back the answer a test has put there. Both tests share
// g, so each resets it and sets the answer before calling the command.
struct Calls {
    std::vector<std::string> made; // one line per request
    int32_t answer = RSP_OK;       // what every request gets
    // The query recorder copies this out whatever the answer is; the table test leaves it at its
    // defaults.
    AdQueryRecord record;
} g;

} // namespace

// Recorders in place of the real requests.
int kyTop_ad_start_broadcast(int32_t timeout_s)
{
    g.made.push_back("bc " + std::to_string(timeout_s));
    // The two search starts and the stop return 1 only for RSP_OK, while the requests below return
    // the answer code itself.
    return g.answer == RSP_OK;
}
int kyTop_ad_start_range(const AdRangeRequest& r, int32_t* answer)
{
    g.made.push_back("uc " + std::to_string(r.timeout) + " " + r.address);
    *answer = g.answer;
    return g.answer == RSP_OK;
}
int kyTop_ad_stop()
{
    g.made.push_back("stop");
    return g.answer == RSP_OK;
}
int32_t kyTop_ad_query(int32_t* answer, AdQueryRecord* record)
{
    g.made.push_back("query");
    *record = g.record;
    // The code goes out both ways, so the command can tell "no data" and "last data" from a
    // failure.
    return *answer = g.answer;
}
int32_t kyTop_ad_cross_login(int32_t* answer, const AdCrossLoginRequest& r)
{
    g.made.push_back("login " + r.mac + " " + r.user + " " + r.password);
    return *answer = g.answer;
}
int32_t kyTop_ad_cross_logout(int32_t* answer, const AdCrossLoginRequest& r)
{
    // Only the MAC is recorded; the request's user and password go unchecked for a logout.
    g.made.push_back("logout " + r.mac);
    return *answer = g.answer;
}
int32_t kyTop_ad_cross_set(int32_t* answer, const AdCrossSetRequest& r)
{
    // The type is recorded as the number received: the row with "x" as its type expects 0 here, so
    // that line is not refused.
    g.made.push_back("set " + r.mac + " " + r.name + " " + std::to_string(r.value_type) + " " + r.value);
    return *answer = g.answer;
}
int32_t kyTop_ad_alive(int32_t* answer, const AdCrossSetRequest& r)
{
    // The alive check borrows the set request's type and carries the address in its value field.
    g.made.push_back("alive " + r.value);
    return *answer = g.answer;
}

namespace {

struct Case {
    const char* line;
    int32_t answer;     // what the request gets
    // 1 even when the request fails or a text is too long; 0 means the line matched no form, and
    // those rows expect neither a request nor output.
    int fits;           // kyTop_cli_ad's result
    const char* made;   // the request made ("" = none)
    const char* output; // what is printed
};

const std::string kMac = "AA:BB:CC:DD:EE:0F";
// One character more than the 39 that a password may have.
const std::string k40(40, 'p');

TEST(AdCliTest, LinesFitTheirFormsAndPrintTheirResults)
{
    // Must live as long as the table, which keeps only a pointer to its characters.
    const std::string long_pw = "ad cross_net login " + kMac + " rozov " + k40;
    // Several lines appear twice with different answers, to show that the answer changes the
    // output but not whether the line fits.
    const Case cases[] = {
        { "ad bc 0x5", RSP_OK, 1, "bc 5", "" },
        { "ad bc 2", RSP_SLAVE_UNHOOK, 1, "bc 2", "\tSearch request failed\n" },
        { "ad bc five", RSP_OK, 0, "", "" },
        { "ad bc", RSP_OK, 0, "", "" },
        { "ad uc 2 192.168.1.9", RSP_OK, 1, "uc 2 192.168.1.9", "" },
        { "ad uc 2 abc", RSP_ERR, 1, "uc 2 abc", "\tSearch request failed\n" },
        { "ad uc x 192.168.1.9", RSP_OK, 0, "", "" },
        { "ad stop", RSP_OK, 1, "stop", "" },
        { "ad stop x", RSP_OK, 0, "", "" },
        { "ad query", AD_RSP_QUERY_NO_DATA, 1, "query", "\tquery result: no data\n" },
        { "ad query more words", AD_RSP_QUERY_LAST_DATA, 1, "query", "\tquery result: last data\n" },
        { "ad query", RSP_SLAVE_UNHOOK, 1, "query", "\tquery failed\n" },
        { "ad alive 10.0.0.9", RSP_OK, 1, "alive 10.0.0.9", "TOP alive check ip = 10.0.0.9 \n" },
        { "ad alive 10.0.0.9", RSP_ERR, 1, "alive 10.0.0.9", "TOP alive check ip = 10.0.0.9 \n\tDevice not alive \n" },
        { "ad alive", RSP_OK, 0, "", "" },
        { "ad cross_net logout AA:BB:CC:DD:EE:0F", RSP_OK, 1, "logout AA:BB:CC:DD:EE:0F", "" },
        { "ad cross_net logout AA:BB:CC:DD:EE:0F", RSP_ERR, 1, "logout AA:BB:CC:DD:EE:0F",
          "\tCross-net logout failed\n" },
        // Any second word but the five subcommands stands for "cross_net".
        { "ad xyz login AA:BB:CC:DD:EE:0F rozov pw", RSP_OK, 1, "login AA:BB:CC:DD:EE:0F rozov pw", "" },
        { "ad cross_net login AA:BB:CC:DD:EE:0F rozov pw", RSP_ERR, 1, "login AA:BB:CC:DD:EE:0F rozov pw",
          "\tCross-net login failed\n" },
        { "ad stop login AA:BB:CC:DD:EE:0F rozov pw", RSP_OK, 0, "", "" },
        { "ad cross_net login AA:BB:CC:DD:EE:0F rozov", RSP_OK, 0, "", "" },
        { "ad cross_net set AA:BB:CC:DD:EE:0F Ss_IA 3 10.0.0.7", RSP_OK, 1, "set AA:BB:CC:DD:EE:0F Ss_IA 3 10.0.0.7",
          "" },
        { "ad cross_net set AA:BB:CC:DD:EE:0F Ss_Oe x 2", RSP_ERR, 1, "set AA:BB:CC:DD:EE:0F Ss_Oe 0 2",
          "\tCross-net set failed\n" },
        // A text longer than its field is refused, never cut.
        { long_pw.c_str(), RSP_OK, 1, "", "\tError: the password is longer than 39 characters\n" },
        { "ad", RSP_OK, 0, "", "" },
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, as the EXPECT checks let the loop go on.
        SCOPED_TRACE(c.line);
        // Without this, made[0] would still be the first row's request.
        g = Calls {};
        g.answer = c.answer;
        KyCliLine cli;
        kyCli_split(&cli, c.line);
        testing::internal::CaptureStdout();
        int fits = kyTop_cli_ad(&cli);
        // Ends the capture, which must happen before the next row starts another.
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fits, c.fits);
        EXPECT_EQ(g.made.empty() ? "" : g.made[0], c.made);
        // The line above compares only the first request; this one catches a second.
        EXPECT_LE(g.made.size(), 1u);
        EXPECT_EQ(out, c.output);
    }
}

TEST(AdCliTest, QueryPrintsTheRecord)
{
    g = Calls {};
    // An answer that comes with data, so the record is printed instead of a single result line.
    g.answer = AD_RSP_QUERY_DATA_AND_PENDIN;
    // Bytes below 0x10 show that the MAC is printed in hex without padding: 0x00 gives "0" and
    // 0x0a gives "a".
    const uint8_t mac[6] = { 0x00, 0x90, 0xe8, 0x0a, 0x0b, 0x0c };
    std::memcpy(g.record.mac, mac, 6);
    g.record.box_name = "NV540-4";
    g.record.ipv4 = "10.0.0.7";
    g.record.netmask = "255.255.255.0";
    g.record.gateway = "10.0.0.1";
    g.record.prefix = 64;
    g.record.ipv6 = "fe80::1";
    // An empty text still prints its label, with nothing after the "= ".
    g.record.gateway_v6 = "";
    KyCliLine cli;
    kyCli_split(&cli, "ad query");
    testing::internal::CaptureStdout();
    EXPECT_EQ(kyTop_cli_ad(&cli), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\tquery result:\n"
              "\t\tmac = 0.90.e8.a.b.c\n"
              "\t\tbox_name = NV540-4\n"
              "\t\tipv4 = 10.0.0.7\n"
              "\t\tNetmask = 255.255.255.0\n"
              "\t\tGateway = 10.0.0.1\n"
              "\t\tipv6 = fe80::1\n"
              "\t\tPrefix = 64\n"
              "\t\tGateway_v6 = \n");

    // A box's texts reach the terminal with their control characters escaped.
    g.record.box_name = "NV\x1b]0;owned\x07\n\t\tipv4 = 6.6.6.6";
    testing::internal::CaptureStdout();
    // The name's line break comes out as a backslash and an n while its tabs stay, so the false
    // ipv4 text remains on the box_name line and the real ipv4 line follows it.
    EXPECT_EQ(kyTop_cli_ad(&cli), 1);
    EXPECT_THAT(
        testing::internal::GetCapturedStdout(),
        ::testing::HasSubstr("\t\tbox_name = NV\\x1b]0;owned\\x07\\n\t\tipv4 = 6.6.6.6\n\t\tipv4 = 10.0.0.7\n"));
}

} // namespace
