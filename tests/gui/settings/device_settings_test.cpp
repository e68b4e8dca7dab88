// The settings dialog's decisions without widgets: what a device's cached settings show as, which
// mode enables which address fields, the chain of checks OK runs (each refusal with its message,
// page and field), the password rules, the configuration authorisation, and the serial ports'
// texts, interface choices and edits.
#include "fake_channel.h"
#include "files/language_file.h"
#include "files/language_texts.h"
#include "settings/config_auth.h"
#include "settings/device_settings.h"
#include "settings/serial_settings.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// The other box in Page() ends in 02, so the list holds two distinct devices.
const std::string kMac = "00:90:E8:00:00:01";

// A device whose cached settings pass every check: static IPv4, IPv6 disabled.
CDeviceInfo Cached()
{
    // The refusal tables start from this device and edit a few fields of the form loaded from it.
    // A value here that failed a check would make those cases stop at the wrong field.
    CDeviceInfo d;
    d.Mac = kMac;
    d.IPv4 = "192.168.1.20";
    d.SubMask = "255.255.255.0";
    d.Gatewayv4 = "192.168.1.1";
    // Mode index 2 is disabled IPv6, so the IPv6 checks stay out of the way until a case sets
    // IPConfig6Index to 0 (static) or 1 (SLAAC).
    d.IPv6Config = 2;
    d.Prefix = 64;
    // It loads as the text "0", which is refused as a port once ReportModify is on. The case
    // "report port 0" relies on this and sets nothing but ReportModify.
    d.ReportPort = 0; // a box that reports nowhere
    // The password cases must give exactly this text as the current password. "Secret1" is refused
    // because the comparison minds case.
    d.Password = "secret1";
    return d;
}

// The device page: the device itself and another box at 192.168.1.30 / 2001:db8::30.
GuiState Page()
{
    // The device under edit must stay the first entry, since the tests pass *state.DeviceList[0]
    // to CheckSettings as the device being changed.
    GuiState state;
    state.DeviceList.push_back(std::make_unique<CDeviceInfo>(Cached()));
    auto other = std::make_unique<CDeviceInfo>();
    other->Mac = "00:90:E8:00:00:02";
    other->IPv4 = "192.168.1.30";
    other->IPv6 = "2001:db8::30";
    state.DeviceList.push_back(std::move(other));
    return state;
}

} // namespace

TEST(DeviceSettings, CachedValuesShowAsTheControlsHoldThem)
{
    // The later loops reuse this device: one loads copies with other time zones, the last
    // overwrites its packed date in place.
    CDeviceInfo d = Cached();
    // The box counts zones from 1 and the list from 0, so 13 shows as index 12. Index 12 reads
    // "UTC-00:00", twelve entries after "UTC-12:00" at index 0.
    d.TimeZone = 13;
    // The fields are packed from the top down: years since 2000 from bit 26, month from 22, day
    // from 17, hour from 12, minute from 6 and second from 0. The value is 2024-02-29 13:05:09, a
    // date that exists only because 2024 is a leap year.
    d.DateTime = (24u << 26) | (2u << 22) | (29u << 17) | (13u << 12) | (5u << 6) | 9u;
    // 5 is binary 101: the middle bit is clear, and Telnet is the one of the three switches that
    // must show as off.
    d.ConsoleState = 5;
    d.IPv4Config = 1;
    d.IPv6Config = 7; // names no mode
    // A stored 0 must show as the text "0", not as an empty field.
    d.Prefix = 0;
    // The largest port number must come through as text without being cut or turned negative.
    d.ReportPort = 65535;
    SettingsForm form = LoadSettingsForm(d);
    const ConfigValues& v = form.values;
    // The index is the stored zone less one, so the 25 entries of the list answer to the stored
    // values 1 to 25.
    EXPECT_EQ(v.ZoneIndex, 12);
    EXPECT_EQ(TimeZoneText(v.ZoneIndex), "UTC-00:00");
    EXPECT_EQ(TimeZoneText(0), "UTC-12:00");
    EXPECT_EQ(TimeZoneText(24), "UTC+12:00");
    EXPECT_EQ(TimeZoneText(13), "UTC+01:00");
    EXPECT_EQ((std::vector<int> { v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second }),
              (std::vector<int> { 2024, 2, 29, 13, 5, 9 }));
    EXPECT_TRUE(IsShowableDateTime(v));
    EXPECT_TRUE(v.EnableWeb);
    EXPECT_FALSE(v.EnableTelnet);
    EXPECT_TRUE(v.EnableProtect);
    EXPECT_EQ(v.IPConfigIndex, 1);
    // A mode number outside the list becomes -1, no selection, and not some neighbouring mode.
    // IPv6FieldsEnabled has a matching answer for an index that names no mode.
    EXPECT_EQ(v.IPConfig6Index, -1);
    EXPECT_EQ(v.Prefix, "0");
    EXPECT_EQ(form.ReportPort, "65535");

    // 0 and 26 lie just outside the range 1 to 25. Both must give no selection; a bare subtraction
    // would turn 26 into index 25, one past the last entry.
    for (uint32_t zone : { 0u, 26u })
        EXPECT_EQ(LoadSettingsForm([&] {
                      // The zone is changed in a copy, so that d keeps its own for the date loop
                      // below.
                      CDeviceInfo c = d;
                      c.TimeZone = zone;
                      return c;
                  }())
                      .values.ZoneIndex,
                  -1);
    // Dates a picker cannot show: month 0, 2023-02-29, hour 24.
    for (uint32_t packed :
         { 0u, (23u << 26) | (2u << 22) | (29u << 17), (24u << 26) | (1u << 22) | (1u << 17) | (24u << 12) }) {
        // The unpacking itself cannot fail, so these values load and only IsShowableDateTime tells
        // them apart. Hour 24 still fits the five bits between 12 and 17, and 29 February 2023 has
        // month and day in range but falls in a common year.
        d.DateTime = packed;
        EXPECT_FALSE(IsShowableDateTime(LoadSettingsForm(d).values)) << packed;
    }
}

