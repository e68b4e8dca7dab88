// The device settings dialog's decisions (see device_settings.h).
#include "settings/device_settings.h"

#include "model/address_checks.h"
#include "model/model_lookups.h"
#include "model/text_codec.h"
#include "settings/box_settings.h"
#include "window/dialog_answer.h"

#include "net_address.h"

#include <algorithm>
#include <cstdio>

namespace zgui {

// Fills the dialog's form from a cached device record and judges the edited form when OK is
// pressed. Loading and checking both walk the DeviceSettings() table: a row's kind decides how its
// value is converted, its check and engine members what is refused. Lookups by edit field try that
// table first, then the texts the form holds outside it. CheckSettings compares the form with the
// device record again to find what would be sent, and stops at the first refusal.
// SettingsCheckText turns that refusal's key and field into the message.
SettingsForm LoadSettingsForm(const CDeviceInfo& d)
{
    SettingsForm form;
    ConfigValues& v = form.values;
    for (const DeviceSetting& s : DeviceSettings()) {
        switch (s.kind) {
        case SettingKind::Text:
        case SettingKind::IPv4:
        case SettingKind::IPv6:
            // A text row may have no place in the dialog, and FormText needs a form member to
            // refer to.
            if (!std::holds_alternative<std::monostate>(s.form))
                FormText(v, s) = CachedText(d, s);
            break;
        // Decimal text, since a change is judged on the text: a cached 64 loads as "64", and
        // typing "064" counts as different.
        case SettingKind::Prefix: FormText(v, s) = std::to_string(CachedNumber(d, s)); break;
        case SettingKind::Choice: {
            const uint32_t n = CachedNumber(d, s);
            // Items count from the row's lowest value: with a range of 1 to 3, a cached 2 is item
            // 1 and a cached 7 gives -1. The range is tested first because the unsigned
            // subtraction would wrap below lowest.
            FormItem(v, s) = n >= s.lowest && n <= s.highest ? int32_t(n - s.lowest) : -1;
            break;
        }
        case SettingKind::Switch: FormSwitch(v, s) = CachedNumber(d, s) != 0; break;
        case SettingKind::Switches:
            for (const SwitchBit& b : s.switches)
                v.*b.form = (CachedNumber(d, s) & b.bit) != 0;
            break;
        case SettingKind::DateTime: {
            // The pickers' parts of the packed word.
            const uint32_t t = CachedNumber(d, s);
            // From the top: six bits of years since 2000, four of month, five of day, five of
            // hour, six of minutes, six of seconds. 1623910272 gives 2024-03-05 14:30:00. Nothing
            // is validated here: a zero word gives month 0 and day 0, which IsShowableDateTime
            // rejects.
            v.Year = uint16_t(2000 + (t >> 26));
            v.Month = uint8_t((t >> 22) & 15);
            v.Day = uint8_t((t >> 17) & 31);
            v.Hour = uint8_t((t >> 12) & 31);
            v.Minute = uint8_t((t >> 6) & 63);
            v.Second = uint8_t(t & 63);
            break;
        }
        case SettingKind::Number:
        case SettingKind::ReportServer: break; // the report page below; the rest is not shown
        }
    }
    // The report page shows the address report as its cached texts and numbers.
    form.ReportServer = d.ReportTo;
    form.ReportPort = std::to_string(d.ReportPort);
    form.ReportPeriod = std::to_string(d.ReportPeriod);
    return form;
}

std::string TimeZoneText(int item)
{
    // Item 0 is twelve hours behind and item 20 gives "UTC+08:00". The sign is printed separately,
    // so the number is passed as its magnitude.
    const int offset = item - 12;
    char text[32];
    std::snprintf(text, sizeof text, "UTC%c%02d:00", offset > 0 ? '+' : '-', offset < 0 ? -offset : offset);
    return text;
}

std::vector<std::string> ChoiceItemTexts(const DeviceSetting& setting, const LanguageTexts& texts)
{
    std::vector<std::string> items;
    for (const char* key : setting.row->items)
        items.push_back(texts(key));
    // Texts named by the row win; the generated ones below are for rows without items.
    if (!items.empty())
        return items;
    // Entry i must stand for lowest + i, the numbering LoadSettingsForm uses. The bound is
    // inclusive, so 1 to 3 gives three entries; highest must not be below lowest, or the unsigned
    // difference wraps.
    for (uint32_t i = 0; i <= setting.highest - setting.lowest; ++i)
        items.push_back(setting.item_text ? setting.item_text(int(i)) : std::to_string(setting.lowest + i));
    return items;
}

bool IsShowableDateTime(const ConfigValues& v)
{
    static const int days[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The years are what six bits can hold. The month is tested before it indexes the table, which
    // grants February 29 days; the leap year test below then turns down 2023-02-29.
    if (v.Year < 2000 || v.Year > 2063 || v.Month < 1 || v.Month > 12 || v.Day < 1 || v.Day > days[v.Month - 1])
        return false;
    const bool leap = v.Year % 4 == 0 && (v.Year % 100 != 0 || v.Year % 400 == 0);
    if (v.Month == 2 && v.Day == 29 && !leap)
        return false;
    return v.Hour <= 23 && v.Minute <= 59 && v.Second <= 59;
}

std::optional<bool> IPv4FieldsEnabled(int item)
{
    if (item == 0 || item == 1)
        return item == 0;
    // No answer for an item outside the list, such as the -1 that LoadSettingsForm gives a cached
    // value out of range.
    return std::nullopt;
}

std::optional<bool> IPv6FieldsEnabled(int item)
{
    if (item >= 0 && item <= 2)
        return item == 0;
    return std::nullopt;
}

int CheckPasswordRules(std::string_view password)
{
    // Characters are judged before length, so "a-b" returns 1 although it is also too short.
    for (char c : password) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!allowed)
            return 1;
    }
    const size_t n = password.size();
    // Empty returns 0 here; CheckSettings refuses an empty new password itself.
    return n == 0 || (n >= 4 && n <= size_t(PASSWORD_MAX)) ? 0 : 2;
}

