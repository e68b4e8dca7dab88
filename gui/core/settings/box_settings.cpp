// The box settings tables (see box_settings.h).
#include "settings/box_settings.h"

#include "model/address_checks.h"
#include "settings/device_settings.h"

#include "gui_codes.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace zgui {

using namespace guiwire;
using S = SettingKind;
using C = TextCheck;
using E = EngineCheck;

// Used as the condition of the IPv4 address, netmask and gateway checks: these texts matter only
// while the mode's list stands at item 0.
bool StaticIPv4(const ConfigValues& v) { return v.IPConfigIndex == 0; }
bool StaticIPv6(const ConfigValues& v) { return v.IPConfig6Index == 0; }
// Serves both IPv6 DNS rows but looks at the first server alone. With DNS6 empty it is false, even
// if DNS6_2 holds text; with DNS6 filled, both must be IPv6 addresses unless the mode is item 2.
bool IPv6DnsGiven(const ConfigValues& v) { return v.IPConfig6Index != 2 && !v.DNS6.empty(); }

namespace {

// What the window adds to a device row: where it keeps the value, its check, its place in the
// writer's order. A row without a binding keeps its value by its name, is edited in the dialog
// when the window sends it, and a text there must fit its field.
struct Binding {
    // Must equal the row's name exactly. MakeSetting finds the binding by it, and an entry that
    // matches no row has no effect.
    const char* name; // the row's
    DeviceMember member;
    // The empty alternative means the dialog doesn't edit the row. DiffersFromCached then reports
    // no difference for text, address, prefix, choice and switch rows.
    FormMember form {};
    SettingCheck check {};
    EngineCheck engine = EngineCheck::None;
    std::string CDeviceInfo::*pending = nullptr;
    // Holds the key of the row to follow, not its name: the gateway row is bound as "Gateway" but
    // referred to here as "Gatewayv4". SendOrder compares it with DeviceSetting::key.
    const char* sent_after = nullptr;
    bool sent = true; // false: the window never sends it, nor imports it
    std::string (*item_text)(int item) = nullptr;
    // Matched by position with the row's switches, so the order here decides which check box
    // drives which bit.
    std::span<bool ConfigValues::*const> switch_forms {};
};

// The console switches' check boxes, in the order of the row's switches.
constexpr bool ConfigValues::*CONSOLE_FORMS[]
    = { &ConfigValues::EnableWeb, &ConfigValues::EnableTelnet, &ConfigValues::EnableProtect };

// One row a setting: the table is kept as it reads best, not as the formatter would break it.
// clang-format off
const Binding BINDINGS[] = {
    { .name = "FirmwareVersion", .member = &CDeviceInfo::FirmwareVersion },
    { .name = "UpTime", .member = &CDeviceInfo::UpTime },
    { .name = "ServerName", .member = &CDeviceInfo::ServerName, .form = &ConfigValues::ServerName,
      .check = { C::Fits } },
    { .name = "TimeZone", .member = &CDeviceInfo::TimeZone, .form = &ConfigValues::ZoneIndex,
      .item_text = TimeZoneText },
    { .name = "DateTime", .member = &CDeviceInfo::DateTime },
    { .name = "TimeServer", .member = &CDeviceInfo::TimeServer, .form = &ConfigValues::TimeServer,
      .check = { C::Fits } },
    { .name = "Web_State", .member = &CDeviceInfo::ConsoleState, .switch_forms = CONSOLE_FORMS },
    // Read and kept in the file before the IPv4 address; sent after the address, netmask and gateway.
    { .name = "IPConfig", .member = &CDeviceInfo::IPv4Config, .form = &ConfigValues::IPConfigIndex,
      .sent_after = "Gatewayv4" },
    { .name = "IP", .member = &CDeviceInfo::IPv4, .form = &ConfigValues::IP,
      .check = { C::OwnIPv4, StaticIPv4, "ID_INVALID_IP" }, .engine = E::IPv4Address, .pending = &CDeviceInfo::NewIPv4 },
    { .name = "Netmask", .member = &CDeviceInfo::SubMask, .form = &ConfigValues::Netmask,
      .check = { C::Netmask, StaticIPv4, "ID_INVALID_NETMASK" } },
    { .name = "Gateway", .member = &CDeviceInfo::Gatewayv4, .form = &ConfigValues::Gateway,
      .check = { C::IPv4OrEmpty, StaticIPv4, "ID_INVALID_GATEWAY" } },
    // The DNS servers count in every IPv4 mode.
    { .name = "DNS", .member = &CDeviceInfo::DNSv4, .form = &ConfigValues::DNS,
      .check = { C::IPv4OrEmpty, nullptr, "ID_INVALID_DNS" } },
    { .name = "DNS_2", .member = &CDeviceInfo::DNSv4_2, .form = &ConfigValues::DNS_2,
      .check = { C::IPv4OrEmpty, nullptr, "ID_INVALID_DNS" } },
    { .name = "IPConfig6", .member = &CDeviceInfo::IPv6Config, .form = &ConfigValues::IPConfig6Index },
    { .name = "IPv6", .member = &CDeviceInfo::IPv6, .form = &ConfigValues::IP6,
      .check = { C::OwnIPv6, StaticIPv6, "ID_INVALID_IP" }, .engine = E::IPv6Address, .pending = &CDeviceInfo::NewIPv6 },
    { .name = "Prefix", .member = &CDeviceInfo::Prefix, .form = &ConfigValues::Prefix,
      .check = { C::PrefixLength, StaticIPv6, "ID_INVALID_PREFIX" }, .engine = E::PrefixLength },
    { .name = "Gateway6", .member = &CDeviceInfo::Gatewayv6, .form = &ConfigValues::Gateway6,
      .check = { C::IPv6OrEmpty, StaticIPv6, "ID_INVALID_GATEWAY" } },
    // The second IPv6 DNS server is needed once the first is given.
    { .name = "DNS6", .member = &CDeviceInfo::DNSv6, .form = &ConfigValues::DNS6,
      .check = { C::IPv6, IPv6DnsGiven, "ID_INVALID_DNS" } },
    { .name = "DNS6_2", .member = &CDeviceInfo::DNSv6_2, .form = &ConfigValues::DNS6_2,
      .check = { C::IPv6, IPv6DnsGiven, "ID_INVALID_DNS" } },
    { .name = "SNMP_State", .member = &CDeviceInfo::SnmpState, .form = &ConfigValues::EnableSNMP },
    { .name = "Community", .member = &CDeviceInfo::Community, .form = &ConfigValues::Community,
      .check = { C::Fits } },
    { .name = "Location", .member = &CDeviceInfo::Location, .form = &ConfigValues::Location, .check = { C::Fits } },
    { .name = "Contact", .member = &CDeviceInfo::Contact, .form = &ConfigValues::Contact, .check = { C::Fits } },
    // The address report: read and kept in the file, never sent.
    { .name = "ReportTo", .member = &CDeviceInfo::ReportTo, .sent = false },
    { .name = "ReportPort", .member = &CDeviceInfo::ReportPort, .sent = false },
    { .name = "ReportPeriod", .member = &CDeviceInfo::ReportPeriod, .sent = false },
};
// clang-format on

// The binding of a row without one of its own.
Binding DefaultBinding(const boxrows::DeviceRow& row)
{
    Binding b { .name = row.name, .member = KeptByName {} };
    // A row without a set code can't be written to the box, so the cases below give it no form
    // member and it stays read-only.
    const bool sent = row.set.code != 0;
    switch (row.kind) {
    case S::Text:
        b.form = sent ? FormMember(KeptByName {}) : FormMember();
        b.check = { C::Fits };
        break;
    case S::IPv4:
        b.form = sent ? FormMember(KeptByName {}) : FormMember();
        // The null condition makes the address check hold in every mode. An empty text passes.
        b.check = { C::IPv4OrEmpty, nullptr, "ID_INVALID_IP" };
        break;
    case S::IPv6:
        b.form = sent ? FormMember(KeptByName {}) : FormMember();
        b.check = { C::IPv6OrEmpty, nullptr, "ID_INVALID_IP" };
        break;
    case S::Choice:
    case S::Switch: b.form = sent ? FormMember(KeptByName {}) : FormMember(); break;
    default: break; // the rest needs a binding of its own
    }
    return b;
}

// An edit shows its text: a text, an address or the prefix that the dialog holds.
bool ShownInEdit(const boxrows::DeviceRow& row, const FormMember& form)
{
    const bool edited = !std::holds_alternative<std::monostate>(form);
    return edited && (row.kind == S::Text || row.kind == S::IPv4 || row.kind == S::IPv6 || row.kind == S::Prefix);
}

// Merges a row of the shared table with its binding. The result points at the row, so the row
// table must outlive it.
DeviceSetting MakeSetting(const boxrows::DeviceRow& row)
{
    // An entry in BINDINGS replaces the default binding as a whole; the two are not merged. An
    // entry without .check therefore has no check, even where DefaultBinding would have set
    // C::Fits.
    Binding b = DefaultBinding(row);
    for (const Binding& own : BINDINGS)
        if (std::string_view(own.name) == row.name)
            b = own;
    DeviceSetting s { .row = &row, .name = row.name };
    s.section = row.section;
    s.key = row.key;
    s.get = row.get.code;
    // A binding with sent = false clears the code. That alone keeps the row out of SendOrder and
    // takes away its label below.
    s.set = b.sent ? row.set.code : 0;
    s.member = b.member;
    s.kind = row.kind;
    s.size = row.size;
    s.lowest = row.lowest;
    s.highest = row.highest;
    // Stops at the shorter list. A switches row whose binding names no check boxes gets no
    // SwitchBit entries, and DiffersFromCached then finds nothing changed in it.
    for (size_t i = 0; i < row.switches.size() && i < b.switch_forms.size(); ++i) {
        const boxrows::Switch& sw = row.switches[i];
        s.switches.push_back({ sw.key, sw.bit, b.switch_forms[i], sw.label, sw.mnemonic });
    }
    s.form = b.form;
    if (ShownInEdit(row, b.form))
        s.field = SettingsField { row.name };
    s.label = s.set ? row.label : nullptr;
    s.page = row.page;
    s.check = b.check;
    s.engine = b.engine;
    s.pending = b.pending;
    s.sent_after = b.sent_after;
    s.item_text = b.item_text;
    return s;
}

// Built on first use, in the row table's order, and not changed afterwards. SendOrder,
// FindDeviceSetting and the spans handed out rely on that, as they point into this vector.
const std::vector<DeviceSetting>& DeviceTable()
{
    static const std::vector<DeviceSetting> table = [] {
        std::vector<DeviceSetting> rows;
        for (const boxrows::DeviceRow& row : boxrows::device_rows())
            rows.push_back(MakeSetting(row));
        return rows;
    }();
    return table;
}

// Where a port record keeps each port row's value, by the row's key.
const std::pair<const char*, PortMember> PORT_MEMBERS[] = {
    { "Description", &CPortInfo::Description }, { "Baudrate", &CPortInfo::Baudrate },
    { "Parity", &CPortInfo::Parity },           { "DataBits", &CPortInfo::DataBits },
    { "StopBits", &CPortInfo::StopBits },       { "FlowControl", &CPortInfo::FlowControl },
    { "Interface", &CPortInfo::Interface },
};

// Keeps the order of the port rows. A row whose key isn't in PORT_MEMBERS is left out, so a new
// port setting needs an entry there before it can be read or written through this table.
const std::vector<PortSetting>& PortTable()
{
    static const std::vector<PortSetting> table = [] {
        std::vector<PortSetting> rows;
        for (const boxrows::PortRow& row : boxrows::port_rows())
            for (const auto& [key, member] : PORT_MEMBERS)
                if (std::string_view(key) == row.key)
                    rows.push_back(
                        { &row, row.key, row.get.code, row.set.code, member, row.size, row.count, row.label });
        return rows;
    }();
    return table;
}

// Lets the const getters return a reference when a map has no entry; a local string would be gone
// by the time the caller used it.
const std::string& NoText()
{
    static const std::string none;
    return none;
}

// The returned reference is const when the record is, so one template serves both the reading and
// the writing accessors.
template <typename Record, typename Member>
auto& Field(Record& record, const Member& member)
{
    return record.*member;
}

} // namespace

