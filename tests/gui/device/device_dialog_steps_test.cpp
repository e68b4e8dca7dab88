// The core steps of the small device dialogs over a scripted request channel: the address the
// search-by-address dialog takes, the login (kept on the dialog's own device) and the logout, and
// the new IPv4 address (checked, sent and stored normalised, then save and reboot). Each request
// step runs its worker side, then its GUI side, as the box request does.
#include "device/assign_ipv4.h"
#include "device/device_login.h"
#include "device/search_address.h"
#include "fake_channel.h"
#include "files/language_file.h"
#include "files/language_texts.h"
#include "gui_fakes.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <gtest/gtest.h>

#include <map>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// Both devices get the same model name, so a log row such as "Logged in: NV540-2
// (00:90:E8:00:00:02)" tells them apart by the MAC alone. They start in LOGIN_REQUIRED, so a test
// that needs a logged-in device has to set that itself.
std::unique_ptr<CDeviceInfo> Device(const std::string& mac, const std::string& ipv4, const std::string& ipv6)
{
    auto d = std::make_unique<CDeviceInfo>();
    d->Mac = mac;
    d->IPv4 = ipv4;
    d->IPv6 = ipv6;
    d->ModelName = "NV540-2";
    d->LoginState = LOGIN_REQUIRED;
    return d;
}

// Two devices on the device page; the dialogs work on the second.
GuiState TwoDevices()
{
    GuiState state;
    // The first device has no IPv6 address, while the second has both families. That makes the
    // address in a request key telling: with KeyOf(device, true) the tests expect fe80::11, with
    // KeyOf(device, false) they expect 192.168.1.11. The first device also supplies the address
    // that the duplicate check has to find.
    state.DeviceList.push_back(Device("00:90:E8:00:00:01", "192.168.1.10", ""));
    state.DeviceList.push_back(Device("00:90:E8:00:00:02", "192.168.1.11", "fe80::11"));
    return state;
}

// Answers each request code with the given status bytes (a missing code goes unanswered; a code
// mapped to an empty payload is answered under another code).
std::function<std::vector<ReplyFrame>(const SentFrame&)> Answers(std::map<int, Bytes> by_code)
{
    // The map is captured by value because the returned function is stored as the channel's script
    // and is called after this function has returned.
    return [by_code](const SentFrame& f) {
        auto it = by_code.find(f.code);
        if (it == by_code.end())
            return std::vector<ReplyFrame> {};
        // The sum is cut to eight bits, and adding 7 still gives a code different from the one
        // asked for. The payload is the accepting byte 1, so a sender that looked at the status
        // without comparing the code would wrongly report success.
        if (it->second.empty())
            return std::vector<ReplyFrame> { { f.code, uint8_t(f.code + 7), { 1 } } };
        return std::vector<ReplyFrame> { ReplyTo(f.code, it->second) };
    };
}

} // namespace

