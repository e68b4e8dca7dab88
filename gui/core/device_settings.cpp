// The device settings dialog's decisions (see device_settings.h).
#include "device_settings.h"

#include "address_checks.h"
#include "dialog_answer.h"
#include "model_lookups.h"
#include "text_codec.h"

#include <algorithm>
#include <cstdio>

namespace zgui {

// Fills the settings dialog's form from a device record and judges the edited form against that
// device and the other known ones. LoadSettingsForm unpacks the record's packed values, giving -1
// for a choice outside its list. CheckSettings goes through the pages in the order Basic, Network,
// Snmp, Report, Password and stops at the first refusal, which names a message key, page and
// field. SettingsCheckText then turns that refusal into the text to show. The small functions
// between them give item texts, field states and the password rules.
SettingsForm LoadSettingsForm(const CDeviceInfo& d)
{
    SettingsForm form;
    ConfigValues& v = form.values;
    v.ServerName = d.ServerName;
    // The record counts zones from 1 and the form from 0: 13 becomes item 12, while 0 or a number
    // above TIME_ZONE_COUNT becomes -1.
    v.ZoneIndex = d.TimeZone >= 1 && d.TimeZone <= uint32_t(TIME_ZONE_COUNT) ? int32_t(d.TimeZone) - 1 : -1;
    // The date is packed from the top as 6 bits of years since 2000, 4 of month, 5 of day, 5 of
    // hour, 6 of minute and 6 of second. 1625204608 unpacks to 2024-03-15 10:30:00. The bits can
    // also hold impossible values such as month 0 or hour 31, which IsShowableDateTime rejects.
    const uint32_t t = d.DateTime;
    v.Year = uint16_t(2000 + (t >> 26));
    v.Month = uint8_t((t >> 22) & 15);
    v.Day = uint8_t((t >> 17) & 31);
    v.Hour = uint8_t((t >> 12) & 31);
    v.Minute = uint8_t((t >> 6) & 63);
    v.Second = uint8_t(t & 63);
    v.TimeServer = d.TimeServer;
    // One bit for each switch: a ConsoleState of 5 turns on web and protect but not telnet.
    v.EnableWeb = d.ConsoleState & 1;
    v.EnableTelnet = d.ConsoleState & 2;
    v.EnableProtect = d.ConsoleState & 4;
    v.IP = d.IPv4;
    v.Netmask = d.SubMask;
    v.Gateway = d.Gatewayv4;
    v.DNS = d.DNSv4;
    v.DNS_2 = d.DNSv4_2;
    // An unknown mode becomes -1, which CheckSettings does not treat as mode 0, so the address
    // fields of that family go unchecked.
    v.IPConfigIndex = d.IPv4Config <= 1 ? int32_t(d.IPv4Config) : -1;
    v.IPConfig6Index = d.IPv6Config <= 2 ? int32_t(d.IPv6Config) : -1;
    v.IP6 = d.IPv6;
    v.Prefix = std::to_string(d.Prefix);
    v.Gateway6 = d.Gatewayv6;
    v.DNS6 = d.DNSv6;
    v.DNS6_2 = d.DNSv6_2;
    v.EnableSNMP = d.SnmpState != 0;
    v.Community = d.Community;
    v.Location = d.Location;
    v.Contact = d.Contact;
    form.ReportServer = d.ReportTo;
    form.ReportPort = std::to_string(d.ReportPort);
    form.ReportPeriod = std::to_string(d.ReportPeriod);
    return form;
}

std::string TimeZoneText(int item)
{
    // Item 0 is twelve hours behind and each item adds one: item 4 gives "UTC-08:00", item 20
    // gives "UTC+08:00". The sign is written separately, so the number is made positive first.
    const int offset = item - 12;
    char text[32];
    std::snprintf(text, sizeof text, "UTC%c%02d:00", offset > 0 ? '+' : '-', offset < 0 ? -offset : offset);
    return text;
}

bool IsShowableDateTime(const ConfigValues& v)
{
    static const int days[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month is tested before it indexes the table, so the index stays within 0 to 11. The year
    // range is what 6 bits can hold. February passes with 29 days here and the leap test below
    // settles it: 2024-02-29 is accepted, 2023-02-29 is not.
    if (v.Year < 2000 || v.Year > 2063 || v.Month < 1 || v.Month > 12 || v.Day < 1 || v.Day > days[v.Month - 1])
        return false;
    const bool leap = v.Year % 4 == 0 && (v.Year % 100 != 0 || v.Year % 400 == 0);
    if (v.Month == 2 && v.Day == 29 && !leap)
        return false;
    return v.Hour <= 23 && v.Minute <= 59 && v.Second <= 59;
}

std::optional<bool> IPv4FieldsEnabled(int item)
{
    // Item 0 enables the fields and item 1 disables them; an empty result keeps "no such item"
    // apart from "disabled".
    if (item == 0 || item == 1)
        return item == 0;
    return std::nullopt;
}

std::optional<bool> IPv6FieldsEnabled(int item)
{
    if (item >= 0 && item <= 2)
        return item == 0;
    return std::nullopt;
}

// Gives 0 for an acceptable password, 1 for a forbidden character and 2 for a bad length;
// CheckSettings picks its message by these numbers. Characters are judged first, so "a-b" gives 1
// although it is also too short. An empty password passes.
int CheckPasswordRules(std::string_view password)
{
    for (char c : password) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!allowed)
            return 1;
    }
    const size_t n = password.size();
    return n == 0 || (n >= 4 && n <= size_t(PASSWORD_MAX)) ? 0 : 2;
}

