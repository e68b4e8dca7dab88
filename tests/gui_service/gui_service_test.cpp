// The GUI request service with scripted backends: what each request asks of discovery, the
// device managers and the bridge, and what it answers.
#include "box_texts.h"
#include "fake_backends.h"
#include "gui_service.h"
#include "gui_setting_codings.h"
#include "ky_log.h"
#include "settings/box_settings.h"
#include "test_env.h"
#include "wire_bytes.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

using namespace guiwire;
using ztest::FakeBackends;

namespace {

using Bytes = std::vector<uint8_t>;

// Has an address on the test machine's own net, so requests for it go through a device manager
// (the vmcc_ calls), which an alive check has to create first.
const DeviceKey kBox { "127.0.0.2", "00:90:E8:00:00:02" }; // same net (local 127.0.0.1)
// Lies outside the local net, so its requests go through discovery's ad_cross_ commands, keyed by
// the MAC, and no manager slot is taken for it.
const DeviceKey kFar { "10.9.9.2", "00:90:E8:00:00:09" };  // cross net

// One service over one scripted backend set. Tests build a new rig where leftovers would matter:
// the password table, the search filter, the manager slots and the hook numbers all live on from
// one request to the next within a rig.
struct Rig {
    FakeBackends fake;
    // Declared after fake because it is built from a reference to it: members are constructed in
    // declaration order and destroyed in reverse, so the backends outlive the service.
    GuiService service { fake };

    // Sends one request and gathers its replies in the order the service emits them. It expects
    // the service to go on afterwards, so the exit request, which returns false, cannot be sent
    // through here and is passed to handle() directly.
    std::vector<Bytes> all(uint8_t code, const Bytes& payload = {})
    {
        std::vector<Bytes> out;
        // The sink copies each reply, so the results stay valid after handle() returns, whatever
        // buffer the service built them in.
        bool more = service.handle(code, payload.data(), payload.size(), [&](const Bytes& b) { out.push_back(b); });
        EXPECT_TRUE(more);
        return out;
    }
    // For requests answered by exactly one reply. With none it returns empty bytes, so the
    // caller's comparison fails in the ordinary way instead of reading past an empty vector.
    Bytes one(uint8_t code, const Bytes& payload = {})
    {
        std::vector<Bytes> r = all(code, payload);
        EXPECT_EQ(r.size(), 1u) << "request " << int(code);
        return r.empty() ? Bytes {} : r[0];
    }
    // Sends a request whose payload is the device key alone, which is enough for the queries, the
    // alive check, the logout, the save and the reboot.
    Bytes key(uint8_t code, const DeviceKey& k = kBox)
    {
        Bytes p(DEVICE_KEY_SIZE);
        encode_device_key(k, p.data());
        return one(code, p);
    }
    // An alive check that leaves the box with a manager in slot 0.
    void alive(const DeviceKey& k = kBox) { ASSERT_EQ(key(GUI_REQ_DEVICE_ALIVE_QUERY, k), Bytes { 1 }); }
};

// A reply made of the status byte alone: 1 for success, 0 for failure, or another code such as
// STATUS_NO_ANSWER.
Bytes st(uint8_t s) { return { s }; }

// An IPv4 box whose MAC ends in the given byte, so that several boxes in one result list stay
// distinct. The port count and capability are values the result test looks for again in the
// decoded record.
GuiFoundBox box4(const std::string& ipv4, uint8_t last)
{
    GuiFoundBox b;
    b.mac = { 0x00, 0x90, 0xe8, 0x00, 0x00, last };
    b.ipv4 = ipv4;
    b.netmask = "255.255.255.0";
    b.gateway = "10.0.0.1";
    b.box_name = "NV540-4";
    b.server_name = "BOX";
    b.port_count = 4;
    b.capability = 0x1111;
    return b;
}

} // namespace

// A code with no handler still gets an answer, a single zero byte, so a window waiting for a reply
// is not left hanging. Exit is the one request here that gets no reply and makes handle() return
// false.
TEST(GuiService, UnservedCodesAnswerFailureAndExitEnds)
{
    Rig rig;
    for (int code : { 0, 2, 162, 165, 167, 171, 255 })
        EXPECT_EQ(rig.one(uint8_t(code)), st(0)) << code;
    EXPECT_TRUE(rig.fake.calls.empty());
    int replies = 0;
    // Called without the rig's helper because false is the expected result here: it is what tells
    // the service loop to stop.
    EXPECT_FALSE(rig.service.handle(GUI_REQ_EXIT, nullptr, 0, [&](const Bytes&) { ++replies; }));
    EXPECT_EQ(replies, 0);
}

TEST(GuiService, PerDeviceRequestsRefuseKeysThatAreNoAddress)
{
    Rig rig;
    // One address with text after it, one MAC with five groups instead of six, and one empty key.
    // They must be stopped before a backend sees them, since address and MAC become part of
    // backend commands.
    const DeviceKey bad[] = {
        { "127.0.0.2 ;touch pwned", kBox.mac },
        { "127.0.0.2", "00:90:E8:00:00" },
        { "", "" },
    };
    for (const DeviceKey& k : bad) {
        SCOPED_TRACE(k.address + "|" + k.mac);
        EXPECT_EQ(rig.key(GUI_REQ_DEVICE_ALIVE_QUERY, k), st(0));
        EXPECT_EQ(rig.key(GUI_REQ_SAVE, k), st(0));
        // A refusal keeps the shape of the request's normal reply: the time zone answers status 0
        // followed by a zero number, where the alive check and the save answer the status alone.
        EXPECT_EQ(rig.key(GUI_REQ_TIMEZONE_QUERY, k), reply_u32(0, 0));
    }
    EXPECT_EQ(rig.one(GUI_REQ_LOGIN, {}), st(0)) << "a request shorter than its key";
    EXPECT_TRUE(rig.fake.calls.empty());
}