const char* SectionName(FileSection section)
{
    switch (section) {
    case FileSection::Basic: return "Basic Settings";
    case FileSection::Network: return "Network Settings";
    case FileSection::Snmp: return "SNMP";
    case FileSection::Report: return "IP Address Report";
    case FileSection::None: break;
    }
    return "";
}

std::span<const DeviceSetting> DeviceSettings() { return DeviceTable(); }
std::span<const PortSetting> PortSettings() { return PortTable(); }

// Gives the sent rows in table order, with each deferred row moved to just behind the one it
// names. IPConfig, which stands before the address, thus goes out after the gateway: IP, Netmask,
// Gateway, IPConfig.
const std::vector<const DeviceSetting*>& SendOrder()
{
    static const std::vector<const DeviceSetting*> order = [] {
        std::vector<const DeviceSetting*> rows;
        for (const DeviceSetting& s : DeviceTable()) {
            // A deferred row is passed over here and added by the inner loop. Its sent_after must
            // name a row that is itself sent and not deferred, or the row never enters the order.
            if (s.set == 0 || s.sent_after)
                continue;
            rows.push_back(&s);
            // The test of s.key has to come before the comparison, because a string_view can't be
            // made from a null pointer.
            for (const DeviceSetting& later : DeviceTable())
                if (later.set != 0 && later.sent_after && s.key && std::string_view(later.sent_after) == s.key)
                    rows.push_back(&later);
        }
        return rows;
    }();
    return order;
}

