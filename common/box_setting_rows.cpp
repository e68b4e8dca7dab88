// The box setting rows (see box_setting_rows.h).
#include "box_setting_rows.h"

#include "box_texts.h"
#include "gui_codes.h"

#include <cstdio>

namespace boxrows {

using namespace guiwire;
using W = WireShape;
using K = SettingKind;
using Fs = FileSection;
using P = SettingsPage;

namespace {

// The order is the coding: item i stands for the value `lowest` + i. The IPConfig row runs from 0
// to 1, so 0 is static and 1 is DHCP. Swapping the two would put the wrong label on the number the
// box keeps, and a third item would also need a higher `highest` in that row.
constexpr const char* IPV4_MODES[] = { "ID_IPCONFIG_STATIC", "ID_IPCONFIG_DHCP" };
// The same rule with three items: the IPConfig6 row runs from 0 to 2, so 0 is static, 1 is
// SLAAC/DHCP and 2 is disabled. The row holds only a span of this array, not a copy; that works
// because the array lives as long as the program.
constexpr const char* IPV6_MODES[] = { "ID_IPCONFIG_STATIC", "ID_IPCONFIG6_SLAAC_DHCP", "ID_IPCONFIG6_DISABLE" };

// Bit 0 web console, bit 1 remote (telnet) console, bit 2 reset-button protection.
constexpr Switch CONSOLE_SWITCHES[] = {
    { "WebState", 1, "ID_ENABLE_WEB", 'W' },
    { "TelnetState", 2, "ID_ENABLE_TELNET", 'R' },
    { "ProtectState", 4, "ID_ENABLE_PROTECT", 'P' },
};

// clang-format off
#define REQ(code) Request { code, #code }
// clang-format on

// One row a setting: the table is kept as it reads best, not as the formatter would break it.
// clang-format off
const DeviceRow DEVICE_ROWS[] = {
    { .name = "FirmwareVersion", .box_key = "Ss_FV", .get = REQ(GUI_REQ_FIRMWARE_VERSION), .wire = W::Text,
      .kind = K::Text, .size = boxtext::FIRMWARE_VERSION_SIZE },
    { .name = "UpTime", .box_key = "Ss_UT", .get = REQ(GUI_REQ_UP_TIME_QUERY), .wire = W::U32, .kind = K::Number },
    // The server name comes with the search result; nothing reads it again.
    { .name = "ServerName", .box_key = "Ss_BS", .set = REQ(GUI_REQ_SERVER_NAME_ASSIGN), .wire = W::Text,
      .kind = K::Text, .size = boxtext::SERVER_NAME_SIZE, .section = Fs::Basic, .key = "ServerName",
      .label = "ID_SERVER_NAME", .mnemonic = 'D', .page = P::Basic },
    { .name = "TimeZone", .box_key = "Ss_TZ", .get = REQ(GUI_REQ_TIMEZONE_QUERY), .set = REQ(GUI_REQ_TIMEZONE_ASSIGN),
      .wire = W::U32, .kind = K::Choice, .lowest = 1, .highest = TIME_ZONE_COUNT, .section = Fs::Basic,
      .key = "TimeZone", .label = "ID_TIME_ZONE", .mnemonic = 'Z', .page = P::Basic },
    { .name = "DateTime", .box_key = "Ss_LT", .get = REQ(GUI_REQ_DATE_TIME_QUERY), .set = REQ(GUI_REQ_DATE_TIME_ASSIGN),
      .wire = W::U32, .kind = K::DateTime, .label = "ID_DATE_TIME", .page = P::Basic },
    { .name = "TimeServer", .box_key = "Ss_TS", .get = REQ(GUI_REQ_TIME_SERVER_QUERY),
      .set = REQ(GUI_REQ_TIME_SERVER_ASSIGN), .wire = W::Text, .kind = K::Text, .size = boxtext::TIME_SERVER_SIZE,
      .section = Fs::Basic, .key = "TimeServer", .label = "ID_TIME_SERVER", .mnemonic = 'S', .page = P::Basic },
    { .name = "Web_State", .box_key = "Ss_CC", .get = REQ(GUI_REQ_CONSOLE_STATE_QUERY),
      .set = REQ(GUI_REQ_CONSOLE_STATE_ASSIGN), .wire = W::Console, .kind = K::Switches,
      .switches = CONSOLE_SWITCHES, .section = Fs::Basic, .label = "ID_CONSOLES", .page = P::Basic },

    // Read and kept in the file before the IPv4 address (the window sends it after the gateway).
    { .name = "IPConfig", .box_key = "Ss_IC", .get = REQ(GUI_REQ_IP_CONFIG_QUERY), .set = REQ(GUI_REQ_IP_CONFIG_ASSIGN),
      .wire = W::U32, .kind = K::Choice, .lowest = 0, .highest = 1, .items = IPV4_MODES, .section = Fs::Network,
      .key = "IPv4Config", .label = "ID_IP_CONFIG", .mnemonic = 'C', .page = P::Network },
    // The address the box is known by on the device page; no query reads it.
    { .name = "IP", .box_key = "Ss_IA", .set = REQ(GUI_REQ_IP_ASSIGN), .own_request = true, .wire = W::Text,
      .kind = K::IPv4, .size = boxtext::IPV4_TEXT_SIZE, .section = Fs::Network, .key = "IPv4",
      .label = "ID_IP_ADDRESS", .mnemonic = 'I', .page = P::Network },
    { .name = "Netmask", .box_key = "Ss_NK", .get = REQ(GUI_REQ_SUBMASK_QUERY), .set = REQ(GUI_REQ_SUBMASK_ASSIGN),
      .wire = W::Text, .kind = K::IPv4, .size = boxtext::IPV4_TEXT_SIZE, .section = Fs::Network, .key = "SubMask",
      .label = "ID_NETMASK", .mnemonic = 'N', .page = P::Network },
    { .name = "Gateway", .box_key = "Ss_Gy", .get = REQ(GUI_REQ_GATEWAY_QUERY), .set = REQ(GUI_REQ_GATEWAY_ASSIGN),
      .wire = W::Text, .kind = K::IPv4, .size = boxtext::IPV4_TEXT_SIZE, .section = Fs::Network, .key = "Gatewayv4",
      .label = "ID_GATEWAY", .mnemonic = 'G', .page = P::Network },
    { .name = "DNS", .box_key = "Ss_DS1", .get = REQ(GUI_REQ_DNS_QUERY), .set = REQ(GUI_REQ_DNS_ASSIGN), .wire = W::Text,
      .kind = K::IPv4, .size = boxtext::IPV4_TEXT_SIZE, .section = Fs::Network, .key = "DNSv4", .label = "ID_DNS",
      .mnemonic = 'D', .page = P::Network },
    { .name = "DNS_2", .box_key = "Ss_DS2", .get = REQ(GUI_REQ_2_DNS_QUERY), .set = REQ(GUI_REQ_2_DNS_ASSIGN),
      .wire = W::Text, .kind = K::IPv4, .size = boxtext::IPV4_TEXT_SIZE, .section = Fs::Network, .key = "DNSv4_2",
      .label = "ID_DNS_2", .mnemonic = '2', .page = P::Network },
    { .name = "IPConfig6", .box_key = "Ss_IC6", .get = REQ(GUI_REQ_IP6_CONFIG_QUERY),
      .set = REQ(GUI_REQ_IP6_CONFIG_ASSIGN), .wire = W::U32, .kind = K::Choice, .lowest = 0, .highest = 2,
      .items = IPV6_MODES, .section = Fs::Network, .key = "IPv6Config", .label = "ID_IP6_CONFIG", .mnemonic = '6',
      .page = P::Network },
    { .name = "IPv6", .box_key = "Ss_IA6", .set = REQ(GUI_REQ_IP6_ASSIGN), .wire = W::Ipv6Address, .kind = K::IPv6,
      .size = boxtext::IPV6_TEXT_SIZE, .section = Fs::Network, .key = "IPv6", .label = "ID_IP6_ADDRESS",
      .mnemonic = 'V', .page = P::Network },
    { .name = "Prefix", .box_key = "Ss_PX", .get = REQ(GUI_REQ_PREFIX_QUERY), .set = REQ(GUI_REQ_PREFIX_ASSIGN),
      .wire = W::Prefix, .kind = K::Prefix, .lowest = 0, .highest = 128, .section = Fs::Network, .key = "Prefix",
      .label = "ID_PREFIX", .mnemonic = 'X', .page = P::Network },
    { .name = "Gateway6", .box_key = "Ss_Gy6", .get = REQ(GUI_REQ_GATEWAY6_QUERY), .set = REQ(GUI_REQ_GATEWAY6_ASSIGN),
      .wire = W::Text, .kind = K::IPv6, .size = boxtext::IPV6_TEXT_SIZE, .section = Fs::Network, .key = "Gatewayv6",
      .label = "ID_GATEWAY6", .mnemonic = 'Y', .page = P::Network },
    { .name = "DNS6", .box_key = "Ss_DS1_6", .get = REQ(GUI_REQ_DNS6_QUERY), .set = REQ(GUI_REQ_DNS6_ASSIGN),
      .wire = W::Text, .kind = K::IPv6, .size = boxtext::IPV6_TEXT_SIZE, .section = Fs::Network, .key = "DNSv6",
      .label = "ID_DNS6", .mnemonic = 'E', .page = P::Network },
    { .name = "DNS6_2", .box_key = "Ss_DS2_6", .get = REQ(GUI_REQ_DNS6_2_QUERY), .set = REQ(GUI_REQ_DNS6_2_ASSIGN),
      .wire = W::Text, .kind = K::IPv6, .size = boxtext::IPV6_TEXT_SIZE, .section = Fs::Network, .key = "DNSv6_2",
      .label = "ID_DNS6_2", .mnemonic = 'U', .page = P::Network },

    { .name = "SNMP_State", .box_key = "Sp_Cg", .get = REQ(GUI_REQ_SNMP_STATE_QUERY),
      .set = REQ(GUI_REQ_SNMP_STATE_ASSIGN), .wire = W::SnmpState, .kind = K::Switch, .section = Fs::Snmp,
      .key = "SnmpState", .label = "ID_ENABLE_SNMP", .mnemonic = 'E', .page = P::Snmp },
    { .name = "Community", .box_key = "Sp_CN", .get = REQ(GUI_REQ_SNMP_COMMUNITY_QUERY),
      .set = REQ(GUI_REQ_SNMP_COMMUNITY_ASSIGN), .wire = W::Text, .kind = K::Text, .size = boxtext::SNMP_TEXT_SIZE,
      .section = Fs::Snmp, .key = "Community", .label = "ID_COMMUNITY", .mnemonic = 'U', .page = P::Snmp },
    { .name = "Location", .box_key = "Sp_Ln", .get = REQ(GUI_REQ_SNMP_LOCATION_QUERY),
      .set = REQ(GUI_REQ_SNMP_LOCATION_ASSIGN), .wire = W::Text, .kind = K::Text, .size = boxtext::SNMP_TEXT_SIZE,
      .section = Fs::Snmp, .key = "Location", .label = "ID_LOCATION", .mnemonic = 'N', .page = P::Snmp },
    { .name = "Contact", .box_key = "Sp_Ct", .get = REQ(GUI_REQ_SNMP_CONTACT_QUERY),
      .set = REQ(GUI_REQ_SNMP_CONTACT_ASSIGN), .wire = W::Text, .kind = K::Text, .size = boxtext::SNMP_TEXT_SIZE,
      .section = Fs::Snmp, .key = "Contact", .label = "ID_CONTACT", .mnemonic = 'A', .page = P::Snmp },

    // The address report: read and kept in the file; the window never sends it (the engine would).
    { .name = "ReportTo", .box_key = "Ar_IA", .get = REQ(GUI_REQ_REPORT_SERVER_QUERY),
      .set = REQ(GUI_REQ_REPORT_SERVER_ASSIGN), .own_request = false, .wire = W::ReportServer,
      .kind = K::ReportServer, .size = boxtext::REPORT_SERVER_SIZE, .section = Fs::Report, .key = "ReportTo",
      .page = P::Report },
    { .name = "ReportPort", .box_key = "Ar_UP", .get = REQ(GUI_REQ_REPORT_PORT_QUERY),
      .set = REQ(GUI_REQ_REPORT_PORT_ASSIGN), .wire = W::ReportPort, .kind = K::Number, .section = Fs::Report,
      .key = "ReportPort", .page = P::Report },
    { .name = "ReportPeriod", .box_key = "Ar_Pd", .get = REQ(GUI_REQ_REPORT_PERIOD_QUERY),
      .set = REQ(GUI_REQ_REPORT_PERIOD_ASSIGN), .wire = W::ReportPeriod, .kind = K::Number, .section = Fs::Report,
      .key = "ReportPeriod", .page = P::Report },
};
// clang-format on

// Parity is asked before the data bits.
// One row a setting: the table is kept as it reads best, not as the formatter would break it.
// clang-format off
const PortRow PORT_ROWS[] = {
    { "Description", "SP_P%d_Ne", REQ(GUI_REQ_PORT_DESCRIPTION_QUERY), REQ(GUI_REQ_PORT_DESCRIPTION_ASSIGN), false,
      W::PortText, boxtext::PORT_DESCRIPTION_SIZE, 0, "ID_PORT_DESCRIPTION" },
    { "Baudrate", "SP_P%d_BR", REQ(GUI_REQ_BAUDRATE_QUERY), REQ(GUI_REQ_SERIAL_SETTINGS_ASSIGN), true, W::PortBaud, 0,
      BAUDRATE_COUNT },
    { "Parity", "SP_P%d_DC", REQ(GUI_REQ_PARITY_QUERY), REQ(GUI_REQ_SERIAL_SETTINGS_ASSIGN), true, W::PortParity, 0,
      PARITY_COUNT },
    { "DataBits", "SP_P%d_DC", REQ(GUI_REQ_DATA_BITS_QUERY), REQ(GUI_REQ_SERIAL_SETTINGS_ASSIGN), true,
      W::PortDataBits, 0, DATA_BITS_COUNT },
    { "StopBits", "SP_P%d_DC", REQ(GUI_REQ_STOP_BITS_QUERY), REQ(GUI_REQ_SERIAL_SETTINGS_ASSIGN), true,
      W::PortStopBits, 0, STOP_BITS_COUNT },
    { "FlowControl", "SP_P%d_DC", REQ(GUI_REQ_FLOW_CONTROL_QUERY), REQ(GUI_REQ_SERIAL_SETTINGS_ASSIGN), true,
      W::PortFlow, 0, FLOW_COUNT },
    { "Interface", "SP_P%d_DC", REQ(GUI_REQ_INTERFACE_TYPE_QUERY), REQ(GUI_REQ_SERIAL_SETTINGS_ASSIGN), true,
      W::PortInterface, 0, INTERFACE_COUNT },
};
// clang-format on

#undef REQ

} // namespace

// Ipv6Address counts as a text although it holds an address, and so does ReportServer although a
// kind travels beside its text. number_width() relies on this list: a new text shape left out of
// it would get a width of 4 instead of 0.
bool is_text(WireShape shape)
{
    return shape == W::Text || shape == W::ReportServer || shape == W::Ipv6Address || shape == W::PortText;
}

// Independent of is_text(): PortText is both per port and a text, while PortBaud is per port and a
// number.
bool is_per_port(WireShape shape)
{
    switch (shape) {
    case W::PortText:
    case W::PortBaud:
    case W::PortDataBits:
    case W::PortStopBits:
    case W::PortParity:
    case W::PortFlow:
    case W::PortInterface: return true;
    // A shape added later lands here too, so a new per-port shape has to be listed above or it
    // counts as a device setting. The default also silences the usual compiler warning about an
    // unhandled enumerator.
    default: return false;
    }
}

// Names only the shapes narrower than a u32 and leaves the rest to the default. A new one- or
// two-byte shape needs its own case, or it is taken for four bytes wide.
size_t number_width(WireShape shape)
{
    switch (shape) {
    case W::Prefix:
    case W::SnmpState:
    case W::ReportPeriod: return 1;
    case W::ReportPort: return 2;
    // Texts are sorted out first, so PortText and Ipv6Address give 0. What remains travels as a
    // u32, the port indexes included: PortParity gives 4 although its index only runs from 0 to 4
    // and the box packs it into one word with other fields.
    default: return is_text(shape) ? 0 : 4;
    }
}

// A view of the static table, so the rows and the pointers in them stay valid for the whole run.
// The address report's rows stand last in the table; a reader that follows the file's order has to
// hold them back until the port rows are done.
std::span<const DeviceRow> device_rows() { return DEVICE_ROWS; }
// The box key does not identify a row here: Parity, DataBits, StopBits, FlowControl and Interface
// share "SP_P%d_DC" and differ by their wire shape and query. The six index rows also share one
// set request, so sending each row's `set` in turn would repeat that request.
std::span<const PortRow> port_rows() { return PORT_ROWS; }

// A linear search through both tables. The names are string literals that REQ spells from the
// enumerators, so the returned pointer never dangles and cannot drift from the code's spelling.
const char* request_name(int code)
{
    // Code 0 marks a request that a row does not have, such as the set of FirmwareVersion or the
    // get of ServerName. It must not count as a match for such an empty slot.
    if (code == 0)
        return nullptr;
    // The inner loop runs over copies of the two requests, which is harmless because only the name
    // pointer leaves it. Code 31 passes FirmwareVersion (27, 0) and UpTime (29, 0) and matches the
    // set of ServerName (0, 31). The comparison is made as int, so 287 is not mistaken for 31.
    for (const DeviceRow& r : DEVICE_ROWS)
        for (const Request& q : { r.get, r.set })
            if (q.code == code)
                return q.name;
    // Several port rows may carry the same code; the first one answers, and the name is the same
    // in each. Code 115 passes Description (119, 117) and matches the set of Baudrate (121, 115).
    for (const PortRow& r : PORT_ROWS)
        for (const Request& q : { r.get, r.set })
            if (q.code == code)
                return q.name;
    // Reached for codes that belong to no setting, such as GUI_REQ_LOGIN, and for a reply code
    // such as 28. Being even does not make a code a reply, though: 166 is a request and is found
    // above.
    return nullptr;
}

// Port 3 of the Description row gives "SP_P3_Ne". The port is put in as it comes, without a range
// check, so the caller has to count from 1.
std::string port_box_key(const PortRow& row, int port)
{
    // The longest pattern has 7 characters besides its %d, and a 32-bit int prints as at most 11,
    // so 19 bytes with the terminating zero would do.
    char name[40];
    // The row's key is itself the format string, so it must hold exactly one %d and no other
    // conversion; the compiler cannot check that here. A key too long for the buffer would be cut,
    // not written past its end.
    std::snprintf(name, sizeof name, row.box_key, port);
    return name;
}

} // namespace boxrows