// Each mode maps to one discovery command. A host search passes its address on only when it parses
// as an address; a trailing text or an unknown mode (4) is answered 0 with no command sent.
TEST(GuiService, SearchModes)
{
    struct Case {
        uint32_t mode;
        std::string address;
        Bytes reply;
        std::vector<std::string> calls;
    } cases[] = {
        { SEARCH_BROADCAST, "", st(1), { "ad_start_broadcast 2" } },
        { SEARCH_HOST_V4, "10.0.0.7", st(1), { "ad_start_range 2 10.0.0.7" } },
        { SEARCH_HOST_V6, "2001:db8::7", st(1), { "ad_start_range 2 2001:db8::7" } },
        { SEARCH_HOST_V4, "10.0.0.7;x", st(0), {} },
        { SEARCH_STOP, "", st(1), { "ad_stop" } },
        { 4, "", st(0), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new rig for each case, because a search still running from the case before would add
        // an ad_stop to the exact list of calls compared below.
        Rig rig;
        EXPECT_EQ(rig.one(GUI_REQ_SEARCH, encode_search({ c.mode, c.address })), c.reply);
        EXPECT_EQ(rig.fake.calls, c.calls);
    }
    Rig refused;
    // Discovery being absent is reported as a failed search, although the request itself was well
    // formed.
    refused.fake.answers["ad_start_broadcast"] = RSP_SLAVE_UNHOOK;
    EXPECT_EQ(refused.one(GUI_REQ_SEARCH, encode_search({ SEARCH_BROADCAST, "" })), st(0));
}

// The reply count is the number of boxes plus one: a closing reply follows the records and carries
// MORE_NONE, which is how the window knows the list has ended. With no box found, the closing
// reply comes alone.
TEST(GuiService, SearchResultsOneReplyPerBoxThenClosing)
{
    Rig rig;
    std::vector<Bytes> none = rig.all(GUI_REQ_SEARCH_RESULT_QUERY);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], reply_search_result(1, DiscoveryRecord {})) << "197 bytes: status 1, all else zero";

    // A box with IPv6 fields only. Its IPv4 fields must come out empty, and its MAC bytes must
    // come out as upper-case text.
    GuiFoundBox v6;
    v6.mac = { 0xab, 0xcd, 0xef, 0x01, 0x02, 0x03 };
    v6.ipv6 = "fe80::1";
    v6.gateway6 = "fe80::fffe";
    v6.prefix = 64;
    v6.box_name = std::string(40, 'N'); // wider than the model field
    v6.port_count = 8;
    rig.fake.found = { box4("10.0.0.7", 7), box4("10.0.0.8", 8), v6 };
    std::vector<Bytes> r = rig.all(GUI_REQ_SEARCH_RESULT_QUERY);
    // Three boxes and the closing reply.
    ASSERT_EQ(r.size(), 4u);
    DiscoveryRecord rec;
    uint8_t status = 0;
    ASSERT_TRUE(decode_reply_search_result(r[0].data(), r[0].size(), &status, &rec));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(rec.more, MORE_RECORD);
    EXPECT_EQ(rec.mac, "00:90:E8:00:00:07");
    EXPECT_EQ(rec.ipv4, "10.0.0.7");
    EXPECT_EQ(rec.netmask, "255.255.255.0");
    EXPECT_EQ(rec.model, "NV540-4");
    EXPECT_EQ(rec.login_state, 1u);
    // The field named reserved188 carries the box's port count, 4 as set in box4().
    EXPECT_EQ(rec.reserved188, 4);
    EXPECT_EQ(rec.capability, 0x1111u);
    ASSERT_TRUE(decode_reply_search_result(r[2].data(), r[2].size(), &status, &rec));
    EXPECT_EQ(rec.mac, "AB:CD:EF:01:02:03");
    EXPECT_EQ(rec.ipv4, "");
    EXPECT_EQ(rec.netmask, "") << "an IPv6-only box has no IPv4 fields";
    EXPECT_EQ(rec.ipv6, "fe80::1");
    EXPECT_EQ(rec.prefix, 64);
    EXPECT_EQ(rec.model, std::string(15, 'N'));
    // The status byte takes index 0 and the model starts at offset 151 of the record, so index 1 +
    // 151 + 15 = 167 is the model's sixteenth byte. The 40-character name is cut to 15 so that
    // this byte stays zero.
    EXPECT_EQ(r[2][1 + 151 + 15], 0) << "the model text ends inside its field";
    ASSERT_TRUE(decode_reply_search_result(r[3].data(), r[3].size(), &status, &rec));
    EXPECT_EQ(rec.more, MORE_NONE);

    // Discovery gone: the closing reply says so.
    rig.fake.query_end = RSP_SLAVE_UNHOOK;
    r = rig.all(GUI_REQ_SEARCH_RESULT_QUERY);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], 0);
}

// A one-host search also filters the results: boxes at other addresses are left out of the
// replies. The filter is kept through a stop, so results asked for after the stop are still
// limited to that host, and a broadcast search lifts it.
TEST(GuiService, OneHostFilterHoldsUntilBroadcast)
{
    Rig rig;
    rig.one(GUI_REQ_SEARCH, encode_search({ SEARCH_HOST_V4, "10.0.0.7" }));
    rig.fake.found = { box4("10.0.0.8", 8), box4("10.0.0.7", 7) };
    // Two boxes were found but one matches: its record and the closing reply make 2.
    EXPECT_EQ(rig.all(GUI_REQ_SEARCH_RESULT_QUERY).size(), 2u);

    rig.one(GUI_REQ_SEARCH, encode_search({ SEARCH_STOP, "" }));
    rig.fake.found = { box4("10.0.0.8", 8) };
    EXPECT_EQ(rig.all(GUI_REQ_SEARCH_RESULT_QUERY).size(), 1u) << "the filter outlives a stop";

    // A running address check is stopped before a new search starts.
    rig.one(GUI_REQ_SEARCH, encode_search({ SEARCH_HOST_V6, "2001:DB8::7" }));
    // Cleared so that the ad_stop looked for below can only come from the broadcast request, not
    // from the explicit stop above.
    rig.fake.calls.clear();
    GuiFoundBox v6 = box4("", 7);
    v6.ipv6 = "2001:db8:0::7"; // spelt otherwise, the same address
    rig.fake.found = { v6 };
    // The filter compares addresses by value, not by spelling: the upper-case text asked for and
    // the lower-case one with an extra zero group name the same host.
    EXPECT_EQ(rig.all(GUI_REQ_SEARCH_RESULT_QUERY).size(), 2u);
    rig.one(GUI_REQ_SEARCH, encode_search({ SEARCH_BROADCAST, "" }));
    EXPECT_TRUE(rig.fake.called("ad_stop"));
    rig.fake.found = { box4("10.0.0.8", 8) };
    EXPECT_EQ(rig.all(GUI_REQ_SEARCH_RESULT_QUERY).size(), 2u) << "a broadcast search clears the filter";
}

// A same-net login is a check of the password: the manager made by the alive check authenticates,
// logs out again and is deleted. What remains is the password in the table, which later requests
// use to authenticate on their own.
TEST(GuiService, SameNetLogin)
{
    Rig rig;
    rig.alive();
    // The last number is the hook number, 0 for the first manager of a service.
    ASSERT_TRUE(rig.fake.called("vmcc_do_create 127.0.0.2 8889 0"));
    EXPECT_EQ(rig.one(GUI_REQ_LOGIN, encode_login({ kBox, "anyone", "secret" })), st(1));
    EXPECT_TRUE(rig.fake.called("vmcc_auth 0 rozov secret")) << "the user field is not used";
    EXPECT_TRUE(rig.fake.called("vmcc_logout 0"));
    EXPECT_TRUE(rig.fake.called("vmcc_do_delete 0"));
    EXPECT_EQ(rig.service.table().get_deviceInfo_password(kBox.mac), "secret");
    // A successful login is answered without delay; the fake adds up the pauses asked for in
    // paused_ms.
    EXPECT_EQ(rig.fake.paused_ms, 0);

    // Wrong password: failure after the pause, the manager dropped; without a manager the next
    // attempt fails the same way.
    rig.alive();
    rig.fake.answers["vmcc_auth"] = VMCC_RSP_AUTH_FAIL;
    EXPECT_EQ(rig.one(GUI_REQ_LOGIN, encode_login({ kBox, "", "wrong" })), st(0));
    EXPECT_EQ(rig.fake.paused_ms, GUI_LOGIN_FAIL_PAUSE_MS);
    EXPECT_TRUE(rig.fake.used.empty());
    // The failed login has already ended the manager, so this attempt has nothing to authenticate
    // through. It must still look the same to the window: status 0 after the same pause, which
    // brings the total to twice the constant.
    rig.fake.calls.clear();
    EXPECT_EQ(rig.one(GUI_REQ_LOGIN, encode_login({ kBox, "", "wrong" })), st(0));
    EXPECT_EQ(rig.fake.count("vmcc_auth"), 0);
    EXPECT_EQ(rig.fake.paused_ms, 2 * GUI_LOGIN_FAIL_PAUSE_MS);
    // A wrong password does not overwrite the one that worked before.
    EXPECT_EQ(rig.service.table().get_deviceInfo_password(kBox.mac), "secret");
}