// Accepts a row's own key or the key of one of its switches. For a switch it returns the whole
// row, so the caller still has to pick the bit. Gives null for an unknown key.
const DeviceSetting* FindDeviceSetting(std::string_view key)
{
    for (const DeviceSetting& s : DeviceTable()) {
        if (s.key && key == s.key)
            return &s;
        // A row without a key of its own can still be found through its switches.
        for (const SwitchBit& bit : s.switches)
            if (key == bit.key)
                return &s;
    }
    return nullptr;
}

const PortSetting* FindPortSetting(std::string_view key)
{
    // No null test is needed, since PortTable admits only rows whose key matched one in
    // PORT_MEMBERS.
    for (const PortSetting& s : PortTable())
        if (key == s.key)
            return &s;
    return nullptr;
}

// The report settings follow the ports, in the same order as the reader asks for them.
bool ComesAfterPorts(const DeviceSetting& setting) { return setting.section == FileSection::Report; }

// Compares what the dialog holds with the cached value in the form the row's kind needs. Each
// comparison tests edited first, because the form getters throw std::bad_variant_access on a row
// without a form member.
bool DiffersFromCached(const DeviceSetting& s, const ConfigValues& v, const CDeviceInfo& cached)
{
    const bool edited = !std::holds_alternative<std::monostate>(s.form);
    // Read for every kind, which is harmless for text rows: CachedNumber gives 0 for them.
    const uint32_t now = CachedNumber(cached, s);
    switch (s.kind) {
    case SettingKind::Text: return edited && FormText(v, s) != CachedText(cached, s);
    // Only the dialog's text is normalised; the cached one is expected to be in normal form
    // already.
    case SettingKind::IPv4: return edited && NormaliseIPv4Text(FormText(v, s)) != CachedText(cached, s);
    case SettingKind::IPv6: return edited && NormaliseIPv6Text(FormText(v, s)) != CachedText(cached, s);
    // Compared as text, so with 64 cached "64" is unchanged while "064" counts as a difference.
    case SettingKind::Prefix: return edited && FormText(v, s) != std::to_string(now);
    // List items count from 0 and the box's values from lowest. With lowest 5, item 3 stands for
    // the value 8.
    case SettingKind::Choice: return edited && uint32_t(FormItem(v, s)) + s.lowest != now;
    case SettingKind::Switch: return edited && (FormSwitch(v, s) ? 1u : 0u) != now;
    // Only bits that have a check box count. With switches on bits 1 and 4, the mask is 5; a
    // cached word of 13 gives 13 & 5 = 5, which equals both boxes ticked, so the unrelated bit 8
    // makes no difference.
    case SettingKind::Switches: {
        uint32_t word = 0, mask = 0;
        for (const SwitchBit& b : s.switches) {
            mask |= b.bit;
            word |= v.*b.form ? b.bit : 0;
        }
        return word != (now & mask);
    }
    case SettingKind::DateTime: {
        // A year before 2000 wraps round to a huge unsigned number, which can't equal the six-bit
        // cached year and so counts as different.
        const uint32_t shown[] = { uint32_t(v.Year) - 2000, v.Month, v.Day, v.Hour, v.Minute, v.Second };
        // The word packs, from the top, 6 bits of year since 2000, 4 of month, 5 of day, 5 of
        // hour, 6 of minute and 6 of second. Minute 30 and second 5 make 30 * 64 + 5 = 1925, and
        // 1925 >> 6 gives 30 again, 1925 & 63 gives 5.
        const uint32_t kept[]
            = { now >> 26, (now >> 22) & 15, (now >> 17) & 31, (now >> 12) & 31, (now >> 6) & 63, now & 63 };
        return !std::equal(std::begin(shown), std::end(shown), std::begin(kept));
    }
    case SettingKind::Number:
    case SettingKind::ReportServer: break; // never sent
    }
    return false;
}