namespace {

// The table's row shown in an edit field, or null (the report page and the password boxes).
const DeviceSetting* SettingOfField(SettingsField field)
{
    // Rows without an edit carry None too, so searching for it would return the first of those.
    if (field == SettingsField::None)
        return nullptr;
    for (const DeviceSetting& s : DeviceSettings())
        if (s.field == field)
            return &s;
    return nullptr;
}

// The table's edits, the report page's and the password boxes (Form: const or not).
template <typename Form>
auto FieldTextOf(Form& form, SettingsField field) -> decltype(&form.ReportServer)
{
    // The pointer leads into the caller's form, so writing through it edits the form; a const form
    // yields a pointer to const.
    if (const DeviceSetting* s = SettingOfField(field))
        return &FormText(form.values, *s);
    using F = SettingsField;
    const std::pair<SettingsField, decltype(&form.ReportServer)> own[] = {
        { F::ReportServer, &form.ReportServer }, { F::ReportPort, &form.ReportPort },
        { F::ReportPeriod, &form.ReportPeriod }, { F::CurrentPWD, &form.values.CurrentPWD },
        { F::NewPWD, &form.values.NewPWD },      { F::ConfirmPWD, &form.values.ConfirmPWD },
    };
    for (const auto& [which, text] : own)
        if (which == field)
            return text;
    return nullptr;
}

} // namespace

const char* FieldLabelKey(SettingsField field)
{
    if (const DeviceSetting* s = SettingOfField(field))
        return s->label;
    if (field == SettingsField::CurrentPWD)
        return "ID_CURRENT_PASSWORD";
    if (field == SettingsField::NewPWD)
        return "ID_NEW_PASSWORD";
    if (field == SettingsField::ConfirmPWD)
        return "ID_CONFIRM_PASSWORD";
    return ""; // the report page keeps its own fixed labels
}

