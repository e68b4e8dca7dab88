// The box settings tables (see box_settings.h).
#include "settings/box_settings.h"

#include "model/address_checks.h"

#include "gui_codes.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace zgui {

using namespace guiwire;
using S = SettingShape;
using F = SettingsField;
using P = SettingsPage;
using C = TextCheck;
using E = EngineCheck;

bool StaticIPv4(const ConfigValues& v) { return v.IPConfigIndex == 0; }
bool StaticIPv6(const ConfigValues& v) { return v.IPConfig6Index == 0; }
bool IPv6DnsGiven(const ConfigValues& v) { return v.IPConfig6Index != 2 && !v.DNS6.empty(); }

namespace {

constexpr uint32_t PREFIX_MAX = 128;

// Bit 0 web console, bit 1 remote (telnet) console, bit 2 reset-button protection.
constexpr SwitchBit CONSOLE_SWITCHES[] = {
    { "WebState", 1, &ConfigValues::EnableWeb },
    { "TelnetState", 2, &ConfigValues::EnableTelnet },
    { "ProtectState", 4, &ConfigValues::EnableProtect },
};

const DeviceSetting DEVICE_SETTINGS[] = {
    { .name = "FirmwareVersion", .get = GUI_REQ_FIRMWARE_VERSION, .member = &CDeviceInfo::FirmwareVersion,
      .shape = S::Text, .size = boxtext::FIRMWARE_VERSION_SIZE },
    { .name = "UpTime", .get = GUI_REQ_UP_TIME_QUERY, .member = &CDeviceInfo::UpTime, .shape = S::Number },
    // The server name comes with the search result; nothing reads it again.
    { .name = "ServerName", .section = FileSection::Basic, .key = "ServerName", .set = GUI_REQ_SERVER_NAME_ASSIGN,
      .member = &CDeviceInfo::ServerName, .shape = S::Text, .size = boxtext::SERVER_NAME_SIZE,
      .form = &ConfigValues::ServerName, .field = F::ServerName, .label = "ID_SERVER_NAME", .page = P::Basic,
      .check = { C::Fits } },
    { .name = "TimeZone", .section = FileSection::Basic, .key = "TimeZone", .get = GUI_REQ_TIMEZONE_QUERY,
      .set = GUI_REQ_TIMEZONE_ASSIGN, .member = &CDeviceInfo::TimeZone, .shape = S::Choice, .lowest = 1,
      .highest = TIME_ZONE_COUNT, .form = &ConfigValues::ZoneIndex, .label = "ID_TIME_ZONE" },
    { .name = "DateTime", .get = GUI_REQ_DATE_TIME_QUERY, .set = GUI_REQ_DATE_TIME_ASSIGN,
      .member = &CDeviceInfo::DateTime, .shape = S::DateTime, .label = "ID_DATE_TIME" },
    { .name = "TimeServer", .section = FileSection::Basic, .key = "TimeServer", .get = GUI_REQ_TIME_SERVER_QUERY,
      .set = GUI_REQ_TIME_SERVER_ASSIGN, .member = &CDeviceInfo::TimeServer, .shape = S::Text,
      .size = boxtext::TIME_SERVER_SIZE, .form = &ConfigValues::TimeServer, .field = F::TimeServer,
      .label = "ID_TIME_SERVER", .page = P::Basic, .check = { C::Fits } },
    { .name = "Web_State", .section = FileSection::Basic, .get = GUI_REQ_CONSOLE_STATE_QUERY,
      .set = GUI_REQ_CONSOLE_STATE_ASSIGN, .member = &CDeviceInfo::ConsoleState, .shape = S::Switches,
      .switches = CONSOLE_SWITCHES, .label = "ID_CONSOLES" },

    // Read and kept in the file before the IPv4 address; sent after the address, netmask and gateway.
    { .name = "IPConfig", .section = FileSection::Network, .key = "IPv4Config", .get = GUI_REQ_IP_CONFIG_QUERY,
      .set = GUI_REQ_IP_CONFIG_ASSIGN, .member = &CDeviceInfo::IPv4Config, .shape = S::Choice, .lowest = 0,
      .highest = 1, .form = &ConfigValues::IPConfigIndex, .label = "ID_IP_CONFIG", .sent_after = "Gatewayv4" },
    // The address the box is known by on the device page; no query reads it.
    { .name = "IP", .section = FileSection::Network, .key = "IPv4", .set = GUI_REQ_IP_ASSIGN,
      .member = &CDeviceInfo::IPv4, .shape = S::IPv4, .size = boxtext::IPV4_TEXT_SIZE, .form = &ConfigValues::IP,
      .field = F::IP, .label = "ID_IP_ADDRESS", .page = P::Network,
      .check = { C::OwnIPv4, StaticIPv4, "ID_INVALID_IP" }, .engine = E::IPv4Address, .pending = &CDeviceInfo::NewIPv4 },
    { .name = "Netmask", .section = FileSection::Network, .key = "SubMask", .get = GUI_REQ_SUBMASK_QUERY,
      .set = GUI_REQ_SUBMASK_ASSIGN, .member = &CDeviceInfo::SubMask, .shape = S::IPv4,
      .size = boxtext::IPV4_TEXT_SIZE, .form = &ConfigValues::Netmask, .field = F::Netmask, .label = "ID_NETMASK",
      .page = P::Network, .check = { C::Netmask, StaticIPv4, "ID_INVALID_NETMASK" } },
    { .name = "Gateway", .section = FileSection::Network, .key = "Gatewayv4", .get = GUI_REQ_GATEWAY_QUERY,
      .set = GUI_REQ_GATEWAY_ASSIGN, .member = &CDeviceInfo::Gatewayv4, .shape = S::IPv4,
      .size = boxtext::IPV4_TEXT_SIZE, .form = &ConfigValues::Gateway, .field = F::Gateway, .label = "ID_GATEWAY",
      .page = P::Network, .check = { C::IPv4OrEmpty, StaticIPv4, "ID_INVALID_GATEWAY" } },
    // The DNS servers count in every IPv4 mode.
    { .name = "DNS", .section = FileSection::Network, .key = "DNSv4", .get = GUI_REQ_DNS_QUERY,
      .set = GUI_REQ_DNS_ASSIGN, .member = &CDeviceInfo::DNSv4, .shape = S::IPv4, .size = boxtext::IPV4_TEXT_SIZE,
      .form = &ConfigValues::DNS, .field = F::DNS, .label = "ID_DNS", .page = P::Network,
      .check = { C::IPv4OrEmpty, nullptr, "ID_INVALID_DNS" } },
    { .name = "DNS_2", .section = FileSection::Network, .key = "DNSv4_2", .get = GUI_REQ_2_DNS_QUERY,
      .set = GUI_REQ_2_DNS_ASSIGN, .member = &CDeviceInfo::DNSv4_2, .shape = S::IPv4,
      .size = boxtext::IPV4_TEXT_SIZE, .form = &ConfigValues::DNS_2, .field = F::DNS_2, .label = "ID_DNS_2",
      .page = P::Network, .check = { C::IPv4OrEmpty, nullptr, "ID_INVALID_DNS" } },
    { .name = "IPConfig6", .section = FileSection::Network, .key = "IPv6Config", .get = GUI_REQ_IP6_CONFIG_QUERY,
      .set = GUI_REQ_IP6_CONFIG_ASSIGN, .member = &CDeviceInfo::IPv6Config, .shape = S::Choice, .lowest = 0,
      .highest = 2, .form = &ConfigValues::IPConfig6Index, .label = "ID_IP6_CONFIG" },
    { .name = "IPv6", .section = FileSection::Network, .key = "IPv6", .set = GUI_REQ_IP6_ASSIGN,
      .member = &CDeviceInfo::IPv6, .shape = S::IPv6, .size = boxtext::IPV6_TEXT_SIZE, .form = &ConfigValues::IP6,
      .field = F::IP6, .label = "ID_IP6_ADDRESS", .page = P::Network,
      .check = { C::OwnIPv6, StaticIPv6, "ID_INVALID_IP" }, .engine = E::IPv6Address, .pending = &CDeviceInfo::NewIPv6 },
    { .name = "Prefix", .section = FileSection::Network, .key = "Prefix", .get = GUI_REQ_PREFIX_QUERY,
      .set = GUI_REQ_PREFIX_ASSIGN, .member = &CDeviceInfo::Prefix, .shape = S::Prefix, .lowest = 0,
      .highest = PREFIX_MAX, .form = &ConfigValues::Prefix, .field = F::Prefix, .label = "ID_PREFIX",
      .page = P::Network, .check = { C::PrefixLength, StaticIPv6, "ID_INVALID_PREFIX" }, .engine = E::PrefixLength },
    { .name = "Gateway6", .section = FileSection::Network, .key = "Gatewayv6", .get = GUI_REQ_GATEWAY6_QUERY,
      .set = GUI_REQ_GATEWAY6_ASSIGN, .member = &CDeviceInfo::Gatewayv6, .shape = S::IPv6,
      .size = boxtext::IPV6_TEXT_SIZE, .form = &ConfigValues::Gateway6, .field = F::Gateway6,
      .label = "ID_GATEWAY6", .page = P::Network, .check = { C::IPv6OrEmpty, StaticIPv6, "ID_INVALID_GATEWAY" } },
    // The second IPv6 DNS server is needed once the first is given.
    { .name = "DNS6", .section = FileSection::Network, .key = "DNSv6", .get = GUI_REQ_DNS6_QUERY,
      .set = GUI_REQ_DNS6_ASSIGN, .member = &CDeviceInfo::DNSv6, .shape = S::IPv6, .size = boxtext::IPV6_TEXT_SIZE,
      .form = &ConfigValues::DNS6, .field = F::DNS6, .label = "ID_DNS6", .page = P::Network,
      .check = { C::IPv6, IPv6DnsGiven, "ID_INVALID_DNS" } },
    { .name = "DNS6_2", .section = FileSection::Network, .key = "DNSv6_2", .get = GUI_REQ_DNS6_2_QUERY,
      .set = GUI_REQ_DNS6_2_ASSIGN, .member = &CDeviceInfo::DNSv6_2, .shape = S::IPv6,
      .size = boxtext::IPV6_TEXT_SIZE, .form = &ConfigValues::DNS6_2, .field = F::DNS6_2, .label = "ID_DNS6_2",
      .page = P::Network, .check = { C::IPv6, IPv6DnsGiven, "ID_INVALID_DNS" } },

    { .name = "SNMP_State", .section = FileSection::Snmp, .key = "SnmpState", .get = GUI_REQ_SNMP_STATE_QUERY,
      .set = GUI_REQ_SNMP_STATE_ASSIGN, .member = &CDeviceInfo::SnmpState, .shape = S::Switch,
      .form = &ConfigValues::EnableSNMP, .label = "ID_ENABLE_SNMP" },
    { .name = "Community", .section = FileSection::Snmp, .key = "Community", .get = GUI_REQ_SNMP_COMMUNITY_QUERY,
      .set = GUI_REQ_SNMP_COMMUNITY_ASSIGN, .member = &CDeviceInfo::Community, .shape = S::Text,
      .size = boxtext::SNMP_TEXT_SIZE, .form = &ConfigValues::Community, .field = F::Community,
      .label = "ID_COMMUNITY", .page = P::Snmp, .check = { C::Fits } },
    { .name = "Location", .section = FileSection::Snmp, .key = "Location", .get = GUI_REQ_SNMP_LOCATION_QUERY,
      .set = GUI_REQ_SNMP_LOCATION_ASSIGN, .member = &CDeviceInfo::Location, .shape = S::Text,
      .size = boxtext::SNMP_TEXT_SIZE, .form = &ConfigValues::Location, .field = F::Location,
      .label = "ID_LOCATION", .page = P::Snmp, .check = { C::Fits } },
    { .name = "Contact", .section = FileSection::Snmp, .key = "Contact", .get = GUI_REQ_SNMP_CONTACT_QUERY,
      .set = GUI_REQ_SNMP_CONTACT_ASSIGN, .member = &CDeviceInfo::Contact, .shape = S::Text,
      .size = boxtext::SNMP_TEXT_SIZE, .form = &ConfigValues::Contact, .field = F::Contact, .label = "ID_CONTACT",
      .page = P::Snmp, .check = { C::Fits } },

    // The address report: read and kept in the file, never sent.
    { .name = "ReportTo", .section = FileSection::Report, .key = "ReportTo", .get = GUI_REQ_REPORT_SERVER_QUERY,
      .member = &CDeviceInfo::ReportTo, .shape = S::ReportServer, .size = boxtext::REPORT_SERVER_SIZE },
    { .name = "ReportPort", .section = FileSection::Report, .key = "ReportPort", .get = GUI_REQ_REPORT_PORT_QUERY,
      .member = &CDeviceInfo::ReportPort, .shape = S::Number },
    { .name = "ReportPeriod", .section = FileSection::Report, .key = "ReportPeriod",
      .get = GUI_REQ_REPORT_PERIOD_QUERY, .member = &CDeviceInfo::ReportPeriod, .shape = S::Number },
};

// Parity is asked before the data bits.
const PortSetting PORT_SETTINGS[] = {
    { "Description", GUI_REQ_PORT_DESCRIPTION_QUERY, GUI_REQ_PORT_DESCRIPTION_ASSIGN, &CPortInfo::Description,
      boxtext::PORT_DESCRIPTION_SIZE, 0, "ID_PORT_DESCRIPTION" },
    { "Baudrate", GUI_REQ_BAUDRATE_QUERY, GUI_REQ_SERIAL_SETTINGS_ASSIGN, &CPortInfo::Baudrate, 0, BAUDRATE_COUNT },
    { "Parity", GUI_REQ_PARITY_QUERY, GUI_REQ_SERIAL_SETTINGS_ASSIGN, &CPortInfo::Parity, 0, PARITY_COUNT },
    { "DataBits", GUI_REQ_DATA_BITS_QUERY, GUI_REQ_SERIAL_SETTINGS_ASSIGN, &CPortInfo::DataBits, 0, DATA_BITS_COUNT },
    { "StopBits", GUI_REQ_STOP_BITS_QUERY, GUI_REQ_SERIAL_SETTINGS_ASSIGN, &CPortInfo::StopBits, 0, STOP_BITS_COUNT },
    { "FlowControl", GUI_REQ_FLOW_CONTROL_QUERY, GUI_REQ_SERIAL_SETTINGS_ASSIGN, &CPortInfo::FlowControl, 0,
      FLOW_COUNT },
    { "Interface", GUI_REQ_INTERFACE_TYPE_QUERY, GUI_REQ_SERIAL_SETTINGS_ASSIGN, &CPortInfo::Interface, 0,
      INTERFACE_COUNT },
};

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

std::span<const DeviceSetting> DeviceSettings() { return DEVICE_SETTINGS; }
std::span<const PortSetting> PortSettings() { return PORT_SETTINGS; }

const std::vector<const DeviceSetting*>& SendOrder()
{
    static const std::vector<const DeviceSetting*> order = [] {
        std::vector<const DeviceSetting*> rows;
        for (const DeviceSetting& s : DEVICE_SETTINGS) {
            if (s.set == 0 || s.sent_after)
                continue;
            rows.push_back(&s);
            for (const DeviceSetting& later : DEVICE_SETTINGS)
                if (later.set != 0 && later.sent_after && s.key && std::string_view(later.sent_after) == s.key)
                    rows.push_back(&later);
        }
        return rows;
    }();
    return order;
}

const DeviceSetting* FindDeviceSetting(std::string_view key)
{
    for (const DeviceSetting& s : DEVICE_SETTINGS) {
        if (s.key && key == s.key)
            return &s;
        for (const SwitchBit& bit : s.switches)
            if (key == bit.key)
                return &s;
    }
    return nullptr;
}

const PortSetting* FindPortSetting(std::string_view key)
{
    for (const PortSetting& s : PORT_SETTINGS)
        if (key == s.key)
            return &s;
    return nullptr;
}

bool ComesAfterPorts(const DeviceSetting& setting) { return setting.section == FileSection::Report; }

bool DiffersFromCached(const DeviceSetting& s, const ConfigValues& v, const CDeviceInfo& cached)
{
    const bool edited = !std::holds_alternative<std::monostate>(s.form);
    const uint32_t now = CachedNumber(cached, s);
    switch (s.shape) {
    case SettingShape::Text: return edited && FormText(v, s) != CachedText(cached, s);
    case SettingShape::IPv4: return edited && NormaliseIPv4Text(FormText(v, s)) != CachedText(cached, s);
    case SettingShape::IPv6: return edited && NormaliseIPv6Text(FormText(v, s)) != CachedText(cached, s);
    case SettingShape::Prefix: return edited && FormText(v, s) != std::to_string(now);
    case SettingShape::Choice: return edited && uint32_t(FormItem(v, s)) + s.lowest != now;
    case SettingShape::Switch: return edited && (FormSwitch(v, s) ? 1u : 0u) != now;
    case SettingShape::Switches: {
        uint32_t word = 0, mask = 0;
        for (const SwitchBit& b : s.switches) {
            mask |= b.bit;
            word |= v.*b.form ? b.bit : 0;
        }
        return word != (now & mask);
    }
    case SettingShape::DateTime: {
        const uint32_t shown[] = { uint32_t(v.Year) - 2000, v.Month, v.Day, v.Hour, v.Minute, v.Second };
        const uint32_t kept[] = { now >> 26, (now >> 22) & 15, (now >> 17) & 31, (now >> 12) & 31, (now >> 6) & 63, now & 63 };
        return !std::equal(std::begin(shown), std::end(shown), std::begin(kept));
    }
    case SettingShape::Number:
    case SettingShape::ReportServer: break; // never sent
    }
    return false;
}

bool IsText(const DeviceSetting& setting) { return std::holds_alternative<std::string CDeviceInfo::*>(setting.member); }

size_t NumberWidth(const DeviceSetting& setting)
{
    return std::visit(
        [](auto member) -> size_t {
            using Value = std::remove_cvref_t<decltype(std::declval<CDeviceInfo&>().*member)>;
            if constexpr (std::is_same_v<Value, std::string>)
                return 0;
            else
                return sizeof(Value);
        },
        setting.member);
}

const std::string& CachedText(const CDeviceInfo& device, const DeviceSetting& setting)
{
    return Field(device, std::get<std::string CDeviceInfo::*>(setting.member));
}

std::string& CachedText(CDeviceInfo& device, const DeviceSetting& setting)
{
    return Field(device, std::get<std::string CDeviceInfo::*>(setting.member));
}

uint32_t CachedNumber(const CDeviceInfo& device, const DeviceSetting& setting)
{
    return std::visit(
        [&](auto member) -> uint32_t {
            if constexpr (std::is_same_v<decltype(member), std::string CDeviceInfo::*>)
                return 0;
            else
                return device.*member;
        },
        setting.member);
}

void SetCachedNumber(CDeviceInfo& device, const DeviceSetting& setting, uint32_t value)
{
    std::visit(
        [&](auto member) {
            using Value = std::remove_cvref_t<decltype(device.*member)>;
            if constexpr (!std::is_same_v<Value, std::string>)
                device.*member = Value(value);
        },
        setting.member);
}

const std::string& FormText(const ConfigValues& values, const DeviceSetting& setting)
{
    return Field(values, std::get<std::string ConfigValues::*>(setting.form));
}

std::string& FormText(ConfigValues& values, const DeviceSetting& setting)
{
    return Field(values, std::get<std::string ConfigValues::*>(setting.form));
}

int32_t FormItem(const ConfigValues& values, const DeviceSetting& setting)
{
    return Field(values, std::get<int32_t ConfigValues::*>(setting.form));
}

int32_t& FormItem(ConfigValues& values, const DeviceSetting& setting)
{
    return Field(values, std::get<int32_t ConfigValues::*>(setting.form));
}

bool FormSwitch(const ConfigValues& values, const DeviceSetting& setting)
{
    return Field(values, std::get<bool ConfigValues::*>(setting.form));
}

bool& FormSwitch(ConfigValues& values, const DeviceSetting& setting)
{
    return Field(values, std::get<bool ConfigValues::*>(setting.form));
}

bool IsText(const PortSetting& setting) { return std::holds_alternative<std::string CPortInfo::*>(setting.member); }

const std::string& PortText(const CPortInfo& port, const PortSetting& setting)
{
    return Field(port, std::get<std::string CPortInfo::*>(setting.member));
}

std::string& PortText(CPortInfo& port, const PortSetting& setting)
{
    return Field(port, std::get<std::string CPortInfo::*>(setting.member));
}

uint32_t PortIndex(const CPortInfo& port, const PortSetting& setting)
{
    return Field(port, std::get<uint32_t CPortInfo::*>(setting.member));
}

uint32_t& PortIndex(CPortInfo& port, const PortSetting& setting)
{
    return Field(port, std::get<uint32_t CPortInfo::*>(setting.member));
}

} // namespace zgui
