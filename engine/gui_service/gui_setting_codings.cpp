// The settings table, the packed serial settings word and the console bits (see
// gui_setting_codings.h).
#include "gui_setting_codings.h"

#include <cstdio>

using namespace guiwire;
using S = SettingShape;

namespace {

const SettingDesc kSettings[] = {
    { GUI_REQ_FIRMWARE_VERSION, false, "Ss_FV", S::Text },
    { GUI_REQ_UP_TIME_QUERY, false, "Ss_UT", S::U32 },
    { GUI_REQ_SERVER_NAME_ASSIGN, true, "Ss_BS", S::Text },
    { GUI_REQ_TIMEZONE_ASSIGN, true, "Ss_TZ", S::U32 },
    { GUI_REQ_TIMEZONE_QUERY, false, "Ss_TZ", S::U32 },
    { GUI_REQ_DATE_TIME_ASSIGN, true, "Ss_LT", S::U32 },
    { GUI_REQ_DATE_TIME_QUERY, false, "Ss_LT", S::U32 },
    { GUI_REQ_TIME_SERVER_ASSIGN, true, "Ss_TS", S::Text },
    { GUI_REQ_TIME_SERVER_QUERY, false, "Ss_TS", S::Text },
    { GUI_REQ_CONSOLE_STATE_ASSIGN, true, "Ss_CC", S::Console },
    { GUI_REQ_CONSOLE_STATE_QUERY, false, "Ss_CC", S::Console },
    { GUI_REQ_SUBMASK_ASSIGN, true, "Ss_NK", S::Text },
    { GUI_REQ_SUBMASK_QUERY, false, "Ss_NK", S::Text },
    { GUI_REQ_GATEWAY_ASSIGN, true, "Ss_Gy", S::Text },
    { GUI_REQ_GATEWAY_QUERY, false, "Ss_Gy", S::Text },
    { GUI_REQ_DNS_ASSIGN, true, "Ss_DS1", S::Text },
    { GUI_REQ_DNS_QUERY, false, "Ss_DS1", S::Text },
    { GUI_REQ_2_DNS_ASSIGN, true, "Ss_DS2", S::Text },
    { GUI_REQ_2_DNS_QUERY, false, "Ss_DS2", S::Text },
    { GUI_REQ_IP_CONFIG_ASSIGN, true, "Ss_IC", S::U32 },
    { GUI_REQ_IP_CONFIG_QUERY, false, "Ss_IC", S::U32 },
    { GUI_REQ_IP6_ASSIGN, true, "Ss_IA6", S::Ipv6Address },
    { GUI_REQ_PREFIX_ASSIGN, true, "Ss_PX", S::Prefix },
    { GUI_REQ_PREFIX_QUERY, false, "Ss_PX", S::Prefix },
    { GUI_REQ_GATEWAY6_ASSIGN, true, "Ss_Gy6", S::Text },
    { GUI_REQ_GATEWAY6_QUERY, false, "Ss_Gy6", S::Text },
    { GUI_REQ_DNS6_ASSIGN, true, "Ss_DS1_6", S::Text },
    { GUI_REQ_DNS6_QUERY, false, "Ss_DS1_6", S::Text },
    { GUI_REQ_DNS6_2_ASSIGN, true, "Ss_DS2_6", S::Text },
    { GUI_REQ_DNS6_2_QUERY, false, "Ss_DS2_6", S::Text },
    { GUI_REQ_IP6_CONFIG_ASSIGN, true, "Ss_IC6", S::U32 },
    { GUI_REQ_IP6_CONFIG_QUERY, false, "Ss_IC6", S::U32 },
    { GUI_REQ_SNMP_STATE_ASSIGN, true, "Sp_Cg", S::SnmpState },
    { GUI_REQ_SNMP_STATE_QUERY, false, "Sp_Cg", S::SnmpState },
    { GUI_REQ_SNMP_COMMUNITY_ASSIGN, true, "Sp_CN", S::Text },
    { GUI_REQ_SNMP_COMMUNITY_QUERY, false, "Sp_CN", S::Text },
    { GUI_REQ_SNMP_LOCATION_ASSIGN, true, "Sp_Ln", S::Text },
    { GUI_REQ_SNMP_LOCATION_QUERY, false, "Sp_Ln", S::Text },
    { GUI_REQ_SNMP_CONTACT_ASSIGN, true, "Sp_Ct", S::Text },
    { GUI_REQ_SNMP_CONTACT_QUERY, false, "Sp_Ct", S::Text },
    { GUI_REQ_REPORT_SERVER_ASSIGN, true, "Ar_IA", S::ReportServer },
    { GUI_REQ_REPORT_SERVER_QUERY, false, "Ar_IA", S::ReportServer },
    { GUI_REQ_REPORT_PORT_ASSIGN, true, "Ar_UP", S::ReportPort },
    { GUI_REQ_REPORT_PORT_QUERY, false, "Ar_UP", S::ReportPort },
    { GUI_REQ_REPORT_PERIOD_ASSIGN, true, "Ar_Pd", S::ReportPeriod },
    { GUI_REQ_REPORT_PERIOD_QUERY, false, "Ar_Pd", S::ReportPeriod },
    { GUI_REQ_PORT_DESCRIPTION_ASSIGN, true, "SP_P%d_Ne", S::PortText },
    { GUI_REQ_PORT_DESCRIPTION_QUERY, false, "SP_P%d_Ne", S::PortText },
    { GUI_REQ_BAUDRATE_QUERY, false, "SP_P%d_BR", S::PortBaud },
    { GUI_REQ_DATA_BITS_QUERY, false, "SP_P%d_DC", S::PortDataBits },
    { GUI_REQ_STOP_BITS_QUERY, false, "SP_P%d_DC", S::PortStopBits },
    { GUI_REQ_PARITY_QUERY, false, "SP_P%d_DC", S::PortParity },
    { GUI_REQ_FLOW_CONTROL_QUERY, false, "SP_P%d_DC", S::PortFlow },
    { GUI_REQ_INTERFACE_TYPE_QUERY, false, "SP_P%d_DC", S::PortInterface },
};

} // namespace