TEST(DeviceSettings, AddressModesEnableTheirFields)
{
    // The answer has three states: true and false say whether the mode wants typed addresses, and
    // nullopt says that the index names no mode. Folding nullopt into false would make "no
    // selection" look like DHCP.
    EXPECT_EQ(IPv4FieldsEnabled(0), std::optional<bool>(true));
    EXPECT_EQ(IPv4FieldsEnabled(1), std::optional<bool>(false));
    EXPECT_EQ(IPv4FieldsEnabled(-1), std::nullopt);
    // Of the IPv6 modes only static (0) takes typed addresses; SLAAC (1) and disabled (2) do not.
    // Index 3 is the first one past the list.
    EXPECT_EQ(IPv6FieldsEnabled(0), std::optional<bool>(true));
    EXPECT_EQ(IPv6FieldsEnabled(1), std::optional<bool>(false));
    EXPECT_EQ(IPv6FieldsEnabled(2), std::optional<bool>(false));
    EXPECT_EQ(IPv6FieldsEnabled(3), std::nullopt);
}

TEST(DeviceSettings, PasswordRules)
{
    // The results are 0 for accepted, 1 for a forbidden character and 2 for a bad length. An empty
    // password is accepted, otherwise 4 to 15 characters are needed. Characters are judged before
    // length: "a-" is too short as well, yet gives 1.
    struct Case {
        const char* password;
        int result;
    } cases[] = {
        { "", 0 },
        { "abcd", 0 },
        { "A_b9", 0 },
        { "abcdefghijklmno", 0 },
        { "abc", 2 },
        { "a", 2 },
        { "abcdefghijklmnop", 2 },
        { "ab-cd", 1 },
        { "a-", 1 },
        { "ab cd", 1 },
        { "\xc3\xa4"
          "bcd",
          1 },
    };
    // The last case has five bytes, a good length, so its 1 can only come from the non-ASCII
    // bytes. Its literal is split because "b" would otherwise be read as part of the hex escape.
    for (const Case& c : cases)
        EXPECT_EQ(CheckPasswordRules(c.password), c.result) << c.password;
}

