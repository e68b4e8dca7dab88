// The GUI pipe's request codes, shared by the engine's request service and the GUI: every
// GUI_REQ_ code, the reply code (request code + 1) and the reply's status byte. A box setting's
// codes are numbered here and named by its row (box_setting_rows.h); every other code's name is in
// gui_codes.cpp. req_name() finds either.
#pragma once

#include <cstdint>

namespace guiwire {

enum GuiReqCode : uint8_t {
    GUI_REQ_SEARCH = 1,
    GUI_REQ_SEARCH_RESULT_QUERY = 3,
    GUI_REQ_LOGIN = 5,
    GUI_REQ_LOGOUT = 7,
    GUI_REQ_DEVICE_ALIVE_QUERY = 9,
    GUI_REQ_CFG_AUTH_REQUEST = 11,
    GUI_REQ_CFG_AUTH_RELEASE = 13,
    GUI_REQ_COM_CREATE = 15,
    GUI_REQ_COM_REBUILD = 17,
    GUI_REQ_COM_DELETE = 19,
    GUI_REQ_COM_MAP_QUERY = 21,
    GUI_REQ_COM_STATUS_QUERY = 23,
    GUI_REQ_COM_EXIST_QUERY = 25,
    GUI_REQ_FIRMWARE_VERSION = 27,
    GUI_REQ_UP_TIME_QUERY = 29,
    GUI_REQ_SERVER_NAME_ASSIGN = 31,
    GUI_REQ_TIMEZONE_ASSIGN = 33,
    GUI_REQ_TIMEZONE_QUERY = 35,
    GUI_REQ_DATE_TIME_ASSIGN = 37,
    GUI_REQ_DATE_TIME_QUERY = 39,
    GUI_REQ_TIME_SERVER_ASSIGN = 41,
    GUI_REQ_TIME_SERVER_QUERY = 43,
    GUI_REQ_CONSOLE_STATE_ASSIGN = 45,
    GUI_REQ_CONSOLE_STATE_QUERY = 47,
    GUI_REQ_IP_ASSIGN = 49,
    GUI_REQ_SUBMASK_ASSIGN = 51,
    GUI_REQ_SUBMASK_QUERY = 53,
    GUI_REQ_GATEWAY_ASSIGN = 55,
    GUI_REQ_GATEWAY_QUERY = 57,
    GUI_REQ_DNS_ASSIGN = 59,
    GUI_REQ_DNS_QUERY = 61,
    GUI_REQ_IP_CONFIG_ASSIGN = 63,
    GUI_REQ_IP_CONFIG_QUERY = 65,
    GUI_REQ_IP6_ASSIGN = 67,
    GUI_REQ_PREFIX_ASSIGN = 69,
    GUI_REQ_PREFIX_QUERY = 71,
    GUI_REQ_GATEWAY6_ASSIGN = 73,
    GUI_REQ_GATEWAY6_QUERY = 75,
    GUI_REQ_DNS6_ASSIGN = 77,
    GUI_REQ_DNS6_QUERY = 79,
    GUI_REQ_IP6_CONFIG_ASSIGN = 81,
    GUI_REQ_IP6_CONFIG_QUERY = 83,
    GUI_REQ_SNMP_STATE_ASSIGN = 85,
    GUI_REQ_SNMP_STATE_QUERY = 87,
    GUI_REQ_SNMP_COMMUNITY_ASSIGN = 89,
    GUI_REQ_SNMP_COMMUNITY_QUERY = 91,
    GUI_REQ_SNMP_LOCATION_ASSIGN = 93,
    GUI_REQ_SNMP_LOCATION_QUERY = 95,
    GUI_REQ_SNMP_CONTACT_ASSIGN = 97,
    GUI_REQ_SNMP_CONTACT_QUERY = 99,
    GUI_REQ_REPORT_SERVER_ASSIGN = 101,
    GUI_REQ_REPORT_SERVER_QUERY = 103,
    GUI_REQ_REPORT_PORT_ASSIGN = 105,
    GUI_REQ_REPORT_PORT_QUERY = 107,
    GUI_REQ_REPORT_PERIOD_ASSIGN = 109,
    GUI_REQ_REPORT_PERIOD_QUERY = 111,
    GUI_REQ_PASSWORD_CHANGE = 113,
    GUI_REQ_SERIAL_SETTINGS_ASSIGN = 115,
    GUI_REQ_PORT_DESCRIPTION_ASSIGN = 117,
    GUI_REQ_PORT_DESCRIPTION_QUERY = 119,
    GUI_REQ_BAUDRATE_QUERY = 121,
    GUI_REQ_DATA_BITS_QUERY = 123,
    GUI_REQ_STOP_BITS_QUERY = 125,
    GUI_REQ_PARITY_QUERY = 127,
    GUI_REQ_FLOW_CONTROL_QUERY = 129,
    GUI_REQ_INTERFACE_TYPE_QUERY = 131,
    GUI_REQ_ARP_ACTION = 133,
    GUI_REQ_MONITOR_START = 135,
    GUI_REQ_MONITOR_QUERY_IP = 137,
    GUI_REQ_MONITOR_STOP = 139,
    GUI_REQ_MONITOR_PORT_START = 141,
    GUI_REQ_MONITOR_PORT_QUERY = 143,
    GUI_REQ_MONITOR_PORT_STOP = 145,
    GUI_REQ_MONITOR_147 = 147,
    GUI_REQ_MONITOR_149 = 149,
    GUI_REQ_MONITOR_151 = 151,
    GUI_REQ_MONITOR_153 = 153,
    GUI_REQ_FIRMWARE_UPDATE = 155,
    GUI_REQ_SAVE = 157,
    GUI_REQ_REBOOT = 159,
    GUI_REQ_PRODUCT_INFO_QUERY = 161,
    GUI_REQ_EXIT = 163,
    GUI_REQ_2_DNS_ASSIGN = 164,
    GUI_REQ_2_DNS_QUERY = 166,
    GUI_REQ_DNS6_2_ASSIGN = 168,
    GUI_REQ_DNS6_2_QUERY = 170,
};

// The code's name ("GUI_REQ_LOGIN"), or nullptr for a code the service does not serve.
const char* req_name(int code);
// The reply code of a request: code + 1, modulo 256.
inline uint8_t reply_code(uint8_t code) { return uint8_t(code + 1); }

// The first byte of every reply payload. Anything but STATUS_OK is a failure; a login the box
// itself refused is STATUS_FAIL, one the box never answered (it took the connection, then said
// nothing within the engine's bound) STATUS_NO_ANSWER.
constexpr uint8_t STATUS_FAIL = 0;
constexpr uint8_t STATUS_OK = 1;
constexpr uint8_t STATUS_NO_ANSWER = 2;

} // namespace guiwire
