// The vocabulary of the GUI pipe, shared by the engine's request service and the GUI: the
// GUI_REQ_ request codes (reply = code + 1), DeviceKey, DiscoveryRecord, every request and reply
// payload with its encoder and its checked decoder, the box-setting table of the settings
// requests, the packed serial settings word and the console bits.
//
// Payload offsets count from the first byte after the frame head; integers are little-endian;
// texts are 8-bit, zero-terminated inside their field. A decoder refuses (false) a payload that
// ends before its fixed fields or a text that fills its whole field without a terminator; a
// text that the payload's end cuts short ends there (the frame's trailing zero ends it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gui {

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

constexpr uint8_t STATUS_FAIL = 0;
constexpr uint8_t STATUS_OK = 1;

// ---- Shared records ---------------------------------------------------------------------------

constexpr size_t KEY_ADDRESS_SIZE = 40;
constexpr size_t KEY_MAC_SIZE = 18;
constexpr size_t DEVICE_KEY_SIZE = KEY_ADDRESS_SIZE + KEY_MAC_SIZE; // 58
constexpr size_t KEY_VALUE_OFFSET = 58;    // text, byte or u16 after the key
constexpr size_t KEY_U32_OFFSET = 60;      // u32 after the key
constexpr size_t TEXT_VALUE_SIZE = 256;    // a setting text: at most 255 characters

// The start of every per-device request: the box's address text and its MAC text.
struct DeviceKey {
    std::string address;
    std::string mac;
};
void encode_device_key(const DeviceKey& key, uint8_t out[DEVICE_KEY_SIZE]);
bool decode_device_key(const uint8_t* payload, size_t length, DeviceKey* key);

constexpr size_t DISCOVERY_RECORD_SIZE = 196;
constexpr uint32_t MORE_NONE = 0;   // no (more) boxes; the other fields are zero
constexpr uint32_t MORE_RECORD = 1; // this reply carries a box
constexpr uint32_t MORE_LAST = 2;   // the carried box is the last one

// One found box as the search-result replies carry it.
struct DiscoveryRecord {
    uint32_t more = MORE_NONE;
    std::string mac;        // "%02X:%02X:%02X:%02X:%02X:%02X"
    std::string ipv4;       // empty when the box reported none
    std::string netmask;
    std::string gateway;
    std::string ipv6;       // empty when the box reported none
    uint8_t prefix = 0;
    std::string gateway6;
    std::string model;
    std::string server_name;
    uint32_t login_state = 0;
    uint8_t reserved188 = 0;
    uint8_t port_count = 0;
    uint32_t capability = 0;
};
// Texts longer than their field are cut so that the field still ends in a zero.
void encode_discovery_record(const DiscoveryRecord& record, uint8_t out[DISCOVERY_RECORD_SIZE]);
bool decode_discovery_record(const uint8_t* data, size_t length, DiscoveryRecord* record);

// ---- Requests ---------------------------------------------------------------------------------

// GUI_REQ_SEARCH: u32 mode at 0, host address text[40] at 4 (modes 1 and 2).
constexpr uint32_t SEARCH_BROADCAST = 0;
constexpr uint32_t SEARCH_HOST_V4 = 1;
constexpr uint32_t SEARCH_HOST_V6 = 2;
constexpr uint32_t SEARCH_STOP = 3;
constexpr size_t SEARCH_REQUEST_SIZE = 44;
struct SearchRequest {
    uint32_t mode = SEARCH_BROADCAST;
    std::string address;
};
std::vector<uint8_t> encode_search(const SearchRequest& request);
bool decode_search(const uint8_t* payload, size_t length, SearchRequest* request);

// GUI_REQ_LOGIN: key, user text[16] at 58, password text[40] at 74.
constexpr size_t LOGIN_USER_OFFSET = 58;
constexpr size_t LOGIN_USER_SIZE = 16;
constexpr size_t LOGIN_PASSWORD_OFFSET = 74;
constexpr size_t LOGIN_PASSWORD_SIZE = 40;
struct LoginRequest {
    DeviceKey key;
    std::string user;
    std::string password;
};
std::vector<uint8_t> encode_login(const LoginRequest& request);
bool decode_login(const uint8_t* payload, size_t length, LoginRequest* request);

// GUI_REQ_COM_CREATE and GUI_REQ_COM_REBUILD: u16 COM at 0, u32 address kind at 4 (0 IPv4,
// 1 IPv6), address text[40] at 8, box serial port (from 1) at 48; 52 bytes.
constexpr size_t COM_CREATE_SIZE = 52;
struct ComCreateRequest {
    uint16_t com = 0;
    uint32_t address_kind = 0;
    std::string address;
    uint8_t box_port = 0;
};
std::vector<uint8_t> encode_com_create(const ComCreateRequest& request);
bool decode_com_create(const uint8_t* payload, size_t length, ComCreateRequest* request);