TEST(DeviceSettings, OkChecksTheFieldsInOrderAndNamesTheFirstThatFails)
{
    using F = SettingsField;
    using P = SettingsPage;
    // A case makes its edit on a form that would pass, so the expected key, page and field follow
    // from that edit. For a passing case, page and field are fillers and are not compared.
    struct Case {
        const char* name;
        std::function<void(SettingsForm&)> edit;
        const char* key; // "" : passes
        P page;
        F field;
    } cases[] = {
        { "cached values", [](SettingsForm&) {}, "", P::Basic, F::None },
        { "no address", [](SettingsForm& f) { f.values.IP = "0.0.0.0"; }, "ID_INVALID_IP", P::Network, F::IP },
        { "another box's address", [](SettingsForm& f) { f.values.IP = "192.168.1.30"; }, "ID_DUPLICATE_IP", P::Network,
          F::IP },
        { "all-ones mask", [](SettingsForm& f) { f.values.Netmask = "255.255.255.255"; }, "ID_INVALID_NETMASK",
          P::Network, F::Netmask },
        { "gapped mask", [](SettingsForm& f) { f.values.Netmask = "255.0.255.0"; }, "ID_INVALID_NETMASK", P::Network,
          F::Netmask },
        { "empty mask", [](SettingsForm& f) { f.values.Netmask = ""; }, "ID_INVALID_NETMASK", P::Network, F::Netmask },
        { "zero mask", [](SettingsForm& f) { f.values.Netmask = "0.0.0.0"; }, "", P::Basic, F::None },
        { "bad gateway", [](SettingsForm& f) { f.values.Gateway = "10.1"; }, "ID_INVALID_GATEWAY", P::Network,
          F::Gateway },
        { "no gateway", [](SettingsForm& f) { f.values.Gateway = ""; }, "", P::Basic, F::None },
        { "DHCP skips the address checks",
          [](SettingsForm& f) {
              f.values.IPConfigIndex = 1;
              f.values.IP = "192.168.1.255";
              f.values.Netmask = "";
          },
          "", P::Basic, F::None },
        { "DHCP still sends a changed address: it must be one",
          [](SettingsForm& f) {
              f.values.IPConfigIndex = 1;
              f.values.IP = "junk";
          },
          "ID_INVALID_IP", P::Network, F::IP },
        { "DHCP still checks the DNS",
          [](SettingsForm& f) {
              // Three parts are no IPv4 address. The DNS fields are checked whatever the IPv4 mode
              // is.
              f.values.IPConfigIndex = 1;
              f.values.DNS = "1.2.3";
          },
          "ID_INVALID_DNS", P::Network, F::DNS },
        { "bad second DNS", [](SettingsForm& f) { f.values.DNS_2 = "300.1.1.1"; }, "ID_INVALID_DNS", P::Network,
          F::DNS_2 },
        { "static IPv6, empty address and prefix",
          [](SettingsForm& f) {
              // The empty address is what the device has cached and is let through, so the empty
              // prefix is the first fault. An emptied address where the box had one is refused, as
              // the link-local test below shows.
              f.values.IPConfig6Index = 0;
              f.values.Prefix = "";
          },
          "ID_INVALID_PREFIX", P::Network, F::Prefix },
        { "static IPv6, prefix 129",
          [](SettingsForm& f) {
              // One above the largest prefix. 128, in the next case, is the last value accepted.
              f.values.IPConfig6Index = 0;
              f.values.Prefix = "129";
          },
          "ID_INVALID_PREFIX", P::Network, F::Prefix },
        { "static IPv6, prefix 128",
          [](SettingsForm& f) {
              f.values.IPConfig6Index = 0;
              f.values.Prefix = "128";
          },
          "", P::Basic, F::None },
        { "static IPv6, prefix 64x reads 64",
          [](SettingsForm& f) {
              // The prefix is read as its leading digits and what follows is dropped. The port
              // field is stricter and refuses "12a".
              f.values.IPConfig6Index = 0;
              f.values.Prefix = "64x";
          },
          "", P::Basic, F::None },
        { "static IPv6, prefix x64 reads 0",
          [](SettingsForm& f) {
              // With no leading digit the text reads as 0, and a static address does not accept
              // prefix 0.
              f.values.IPConfig6Index = 0;
              f.values.Prefix = "x64";
          },
          "ID_INVALID_PREFIX", P::Network, F::Prefix },
        { "static IPv6, bad address",
          [](SettingsForm& f) {
              // "::1" is well-formed IPv6 but the loopback address, so correct spelling alone is
              // not enough for a box's address.
              f.values.IPConfig6Index = 0;
              f.values.IP6 = "::1";
          },
          "ID_INVALID_IP", P::Network, F::IP6 },
        { "static IPv6, another box's address in another spelling",
          [](SettingsForm& f) {
              // The other box is cached as "2001:db8::30". The two texts differ but mean one
              // address, so the duplicate check has to compare addresses and not strings.
              f.values.IPConfig6Index = 0;
              f.values.IP6 = "2001:DB8:0::30";
          },
          "ID_DUPLICATE_IP", P::Network, F::IP6 },
        { "static IPv6, bad gateway",
          [](SettingsForm& f) {
              // Three colons in a row are never valid. The address and prefix are left as cached,
              // so the gateway is the first field to fail.
              f.values.IPConfig6Index = 0;
              f.values.Gateway6 = "fe80:::1";
          },
          "ID_INVALID_GATEWAY", P::Network, F::Gateway6 },
        { "SLAAC, first DNS without a second",
          [](SettingsForm& f) {
              // A first DNS server demands a second one. The refusal names the second field, the
              // one the user has to fill in.
              f.values.IPConfig6Index = 1;
              f.values.DNS6 = "2001:db8::53";
          },
          "ID_INVALID_DNS", P::Network, F::DNS6_2 },
        { "SLAAC, bad first DNS",
          [](SettingsForm& f) {
              // The second field is empty here too, but the bad first server is reported: its form
              // is checked before the second is asked for.
              f.values.IPConfig6Index = 1;
              f.values.DNS6 = "x";
          },
          "ID_INVALID_DNS", P::Network, F::DNS6 },
        { "SLAAC, no first DNS and a bad second",
          [](SettingsForm& f) {
              // With the first server empty the second is not looked at, so even a malformed text
              // passes.
              f.values.IPConfig6Index = 1;
              f.values.DNS6_2 = "x";
          },
          "", P::Basic, F::None },
        { "disabled IPv6 checks no DNS",
          [](SettingsForm& f) {
              // The cached mode is disabled, so the two malformed servers are left alone.
              f.values.DNS6 = "x";
              f.values.DNS6_2 = "y";
          },
          "", P::Basic, F::None },
        { "report fields unchecked while Modify is off", [](SettingsForm& f) { f.ReportServer = "letters"; }, "",
          P::Basic, F::None },
        { "report server of letters",
          [](SettingsForm& f) {
              // The port has to be made valid here, because the cached "0" is refused too and
              // could hide the refusal of the server.
              f.ReportModify = true;
              f.ReportPort = "1";
              f.ReportServer = "letters";
          },
          "ID_INVALID_REPORT_IP", P::Report, F::ReportServer },
        { "report port 0", [](SettingsForm& f) { f.ReportModify = true; }, "ID_INVALID_PORT", P::Report,
          F::ReportPort },
        { "report port 65536",
          [](SettingsForm& f) {
              // One more than 16 bits hold. Cut to 16 bits it would become 0, so the text must be
              // judged before it is narrowed.
              f.ReportModify = true;
              f.ReportPort = "65536";
          },
          "ID_INVALID_PORT", P::Report, F::ReportPort },
        { "report port not a number",
          [](SettingsForm& f) {
              f.ReportModify = true;
              f.ReportPort = "12a";
          },
          "ID_INVALID_PORT", P::Report, F::ReportPort },
        { "report port 65535",
          [](SettingsForm& f) {
              f.ReportModify = true;
              f.ReportPort = "65535";
          },
          "", P::Basic, F::None },
        { "wrong current password", [](SettingsForm& f) { f.values.CurrentPWD = "Secret1"; }, "ID_INCORRECT_PWD",
          P::Password, F::CurrentPWD },
        { "only a confirmation",
          [](SettingsForm& f) {
              // The current password must be right in this and the following cases, or the check
              // would stop at that field. A confirmation with no new password counts as a
              // mismatch, not as "no change".
              f.values.CurrentPWD = "secret1";
              f.values.ConfirmPWD = "abcd";
          },
          "ID_PWD_NOT_MATCH", P::Password, F::NewPWD },
        { "mismatch before the rules",
          [](SettingsForm& f) {
              // "a-" breaks the character rule as well, but the two texts differ, and that is
              // reported first.
              f.values.CurrentPWD = "secret1";
              f.values.NewPWD = "a-";
              f.values.ConfirmPWD = "b";
          },
          "ID_PWD_NOT_MATCH", P::Password, F::NewPWD },
        { "three letters",
          [](SettingsForm& f) {
              // Length result 2 of CheckPasswordRules becomes ID_PWD_INVALID_LEN here, and
              // character result 1 becomes ID_PWD_INVALID_CHAR in the next case.
              f.values.CurrentPWD = "secret1";
              f.values.NewPWD = f.values.ConfirmPWD = "abc";
          },
          "ID_PWD_INVALID_LEN", P::Password, F::NewPWD },
        { "a hyphen",
          [](SettingsForm& f) {
              f.values.CurrentPWD = "secret1";
              f.values.NewPWD = f.values.ConfirmPWD = "ab-cd";
          },
          "ID_PWD_INVALID_CHAR", P::Password, F::NewPWD },
        { "a good new password",
          [](SettingsForm& f) {
              f.values.CurrentPWD = "secret1";
              f.values.NewPWD = f.values.ConfirmPWD = "New_pass9";
          },
          "", P::Basic, F::None },
        { "the first refusal wins",
          [](SettingsForm& f) {
              // Two faults on two pages: the network checks come before the password checks, so
              // only the mask is reported.
              f.values.Netmask = "";
              f.values.CurrentPWD = "wrong";
          },
          "ID_INVALID_NETMASK", P::Network, F::Netmask },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // State and form are built anew for each case, as the edits change the form and
        // CheckSettings may rewrite its report server.
        GuiState state = Page();
        SettingsForm form = LoadSettingsForm(Cached());
        c.edit(form);
        // The device passed is itself in the list with the same IPv4 address, yet the unedited
        // form passes: a box is no duplicate of itself.
        const SettingsCheck check = CheckSettings(form, state, *state.DeviceList[0]);
        EXPECT_EQ(check.passed, std::string(c.key).empty());
        EXPECT_EQ(check.message_key, c.key);
        if (!check.passed) {
            EXPECT_EQ(check.page, c.page);
            EXPECT_EQ(check.field, c.field);
        }
    }
}