// Goes by the row's wire type rather than its member, because a row kept by name has a member that
// doesn't tell text from number.
bool IsText(const DeviceSetting& setting) { return boxrows::is_text(setting.row->wire); }

size_t NumberWidth(const DeviceSetting& setting) { return boxrows::number_width(setting.row->wire); }

// For text rows only: a numeric member makes std::get throw. A value kept by name but not yet
// stored reads as empty, without adding an entry.
const std::string& CachedText(const CDeviceInfo& device, const DeviceSetting& setting)
{
    if (std::holds_alternative<KeptByName>(setting.member)) {
        const auto kept = device.other_texts.find(std::string_view(setting.name));
        return kept == device.other_texts.end() ? NoText() : kept->second;
    }
    return Field(device, std::get<std::string CDeviceInfo::*>(setting.member));
}

// Adds an empty entry when a value kept by name is missing, so even a read through a non-const
// device can grow the map.
std::string& CachedText(CDeviceInfo& device, const DeviceSetting& setting)
{
    if (std::holds_alternative<KeptByName>(setting.member))
        return device.other_texts[setting.name];
    return Field(device, std::get<std::string CDeviceInfo::*>(setting.member));
}

// Widens whichever integer type the member has to 32 bits. A missing value kept by name reads as
// 0.
uint32_t CachedNumber(const CDeviceInfo& device, const DeviceSetting& setting)
{
    return std::visit(
        [&](auto member) -> uint32_t {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, KeptByName>) {
                const auto kept = device.other_numbers.find(std::string_view(setting.name));
                return kept == device.other_numbers.end() ? 0 : kept->second;
            } else if constexpr (std::is_same_v<Member, std::string CDeviceInfo::*>) {
                return 0;
            } else {
                return device.*member;
            }
        },
        setting.member);
}