TEST(SearchAddress, TheTypedAddressIsCheckedAndNormalised)
{
    struct Case {
        std::string text;
        std::string refusal;
        // The refused rows leave kind and address at these defaults. The defaults are fillers and
        // are not compared.
        SearchKind kind = SearchKind::Broadcast;
        std::string address = {};
    } cases[] = {
        { "192.168.1.10", "", SearchKind::OneIPv4, "192.168.1.10" },
        { "FE80:0000::0001", "", SearchKind::OneIPv6, "fe80::1" },
        { "fe80::1%eth0", "", SearchKind::OneIPv6, "fe80::1" },
        { "::ffff:192.168.1.10", "", SearchKind::OneIPv6, "::ffff:192.168.1.10" },
        { "", "ID_INVALID_IP" },
        { "localhost", "ID_INVALID_IP" },
        { "192.168.1.255", "ID_INVALID_IP" },
        { "10.1", "ID_INVALID_IP" },
        { "192.168.001.010", "ID_INVALID_IP" },
        { "::1", "ID_INVALID_IP6" },
        { "fe80::g", "ID_INVALID_IP6" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SearchAddressChoice choice = ParseSearchAddress(c.text);
        EXPECT_EQ(choice.refusal, c.refusal);
        // On a refusal the test promises nothing about kind and address, so callers must look at
        // refusal before using either.
        if (c.refusal.empty()) {
            EXPECT_EQ(choice.kind, c.kind);
            EXPECT_EQ(choice.address, c.address);
        }
    }
}

// SendLogin first asks whether the box is alive and sends the login only if that reply does not
// rule it out; ApplyLogin then turns the pair of replies into device fields, a message and a log
// row. A silent or negative alive reply stops after one request, but an alive reply under another
// code does not.
TEST(DeviceLogin, EachAnswerOfTheBoxAndTheEngine)
{
    struct Case {
        const char* name;
        std::map<int, Bytes> replies;
        std::string message;
        bool done;
        // Expected Alive afterwards. The device starts with 7, so a row that still expects 7 means
        // that the alive reply was not stored, as when it came under another code.
        uint8_t alive;
        uint32_t state;
        // Empty means that no row is logged. A refused or unanswered login is logged as a failure,
        // whereas a box that cannot be reached, or a login reply under another code, leaves no
        // trace in the log.
        std::string log;
        // 1 when the alive query already settles the matter, 2 when the login was sent as well.
        size_t requests;
    } cases[] = {
        { "logged in",
          { { GUI_REQ_DEVICE_ALIVE_QUERY, { 1 } }, { GUI_REQ_LOGIN, { 1 } } },
          "ID_LOGGED_IN_MSG",
          true,
          1,
          LOGIN_LOGGED_IN,
          { "Logged in: NV540-2 (00:90:E8:00:00:02)" },
          2 },
        { "box does not answer",
          { { GUI_REQ_DEVICE_ALIVE_QUERY, { 0 } } },
          "ID_UNABLE_CONNECT",
          false,
          0,
          LOGIN_REQUIRED,
          {},
          1 },
        { "engine does not answer the alive query", {}, "ID_UNABLE_CONNECT", false, 0, LOGIN_REQUIRED, {}, 1 },
        { "wrong password",
          { { GUI_REQ_DEVICE_ALIVE_QUERY, { 1 } }, { GUI_REQ_LOGIN, { 0 } } },
          "ID_LOGIN_ERROR_MSG",
          false,
          1,
          LOGIN_REQUIRED,
          { "Login Fail: NV540-2 (00:90:E8:00:00:02)" },
          2 },
        { "login unanswered",
          { { GUI_REQ_DEVICE_ALIVE_QUERY, { 1 } } },
          "ID_LOGIN_ERROR_MSG",
          false,
          1,
          LOGIN_REQUIRED,
          { "Login Fail: NV540-2 (00:90:E8:00:00:02)" },
          2 },
        // The engine says the box took the login and never answered it: not a wrong password.
        { "box silent after the alive query",
          { { GUI_REQ_DEVICE_ALIVE_QUERY, { 1 } }, { GUI_REQ_LOGIN, { STATUS_NO_ANSWER } } },
          "ID_UNABLE_CONNECT",
          false,
          0,
          LOGIN_REQUIRED,
          {},
          2 },
        { "alive reply of another code: the login goes ahead",
          { { GUI_REQ_DEVICE_ALIVE_QUERY, {} }, { GUI_REQ_LOGIN, { 1 } } },
          "ID_LOGGED_IN_MSG",
          true,
          7,
          LOGIN_LOGGED_IN,
          { "Logged in: NV540-2 (00:90:E8:00:00:02)" },
          2 },
        { "login reply of another code",
          { { GUI_REQ_DEVICE_ALIVE_QUERY, { 1 } }, { GUI_REQ_LOGIN, {} } },
          "",
          false,
          1,
          LOGIN_REQUIRED,
          {},
          2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiState state = TwoDevices();
        CDeviceInfo& other = *state.DeviceList[0];
        CDeviceInfo& device = *state.DeviceList[1];
        // A value that is neither of the alive answers 0 and 1, so both a write and a missing
        // write can be seen.
        device.Alive = 7;
        FakeChannel channel;
        channel.script = Answers(c.replies);

        // The true asks for the IPv6 address in the key. The password is 15 characters long and
        // must come back whole from the encoded request further down.
        const LoginInput input(KeyOf(device, true), "pass_15_chars__");
        const LoginReplies replies = SendLogin(channel, input);
        EXPECT_EQ(device.Alive, 7) << "the worker side changes nothing";
        // The device is looked up again by its MAC instead of being passed as an object, because
        // the list may have changed while the request was running.
        const RequestOutcome outcome = ApplyLogin(state, device.Mac, input.password, replies);
        const DialogAnswer& answer = outcome.answer;
        EXPECT_EQ(answer.message_key, c.message);
        EXPECT_EQ(answer.done, c.done);
        EXPECT_EQ(device.Alive, c.alive);
        EXPECT_EQ(device.LoginState, c.state);
        // The password is kept only after a successful login; after any failure in the table the
        // field stays empty.
        EXPECT_EQ(device.Password, c.done ? "pass_15_chars__" : "");
        EXPECT_EQ(outcome.log_row, c.log);
        EXPECT_EQ(other.Password, "") << "only the dialog's device is touched";
        EXPECT_EQ(other.LoginState, LOGIN_REQUIRED);

        std::vector<SentFrame> sent = channel.sent();
        // This must stop the test on a mismatch, since the lines below index the frames.
        ASSERT_EQ(sent.size(), c.requests);
        // The alive query carries nothing but the device key, while the login carries the same key
        // followed by the user and the password.
        DeviceKey key;
        ASSERT_TRUE(decode_device_key(sent[0].payload.data(), sent[0].payload.size(), &key));
        EXPECT_EQ(key.address, "fe80::11");
        EXPECT_EQ(key.mac, device.Mac);
        if (sent.size() == 2) {
            LoginRequest request;
            ASSERT_TRUE(decode_login(sent[1].payload.data(), sent[1].payload.size(), &request));
            EXPECT_EQ(request.key.address, "fe80::11");
            // The test supplies no user name anywhere; SendLogin adds "root" by itself.
            EXPECT_EQ(request.user, "root");
            EXPECT_EQ(request.password, "pass_15_chars__");
        }
    }
}

// Three steps in order: CheckNewIPv4 judges the typed text without using the channel, SendNewIPv4
// sends assign, save and reboot until one is not accepted, and ApplyNewIPv4 writes the result to
// the device. A text that fails the check gets no further than the first step.
TEST(AssignIPv4, TheNewAddressIsCheckedSentNormalisedAndTakenAfterTheRestart)
{
    struct Case {
        const char* name;
        std::string typed;
        std::map<int, Bytes> replies;
        // Empty both when the address was taken and when the reply came under another code, so
        // done is what tells these two apart.
        std::string message;
        bool done;
        // The request codes expected on the channel, in order. With a refused save the list ends
        // at GUI_REQ_SAVE: the box is not rebooted into settings it did not save.
        std::vector<int> codes;
        std::string ipv4;    // afterwards
        std::string pending; // NewIPv4 afterwards
    } cases[] = {
        { "taken",
          "192.168.1.50",
          { { GUI_REQ_IP_ASSIGN, { 1 } }, { GUI_REQ_SAVE, { 1 } }, { GUI_REQ_REBOOT, { 1, 30 } } },
          "",
          true,
          { GUI_REQ_IP_ASSIGN, GUI_REQ_SAVE, GUI_REQ_REBOOT },
          "192.168.1.50",
          "" },
        { "its own address is sent",
          "192.168.1.11",
          { { GUI_REQ_IP_ASSIGN, { 1 } }, { GUI_REQ_SAVE, { 1 } }, { GUI_REQ_REBOOT, { 1, 30 } } },
          "",
          true,
          { GUI_REQ_IP_ASSIGN, GUI_REQ_SAVE, GUI_REQ_REBOOT },
          "192.168.1.11",
          "" },
        { "not a host address", "192.168.1.0", {}, "ID_INVALID_IP", false, {}, "192.168.1.11", "" },
        { "a shorthand form", "192.168.257", {}, "ID_INVALID_IP", false, {}, "192.168.1.11", "" },
        { "leading zeros", "192.168.001.050", {}, "ID_INVALID_IP", false, {}, "192.168.1.11", "" },
        { "multicast", "224.0.0.5", {}, "ID_INVALID_IP", false, {}, "192.168.1.11", "" },
        { "empty", "", {}, "ID_INVALID_IP", false, {}, "192.168.1.11", "" },
        { "another device has it", "192.168.1.10", {}, "ID_DUPLICATE_IP", false, {}, "192.168.1.11", "" },
        { "refused",
          "192.168.1.50",
          { { GUI_REQ_IP_ASSIGN, { 0 } } },
          "ID_ASSIGN_FAILED",
          false,
          { GUI_REQ_IP_ASSIGN },
          "192.168.1.11",
          "" },
        { "unanswered", "192.168.1.50", {}, "ID_ASSIGN_FAILED", false, { GUI_REQ_IP_ASSIGN }, "192.168.1.11", "" },
        { "answered under another code",
          "192.168.1.50",
          { { GUI_REQ_IP_ASSIGN, {} } },
          "",
          false,
          { GUI_REQ_IP_ASSIGN },
          "192.168.1.11",
          "" },
        { "no save",
          "192.168.1.50",
          { { GUI_REQ_IP_ASSIGN, { 1 } }, { GUI_REQ_SAVE, { 0 } } },
          "ID_PROCESS_ABORT",
          false,
          { GUI_REQ_IP_ASSIGN, GUI_REQ_SAVE },
          "192.168.1.11",
          "192.168.1.50" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiState state = TwoDevices();
        CDeviceInfo& device = *state.DeviceList[1];
        FakeChannel channel;
        channel.script = Answers(c.replies);

        RequestOutcome outcome;
        const NewIPv4Check check = CheckNewIPv4(state, device, c.typed);
        if (check.passed) {
            // The false picks the IPv4 address for the key. It is the current address, because the
            // box still listens there when the request arrives.
            const NewIPv4Replies replies = SendNewIPv4(channel, KeyOf(device, false), check.address);
            EXPECT_EQ(device.NewIPv4, "") << "the worker side changes nothing";
            outcome = ApplyNewIPv4(state, device.Mac, check.address, replies);
        } else {
            // Nothing is applied on this path, so restarting, the log row and the device fields
            // must still have their initial values below.
            outcome.answer = check.refusal;
        }
        const DialogAnswer& answer = outcome.answer;
        EXPECT_EQ(answer.message_key, c.message);
        EXPECT_EQ(answer.done, c.done);
        EXPECT_EQ(outcome.restarting, c.done);
        EXPECT_EQ(channel.codes(), c.codes);
        EXPECT_EQ(device.IPv4, c.ipv4);
        EXPECT_EQ(device.NewIPv4, c.pending);
        if (c.done) {
            // The countdown is taken from the second byte of the reboot reply, { 1, 30 } in the
            // table.
            EXPECT_EQ(device.RebootCountdown, 30);
            EXPECT_EQ(outcome.log_row, "IP Address Changed: NV540-2 (00:90:E8:00:00:02)");
            DeviceKey key;
            std::string sent;
            const std::vector<SentFrame> frames = channel.sent();
            const Bytes& p = frames[0].payload;
            ASSERT_EQ(p.size(), 74u);
            ASSERT_TRUE(decode_key_text(p.data(), p.size(), 16, &key, &sent));
            // The key holds the old address and the text after it the new one; swapping them would
            // send the request to an address the box does not have yet.
            EXPECT_EQ(key.address, "192.168.1.11");
            // Comparing with the typed text works because both successful rows type their address
            // in normal form already.
            EXPECT_EQ(sent, c.typed);
        } else {
            EXPECT_EQ(device.RebootCountdown, 0);
            EXPECT_EQ(outcome.log_row, "");
        }
    }
}

// SendLogout sends one request and reduces the answer to a ReplyKind. ApplyLogout acts on
// acceptance alone: refusal, silence and a reply under another code end in the same message,
// unlike the login, where a reply under another code gives no message.
TEST(DeviceLogout, TheBoxLogsOutOrTheDeviceStaysAsItWas)
{
    struct Case {
        const char* name;
        std::map<int, Bytes> replies;
        std::string message;
        uint32_t state;
        std::string log;
    } cases[] = {
        { "logged out",
          { { GUI_REQ_LOGOUT, { 1 } } },
          "ID_DEVICE_LOGGED_OUT",
          LOGIN_REQUIRED,
          "Logged out: NV540-2 (00:90:E8:00:00:02)" },
        { "refused", { { GUI_REQ_LOGOUT, { 0 } } }, "ID_LOGOUT_FAILED", LOGIN_LOGGED_IN, "" },
        { "unanswered", {}, "ID_LOGOUT_FAILED", LOGIN_LOGGED_IN, "" },
        { "answered under another code", { { GUI_REQ_LOGOUT, {} } }, "ID_LOGOUT_FAILED", LOGIN_LOGGED_IN, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiState state = TwoDevices();
        CDeviceInfo& device = *state.DeviceList[1];
        // TwoDevices leaves the device in LOGIN_REQUIRED, which is also the state after a logout.
        // Without this line and the password below, a failed logout could not be told from a
        // successful one.
        device.LoginState = LOGIN_LOGGED_IN;
        device.Password = "secret";
        FakeChannel channel;
        channel.script = Answers(c.replies);

        const ReplyKind reply = SendLogout(channel, KeyOf(device, true));
        const RequestOutcome outcome = ApplyLogout(state, device.Mac, reply);
        EXPECT_EQ(outcome.answer.message_key, c.message);
        EXPECT_EQ(device.LoginState, c.state);
        // State and password change together: the password is cleared with the logout and kept
        // when the device stays logged in.
        EXPECT_EQ(device.Password, c.state == LOGIN_REQUIRED ? "" : "secret");
        EXPECT_EQ(outcome.log_row, c.log);
        DeviceKey key;
        ASSERT_EQ(channel.sent().size(), 1u);
        ASSERT_TRUE(decode_device_key(channel.sent()[0].payload.data(), channel.sent()[0].payload.size(), &key));
        EXPECT_EQ(key.address, "fe80::11");
    }
}

// The list can change between the worker side and the GUI side. The MAC ending in 99 belongs to
// neither device, so the lookup in each apply function fails and they return an empty outcome.
TEST(DeviceRequests, AnAnswerForADeviceThatLeftTheListChangesNothing)
{
    GuiState state = TwoDevices();
    // Every reply here is an acceptance, so an empty result can come only from the missing device
    // and not from a failed request.
    const LoginReplies logged_in { ReplyKind::Accepted, ReplyKind::Accepted };
    const RequestOutcome login = ApplyLogin(state, "00:90:E8:00:00:99", "pw", logged_in);
    EXPECT_EQ(login.answer.message_key, "");
    EXPECT_EQ(login.log_row, "");
    const RequestOutcome logout = ApplyLogout(state, "00:90:E8:00:00:99", ReplyKind::Accepted);
    EXPECT_EQ(logout.answer.message_key, "");
    EXPECT_EQ(logout.log_row, "");
    NewIPv4Replies taken;
    taken.assign = ReplyKind::Accepted;
    // The same answers as in the "taken" row of the address test: save accepted, reboot accepted,
    // countdown 30. For a listed device they would set restarting.
    taken.save_reboot = { ReplyKind::Accepted, ReplyKind::Accepted, 30 };
    const RequestOutcome assign = ApplyNewIPv4(state, "00:90:E8:00:00:99", "192.168.1.50", taken);
    EXPECT_FALSE(assign.restarting);
    EXPECT_EQ(assign.log_row, "");
}

// MessageText treats ID_DUPLICATE_IP specially: it appends the text of ID_UNIQUE_IP after a line
// break. Other keys, such as ID_OK here, give their own text alone.
TEST(DialogAnswer, AnAddressClashReadsBothTexts)
{
    LanguageFile texts;
    texts.LoadText("[English]\nID_DUPLICATE_IP=Same address.\nID_UNIQUE_IP=Each its own.\nID_OK=OK\n");
    EXPECT_EQ(MessageText(LanguageTexts(texts, "English"), "ID_DUPLICATE_IP"), "Same address.\nEach its own.");
    EXPECT_EQ(MessageText(LanguageTexts(texts, "English"), "ID_OK"), "OK");
}