std::string* FieldText(SettingsForm& form, SettingsField field) { return FieldTextOf(form, field); }
const std::string* FieldText(const SettingsForm& form, SettingsField field) { return FieldTextOf(form, field); }

namespace {

// The whole text as a decimal number (an optional sign, then digits only); nothing otherwise.
std::optional<int64_t> WholeNumber(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // A lone sign is no number, unlike an empty text.
    if (i == text.size())
        return text.empty() ? std::optional<int64_t>(0) : std::nullopt; // empty counts as 0
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // The cap keeps a long run of digits from overflowing while the loop still checks every
        // character. It lies above 65535, so a huge port is still refused.
        n = std::min<int64_t>(n * 10 + (text[i] - '0'), 1000000);
    }
    return negative ? -n : n;
}

SettingsCheck Refuse(const char* key, SettingsPage page, SettingsField field) { return { false, key, page, field }; }

// The check of one setting of the table on the text its edit holds; nothing when it passes.
std::optional<SettingsCheck> CheckText(const DeviceSetting& s, const std::string& text, const GuiState& state,
                                       const CDeviceInfo& device)
{
    // CheckSendable passes on the same key even when the row's own check is switched off by its
    // mode, so a row with an address kind or an engine check needs a message.
    const char* invalid = s.check.message;
    switch (s.check.kind) {
    case TextCheck::None: break;
    case TextCheck::Fits:
        // The field size travels with the refusal because SettingsCheckText puts it in the
        // message.
        if (!FitsField(text, s.size))
            return SettingsCheck { false, "ID_TEXT_TOO_LONG", s.page, s.field, s.size };
        break;
    case TextCheck::OwnIPv4:
        if (!IsValidIPv4Host(text))
            return Refuse(invalid, s.page, s.field);
        // Duplicates are looked up only for a valid address, and the Mac keeps the device from
        // clashing with itself.
        if (IpUsedByOtherDevice(state, text, device.Mac))
            return Refuse("ID_DUPLICATE_IP", s.page, s.field);
        break;
    case TextCheck::OwnIPv6:
        if (!text.empty() && !IsValidIPv6(text))
            return Refuse(invalid, s.page, s.field);
        if (!text.empty() && IpUsedByOtherDevice(state, text, device.Mac))
            return Refuse("ID_DUPLICATE_IP", s.page, s.field);
        break;
    case TextCheck::Netmask:
        if (!IsValidNetmask(text))
            return Refuse(invalid, s.page, s.field);
        break;
    case TextCheck::IPv4OrEmpty:
        if (!text.empty() && !IsValidIPv4Host(text))
            return Refuse(invalid, s.page, s.field);
        break;
    case TextCheck::IPv6:
        if (!IsValidIPv6(text))
            return Refuse(invalid, s.page, s.field);
        break;
    case TextCheck::IPv6OrEmpty:
        if (!text.empty() && !IsValidIPv6(text))
            return Refuse(invalid, s.page, s.field);
        break;
    case TextCheck::PrefixLength:
        if (!IsValidPrefixLength(PrefixLengthOfText(text)))
            return Refuse(invalid, s.page, s.field);
        break;
    }
    return std::nullopt;
}