// Does nothing for a row whose wire type has no number width, so a text row can be passed without
// harm to its value.
void SetCachedNumber(CDeviceInfo& device, const DeviceSetting& setting, uint32_t value)
{
    const size_t width = NumberWidth(setting);
    if (width == 0)
        return;
    // Width 2 gives the mask 65535, so 70000 is kept as 4464. Four bytes are left out because
    // shifting a 32-bit value by 32 is undefined.
    if (width < 4)
        value &= (uint32_t(1) << (8 * width)) - 1; // as its requests carry it
    std::visit(
        [&](auto member) {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, KeptByName>) {
                device.other_numbers[setting.name] = value;
            } else if constexpr (!std::is_same_v<Member, std::string CDeviceInfo::*>) {
                using Value = std::remove_cvref_t<decltype(device.*member)>;
                device.*member = Value(value);
            }
        },
        setting.member);
}

// The dialog's counterpart of CachedText: a missing entry reads as empty. The row must have a text
// form member or be kept by name.
const std::string& FormText(const ConfigValues& values, const DeviceSetting& setting)
{
    if (std::holds_alternative<KeptByName>(setting.form)) {
        const auto kept = values.other_texts.find(std::string_view(setting.name));
        return kept == values.other_texts.end() ? NoText() : kept->second;
    }
    return Field(values, std::get<std::string ConfigValues::*>(setting.form));
}

