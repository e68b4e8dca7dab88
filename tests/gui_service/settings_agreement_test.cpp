// The settings dialog and the engine agree: every check the engine's request service makes on a
// setting value it is asked to set has rows here, each with a value the service refuses and one it
// takes, and the dialog's OK refuses the first (naming the field that holds it) and lets the second
// through. The service runs in-process on scripted backends, with a manager for the box, so a
// refusal is the service's own and not the box's; the dialog's checks run on the form of a box
// whose cached settings all pass.
#include "fake_backends.h"
#include "fake_channel.h"
#include "gui_service.h"
#include "jobs/write_job.h"
#include "model/address_checks.h"
#include "recording_sink.h"
#include "settings/box_settings.h"
#include "settings/device_settings.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <functional>
#include <set>

#include <gtest/gtest.h>

using namespace guiwire;
using namespace zgui;
using ztest::FakeBackends;

namespace {

using Bytes = std::vector<uint8_t>;
using F = SettingsField;

const DeviceKey kBox { "127.0.0.2", "00:90:E8:00:00:02" }; // same net as the local 127.0.0.1

// The box as its last read left it: static IPv4 and IPv6 with addresses of their own (so a text
// that is no address, in a field its mode disables, would still be sent in their place).
CDeviceInfo Cached()
{
    CDeviceInfo d;
    d.Mac = kBox.mac;
    d.IPv4 = kBox.address;
    d.SubMask = "255.255.255.0";
    d.Gatewayv4 = "127.0.0.254";
    d.IPv6 = "2001:db8::20";
    d.Prefix = 64;
    d.Gatewayv6 = "2001:db8::1";
    d.DNSv6 = "2001:db8::53";
    d.DNSv6_2 = "2001:db8::54";
    d.ServerName = "BOX-02";
    d.Password = "secret1";
    return d;
}

// The address modes of the form; a field a mode disables still holds what an import put there.
using Modes = void (*)(ConfigValues&);
void Static(ConfigValues&) {}
void Dhcp(ConfigValues& v) { v.IPConfigIndex = 1; }
void Slaac(ConfigValues& v) { v.IPConfig6Index = 1; }
void Ipv6Off(ConfigValues& v) { v.IPConfig6Index = 2; }

// One check of the service on a value: a value it refuses and one it takes, in the request that
// carries the setting, and the dialog's field that holds it.
struct Refusal {
    const char* check; // where the service makes it, and what it says
    uint8_t code;
    std::string refused;
    std::string taken;
    F field;
    const char* message; // the dialog's refusal
    Modes modes = Static;
};

const std::string kLong(TEXT_VALUE_SIZE, '7');     // ends nowhere within a setting's text field
const std::string kLongKey(KEY_ADDRESS_SIZE, '7'); // nor within an address or password field

// The service's checks (engine/gui_service: on_setting_set, on_ip_assign, on_password_change, and
// the decoding of each request), each with the settings it applies to.
const Refusal kRefusals[] = {
    // A text that does not end within its field is a malformed request (decode_key_text); the
    // texts that must fit their fields have theirs from the table (TextRefusals).
    { "address settings: no end within the request's field", GUI_REQ_SUBMASK_ASSIGN, kLong, "255.255.0.0", F::Netmask,
      "ID_INVALID_NETMASK", Dhcp },
    { "", GUI_REQ_GATEWAY_ASSIGN, kLong, "127.0.0.9", F::Gateway, "ID_INVALID_GATEWAY", Dhcp },
    { "", GUI_REQ_DNS_ASSIGN, kLong, "127.0.0.53", F::DNS, "ID_INVALID_DNS" },
    { "", GUI_REQ_2_DNS_ASSIGN, kLong, "127.0.0.54", F::DNS_2, "ID_INVALID_DNS", Dhcp },
    { "", GUI_REQ_GATEWAY6_ASSIGN, kLong, "2001:db8::2", F::Gateway6, "ID_INVALID_GATEWAY", Ipv6Off },
    { "", GUI_REQ_DNS6_ASSIGN, kLong, "2001:db8::55", F::DNS6, "ID_INVALID_DNS", Ipv6Off },
    { "", GUI_REQ_DNS6_2_ASSIGN, kLong, "2001:db8::56", F::DNS6_2, "ID_INVALID_DNS", Ipv6Off },
    { "", GUI_REQ_IP6_ASSIGN, kLong, "2001:db8::21", F::IP6, "ID_INVALID_IP", Ipv6Off },
    { "", GUI_REQ_IP_ASSIGN, kLongKey, "127.0.0.21", F::IP, "ID_INVALID_IP", Dhcp },
    { "", GUI_REQ_PASSWORD_CHANGE, kLongKey, "New_pass9", F::NewPWD, "ID_PWD_INVALID_LEN" },

    // on_ip_assign: "the new address is no numeric IPv4 address".
    { "IPv4 address: no numeric IPv4 address", GUI_REQ_IP_ASSIGN, "127.0.0", "127.0.0.21", F::IP, "ID_INVALID_IP" },
    { "", GUI_REQ_IP_ASSIGN, "", "127.0.0.21", F::IP, "ID_INVALID_IP" },
    { "", GUI_REQ_IP_ASSIGN, "127.0.0", "127.0.0.21", F::IP, "ID_INVALID_IP", Dhcp },

    // on_setting_set: an IPv6 address is numeric ("no numeric IPv6 address") ...
    { "IPv6 address: no numeric IPv6 address", GUI_REQ_IP6_ASSIGN, "", "2001:db8::21", F::IP6, "ID_INVALID_IP" },
    { "", GUI_REQ_IP6_ASSIGN, "2001:db8::1::2", "2001:db8::21", F::IP6, "ID_INVALID_IP", Slaac },
    // ... outside fe80::/10 ("Another link local address is not accepted"), however it is written.
    { "IPv6 address: link-local", GUI_REQ_IP6_ASSIGN, "fe80::5", "2001:db8::21", F::IP6, "ID_LINK_LOCAL_IP6" },
    { "", GUI_REQ_IP6_ASSIGN, "FEBF:0::5", "2001:db8::21", F::IP6, "ID_LINK_LOCAL_IP6" },
    { "", GUI_REQ_IP6_ASSIGN, "fe80::5", "2001:db8::21", F::IP6, "ID_LINK_LOCAL_IP6", Slaac },

    // on_setting_set: "prefix %d is longer than 128".
    { "prefix: longer than 128", GUI_REQ_PREFIX_ASSIGN, "129", "128", F::Prefix, "ID_INVALID_PREFIX" },
    { "", GUI_REQ_PREFIX_ASSIGN, "200", "48", F::Prefix, "ID_INVALID_PREFIX", Ipv6Off },

    // on_password_change: "the new password is empty".
    { "new password: empty", GUI_REQ_PASSWORD_CHANGE, "", "New_pass9", F::NewPWD, "ID_PWD_INVALID_LEN" },
};

// Every text that must fit its field: one that does not end within the request's field is a
// malformed request (decode_key_text), one that fits is taken.
std::vector<Refusal> TextRefusals()
{
    std::vector<Refusal> rows;
    for (const DeviceSetting& s : DeviceSettings())
        if (s.set && s.check.kind == TextCheck::Fits)
            rows.push_back(
                { "text settings: no end within the request's field", s.set, kLong, "t", s.field, "ID_TEXT_TOO_LONG" });
    return rows;
}

// The request the writer sends for a value: the device key, then the prefix as the byte its text
// gives, or the text as it stands, ended by a zero only where its field has room for one.
Bytes Request(uint8_t code, const std::string& value)
{
    Bytes p(DEVICE_KEY_SIZE);
    encode_device_key(kBox, p.data());
    if (code == GUI_REQ_PREFIX_ASSIGN) {
        p.push_back(uint8_t(PrefixLengthOfText(value)));
        return p;
    }
    const size_t field
        = code == GUI_REQ_IP_ASSIGN || code == GUI_REQ_PASSWORD_CHANGE ? KEY_ADDRESS_SIZE : TEXT_VALUE_SIZE;
    p.insert(p.end(), value.begin(), value.end());
    if (value.size() < field)
        p.push_back(0);
    return p;
}

// The service with a manager for the box; the status it answers a request with, and whether the
// request reached the box's manager.
struct Engine {
    FakeBackends fake;
    GuiService service { fake };