// Every text the box keeps must fit its field, counted in bytes: a text that does not is refused
// with its field and page (never cut), before the address checks for the Basic page and after
// them for the SNMP page.
TEST(DeviceSettings, ATextLongerThanTheBoxKeepsIsRefusedWithItsField)
{
    using F = SettingsField;
    using P = SettingsPage;
    const std::string cjk = "\xE4\xB8\xAD"; // 中, three bytes
    // Builds texts whose byte count is a multiple of three: 85 repeats fill 255 bytes, 86 give
    // 258.
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::function<void(ConfigValues&)> edit;
        bool passes;
        // These defaults let a passing case stop after its flag, since the loop compares the rest
        // only for refusals.
        F field = F::None;
        P page = P::Basic;
        // The size of the box's field, one more than the longest text it takes: size 16 means at
        // most 15 bytes. 0 marks a refusal that is not about length.
        size_t field_size = 0;
    } cases[] = {
        { "server name, ASCII at the limit", [](ConfigValues& v) { v.ServerName = std::string(15, 'a'); }, true },
        { "server name, one byte over", [](ConfigValues& v) { v.ServerName = std::string(16, 'a'); }, false,
          F::ServerName, P::Basic, 16 },
        { "server name, 14 letters in 15 bytes", [](ConfigValues& v) { v.ServerName = "B\xC3\xBCro-Server-12"; },
          true },
        { "server name, 15 letters in 16 bytes", [](ConfigValues& v) { v.ServerName = "B\xC3\xBCro-Server-123"; },
          false, F::ServerName, P::Basic, 16 },
        { "server name, CJK straddling the limit", [&](ConfigValues& v) { v.ServerName = "ab" + times(cjk, 5); }, false,
          F::ServerName, P::Basic, 16 },
        { "time server, 63 bytes", [](ConfigValues& v) { v.TimeServer = std::string(63, 't'); }, true },
        { "time server, 64 bytes", [](ConfigValues& v) { v.TimeServer = std::string(64, 't'); }, false, F::TimeServer,
          P::Basic, 64 },
        { "community, 85 CJK letters in 255 bytes", [&](ConfigValues& v) { v.Community = times(cjk, 85); }, true },
        { "location, 86 CJK letters", [&](ConfigValues& v) { v.Location = times(cjk, 86); }, false, F::Location,
          P::Snmp, 256 },
        { "contact, 256 ASCII", [](ConfigValues& v) { v.Contact = std::string(256, 'c'); }, false, F::Contact, P::Snmp,
          256 },
        { "the Basic page before the address checks",
          [](ConfigValues& v) {
              // The name is 16 bytes and the mask is empty; the name wins because the Basic page's
              // texts are checked before the addresses.
              v.ServerName = std::string(16, 'a');
              v.Netmask = "";
          },
          false, F::ServerName, P::Basic, 16 },
        { "the address checks before the SNMP page",
          [](ConfigValues& v) {
              // The same contest with an SNMP text: the contact is one byte over, but the mask is
              // reported because the addresses come first.
              v.Contact = std::string(256, 'c');
              v.Netmask = "";
          },
          false, F::Netmask, P::Network, 0 },
    };
    // The three-byte characters show that bytes are counted: "ab" and five of them are 7
    // characters but 17 bytes, two over the limit of 15.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiState state = Page();
        SettingsForm form = LoadSettingsForm(Cached());
        c.edit(form.values);
        const SettingsCheck check = CheckSettings(form, state, *state.DeviceList[0]);
        EXPECT_EQ(check.passed, c.passes);
        if (c.passes)
            continue;
        EXPECT_EQ(check.field, c.field);
        EXPECT_EQ(check.page, c.page);
        EXPECT_EQ(check.field_size, c.field_size);
        // A non-zero size stands for the length refusal. The one sized 0 is the case where the
        // empty mask wins.
        EXPECT_EQ(check.message_key, c.field_size ? "ID_TEXT_TOO_LONG" : "ID_INVALID_NETMASK");
    }

    // The message names the field by its label and the bytes the box keeps.
    LanguageFile texts;
    // The label, the two texts and the number are joined without added spaces, so the texts bring
    // their own no-break spaces (C2 A0). The literal breaks before "bytes" because "b" is a hex
    // digit and would extend the escape.
    texts.LoadText("[English]\nID_SERVER_NAME=Device name\nID_TEXT_TOO_LONG=\xC2\xA0is too long, at most\xC2\xA0\n"
                   "ID_TEXT_BYTES=\xC2\xA0"
                   "bytes.\nID_INVALID_NETMASK=Bad mask.\n");
    // The check carries the field size 16, while the message must show 15, the number of bytes a
    // user can type.
    SettingsCheck check { false, "ID_TEXT_TOO_LONG", P::Basic, F::ServerName, 16 };
    EXPECT_EQ(SettingsCheckText(LanguageTexts(texts, "English"), check),
              "Device name\xC2\xA0is too long, at most\xC2\xA0"
              "15\xC2\xA0"
              "bytes.");
    // Other refusals show their text alone, without the field's label or a size.
    EXPECT_EQ(
        SettingsCheckText(LanguageTexts(texts, "English"), { false, "ID_INVALID_NETMASK", P::Network, F::Netmask }),
        "Bad mask.");
}