// GUI_REQ_COM_DELETE, _STATUS_QUERY, _EXIST_QUERY: u16 COM at 0.
std::vector<uint8_t> encode_com_number(uint16_t com);
bool decode_com_number(const uint8_t* payload, size_t length, uint16_t* com);

// The key and one text at 58 in a field of `width` bytes (text sets, IP_ASSIGN,
// PASSWORD_CHANGE, FIRMWARE_UPDATE). For the firmware path the payload ends with the text.
constexpr size_t FIRMWARE_PATH_MAX = 4091 - KEY_VALUE_OFFSET - 1;
std::vector<uint8_t> encode_key_text(const DeviceKey& key, const std::string& text, size_t width);
bool decode_key_text(const uint8_t* payload, size_t length, size_t width, DeviceKey* key, std::string* text);
// The firmware request: key and path, payload length 58 + path length.
std::vector<uint8_t> encode_firmware_update(const DeviceKey& key, const std::string& path);

// The key and a u32 at 60 (u32 sets).
std::vector<uint8_t> encode_key_u32(const DeviceKey& key, uint32_t value);
bool decode_key_u32(const uint8_t* payload, size_t length, DeviceKey* key, uint32_t* value);

// The key and a u16 at 58 (GUI_REQ_REPORT_PORT_ASSIGN).
std::vector<uint8_t> encode_key_u16(const DeviceKey& key, uint16_t value);
bool decode_key_u16(const uint8_t* payload, size_t length, DeviceKey* key, uint16_t* value);

// The key and a byte at 58 (byte sets, and the serial-port gets with their port number).
std::vector<uint8_t> encode_key_byte(const DeviceKey& key, uint8_t value);
bool decode_key_byte(const uint8_t* payload, size_t length, DeviceKey* key, uint8_t* value);

// GUI_REQ_PORT_DESCRIPTION_ASSIGN: key, port byte at 58, text[256] at 59.
std::vector<uint8_t> encode_port_text(const DeviceKey& key, uint8_t port, const std::string& text);
bool decode_port_text(const uint8_t* payload, size_t length, DeviceKey* key, uint8_t* port, std::string* text);

// GUI_REQ_REPORT_SERVER_ASSIGN: key, u32 address kind at 60, text[256] at 64.
std::vector<uint8_t> encode_report_server(const DeviceKey& key, uint32_t kind, const std::string& text);
bool decode_report_server(const uint8_t* payload, size_t length, DeviceKey* key, uint32_t* kind, std::string* text);

// GUI_REQ_SERIAL_SETTINGS_ASSIGN: key, port byte at 58, u32 baud at 60, parity at 64, data bits
// at 68, stop bits at 72, flow control at 76, unused at 80, interface at 84; 88 bytes.
constexpr size_t SERIAL_SETTINGS_SIZE = 88;
struct SerialCodes {
    uint32_t data_bits = 0;  // 0..3 for 5..8 bits
    uint32_t stop_bits = 0;  // 0 one, 1 one and a half or two
    uint32_t parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint32_t flow = 0;       // 0 none, 1 RTS/CTS, 2 XON/XOFF, 3 DTR/DSR
    uint32_t interface = 0;  // 0 RS-232, 1 RS-422, 2 RS-485 two-wire, 3 RS-485 four-wire
};
struct SerialSettingsRequest {
    DeviceKey key;
    uint8_t port = 0;
    uint32_t baud = 0;
    SerialCodes codes;
};
std::vector<uint8_t> encode_serial_settings(const SerialSettingsRequest& request);
bool decode_serial_settings(const uint8_t* payload, size_t length, SerialSettingsRequest* request);

// ---- Replies ----------------------------------------------------------------------------------

std::vector<uint8_t> reply_status(uint8_t status);
std::vector<uint8_t> reply_u32(uint8_t status, uint32_t value);  // 5 bytes
std::vector<uint8_t> reply_u16(uint8_t status, uint16_t value);  // 3 bytes
std::vector<uint8_t> reply_u8(uint8_t status, uint8_t value);    // 2 bytes
// Status and text: 1 + the text's length (at most 255 characters are kept).
std::vector<uint8_t> reply_text(uint8_t status, const std::string& text);
// GUI_REQ_REPORT_SERVER_QUERY: status, u32 address kind at 1, the text's first 40 bytes at 5.
constexpr size_t REPORT_SERVER_REPLY_SIZE = 45;
std::vector<uint8_t> reply_report_server(uint8_t status, uint32_t kind, const std::string& text);
// GUI_REQ_SEARCH_RESULT_QUERY: status and one DiscoveryRecord, 197 bytes.
constexpr size_t SEARCH_RESULT_REPLY_SIZE = 1 + DISCOVERY_RECORD_SIZE;
std::vector<uint8_t> reply_search_result(uint8_t status, const DiscoveryRecord& record);
// GUI_REQ_COM_MAP_QUERY: status and the 32-byte map of COM1 to COM256.
constexpr size_t COM_MAP_BYTES = 32;
std::vector<uint8_t> reply_com_map(uint8_t status, const uint8_t map[COM_MAP_BYTES]);
// GUI_REQ_FIRMWARE_UPDATE: status, s32 result at 1, upload seconds at 5, reboot seconds at 6,
// two zero bytes; 9 bytes.
constexpr int32_t FIRMWARE_STARTED = 0;
constexpr int32_t FIRMWARE_CANNOT_OPEN = 1;
constexpr int32_t FIRMWARE_NOT_VALID = 2;
constexpr uint8_t FIRMWARE_UPLOAD_SECONDS = 140;
constexpr uint8_t REBOOT_SECONDS = 30;
std::vector<uint8_t> reply_firmware(uint8_t status, int32_t result, uint8_t upload_s, uint8_t reboot_s);
// GUI_REQ_PRODUCT_INFO_QUERY: status and three texts of 64 bytes at 1, 65 and 129; 193 bytes.
constexpr size_t PRODUCT_TEXT_SIZE = 64;
std::vector<uint8_t> reply_product_info(const std::string& series, const std::string& version, const std::string& extra);