const SettingDesc* find_setting(uint8_t code)
{
    for (const SettingDesc& row : kSettings)
        if (row.code == code)
            return &row;
    return nullptr;
}

bool setting_is_text(SettingShape shape)
{
    return shape == S::Text || shape == S::ReportServer || shape == S::Ipv6Address || shape == S::PortText;
}

bool setting_per_port(SettingShape s)
{
    switch (s) {
    case S::PortText:
    case S::PortBaud:
    case S::PortDataBits:
    case S::PortStopBits:
    case S::PortParity:
    case S::PortFlow:
    case S::PortInterface:
        return true;
    default:
        return false;
    }
}

std::string setting_name(const SettingDesc& desc, int port)
{
    if (!setting_per_port(desc.shape))
        return desc.name;
    char name[40];
    std::snprintf(name, sizeof name, desc.name, port);
    return name;
}

bool serial_codes_fit(const guiwire::SerialCodes& c)
{
    return c.data_bits <= 7 && c.stop_bits <= 1 && c.parity <= 7 && c.flow <= 3 && c.interface <= 3;
}

uint32_t pack_serial_word(const guiwire::SerialCodes& c)
{
    uint32_t word = c.interface;
    word = (word << 3) | c.flow;
    word = (word << 3) | c.parity;
    word = (word << 2) | c.stop_bits;
    word = (word << 3) | c.data_bits;
    return word;
}

guiwire::SerialCodes unpack_serial_word(uint32_t word)
{
    guiwire::SerialCodes c;
    c.data_bits = word & 7;
    c.stop_bits = (word >> 3) & 1;
    c.parity = (word >> 5) & 7;
    c.flow = (word >> 8) & 3;
    c.interface = (word >> 11) & 3;
    return c;
}

uint32_t console_gui_to_box(uint32_t gui_bits, uint32_t box_word)
{
    uint32_t mine = (gui_bits & 3) | ((gui_bits & 4) << 1);
    return (box_word & ~uint32_t(0xB)) | mine;
}

uint32_t console_box_to_gui(uint32_t box_word)
{
    return (box_word & 3) | ((box_word >> 1) & 4);
}