// What the writer could not send, or the engine would refuse, of a value that would be sent;
// nothing when it goes through.
std::optional<SettingsCheck> CheckSendable(const DeviceSetting& s, const std::string& text)
{
    const char* invalid = s.check.message;
    // An address is sent normalised: a text that is none cannot be sent at all.
    if (s.kind == SettingKind::IPv4 && !text.empty() && NormaliseIPv4Text(text).empty())
        return Refuse(invalid, s.page, s.field);
    // An empty text passes both tests; only a row whose engine check wants a numeric address
    // refuses it below.
    if (s.kind == SettingKind::IPv6 && !text.empty() && NormaliseIPv6Text(text).empty())
        return Refuse(invalid, s.page, s.field);
    switch (s.engine) {
    case EngineCheck::None: break;
    case EngineCheck::IPv4Address:
        if (!netaddr::is_ipv4(NormaliseIPv4Text(text)))
            return Refuse(invalid, s.page, s.field);
        break;
    case EngineCheck::IPv6Address: {
        // Judged in normalised form, as that is what would be sent; fe80::1 is numeric but gets
        // the link-local refusal.
        const std::string sent = NormaliseIPv6Text(text);
        if (!netaddr::is_ipv6(sent))
            return Refuse(invalid, s.page, s.field);
        if (netaddr::is_link_local_v6(sent))
            return Refuse("ID_LINK_LOCAL_IP6", s.page, s.field);
        break;
    }
    case EngineCheck::PrefixLength:
        // Only the upper limit counts here: a length of 0 passes, and is refused by the
        // PrefixLength text check when that runs.
        if (PrefixLengthOfText(text) > int32_t(s.highest))
            return Refuse(invalid, s.page, s.field);
        break;
    }
    return std::nullopt;
}

} // namespace

SettingsCheck CheckSettings(SettingsForm& form, const GuiState& state, const CDeviceInfo& device)
{
    const ConfigValues& v = form.values;
    for (const DeviceSetting& s : DeviceSettings()) {
        if (s.check.kind != TextCheck::None && (!s.check.when || s.check.when(v)))
            if (auto refused = CheckText(s, FormText(v, s), state, device))
                return *refused;
        // A value the writer sends must be one it can send and the engine takes, whatever the
        // mode (a field a mode disables still holds what an import put there).
        const bool sendable_checked
            = s.engine != EngineCheck::None || s.kind == SettingKind::IPv4 || s.kind == SettingKind::IPv6;
        // Unchanged values are skipped, so a value the box already holds cannot block OK through
        // this check.
        if (sendable_checked && s.field != SettingsField::None && DiffersFromCached(s, v, device))
            if (auto refused = CheckSendable(s, FormText(v, s)))
                return *refused;
    }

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
            // Text with neither colon nor dot, such as a plain host name, is refused; an empty
            // server passes.
            return Refuse("ID_INVALID_REPORT_IP", report, SettingsField::ReportServer);
        }
        const std::optional<int64_t> port = WholeNumber(form.ReportPort);
        // An empty port reads as 0 and is refused by the range; "+80" reads as 80.
        if (!port || *port < 1 || *port > 65535)
            return Refuse("ID_INVALID_PORT", report, SettingsField::ReportPort);
    }

    // One filled box is enough to demand a complete, correct change.
    if (!v.CurrentPWD.empty() || !v.NewPWD.empty() || !v.ConfirmPWD.empty()) {
        const auto page = SettingsPage::Password;
        if (v.CurrentPWD != device.Password)
            return Refuse("ID_INCORRECT_PWD", page, SettingsField::CurrentPWD);
        if (v.NewPWD != v.ConfirmPWD)
            return Refuse("ID_PWD_NOT_MATCH", page, SettingsField::NewPWD);
        // The two new entries are equal by now, so checking one covers both. With only the current
        // password filled, both are empty and rules is 0, hence the separate test for empty below.
        const int rules = CheckPasswordRules(v.NewPWD);
        if (rules == 1)
            return Refuse("ID_PWD_INVALID_CHAR", page, SettingsField::NewPWD);
        // The engine gives no box an empty password.
        if (rules == 2 || v.NewPWD.empty())
            return Refuse("ID_PWD_INVALID_LEN", page, SettingsField::NewPWD);
    }
    return {};
}

std::string SettingsCheckText(const LanguageTexts& texts, const SettingsCheck& check)
{
    // This refusal comes from a table row, so its field leads to that row's label.
    if (check.message_key == "ID_TEXT_TOO_LONG")
        return TooLongText(texts, texts(FieldLabelKey(check.field)), check.field_size);
    return MessageText(texts, check.message_key);
}

} // namespace zgui