// A box that took the connection and then gave no word on the login (its manager gave the link
// up, or the manager did not answer in time) is told apart from a refusal: no pause, no
// password counts as tried, the manager ends.
TEST(GuiService, SameNetLoginTheBoxNeverAnswered)
{
    // A plain error, a timeout and a missing manager process all mean that the password was not
    // judged. The casts give the list one element type.
    for (int answer : { int(RSP_ERR), KY_IPC_RECV_TIMEOUT, int(RSP_SLAVE_UNHOOK) }) {
        SCOPED_TRACE(answer);
        Rig rig;
        rig.alive();
        rig.fake.answers["vmcc_auth"] = answer;
        EXPECT_EQ(rig.one(GUI_REQ_LOGIN, encode_login({ kBox, "", "secret" })), st(STATUS_NO_ANSWER));
        EXPECT_EQ(rig.fake.paused_ms, 0);
        EXPECT_TRUE(rig.fake.called("vmcc_do_delete 0"));
        // Nothing was confirmed, so nothing is remembered: the table still holds no password for
        // this MAC.
        EXPECT_EQ(rig.service.table().get_deviceInfo_password(kBox.mac), "");
    }
}

// A cross-net login needs no alive check and no manager. Discovery logs in and straight out again,
// and the password is kept under the MAC as for a same-net box.
TEST(GuiService, CrossNetLogin)
{
    Rig rig;
    EXPECT_EQ(rig.one(GUI_REQ_LOGIN, encode_login({ kFar, "", "secret" })), st(1));
    EXPECT_EQ(rig.fake.calls,
              (std::vector<std::string> { "ad_cross_login 00:90:E8:00:00:09 rozov secret",
                                          "ad_cross_logout 00:90:E8:00:00:09" }));
    EXPECT_EQ(rig.service.table().get_deviceInfo_password(kFar.mac), "secret");

    rig.fake.calls.clear();
    rig.fake.answers["ad_cross_login"] = RSP_ERR;
    EXPECT_EQ(rig.one(GUI_REQ_LOGIN, encode_login({ kFar, "", "other" })), st(0));
    EXPECT_EQ(rig.fake.paused_ms, 0) << "a refused cross-net login answers at once";
    // There is no session to end after a refused login, so no logout is sent.
    EXPECT_EQ(rig.fake.count("ad_cross_logout"), 0);

    // A ';' would split the cross-net command.
    rig.fake.calls.clear();
    // Refused before any backend call. The password becomes one field of a text command separated
    // by ';', so this one would be read as two fields.
    EXPECT_EQ(rig.one(GUI_REQ_LOGIN, encode_login({ kFar, "", "a;3" })), st(0));
    EXPECT_TRUE(rig.fake.calls.empty());
}

// For a same-net box the check has two steps, a reachability test by discovery and then a manager
// that must connect. Success leaves that manager in its slot for the requests that follow; a
// failure at either step answers 0 and leaves no manager.
TEST(GuiService, AliveCheck)
{
    {
        Rig rig;
        EXPECT_EQ(rig.key(GUI_REQ_DEVICE_ALIVE_QUERY, kFar), st(1));
        EXPECT_TRUE(rig.fake.calls.empty()) << "a cross-net box is not checked";
    }
    {
        Rig rig;
        // When discovery cannot reach the box, the check ends there and no slot is used up.
        rig.fake.answers["ad_alive"] = RSP_ERR;
        EXPECT_EQ(rig.key(GUI_REQ_DEVICE_ALIVE_QUERY), st(0));
        EXPECT_EQ(rig.fake.count("vmcc_do_create"), 0);
    }
    {
        // A manager that cannot reach its box gives its slot back.
        Rig rig;
        rig.fake.connect_ok = false;
        EXPECT_EQ(rig.key(GUI_REQ_DEVICE_ALIVE_QUERY), st(0));
        EXPECT_TRUE(rig.fake.called("vmcc_do_delete 0"));
        EXPECT_TRUE(rig.fake.used.empty());
        // The table must forget the slot too: -1 means no manager, and a stale number here would
        // send later requests to a slot that may belong to another box.
        EXPECT_EQ(rig.service.table().find_deviceInfo_vmccSerial(kBox.address, kBox.mac), -1);
    }
    {
        // A box with a manager gets no second one; each new manager gets a new hook number.
        Rig rig;
        rig.alive();
        rig.alive();
        EXPECT_EQ(rig.fake.count("vmcc_do_create"), 1);
        // The login ends the first manager, so the next alive check has to create a second one,
        // which gets hook number 1.
        rig.one(GUI_REQ_LOGIN, encode_login({ kBox, "", "pw" }));
        rig.alive();
        EXPECT_TRUE(rig.fake.called("vmcc_do_create 127.0.0.2 8889 1"));
    }
    {
        Rig rig;
        // With no slot left to hand out, a reachable box is still reported as not alive, since no
        // request could be carried out on it.
        rig.fake.free_slots = 0;
        EXPECT_EQ(rig.key(GUI_REQ_DEVICE_ALIVE_QUERY), st(0));
    }
}

TEST(GuiService, AManagerEndsWhenItsBoxIsReachedUnderAnotherAddress)
{
    // The same box (same MAC) under a new address, after an address change or by a cross-net
    // login: the manager of the old address is ended, not left running where nothing finds it.
    const DeviceKey moved { "127.0.0.3", kBox.mac };
    const DeviceKey moved_far { "10.9.9.3", kBox.mac };
    struct Case {
        const char* how;
        std::function<void(Rig&)> reach;
        // A reference, so the key has to outlive the table of cases; both keys used are locals of
        // this test.
        const DeviceKey& key;
    } cases[] = {
        { "alive check", [&](Rig& rig) { rig.alive(moved); }, moved },
        { "cross-net login",
          [&](Rig& rig) {
              ASSERT_EQ(rig.one(GUI_REQ_LOGIN, encode_login({ moved_far, "", "pw" })), st(1));
          },
          moved_far },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Rig rig;
        // Repeated because a manager that is left behind costs one slot per round: with leaks the
        // count would grow from round to round instead of staying put.
        for (int round = 0; round < 3; ++round) {
            rig.alive();
            c.reach(rig);
            EXPECT_EQ(rig.service.table().find_deviceInfo_vmccSerial(kBox.address, kBox.mac), -1);
            // The alive check leaves one manager, that of the new address. The cross-net login
            // needs none, so it ends at 0.
            EXPECT_EQ(rig.fake.used.size(), c.key.address == moved.address ? 1u : 0u) << "round " << round;
        }
    }
}

// The right to configure is taken by authenticating the manager with the password stored at login:
// the request carries the device key alone, so a login has to come first.
TEST(GuiService, ConfigurationRightsAndLogout)
{
    Rig rig;
    rig.alive();
    rig.one(GUI_REQ_LOGIN, encode_login({ kBox, "", "kept" }));
    // Needed again because the login above ended its manager, and the rights request authenticates
    // through an existing one.
    rig.alive();
    EXPECT_EQ(rig.key(GUI_REQ_CFG_AUTH_REQUEST), st(1));
    EXPECT_TRUE(rig.fake.called("vmcc_auth 0 rozov kept"));
    rig.fake.answers["vmcc_auth"] = VMCC_RSP_AUTH_AGAIN;
    EXPECT_EQ(rig.key(GUI_REQ_CFG_AUTH_REQUEST), st(0));
    EXPECT_TRUE(rig.fake.used.count(0)) << "a refused right keeps the manager";

    EXPECT_EQ(rig.key(GUI_REQ_CFG_AUTH_RELEASE), st(1));
    EXPECT_TRUE(rig.fake.called("vmcc_logout 0"));
    EXPECT_TRUE(rig.fake.used.empty());
    // The counter goes up for a release of either kind: 1 after the same-net box, 2 after the
    // cross-net one.
    EXPECT_EQ(rig.service.release_counter(), 1);
    EXPECT_EQ(rig.key(GUI_REQ_CFG_AUTH_RELEASE, kFar), st(1));
    EXPECT_TRUE(rig.fake.called("ad_cross_logout 00:90:E8:00:00:09"));
    EXPECT_EQ(rig.service.release_counter(), 2);

    // Logout forgets the password and ends a manager nobody logged in through.
    rig.alive();
    EXPECT_EQ(rig.key(GUI_REQ_LOGOUT), st(1));
    EXPECT_TRUE(rig.fake.used.empty());
    EXPECT_EQ(rig.service.table().get_deviceInfo_password(kBox.mac), "");
}