// The engine gives no box a link-local IPv6 address; a box may still show its own, and keeps it
// when the user changes something else.
TEST(DeviceSettings, OnlyALinkLocalAddressThatWouldBeSentIsRefused)
{
    // A static IPv6 device whose own address is link-local, which the engine would not accept as a
    // new one.
    CDeviceInfo own = Cached();
    own.IPv6Config = 0;
    own.IPv6 = "fe80::20";
    GuiState state;
    state.DeviceList.push_back(std::make_unique<CDeviceInfo>(own));
    // "FE80:0::20" is the cached address in another spelling, so it counts as unchanged and
    // passes. "fe80::21" is a real change and is refused, and so is clearing the address.
    for (auto [typed, refused] : { std::pair<const char*, bool> { "fe80::20", false },
                                   { "FE80:0::20", false },
                                   { "fe80::21", true },
                                   { "", true } }) {
        SCOPED_TRACE(typed);
        SettingsForm form = LoadSettingsForm(own);
        // Another setting changes as well, so the passing cases show that a box with a link-local
        // address can still be edited.
        form.values.ServerName = "renamed";
        form.values.IP6 = typed;
        const SettingsCheck check = CheckSettings(form, state, own);
        EXPECT_EQ(check.passed, !refused);
        if (refused) {
            EXPECT_EQ(check.field, SettingsField::IP6);
            // An empty text is no address at all and gets the general message; the link-local one
            // is kept for an address that was actually typed.
            EXPECT_EQ(check.message_key, *typed ? "ID_LINK_LOCAL_IP6" : "ID_INVALID_IP");
        }
    }
}