    Engine()
    {
        Bytes key(DEVICE_KEY_SIZE);
        encode_device_key(kBox, key.data());
        EXPECT_EQ(Answer(GUI_REQ_DEVICE_ALIVE_QUERY, key), Bytes { STATUS_OK });
    }
    Bytes Answer(uint8_t code, const Bytes& payload)
    {
        Bytes reply;
        service.handle(code, payload.data(), payload.size(), [&](const Bytes& b) { reply = b; });
        return reply;
    }
    int BoxCalls() const { return fake.count("vmcc_set") + fake.count("vmcc_change_password"); }
};

// The dialog's form showing the cached box with the value in the field, in the row's modes (a
// password goes into all three password boxes, the current one right).
SettingsForm FormWith(const Refusal& r, const std::string& value)
{
    SettingsForm form = LoadSettingsForm(Cached());
    r.modes(form.values);
    if (r.field == F::NewPWD) {
        form.values.CurrentPWD = Cached().Password;
        form.values.ConfirmPWD = value;
    }
    *FieldText(form, r.field) = value;
    return form;
}

} // namespace

TEST(SettingsAgreement, EveryValueTheEngineRefusesTheDialogRefusesFirstWithItsField)
{
    std::vector<Refusal> refusals = TextRefusals();
    refusals.insert(refusals.end(), std::begin(kRefusals), std::end(kRefusals));
    const char* check = "";
    for (const Refusal& r : refusals) {
        check = *r.check ? r.check : check;
        SCOPED_TRACE(std::string(check) + " / " + req_name(r.code) + " / \"" + r.refused.substr(0, 20) + "\"");
        GuiState state;
        state.DeviceList.push_back(std::make_unique<CDeviceInfo>(Cached()));

        Engine engine;
        const int before = engine.BoxCalls();
        EXPECT_EQ(engine.Answer(r.code, Request(r.code, r.refused)), Bytes { STATUS_FAIL }) << "the engine refuses it";
        EXPECT_EQ(engine.BoxCalls(), before) << "before it reaches the box";
        SettingsForm refused = FormWith(r, r.refused);
        const SettingsCheck check_refused = CheckSettings(refused, state, *state.DeviceList[0]);
        EXPECT_FALSE(check_refused.passed) << "the dialog refuses it";
        EXPECT_EQ(check_refused.field, r.field);
        EXPECT_EQ(check_refused.message_key, r.message);

        EXPECT_EQ(engine.Answer(r.code, Request(r.code, r.taken)), Bytes { STATUS_OK }) << "the engine takes it";
        SettingsForm taken = FormWith(r, r.taken);
        const SettingsCheck check_taken = CheckSettings(taken, state, *state.DeviceList[0]);
        EXPECT_TRUE(check_taken.passed) << "the dialog lets it through: " << check_taken.message_key;
    }

    // The decoding check holds for every setting the dialog edits and sends: each has its rows.
    std::set<F> walked;
    for (const Refusal& r : refusals)
        walked.insert(r.field);
    for (const DeviceSetting& s : DeviceSettings())
        if (s.set && s.field != F::None) {
            EXPECT_TRUE(walked.count(s.field)) << s.name;
        }
    EXPECT_TRUE(walked.count(F::NewPWD));
}