// The old password is not in the request; it comes from the table. After the box accepts the
// change, the manager logs in with the new one and the table follows, so later requests
// authenticate with what the box now expects.
TEST(GuiService, PasswordChange)
{
    Rig rig;
    rig.alive();
    rig.one(GUI_REQ_LOGIN, encode_login({ kBox, "", "old" }));
    rig.alive();
    // Turned down before the box is asked, as the missing vmcc_change_password call shows.
    EXPECT_EQ(rig.one(GUI_REQ_PASSWORD_CHANGE, encode_key_text(kBox, "", 40)), st(0)) << "empty new password";
    EXPECT_EQ(rig.fake.count("vmcc_change_password"), 0);
    EXPECT_EQ(rig.one(GUI_REQ_PASSWORD_CHANGE, encode_key_text(kBox, "new", 40)), st(1));
    EXPECT_TRUE(rig.fake.called("vmcc_change_password 0 rozov old new"));
    EXPECT_TRUE(rig.fake.called("vmcc_login 0 rozov new"));
    EXPECT_EQ(rig.service.table().get_deviceInfo_password(kBox.mac), "new");

    rig.fake.answers["vmcc_change_password"] = RSP_ERR;
    EXPECT_EQ(rig.one(GUI_REQ_PASSWORD_CHANGE, encode_key_text(kBox, "newer", 40)), st(0));
    EXPECT_TRUE(rig.fake.used.empty()) << "a failed change drops the manager";
    // The table changes on success only. The box still has the earlier password, so keeping it
    // leaves later logins working.
    EXPECT_EQ(rig.service.table().get_deviceInfo_password(kBox.mac), "new");
}

// The window counts box ports from 1 and the bridge from 0, so port 1 is sent as 0 and port 8 as
// 7, while 0 and 9 are refused. A link-local IPv6 address gets its interface appended, here %3,
// because it means nothing without one; a global address is sent as it is.
TEST(GuiService, ComCreateAndRebuild)
{
    struct Case {
        uint8_t code;
        // The COM number, 1 for an IPv6 address or 0 for IPv4, the box address, and the box port
        // counted from 1. An address that does not match its family is refused.
        ComCreateRequest req;
        Bytes reply;
        std::string call; // "" = nothing sent to the bridge
    } cases[] = {
        { GUI_REQ_COM_CREATE, { 5, 0, "127.0.0.2", 1 }, st(1), "zern_create 5 0 127.0.0.2 0" },
        { GUI_REQ_COM_CREATE, { 6, 0, "127.0.0.2", 8 }, st(1), "zern_create 6 0 127.0.0.2 7" },
        { GUI_REQ_COM_REBUILD, { 5, 0, "127.0.0.2", 2 }, st(1), "zern_rebuild 5 0 127.0.0.2 1" },
        { GUI_REQ_COM_CREATE, { 7, 1, "fe80::1", 2 }, st(1), "zern_create 7 1 fe80::1%3 1" },
        { GUI_REQ_COM_CREATE, { 7, 1, "FE80::1", 1 }, st(1), "zern_create 7 1 FE80::1%3 0" },
        { GUI_REQ_COM_CREATE, { 8, 1, "2001:db8::1", 1 }, st(1), "zern_create 8 1 2001:db8::1 0" },
        { GUI_REQ_COM_CREATE, { 5, 0, "127.0.0.2", 0 }, st(0), "" },
        { GUI_REQ_COM_CREATE, { 5, 0, "127.0.0.2", 9 }, st(0), "" },
        { GUI_REQ_COM_CREATE, { 5, 0, "fe80::1", 1 }, st(0), "" },
        { GUI_REQ_COM_CREATE, { 5, 0, "127.0.0.2 x", 1 }, st(0), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call + " " + c.req.address);
        Rig rig;
        EXPECT_EQ(rig.one(c.code, encode_com_create(c.req)), c.reply);
        // Counts create and rebuild calls alike, so a request that sent the bridge two commands,
        // or the wrong kind as well, is noticed.
        int bridge = rig.fake.count("zern_");
        EXPECT_EQ(bridge, c.call.empty() ? 0 : 1);
        if (!c.call.empty()) {
            EXPECT_TRUE(rig.fake.called(c.call));
        }
    }
    Rig refused;
    // The key "zern" sets the answer for the bridge as a whole, not for one of its commands.
    refused.fake.answers["zern"] = RSP_ERR;
    EXPECT_EQ(refused.one(GUI_REQ_COM_CREATE, encode_com_create({ 5, 0, "127.0.0.2", 1 })), st(0));
}

// Two kinds of failure are kept apart. RSP_ERR is the bridge saying that it has no such COM port,
// which is a valid answer (status 1, value 0); a missing or silent bridge leaves the question open
// (status 0).
TEST(GuiService, ComStatusExistMapAndDelete)
{
    struct StatusCase {
        int answer;
        // The value is 0 while the third field is 0, whatever the second says. Once the third is
        // 1, the second chooses between 1 and 2.
        GuiPortStatus status;
        Bytes reply;
    } cases[] = {
        { ZERN_RSP_QUERY_PORT_OK, { 0, 0, 0 }, reply_u32(1, 0) },
        { ZERN_RSP_QUERY_PORT_OK, { 1, 1, 0 }, reply_u32(1, 0) },
        { ZERN_RSP_QUERY_PORT_OK, { 1, 0, 1 }, reply_u32(1, 1) },
        { ZERN_RSP_QUERY_PORT_OK, { 1, 1, 1 }, reply_u32(1, 2) },
        { RSP_ERR, {}, reply_u32(1, 0) },          // no such COM port
        { RSP_SLAVE_UNHOOK, {}, reply_u32(0, 0) }, // no bridge
        { KY_IPC_RECV_TIMEOUT, {}, reply_u32(0, 0) },
    };
    for (const StatusCase& c : cases) {
        Rig rig;
        rig.fake.answers["zern"] = c.answer;
        rig.fake.port_status = c.status;
        EXPECT_EQ(rig.one(GUI_REQ_COM_STATUS_QUERY, encode_com_number(5)), c.reply) << c.answer;
    }

    Rig rig;
    EXPECT_EQ(rig.one(GUI_REQ_COM_EXIST_QUERY, encode_com_number(5)), reply_u32(1, 1));
    EXPECT_EQ(rig.one(GUI_REQ_COM_DELETE, encode_com_number(5)), st(1));
    EXPECT_TRUE(rig.fake.called("zern_delete 5"));
    for (int n : { 1, 3, 256, 257, 1024 }) // COM257 and up are not reported
        rig.fake.coms.add(n);
    Bytes map = rig.one(GUI_REQ_COM_MAP_QUERY);
    // A status byte and 32 bytes of eight ports each, which is room for COM1 to COM256.
    ASSERT_EQ(map.size(), 33u);
    EXPECT_EQ(map[0], 1);
    // COM n is bit (n - 1) % 8 of byte 1 + (n - 1) / 8. COM1 and COM3 set bits 0 and 2 of the
    // first map byte, 1 + 4 = 5; COM256 sets bit 7 of the last one, 0x80.
    EXPECT_EQ(map[1], 0x05);
    EXPECT_EQ(map[32], 0x80);

    rig.fake.answers["zern"] = RSP_ERR;
    EXPECT_EQ(rig.one(GUI_REQ_COM_EXIST_QUERY, encode_com_number(5)), reply_u32(1, 0));
    // Deleting a port that does not exist is a failure, unlike asking whether it exists, which
    // succeeds with the answer no.
    EXPECT_EQ(rig.one(GUI_REQ_COM_DELETE, encode_com_number(5)), st(0));
    rig.fake.answers["zern"] = RSP_SLAVE_UNHOOK;
    EXPECT_EQ(rig.one(GUI_REQ_COM_EXIST_QUERY, encode_com_number(5)), reply_u32(0, 0));
    EXPECT_EQ(rig.one(GUI_REQ_COM_MAP_QUERY), reply_com_map(0, com::ComSet()));
}