TEST(DeviceSettings, AReportServerThatPassesIsNormalised)
{
    GuiState state = Page();
    // CheckSettings writes the normal form back into the form it was given: lower case, no leading
    // zeros and the longest run of zeros folded. IPv4 stays as typed, and an empty server passes
    // and stays empty.
    for (auto [typed, normal] : { std::pair<const char*, const char*> { "2001:0DB8:0:0::77", "2001:db8::77" },
                                  { "10.0.0.7", "10.0.0.7" },
                                  { "", "" } }) {
        SettingsForm form = LoadSettingsForm(Cached());
        form.ReportModify = true;
        // The cached port "0" would be refused, so a valid one is needed to get through to the
        // server.
        form.ReportPort = "4001";
        form.ReportServer = typed;
        EXPECT_TRUE(CheckSettings(form, state, *state.DeviceList[0]).passed) << typed;
        EXPECT_EQ(form.ReportServer, normal);
    }
}

TEST(DeviceSettings, TheAuthorisationIsAskedForAndGivenBackUnlessTheBoxRestarts)
{
    CDeviceInfo d = Cached();
    // The last argument of true makes the request address the box by this IPv6 text instead of its
    // IPv4 address, as the payload check below shows.
    d.IPv6 = "fe80::20";
    // Refused and NoAnswer are kept apart: the first needs a proper reply with a failing status.
    // The frame built by hand with 99 holds STATUS_OK but is not taken as the answer, so it ends
    // like silence.
    struct Case {
        std::vector<ReplyFrame> reply;
        ConfigAuth auth;
    } cases[] = {
        { { ReplyTo(GUI_REQ_CFG_AUTH_REQUEST, { STATUS_OK }) }, ConfigAuth::Granted },
        { { ReplyTo(GUI_REQ_CFG_AUTH_REQUEST, { STATUS_FAIL }) }, ConfigAuth::Refused },
        { { ReplyFrame { GUI_REQ_CFG_AUTH_REQUEST, 99, { STATUS_OK } } }, ConfigAuth::NoAnswer },
        { {}, ConfigAuth::NoAnswer },
    };
    for (const Case& c : cases) {
        FakeChannel channel;
        channel.script = [&c](const SentFrame&) { return c.reply; };
        EXPECT_EQ(RequestConfigAuth(channel, d, true), c.auth);
        // Exactly one request goes out, even when nothing answers. The assertion also guards the
        // index 0 read below.
        ASSERT_EQ(channel.sent().size(), 1u);
        EXPECT_EQ(channel.sent()[0].payload.size(), DEVICE_KEY_SIZE);
        // Reading the payload as a C string stops at the first zero byte, so this compares just
        // the address at the start of the key.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(channel.sent()[0].payload.data())), "fe80::20");
    }
    FakeChannel channel;
    ReleaseConfigAuth(channel, d, false);
    EXPECT_EQ(channel.codes(), std::vector<int> { GUI_REQ_CFG_AUTH_RELEASE });
    // A running reboot countdown makes the release a no-op. The channel is the same as before, so
    // its count stays at the one frame of the first release.
    d.RebootCountdown = 30;
    ReleaseConfigAuth(channel, d, false);
    EXPECT_EQ(channel.codes().size(), 1u) << "nothing while the box restarts";
}