const char* FieldLabelKey(SettingsField field)
{
    using F = SettingsField;
    switch (field) {
    case F::ServerName: return "ID_SERVER_NAME";
    case F::TimeServer: return "ID_TIME_SERVER";
    case F::IP: return "ID_IP_ADDRESS";
    case F::Netmask: return "ID_NETMASK";
    case F::Gateway: return "ID_GATEWAY";
    case F::DNS: return "ID_DNS";
    case F::DNS_2: return "ID_DNS_2";
    case F::IP6: return "ID_IP6_ADDRESS";
    case F::Prefix: return "ID_PREFIX";
    case F::Gateway6: return "ID_GATEWAY6";
    case F::DNS6: return "ID_DNS6";
    case F::DNS6_2: return "ID_DNS6_2";
    case F::Community: return "ID_COMMUNITY";
    case F::Location: return "ID_LOCATION";
    case F::Contact: return "ID_CONTACT";
    case F::CurrentPWD: return "ID_CURRENT_PASSWORD";
    case F::NewPWD: return "ID_NEW_PASSWORD";
    case F::ConfirmPWD: return "ID_CONFIRM_PASSWORD";
    default: return ""; // the report page keeps its own fixed labels
    }
}

namespace {

// The whole text as a decimal number (an optional sign, then digits only); nothing otherwise.
std::optional<int64_t> WholeNumber(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    // The sign is consumed here, so a lone "+" or "-" reaches the end of the text with no digits
    // and is refused below.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i == text.size())
        return text.empty() ? std::optional<int64_t>(0) : std::nullopt; // empty counts as 0
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // Capping after each digit keeps a long text from overflowing. The cap lies far above
        // 65535, so a capped number still fails the port check.
        n = std::min<int64_t>(n * 10 + (text[i] - '0'), 1000000);
    }
    return negative ? -n : n;
}

SettingsCheck Refuse(const char* key, SettingsPage page, SettingsField field) { return { false, key, page, field }; }

// The first of the texts that does not fit its field on the box, if any.
struct BoxText {
    // Held by reference: the text must outlive the FirstTooLong call, as the form's own strings
    // do.
    const std::string& text;
    SettingsField field;
    size_t field_size;
};
// The order of the list decides which field is reported when several are too long.
std::optional<SettingsCheck> FirstTooLong(std::initializer_list<BoxText> texts, SettingsPage page)
{
    for (const BoxText& t : texts)
        if (!FitsField(t.text, t.field_size))
            return SettingsCheck { false, "ID_TEXT_TOO_LONG", page, t.field, t.field_size };
    return std::nullopt;
}

} // namespace