// Checked reply decoders for the GUI side: false when the reply is shorter than its layout.
bool decode_reply_u32(const uint8_t* payload, size_t length, uint8_t* status, uint32_t* value);
bool decode_reply_u16(const uint8_t* payload, size_t length, uint8_t* status, uint16_t* value);
bool decode_reply_u8(const uint8_t* payload, size_t length, uint8_t* status, uint8_t* value);
bool decode_reply_text(const uint8_t* payload, size_t length, uint8_t* status, std::string* text);
bool decode_reply_report_server(const uint8_t* payload, size_t length, uint8_t* status, uint32_t* kind, std::string* text);
bool decode_reply_search_result(const uint8_t* payload, size_t length, uint8_t* status, DiscoveryRecord* record);
bool decode_reply_com_map(const uint8_t* payload, size_t length, uint8_t* status, std::array<uint8_t, COM_MAP_BYTES>* map);
bool decode_reply_firmware(const uint8_t* payload, size_t length, uint8_t* status, int32_t* result, uint8_t* upload_s, uint8_t* reboot_s);
bool decode_reply_product_info(const uint8_t* payload, size_t length, std::string* series, std::string* version, std::string* extra);

// ---- Box settings -----------------------------------------------------------------------------

// How a settings request carries its value and how its reply is shaped.
enum class SettingShape {
    Text,            // set: text at 58; get: status + text
    U32,             // set: u32 at 60; get: status + u32
    Console,         // u32 in GUI bits (see console_*)
    Prefix,          // set: byte at 58; get: status + byte
    SnmpState,       // set: byte at 58 (non-zero sends 1); get: status + bit 0
    ReportServer,    // set: kind at 60, text at 64; get: status, kind, 40 bytes of text
    ReportPort,      // set: u16 at 58; get: status + u16
    ReportPeriod,    // set: byte at 58; get: status + byte
    Ipv6Address,     // set: text at 58, never a link-local address
    PortText,        // per port: set: port at 58, text at 59; get: status + text
    PortBaud,        // per port get: status + u32
    PortDataBits,    // per port gets of the packed word: status + u32 field
    PortStopBits,
    PortParity,
    PortFlow,
    PortInterface,
};

struct SettingDesc {
    uint8_t code;
    bool is_set;        // an _ASSIGN request (else a get)
    const char* name;   // box setting name; per-port names hold one %d for the port (from 1)
    SettingShape shape;
};

// The settings-table row of a code, nullptr when the code is not a settings get or set.
// GUI_REQ_IP_ASSIGN and GUI_REQ_SERIAL_SETTINGS_ASSIGN have requests of their own and no row.
const SettingDesc* find_setting(uint8_t code);
// Whether the shape's setting is a text on the box (else a u32).
bool setting_is_text(SettingShape shape);

// Packed serial word "SP_P%d_DC": data bits in bits 0-2, stop bits 3-4, parity 5-7, flow
// control 8-10, interface from bit 11. The gets read data bits (3 bits), stop bits (1 bit),
// parity (3 bits), flow control (2 bits) and interface (2 bits); serial_codes_fit tells whether
// the codes survive that round trip, so that no code spills into another field.
bool serial_codes_fit(const SerialCodes& codes);
uint32_t pack_serial_word(const SerialCodes& codes);
SerialCodes unpack_serial_word(uint32_t word);

// Console switches: GUI bit 0 web console, bit 1 remote console, bit 2 reset-button protection;
// on the box bits 0, 1 and 3. console_gui_to_box keeps the box word's other bits.
uint32_t console_gui_to_box(uint32_t gui_bits, uint32_t box_word);
uint32_t console_box_to_gui(uint32_t box_word);

} // namespace gui