// These requests are answered from fixed values and from the request's own bytes. No backend is
// asked, which the last line checks, so the answers do not depend on any box.
TEST(GuiService, ProductInfoAndStubs)
{
    Rig rig;
    EXPECT_EQ(rig.one(GUI_REQ_PRODUCT_INFO_QUERY), reply_product_info("Serial device server series", "Ver:3.9.1", ""));

    // A request of 44 bytes with text at offset 4. The eight characters are copied without a
    // terminator; the zeros the vector was filled with end the text.
    Bytes monitor(44, 0);
    monitor[0] = 1;
    std::memcpy(monitor.data() + 4, "10.0.0.7", 8);
    EXPECT_EQ(rig.one(GUI_REQ_ARP_ACTION, monitor), st(1)) << "byte 1 is zero: the status alone";
    Bytes arp = { 0, 'a', 'b', 0, 'c' };
    // The reply is the status followed by the request's text from byte 1 up to its first zero, so
    // 'c' is left out.
    EXPECT_EQ(rig.one(GUI_REQ_ARP_ACTION, arp), (Bytes { 1, 'a', 'b' }));
    Bytes query = rig.one(GUI_REQ_MONITOR_PORT_QUERY, monitor);
    ASSERT_EQ(query.size(), 265u);
    EXPECT_EQ(query[0], 1);
    EXPECT_EQ(query[1], 0);
    // The request's text comes back at the same offset, and the bytes after the echoed part are
    // zero.
    EXPECT_EQ(query[4], '1');
    EXPECT_EQ(query[44], 0);
    EXPECT_EQ(rig.one(GUI_REQ_MONITOR_QUERY_IP, monitor).size(), 33u);
    EXPECT_EQ(rig.one(GUI_REQ_MONITOR_149, monitor).size(), 85u);
    EXPECT_EQ(rig.one(GUI_REQ_MONITOR_151), reply_u16(1, 6601));
    for (uint8_t code : { GUI_REQ_MONITOR_START, GUI_REQ_MONITOR_STOP, GUI_REQ_MONITOR_PORT_START,
                          GUI_REQ_MONITOR_PORT_STOP, GUI_REQ_MONITOR_147, GUI_REQ_MONITOR_153 })
        EXPECT_EQ(rig.one(code, monitor), st(1)) << int(code);
    EXPECT_TRUE(rig.fake.calls.empty());
}

// ---- box settings ---------------------------------------------------------------------------

namespace {

// A rig whose box has a manager in slot 0.
struct ManagedRig : Rig {
    // The alive check creates the manager, then its calls are cleared, so tests can compare the
    // complete list of calls with just those their own request makes.
    ManagedRig()
    {
        alive();
        fake.calls.clear();
    }
};

} // namespace