std::string& FormText(ConfigValues& values, const DeviceSetting& setting)
{
    if (std::holds_alternative<KeptByName>(setting.form))
        return values.other_texts[setting.name];
    return Field(values, std::get<std::string ConfigValues::*>(setting.form));
}

// A missing entry reads as item 0, the same value the writing overload below creates.
int32_t FormItem(const ConfigValues& values, const DeviceSetting& setting)
{
    if (std::holds_alternative<KeptByName>(setting.form)) {
        const auto kept = values.other_items.find(std::string_view(setting.name));
        return kept == values.other_items.end() ? 0 : kept->second;
    }
    return Field(values, std::get<int32_t ConfigValues::*>(setting.form));
}

int32_t& FormItem(ConfigValues& values, const DeviceSetting& setting)
{
    if (std::holds_alternative<KeptByName>(setting.form))
        return values.other_items[setting.name];
    return Field(values, std::get<int32_t ConfigValues::*>(setting.form));
}

// A switch kept by name that the dialog hasn't set yet reads as off.
bool FormSwitch(const ConfigValues& values, const DeviceSetting& setting)
{
    if (std::holds_alternative<KeptByName>(setting.form)) {
        const auto kept = values.other_switches.find(std::string_view(setting.name));
        return kept != values.other_switches.end() && kept->second;
    }
    return Field(values, std::get<bool ConfigValues::*>(setting.form));
}

bool& FormSwitch(ConfigValues& values, const DeviceSetting& setting)
{
    if (std::holds_alternative<KeptByName>(setting.form))
        return values.other_switches[setting.name];
    return Field(values, std::get<bool ConfigValues::*>(setting.form));
}

// A port row has no value kept by name, so the member's type settles it. Test this before calling
// PortText or PortIndex, whose std::get throws on the other type.
bool IsText(const PortSetting& setting) { return std::holds_alternative<std::string CPortInfo::*>(setting.member); }

const std::string& PortText(const CPortInfo& port, const PortSetting& setting)
{
    return Field(port, std::get<std::string CPortInfo::*>(setting.member));
}

std::string& PortText(CPortInfo& port, const PortSetting& setting)
{
    return Field(port, std::get<std::string CPortInfo::*>(setting.member));
}

// Returns the stored number as it is, without the lowest offset that device choices have.
uint32_t PortIndex(const CPortInfo& port, const PortSetting& setting)
{
    return Field(port, std::get<uint32_t CPortInfo::*>(setting.member));
}

uint32_t& PortIndex(CPortInfo& port, const PortSetting& setting)
{
    return Field(port, std::get<uint32_t CPortInfo::*>(setting.member));
}

} // namespace zgui