TEST(SerialSettings, LongAndShortTextsFollowTheirTables)
{
    LanguageFile file; // each text names its key
    file.LoadText(
        "[English]\nID_NONE=<ID_NONE>\nID_PARITY_EVEN=<ID_PARITY_EVEN>\nID_PARITY_ODD=<ID_PARITY_ODD>\n"
        "ID_FLOW_CONTROL_NONE=<ID_FLOW_CONTROL_NONE>\nID_FLOW_CONTROL_DTRDSR=<ID_FLOW_CONTROL_DTRDSR>\n"
        "ID_FLOW_CONTROL_RTSCTS=<ID_FLOW_CONTROL_RTSCTS>\nID_FLOW_CONTROL_XONXOFF=<ID_FLOW_CONTROL_XONXOFF>\n");
    const LanguageTexts text(file, "English");
    // The port's initialisers run: number, description, baud rate, parity, data bits, stop bits,
    // flow control, interface. The middle ones are table indices, so 12, 0, 3, 0, 0 reads 9600,
    // none, 8, 1, none.
    struct Case {
        CPortInfo port;
        const char* long_form;
        const char* short_form;
    } cases[] = {
        { { 1, "", 12, 0, 3, 0, 0, 0 }, "9600, 8, <ID_NONE>, 1, <ID_FLOW_CONTROL_NONE>", "9600,N,8,1,No flowctrl" },
        { { 1, "", 19, 2, 0, 1, 3, 0 },
          "921600, 5, <ID_PARITY_EVEN>, 1.5/2, <ID_FLOW_CONTROL_DTRDSR>",
          "921600,E,5,1.5/2,DTR/DSR" },
        { { 1, "", 20, 5, 4, 2, 4, 0 }, "921600, 8, <ID_NONE>, 1, <ID_FLOW_CONTROL_RTSCTS>", "921600,N,8,1,RTS/CTS" },
        { { 1, "", uint32_t(-1), 1, 2, 0, 2, 0 },
          "921600, 7, <ID_PARITY_ODD>, 1, <ID_FLOW_CONTROL_XONXOFF>",
          "921600,O,7,1,XON/XOFF" },
    };
    // The last two cases hold indices beyond the tables. Baud indices 20 and uint32_t(-1) both
    // fall back to 921600, the text of index 19, and parity 5, data bits 4 and stop bits 2 read as
    // none, 8 and 1.
    for (const Case& c : cases) {
        EXPECT_EQ(LongSettingsText(c.port, text), c.long_form);
        // The short form takes no language texts: its wording is fixed, while the long form
        // translates parity and flow control.
        EXPECT_EQ(ShortSettingsText(c.port), c.short_form);
    }
}