// Only the report server text is ever rewritten in `form`, by its normalised spelling; the other
// fields are just read through `v`.
SettingsCheck CheckSettings(SettingsForm& form, const GuiState& state, const CDeviceInfo& device)
{
    const ConfigValues& v = form.values;
    if (auto refused = FirstTooLong({ { v.ServerName, SettingsField::ServerName, boxtext::SERVER_NAME_SIZE },
                                      { v.TimeServer, SettingsField::TimeServer, boxtext::TIME_SERVER_SIZE } },
                                    SettingsPage::Basic))
        return *refused;

    const auto network = SettingsPage::Network;
    // Mode 0 is the one in which IPv4FieldsEnabled opens the address fields; in other modes their
    // contents cannot refuse the form.
    if (v.IPConfigIndex == 0) {
        if (!IsValidIPv4Host(v.IP))
            return Refuse("ID_INVALID_IP", network, SettingsField::IP);
        // The device's own MAC is passed along so that keeping its present address is not taken
        // for a clash.
        if (IpUsedByOtherDevice(state, v.IP, device.Mac))
            return Refuse("ID_DUPLICATE_IP", network, SettingsField::IP);
        if (!IsValidNetmask(v.Netmask))
            return Refuse("ID_INVALID_NETMASK", network, SettingsField::Netmask);
        if (!v.Gateway.empty() && !IsValidIPv4Host(v.Gateway))
            return Refuse("ID_INVALID_GATEWAY", network, SettingsField::Gateway);
    }
    // The IPv4 DNS servers are checked in every mode, but either may be empty.
    if (!v.DNS.empty() && !IsValidIPv4Host(v.DNS))
        return Refuse("ID_INVALID_DNS", network, SettingsField::DNS);
    if (!v.DNS_2.empty() && !IsValidIPv4Host(v.DNS_2))
        return Refuse("ID_INVALID_DNS", network, SettingsField::DNS_2);

    if (v.IPConfig6Index == 0) {
        // The IPv6 address may be left empty in mode 0; the prefix is checked even then.
        if (!v.IP6.empty() && !IsValidIPv6(v.IP6))
            return Refuse("ID_INVALID_IP", network, SettingsField::IP6);
        if (!v.IP6.empty() && IpUsedByOtherDevice(state, v.IP6, device.Mac))
            return Refuse("ID_DUPLICATE_IP", network, SettingsField::IP6);
        if (!IsValidPrefixLength(PrefixLengthOfText(v.Prefix)))
            return Refuse("ID_INVALID_PREFIX", network, SettingsField::Prefix);
        if (!v.Gateway6.empty() && !IsValidIPv6(v.Gateway6))
            return Refuse("ID_INVALID_GATEWAY", network, SettingsField::Gateway6);
    }
    if (v.IPConfig6Index != 2 && !v.DNS6.empty()) {
        if (!IsValidIPv6(v.DNS6))
            return Refuse("ID_INVALID_DNS", network, SettingsField::DNS6);
        if (!IsValidIPv6(v.DNS6_2)) // the second is needed once the first is given
            return Refuse("ID_INVALID_DNS", network, SettingsField::DNS6_2);
    }

    if (auto refused = FirstTooLong({ { v.Community, SettingsField::Community, boxtext::SNMP_TEXT_SIZE },
                                      { v.Location, SettingsField::Location, boxtext::SNMP_TEXT_SIZE },
                                      { v.Contact, SettingsField::Contact, boxtext::SNMP_TEXT_SIZE } },
                                    SettingsPage::Snmp))
        return *refused;

    // The report fields count only while their "Modify" box is checked: their page shows no tab,
    // nothing of it is ever sent, and a box that reports port 0 must stay configurable.
    if (form.ReportModify) {
        const auto report = SettingsPage::Report;
        std::string& server = form.ReportServer;
        if (server.find(':') != std::string::npos) {
            if (!IsValidIPv6(server))
                return Refuse("ID_INVALID_REPORT_IP", report, SettingsField::ReportServer);
            server = NormaliseIPv6Text(server);
        } else if (server.find('.') != std::string::npos) {
            if (!IsValidIPv4Host(server))
                return Refuse("ID_INVALID_REPORT_IP", report, SettingsField::ReportServer);
            server = NormaliseIPv4Text(server);
        } else if (!server.empty()) {
            return Refuse("ID_INVALID_REPORT_IP", report, SettingsField::ReportServer);
        }
        // An empty port counts as 0 and so falls to the lower bound.
        const std::optional<int64_t> port = WholeNumber(form.ReportPort);
        if (!port || *port < 1 || *port > 65535)
            return Refuse("ID_INVALID_PORT", report, SettingsField::ReportPort);
    }

    // Anything typed in one of the three fields brings in the whole check; all three empty means
    // no password change is asked for. The current password is compared with the one kept on the
    // device, which a successful login stores.
    if (!v.CurrentPWD.empty() || !v.NewPWD.empty() || !v.ConfirmPWD.empty()) {
        const auto page = SettingsPage::Password;
        if (v.CurrentPWD != device.Password)
            return Refuse("ID_INCORRECT_PWD", page, SettingsField::CurrentPWD);
        if (v.NewPWD != v.ConfirmPWD)
            return Refuse("ID_PWD_NOT_MATCH", page, SettingsField::NewPWD);
        const int rules = CheckPasswordRules(v.NewPWD);
        if (rules == 1)
            return Refuse("ID_PWD_INVALID_CHAR", page, SettingsField::NewPWD);
        if (rules == 2)
            return Refuse("ID_PWD_INVALID_LEN", page, SettingsField::NewPWD);
    }
    return {};
}

std::string SettingsCheckText(const LanguageFile& texts, std::string_view language, const SettingsCheck& check)
{
    // This message needs the field's label and size, which only the refusal knows; the other
    // messages need just their key.
    if (check.message_key == "ID_TEXT_TOO_LONG")
        return TooLongText(texts, language, texts.Text(language, FieldLabelKey(check.field)), check.field_size);
    return MessageText(texts, language, check.message_key);
}

} // namespace zgui