// A set becomes one call that names the box setting and its value. Values are checked or reduced
// first: a nonzero SNMP state is sent as 1, a prefix may be at most 128, and ports count from 1,
// here unshifted, so port 2 is SP_P2.
TEST(GuiSettings, SetsReachTheBoxAsTheyShould)
{
    struct Case {
        const char* what;
        uint8_t code;
        Bytes payload;
        // The address cases at the end refuse link-local IPv6 in either letter case. The block
        // runs from fe80 to febf, so fe90 belongs to it as well.
        std::string call; // "" = refused without a request to the box
        Bytes reply;
    } cases[] = {
        { "text", GUI_REQ_SERVER_NAME_ASSIGN, encode_key_text(kBox, "BOX-A", 256), "vmcc_set_str 0 Ss_BS BOX-A",
          st(1) },
        { "u32", GUI_REQ_TIMEZONE_ASSIGN, encode_key_u32(kBox, 9), "vmcc_set_u32 0 Ss_TZ 9", st(1) },
        { "second dns", GUI_REQ_2_DNS_ASSIGN, encode_key_text(kBox, "8.8.4.4", 256), "vmcc_set_str 0 Ss_DS2 8.8.4.4",
          st(1) },
        { "dns6 2", GUI_REQ_DNS6_2_ASSIGN, encode_key_text(kBox, "2001::2", 256), "vmcc_set_str 0 Ss_DS2_6 2001::2",
          st(1) },
        { "snmp 5", GUI_REQ_SNMP_STATE_ASSIGN, encode_key_byte(kBox, 5), "vmcc_set_u32 0 Sp_Cg 1", st(1) },
        { "snmp 0", GUI_REQ_SNMP_STATE_ASSIGN, encode_key_byte(kBox, 0), "vmcc_set_u32 0 Sp_Cg 0", st(1) },
        { "prefix 128", GUI_REQ_PREFIX_ASSIGN, encode_key_byte(kBox, 128), "vmcc_set_u32 0 Ss_PX 128", st(1) },
        { "prefix 129", GUI_REQ_PREFIX_ASSIGN, encode_key_byte(kBox, 129), "", st(0) },
        { "report port", GUI_REQ_REPORT_PORT_ASSIGN, encode_key_u16(kBox, 60000), "vmcc_set_u32 0 Ar_UP 60000", st(1) },
        { "report period", GUI_REQ_REPORT_PERIOD_ASSIGN, encode_key_byte(kBox, 200), "vmcc_set_u32 0 Ar_Pd 200",
          st(1) },
        { "report server", GUI_REQ_REPORT_SERVER_ASSIGN, encode_report_server(kBox, 1, "2001:db8::9"),
          "vmcc_set_str 0 Ar_IA 2001:db8::9", st(1) },
        { "port text", GUI_REQ_PORT_DESCRIPTION_ASSIGN, encode_port_text(kBox, 2, "line two"),
          "vmcc_set_str 0 SP_P2_Ne line two", st(1) },
        { "port 0", GUI_REQ_PORT_DESCRIPTION_ASSIGN, encode_port_text(kBox, 0, "x"), "", st(0) },
        { "ipv6", GUI_REQ_IP6_ASSIGN, encode_key_text(kBox, "2001:db8::5", 256), "vmcc_set_str 0 Ss_IA6 2001:db8::5",
          st(1) },
        { "ipv6 link-local", GUI_REQ_IP6_ASSIGN, encode_key_text(kBox, "fe80::5", 256), "", st(0) },
        { "ipv6 link-local upper", GUI_REQ_IP6_ASSIGN, encode_key_text(kBox, "FE80::5", 256), "", st(0) },
        { "ipv6 fe90", GUI_REQ_IP6_ASSIGN, encode_key_text(kBox, "fe90::5", 256), "", st(0) },
        { "ipv6 text", GUI_REQ_IP6_ASSIGN, encode_key_text(kBox, "nowhere", 256), "", st(0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManagedRig rig;
        EXPECT_EQ(rig.one(c.code, c.payload), c.reply);
        // The whole list is compared, so an extra call next to the right one fails the case as
        // well.
        if (c.call.empty())
            EXPECT_TRUE(rig.fake.calls.empty());
        else
            EXPECT_EQ(rig.fake.calls, std::vector<std::string> { c.call });
    }
}

// The window's three switches share a word with bits the window does not know, so an assignment
// has to start from the box's present value and change just its own bits.
TEST(GuiSettings, ConsoleSwitchesKeepTheBoxsOtherBits)
{
    ManagedRig rig;
    rig.fake.box_u32["Ss_CC"] = 0xF4;
    EXPECT_EQ(rig.one(GUI_REQ_CONSOLE_STATE_ASSIGN, encode_key_u32(kBox, 7)), st(1));
    // The switches 7 stand for the box bits 0x0B. Added to 0xF4 they give 0xFF, and bit 0x04,
    // which is none of the switches, survives.
    EXPECT_EQ(rig.fake.box_u32["Ss_CC"], 0xFFu);
    rig.fake.box_u32["Ss_CC"] = 8;
    // The window's bits are not in the box's positions: box bit 8 is the window's switch 4.
    EXPECT_EQ(rig.key(GUI_REQ_CONSOLE_STATE_QUERY), reply_u32(1, 4));
}

// The box holds numbers and texts; the reply narrows them to what the request's code promises. A
// period of 300 travels in one byte and arrives as 300 - 256 = 44, an SNMP value of 3 becomes 1,
// and an empty text is the status alone.
TEST(GuiSettings, GetsShapeTheBoxValue)
{
    struct Case {
        const char* what;
        uint8_t code;
        uint8_t port; // 0: a request of the key alone
        Bytes reply;
    } cases[] = {
        { "up time", GUI_REQ_UP_TIME_QUERY, 0, reply_u32(1, 123456) },
        { "firmware", GUI_REQ_FIRMWARE_VERSION, 0, reply_text(1, "1.0.0") },
        { "empty text", GUI_REQ_SNMP_CONTACT_QUERY, 0, st(1) },
        { "long text", GUI_REQ_SNMP_LOCATION_QUERY, 0, reply_text(1, std::string(255, 'L')) },
        { "prefix", GUI_REQ_PREFIX_QUERY, 0, reply_u8(1, 128) },
        { "snmp", GUI_REQ_SNMP_STATE_QUERY, 0, reply_u8(1, 1) },
        { "period 300", GUI_REQ_REPORT_PERIOD_QUERY, 0, reply_u8(1, 44) },
        { "port", GUI_REQ_REPORT_PORT_QUERY, 0, reply_u16(1, 4660) },
        { "report v6", GUI_REQ_REPORT_SERVER_QUERY, 0, reply_report_server(1, 1, "2001:db8::9") },
        { "baud", GUI_REQ_BAUDRATE_QUERY, 2, reply_u32(1, 12) },
        { "data bits", GUI_REQ_DATA_BITS_QUERY, 2, reply_u32(1, 3) },
        { "stop bits", GUI_REQ_STOP_BITS_QUERY, 2, reply_u32(1, 1) },
        { "parity", GUI_REQ_PARITY_QUERY, 2, reply_u32(1, 4) },
        { "flow", GUI_REQ_FLOW_CONTROL_QUERY, 2, reply_u32(1, 2) },
        { "interface", GUI_REQ_INTERFACE_TYPE_QUERY, 2, reply_u32(1, 3) },
        { "description", GUI_REQ_PORT_DESCRIPTION_QUERY, 2, reply_text(1, "line two") },
        { "port 9", GUI_REQ_BAUDRATE_QUERY, 9, reply_u32(0, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManagedRig rig;
        // The SP_P2_DC word packs five codes of port 2: data bits 3, stop bits 1, parity 4, flow
        // control 2 and interface 3. Five of the cases above read the same word, each taking its
        // own part; the baud rate is a setting of its own.
        rig.fake.box_u32 = { { "Ss_UT", 123456 },
                             { "Ss_PX", 128 },
                             { "Sp_Cg", 3 },
                             { "Ar_Pd", 300 },
                             { "Ar_UP", 4660 },
                             { "SP_P2_BR", 12 },
                             { "SP_P2_DC", pack_serial_word({ 3, 1, 4, 2, 3 }) } };
        rig.fake.box_text = { { "Ss_FV", "1.0.0" },
                              { "Sp_Ct", "" },
                              { "Sp_Ln", std::string(255, 'L') },
                              { "Ar_IA", "2001:db8::9" },
                              { "SP_P2_Ne", "line two" } };
        // Requests about a port carry the key and a port byte; the others carry the key alone,
        // which is filled in below.
        Bytes p = c.port ? encode_key_byte(kBox, c.port) : Bytes(DEVICE_KEY_SIZE);
        if (!c.port)
            encode_device_key(kBox, p.data());
        EXPECT_EQ(rig.one(c.code, p), c.reply);
    }

    ManagedRig rig;
    // The address family in the reply is worked out from the text the box holds: 0 for this IPv4
    // address, 1 for the IPv6 one in the table above.
    rig.fake.box_text["Ar_IA"] = "10.0.0.1";
    EXPECT_EQ(rig.key(GUI_REQ_REPORT_SERVER_QUERY), reply_report_server(1, 0, "10.0.0.1"));
}

// The window's settings table and the engine's codings agree: every request the window sends
// for a setting is served, a query and its assignment name one box setting, a number travels in
// the width the window reads and writes, and a text as long as the window lets through reaches the
// box whole, in the field box_texts.h gives that box setting.
TEST(GuiSettings, TheWindowsSettingsTableAgreesWithTheEngine)
{
    using namespace boxtext;
    // The field size, terminator included, of each text setting by its box name. Per-port names
    // keep their %d, as in the engine's setting descriptions, because the lookup below uses the
    // name before a port number is put in.
    const std::map<std::string, size_t> box_fields = {
        { "Ss_BS", SERVER_NAME_SIZE },   { "Ss_FV", FIRMWARE_VERSION_SIZE }, { "Ss_TS", TIME_SERVER_SIZE },
        { "Ss_NK", IPV4_TEXT_SIZE },     { "Ss_Gy", IPV4_TEXT_SIZE },        { "Ss_DS1", IPV4_TEXT_SIZE },
        { "Ss_DS2", IPV4_TEXT_SIZE },    { "Ss_IA6", IPV6_TEXT_SIZE },       { "Ss_Gy6", IPV6_TEXT_SIZE },
        { "Ss_DS1_6", IPV6_TEXT_SIZE },  { "Ss_DS2_6", IPV6_TEXT_SIZE },     { "Sp_CN", SNMP_TEXT_SIZE },
        { "Sp_Ln", SNMP_TEXT_SIZE },     { "Sp_Ct", SNMP_TEXT_SIZE },        { "SP_P%d_Ne", PORT_DESCRIPTION_SIZE },
        { "Ar_IA", REPORT_SERVER_SIZE },
    };
    // One setting: its query and assignment (either may be missing), whether it is a text and
    // the width of a number, the payload of a set as the window builds it and the box value the
    // engine then sets.
    auto check = [&](const char* what, uint8_t get, uint8_t set, bool text, size_t width, size_t field,
                     const Bytes& key, const Bytes& set_payload, const std::string& set_value) {
        SCOPED_TRACE(what);
        const SettingDesc* query = get ? find_setting(get) : nullptr;
        const SettingDesc* assign = set ? find_setting(set) : nullptr;
        // A code of 0 means that the setting has no such request. A nonzero code without a
        // description is a request the window would send and the engine would not know.
        ASSERT_EQ(query != nullptr, get != 0);
        ASSERT_EQ(assign != nullptr, set != 0);
        const SettingDesc* desc = query ? query : assign;
        // Neither a query nor an assignment, so there is nothing to compare and desc must not be
        // followed.
        if (!desc)
            return;
        for (const SettingDesc* d : { query, assign }) {
            if (d) {
                EXPECT_EQ(d->is_set, d == assign);
                EXPECT_STREQ(d->name, desc->name) << "a query and an assignment of one box setting";
                EXPECT_EQ(boxrows::is_text(d->shape), text);
            }
        }
        // The box's fields of the settings box_texts.h names (a setting of a row alone has its
        // field only there).
        if (const auto known = box_fields.find(desc->name); text && known != box_fields.end()) {
            EXPECT_EQ(known->second, field);
        }
        // A number's reply has one fixed size, the status and the number: a four-byte number makes
        // 5 bytes. Texts are left out because their replies vary in length.
        if (query && !text) {
            ManagedRig rig;
            const Bytes reply = rig.one(get, key);
            EXPECT_EQ(reply.size(), 1 + width);
            EXPECT_EQ(reply.at(0), STATUS_OK);
        }
        if (assign) {
            ManagedRig rig;
            EXPECT_EQ(rig.one(set, set_payload), st(STATUS_OK));
            // Puts port 1 into a per-port name, so SP_P%d_Ne becomes SP_P1_Ne, the form that
            // appears in the call.
            const std::string name = setting_name(*assign, 1);
            EXPECT_TRUE(rig.fake.called((text ? "vmcc_set_str 0 " : "vmcc_set_u32 0 ") + name + " " + set_value))
                << ::testing::PrintToString(rig.fake.calls);
        }
    };

    Bytes key(DEVICE_KEY_SIZE);
    encode_device_key(kBox, key.data());
    for (const zgui::DeviceSetting& s : zgui::DeviceSettings()) {
        // The IPv4 address has a request of its own, with no row of the codings.
        const uint8_t set = s.set == GUI_REQ_IP_ASSIGN ? 0 : s.set;
        // The width in bytes that the window uses for this number; it decides both the payload
        // built below and the reply size expected.
        const size_t width = zgui::NumberWidth(s);
        std::string value = "1";
        Bytes payload;
        if (zgui::IsText(s)) {
            // The longest text that fits, leaving one byte for the terminator, so that any cut on
            // the way to the box would show. An IPv6 setting needs a real address instead, because
            // the engine refuses text that does not parse as one.
            value = s.kind == zgui::SettingKind::IPv6 ? "2001:db8::5" : std::string(s.size - 1, 't');
            payload = encode_key_text(kBox, value, s.size);
        } else {
            // The number 1 in the window's own width. If the engine expected another width, the
            // request would not come out as the value 1 at the box.
            payload = width == 1 ? encode_key_byte(kBox, 1)
                : width == 2     ? encode_key_u16(kBox, 1)
                                 : encode_key_u32(kBox, 1);
        }
        check(s.name, s.get, set, zgui::IsText(s), width, s.size, key, payload, value);
    }
    for (const zgui::PortSetting& s : zgui::PortSettings()) {
        // The indexes are set together (GuiSettings.SerialSettingsPackTheWordThenTheBaudRate).
        const bool text = zgui::IsText(s);
        const std::string value(text ? s.size - 1 : 0, 'd');
        // For an index the assignment code is passed as 0, so its text payload is not used and
        // only the query is checked, as a four-byte number.
        check(s.key, s.get, text ? s.set : 0, text, text ? 0 : 4, s.size, encode_key_byte(kBox, 1),
              encode_port_text(kBox, 1, value, s.size), value);
    }
}

// After a failed exchange the connection to the box is not relied on any more: the manager is
// deleted and its slot forgotten. That is why the cases below repeat the alive check before each
// new request.
TEST(GuiSettings, FailuresDropTheManager)
{
    {
        ManagedRig rig;
        rig.fake.failing = { "Ss_TZ", "Ss_TS" };
        EXPECT_EQ(rig.key(GUI_REQ_TIMEZONE_QUERY), reply_u32(0, 0));
        EXPECT_TRUE(rig.fake.called("vmcc_do_delete 0"));
        EXPECT_EQ(rig.service.table().find_deviceInfo_vmccSerial(kBox.address, kBox.mac), -1);
        rig.alive();
        EXPECT_EQ(rig.key(GUI_REQ_TIME_SERVER_QUERY), st(0)) << "a failed text get: status and empty text";
        rig.alive();
        EXPECT_EQ(rig.one(GUI_REQ_TIMEZONE_ASSIGN, encode_key_u32(kBox, 3)), st(0));
        EXPECT_TRUE(rig.fake.used.empty());
    }
    {
        // Without a manager nothing is sent.
        Rig rig;
        // A request does not create a manager by itself here: without an alive check it fails at
        // once, in the reply shape of its code.
        EXPECT_EQ(rig.key(GUI_REQ_TIMEZONE_QUERY), reply_u32(0, 0));
        EXPECT_EQ(rig.key(GUI_REQ_FIRMWARE_VERSION, kFar), st(0));
        EXPECT_TRUE(rig.fake.calls.empty());
    }
}

// One request makes two sets, the packed line settings first and the baud rate second. If the
// first fails, the second is not sent.
TEST(GuiSettings, SerialSettingsPackTheWordThenTheBaudRate)
{
    ManagedRig rig;
    // Data bits code 3 sits in the lowest bits and flow control code 1 at bit 8, so the word is 3
    // + 256 = 259.
    SerialSettingsRequest r { kBox, 1, 115200, { 3, 0, 0, 1, 0 } };
    EXPECT_EQ(rig.one(GUI_REQ_SERIAL_SETTINGS_ASSIGN, encode_serial_settings(r)), st(1));
    EXPECT_EQ(rig.fake.calls,
              (std::vector<std::string> { "vmcc_set_u32 0 SP_P1_DC 259", "vmcc_set_u32 0 SP_P1_BR 115200" }));

    rig.fake.calls.clear();
    rig.fake.failing = { "SP_P1_DC" };
    EXPECT_EQ(rig.one(GUI_REQ_SERIAL_SETTINGS_ASSIGN, encode_serial_settings(r)), st(0));
    EXPECT_EQ(rig.fake.count("vmcc_set_u32 0 SP_P1_BR"), 0) << "no baud rate after a failed word";
    EXPECT_TRUE(rig.fake.used.empty());

    ManagedRig spill;
    // The code 2 is too large for the place stop bits have in the word. The request is refused
    // before either value goes out, instead of altering a neighbouring code.
    r.codes.stop_bits = 2;
    EXPECT_EQ(spill.one(GUI_REQ_SERIAL_SETTINGS_ASSIGN, encode_serial_settings(r)), st(0));
    EXPECT_TRUE(spill.fake.calls.empty());
}

// The address is the one setting here that can reach a box in another net, and the one that starts
// a manager when there is none. Both ways authenticate with the stored password before the address
// is set.
TEST(GuiSettings, Ipv4Assignment)
{
    {
        Rig rig;
        rig.one(GUI_REQ_LOGIN, encode_login({ kFar, "", "pw" }));
        // The login was there to store the password. With its calls cleared, the list below shows
        // that the assignment logs in again by itself.
        rig.fake.calls.clear();
        EXPECT_EQ(rig.one(GUI_REQ_IP_ASSIGN, encode_key_text(kFar, "10.9.9.20", 16)), st(1));
        EXPECT_EQ(rig.fake.calls,
                  (std::vector<std::string> { "ad_cross_login 00:90:E8:00:00:09 rozov pw",
                                              "ad_cross_set 3 00:90:E8:00:00:09 Ss_IA 10.9.9.20" }));
    }
    {
        // Same net, no manager yet: one is started and authenticated first.
        Rig rig;
        rig.alive();
        rig.one(GUI_REQ_LOGIN, encode_login({ kBox, "", "pw" }));
        rig.fake.calls.clear();
        EXPECT_EQ(rig.one(GUI_REQ_IP_ASSIGN, encode_key_text(kBox, "127.0.0.20", 16)), st(1));
        // The order matters: the box is reached, the manager is created and has connected, it
        // authenticates, and then the address is set. The hook number is 1 because the manager of
        // the earlier alive check had 0.
        EXPECT_EQ(
            rig.fake.calls,
            (std::vector<std::string> { "ad_alive 127.0.0.2", "vmcc_do_create 127.0.0.2 8889 1", "vmcc_check_connect 0",
                                        "vmcc_auth 0 rozov pw", "vmcc_set_str 0 Ss_IA 127.0.0.20" }));
        rig.fake.calls.clear();
        rig.fake.answers["vmcc_auth"] = VMCC_RSP_AUTH_FAIL;
        // Logout removes the stored password and ends the manager left by the assignment, so the
        // next one has to start afresh and meets the refused authentication.
        rig.key(GUI_REQ_LOGOUT);
        EXPECT_EQ(rig.one(GUI_REQ_IP_ASSIGN, encode_key_text(kBox, "127.0.0.21", 16)), st(0));
        EXPECT_EQ(rig.fake.count("vmcc_set_str"), 0);
        EXPECT_TRUE(rig.fake.used.empty());
    }
    {
        ManagedRig rig;
        // An octet over 255, an address of the wrong family and an address with text after it. The
        // rig has a manager, so it is the check of the text that keeps these from the box.
        for (const char* bad : { "127.0.0.300", "fe80::1", "127.0.0.2 x" })
            EXPECT_EQ(rig.one(GUI_REQ_IP_ASSIGN, encode_key_text(kBox, bad, 16)), st(0)) << bad;
        EXPECT_TRUE(rig.fake.calls.empty());
    }
}

// Both are writes to one box setting, Ss_Oe: 2 saves and 1 reboots. The reply to a reboot has 30
// as its second byte even on failure, so the status alone says whether it was sent.
TEST(GuiSettings, SaveAndReboot)
{
    {
        ManagedRig rig;
        EXPECT_EQ(rig.key(GUI_REQ_SAVE), st(1));
        EXPECT_EQ(rig.fake.calls, std::vector<std::string> { "vmcc_set_u32 0 Ss_Oe 2" });
        EXPECT_EQ(rig.key(GUI_REQ_REBOOT), reply_u8(1, 30));
        EXPECT_TRUE(rig.fake.called("vmcc_set_u32 0 Ss_Oe 1"));
        EXPECT_TRUE(rig.fake.used.empty()) << "the rebooting box's manager is ended";
        EXPECT_EQ(rig.key(GUI_REQ_REBOOT), reply_u8(0, 30)) << "nothing was sent: no manager";
        EXPECT_EQ(rig.key(GUI_REQ_SAVE), st(0));
    }
    {
        // For a cross-net box the same values go through discovery, and no manager is needed or
        // created.
        Rig rig;
        EXPECT_EQ(rig.key(GUI_REQ_SAVE, kFar), st(1));
        EXPECT_EQ(rig.key(GUI_REQ_REBOOT, kFar), reply_u8(1, 30));
        EXPECT_EQ(rig.fake.calls,
                  (std::vector<std::string> { "ad_cross_set 1 00:90:E8:00:00:09 Ss_Oe 2",
                                              "ad_cross_set 1 00:90:E8:00:00:09 Ss_Oe 1" }));
        rig.fake.answers["ad_cross_set"] = RSP_ERR;
        EXPECT_EQ(rig.key(GUI_REQ_SAVE, kFar), st(0));
        EXPECT_EQ(rig.key(GUI_REQ_REBOOT, kFar), reply_u8(0, 30));
    }
}

// The update needs a same-net box, the loader program, a readable image and the box's consent
// (Ss_Oe set to 5), and then starts the loader. A missing image is told apart from the other
// failures by status 1 with a nonzero second value.
TEST(GuiSettings, FirmwareUpdate)
{
    ztest::TestEnv env;
    // The spaces, brackets and ';' are legal in a file name. This one must reach the loader as a
    // single argument exactly as written, which works because the loader is started with an
    // argument vector.
    const std::string image = env.tmp() + "/fw $(touch pwned);x.bin";
    std::ofstream(image) << "image";
    // A double quote is the one character here that makes an existing image unacceptable.
    const std::string quoted = env.tmp() + "/fw\".bin";
    std::ofstream(quoted) << "image";
    const Bytes started = reply_firmware(1, 0, 140, 30);
    const Bytes refused = reply_firmware(0, 0, 0, 0);

    struct Case {
        const char* what;
        DeviceKey key;
        std::string path;
        bool loader;
        std::string failing;
        Bytes reply;
    } cases[] = {
        { "started", kBox, image, true, "", started },
        { "double quote", kBox, quoted, true, "", refused },
        { "cross net", kFar, image, true, "", refused },
        { "no loader", kBox, image, false, "", refused },
        { "no file", kBox, env.tmp() + "/missing.bin", true, "", reply_firmware(1, 1, 0, 0) },
        { "box refuses", kBox, image, true, "Ss_Oe", refused },
        { "link-local", { "fe80::2", kBox.mac }, image, true, "", started },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Gives the same-net cases a manager to lose. For the cross-net key it succeeds without
        // creating one.
        rig.alive(c.key);
        if (c.loader)
            rig.fake.programs["nimbrelc"] = "/opt/x/nimbrelc";
        if (!c.failing.empty())
            rig.fake.failing.insert(c.failing);
        EXPECT_EQ(rig.one(GUI_REQ_FIRMWARE_UPDATE, encode_firmware_update(c.key, c.path)), c.reply);
        if (c.reply == started) {
            ASSERT_EQ(rig.fake.started.size(), 1u);
            // The loader is told which interface leads to the box. The link-local address is
            // reached through another interface than the rest.
            std::string eth = c.key.address == "fe80::2" ? "eth3" : "eth1";
            EXPECT_EQ(rig.fake.started[0],
                      (std::vector<std::string> { "nimbrelc", "k", c.key.address, "8000", eth, c.path }));
            EXPECT_TRUE(rig.fake.called("vmcc_set_u32 0 Ss_Oe 5"));
        } else {
            EXPECT_TRUE(rig.fake.started.empty());
        }
        EXPECT_TRUE(rig.fake.used.empty()) << "the manager is dropped in every case";
    }
    EXPECT_NE(::access((env.tmp() + "/pwned").c_str(), F_OK), 0);
}

// Drives the paths that handle a password, both successful and refused ones, and then searches
// standard output, standard error and the log file. The passwords share one marker, so a single
// search finds any of them, and the digit after it tells which request let it out.
TEST(GuiService, PasswordsNeverReachTheLog)
{
    ztest::TestEnv env;
    ASSERT_TRUE(ky_log_open());
    const std::string marker = "Zq7pass";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        // An inner scope, so that the service is gone before the captured output is collected and
        // anything written while it ends is searched too.
        Rig rig;
        rig.alive();
        rig.one(GUI_REQ_LOGIN, encode_login({ kBox, "rozov", marker + "1" }));
        rig.alive();
        rig.fake.answers["vmcc_auth"] = VMCC_RSP_AUTH_FAIL;
        rig.one(GUI_REQ_LOGIN, encode_login({ kBox, "rozov", marker + "2" }));
        rig.fake.answers.clear();
        rig.alive();
        // Authenticates with the password stored by the first login, so a password can also be
        // written out by a request that does not carry one.
        rig.key(GUI_REQ_CFG_AUTH_REQUEST);
        rig.one(GUI_REQ_PASSWORD_CHANGE, encode_key_text(kBox, marker + "3", 40));
        rig.one(GUI_REQ_LOGIN, encode_login({ kFar, "", marker + "4" }));
        rig.one(GUI_REQ_LOGIN, encode_login({ kFar, "", marker + ";5" }));
        // Logs in across nets with the stored password, one more use of it that is not visible in
        // the request.
        rig.one(GUI_REQ_IP_ASSIGN, encode_key_text(kFar, "10.9.9.30", 16));
        // A 40-character address that fills its field is refused before any use.
        Bytes full = encode_login({ { std::string(39, '1'), kBox.mac }, "", marker + "6" });
        // The 39 characters fill bytes 0 to 38 and this overwrites the terminator at byte 39, so
        // the address runs into the next field with no end of its own.
        full[39] = '1';
        rig.one(GUI_REQ_LOGIN, full);
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    // Closed before the file is read, so that what was logged is in it.
    ky_log_close();
    std::string file = ztest::read_file(env.private_dir() + "/KY.log");
    // An empty log would pass the search below without proving anything.
    EXPECT_FALSE(file.empty());
    for (const std::string* text : { &out, &err, &file })
        EXPECT_EQ(text->find(marker), std::string::npos) << *text;
}