TEST(SerialSettings, InterfacesOfferedAreThoseEverySelectedPortSupports)
{
    // Each port has four bits, port 1 the lowest. 81 is 0x51: port 1 has 1 (bit 0), port 2 has 5
    // (bits 0 and 2), and port 3 has 0, which means unknown and so offers all four.
    const uint32_t mask = 81; // port 1: RS-232; port 2: RS-232 and RS-485 two-wire; others: no bits
    EXPECT_EQ(PortInterfaces(mask, 1), (std::vector<uint32_t> { 0 }));
    EXPECT_EQ(PortInterfaces(mask, 2), (std::vector<uint32_t> { 0, 2 }));
    EXPECT_EQ(PortInterfaces(mask, 3), (std::vector<uint32_t> { 0, 1, 2, 3 })) << "no bits: all four";
    // The common choices are an intersection: {0, 2} with port 3's full set leaves {0, 2}, and
    // with port 1's {0} leaves only {0}.
    EXPECT_EQ(CommonInterfaces(mask, { 2, 3 }), (std::vector<uint32_t> { 0, 2 }));
    EXPECT_EQ(CommonInterfaces(mask, { 1, 2 }), (std::vector<uint32_t> { 0 }));
    // 0x41 gives port 1 bit 0 and port 2 bit 2, so the intersection is empty and no interface can
    // be offered for both.
    EXPECT_EQ(CommonInterfaces(0x41, { 1, 2 }), std::vector<uint32_t> {})
        << "RS-232 only and RS-485 only share nothing";
    LanguageFile file;
    file.LoadText("[English]\nID_WIRE=wire\n");
    const LanguageTexts text(file, "English");
    EXPECT_EQ(InterfaceText(0, text), "RS-232");
    EXPECT_EQ(InterfaceText(1, text), "RS-422");
    EXPECT_EQ(InterfaceText(2, text), "RS-485, 2 wire");
    EXPECT_EQ(InterfaceText(3, text), "RS-485, 4 wire");
}

TEST(SerialSettings, AChoiceGoesIntoEverySelectedPortAndKeepsWhatWasNotChosen)
{
    // The settings differ between the ports where keeping matters: parity 0 and 2, interface 0 and
    // 1 in ports 1 and 3. A value copied from one to the other would show.
    std::vector<CPortInfo> ports
        = { { 1, "a", 12, 0, 3, 0, 0, 0 }, { 2, "b", 13, 1, 3, 0, 1, 2 }, { 3, "c", 14, 2, 3, 1, 2, 1 } };
    const std::vector<CPortInfo> before = ports;
    SerialChoice choice;
    // An empty description is itself a choice and clears the old text. Only the numeric fields
    // have a "not chosen" value, -1.
    choice.Description = "";
    choice.Baudrate = 16;
    choice.Parity = -1; // left without a choice
    choice.DataBits = 2;
    choice.StopBits = 1;
    choice.FlowControl = 3;
    choice.Interface = -1; // none offered
    EXPECT_TRUE(ApplySerialChoice(ports, { 1, 3, 9 }, choice)) << "a port missing from the list is passed over";
    EXPECT_EQ(ports[1], before[1]) << "unselected";
    // These are positions in the vector: ports 1 and 3 sit at 0 and 2.
    for (int i : { 0, 2 }) {
        EXPECT_EQ(ports[i].Description, "");
        EXPECT_EQ(ports[i].Baudrate, 16u);
        EXPECT_EQ(ports[i].Parity, before[i].Parity);
        EXPECT_EQ(ports[i].DataBits, 2u);
        EXPECT_EQ(ports[i].StopBits, 1u);
        EXPECT_EQ(ports[i].FlowControl, 3u);
        EXPECT_EQ(ports[i].Interface, before[i].Interface);
    }
    // Twenty characters are cut to the 15 the port keeps. The settings file import refuses such a
    // text instead.
    choice.Description = std::string(20, 'x');
    choice.Interface = 3;
    ApplySerialChoice(ports, { 2 }, choice);
    EXPECT_EQ(ports[1].Description, std::string(15, 'x'));
    EXPECT_EQ(ports[1].Interface, 3u);
    // With no port selected nothing can be applied, and the result says so. Port 9 above did not
    // cause this, because other selected ports were found.
    EXPECT_FALSE(ApplySerialChoice(ports, {}, choice));
}