// What the dialog refused there used to reach the writer: the box took the new server name, the
// engine refused the link-local address, and the write failed part way with the name live on the
// box but not saved. A write that still fails part way names the setting it failed on.
TEST(SettingsAgreement, AWriteTheEngineStopsPartWayNamesTheSettingAndTheNameWentBeforeIt)
{
    Engine engine;
    fakes::FakeChannel channel;
    channel.script = [&engine](const fakes::SentFrame& f) {
        return std::vector<fakes::ReplyFrame> { fakes::ReplyTo(f.code, engine.Answer(f.code, f.payload)) };
    };
    WriteJobInput in;
    in.device = Cached();
    in.values = LoadSettingsForm(Cached()).values;
    in.values.ServerName = "LAB-7";
    in.values.IP6 = "fe80::5";
    fakes::RecordingSink sink;
    std::atomic<bool> stop { false };
    const JobResult result = RunWriteJob(in, channel, stop, sink);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.failed_setting, "ID_IP6_ADDRESS");
    EXPECT_EQ(result.failed_port, 0);
    EXPECT_TRUE(engine.fake.called("vmcc_set_str 0 Ss_BS LAB-7")) << "the name went first";
    EXPECT_EQ(engine.fake.count("vmcc_set_str 0 Ss_IA6"), 0);
}
