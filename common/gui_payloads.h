// The GUI pipe's request and reply payloads, each with its encoder and its checked decoder, for
// the engine's request service and the GUI alike.
//
// Offsets count from the first byte after the frame head; integers are little-endian; texts are
// 8-bit and end inside their field. A decoder refuses (false) a payload that ends before its
// fixed fields or a text that fills its whole field without a zero; a text that the payload's end
// cuts short ends there (the frame's trailing zero ends it). Every field is read and written
// through the checked wire::Reader and wire::Writer.
//
// Every reply payload begins with its status byte (gui_codes.h): STATUS_OK (1) success,
// STATUS_FAIL (0) failure, and for GUI_REQ_LOGIN alone STATUS_NO_ANSWER (2): the box took the
// connection and then said nothing within the engine's bound. Any status but STATUS_OK is a
// failure, so a GUI that knows only 0 and 1 still reads a login no box answered as failed.
#pragma once

#include "com_set.h"
#include "gui_records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace guiwire {

using Bytes = std::vector<uint8_t>;

constexpr size_t KEY_VALUE_OFFSET = 58; // a text, byte or u16 after the key
constexpr size_t KEY_U32_OFFSET = 60;   // a u32 after the key
constexpr size_t TEXT_VALUE_SIZE = 256; // a setting text: at most 255 characters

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
Bytes encode_search(const SearchRequest& request);
bool decode_search(const uint8_t* payload, size_t length, SearchRequest* request);

// GUI_REQ_LOGIN: key, user text[16] at 58, password text[40] at 74. Reply: the status alone,
// STATUS_OK, STATUS_FAIL (the box refused the password) or STATUS_NO_ANSWER.
constexpr size_t LOGIN_USER_SIZE = 16;
constexpr size_t LOGIN_PASSWORD_SIZE = 40;
struct LoginRequest {
    DeviceKey key;
    std::string user;
    std::string password;
};
Bytes encode_login(const LoginRequest& request);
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
Bytes encode_com_create(const ComCreateRequest& request);
bool decode_com_create(const uint8_t* payload, size_t length, ComCreateRequest* request);

// GUI_REQ_COM_DELETE, _STATUS_QUERY, _EXIST_QUERY: u16 COM at 0.
Bytes encode_com_number(uint16_t com);
bool decode_com_number(const uint8_t* payload, size_t length, uint16_t* com);

// The key and one text at 58 in a field of `width` bytes (text sets, IP_ASSIGN,
// PASSWORD_CHANGE, FIRMWARE_UPDATE).
Bytes encode_key_text(const DeviceKey& key, const std::string& text, size_t width);
bool decode_key_text(const uint8_t* payload, size_t length, size_t width, DeviceKey* key, std::string* text);
// GUI_REQ_FIRMWARE_UPDATE: the key and the path, the payload ending with the path's last byte.
constexpr size_t FIRMWARE_PATH_MAX = 4091 - KEY_VALUE_OFFSET - 1;
Bytes encode_firmware_update(const DeviceKey& key, const std::string& path);

// The key and a u32 at 60 (u32 sets).
Bytes encode_key_u32(const DeviceKey& key, uint32_t value);
bool decode_key_u32(const uint8_t* payload, size_t length, DeviceKey* key, uint32_t* value);

// The key and a u16 at 58 (GUI_REQ_REPORT_PORT_ASSIGN).
Bytes encode_key_u16(const DeviceKey& key, uint16_t value);
bool decode_key_u16(const uint8_t* payload, size_t length, DeviceKey* key, uint16_t* value);

// The key and a byte at 58 (byte sets, and the serial-port gets with their port number).
Bytes encode_key_byte(const DeviceKey& key, uint8_t value);
bool decode_key_byte(const uint8_t* payload, size_t length, DeviceKey* key, uint8_t* value);

// GUI_REQ_PORT_DESCRIPTION_ASSIGN: key, port byte at 58, text[256] at 59 (the GUI sends the
// description in a field of 16 bytes: `width`).
Bytes encode_port_text(const DeviceKey& key, uint8_t port, const std::string& text, size_t width = TEXT_VALUE_SIZE);
bool decode_port_text(const uint8_t* payload, size_t length, DeviceKey* key, uint8_t* port, std::string* text);

// GUI_REQ_REPORT_SERVER_ASSIGN: key, u32 address kind at 60, text[256] at 64.
Bytes encode_report_server(const DeviceKey& key, uint32_t kind, const std::string& text);
bool decode_report_server(const uint8_t* payload, size_t length, DeviceKey* key, uint32_t* kind, std::string* text);

// GUI_REQ_SERIAL_SETTINGS_ASSIGN: key, port byte at 58, u32 baud at 60, parity at 64, data bits
// at 68, stop bits at 72, flow control at 76, unused at 80, interface at 84; 88 bytes.
constexpr size_t SERIAL_SETTINGS_SIZE = 88;
struct SerialCodes {
    uint32_t data_bits = 0; // 0..3 for 5..8 bits
    uint32_t stop_bits = 0; // 0 one, 1 one and a half or two
    uint32_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint32_t flow = 0;      // 0 none, 1 RTS/CTS, 2 XON/XOFF, 3 DTR/DSR
    uint32_t interface = 0; // 0 RS-232, 1 RS-422, 2 RS-485 two-wire, 3 RS-485 four-wire
};
struct SerialSettingsRequest {
    DeviceKey key;
    uint8_t port = 0;
    uint32_t baud = 0;
    SerialCodes codes;
};
Bytes encode_serial_settings(const SerialSettingsRequest& request);
bool decode_serial_settings(const uint8_t* payload, size_t length, SerialSettingsRequest* request);

// GUI_REQ_ARP_ACTION and the GUI_REQ_MONITOR_PORT_ requests: u32 address kind at 0 (0 IPv4,
// 1 IPv6), the monitored box's address text[40] at 4; 44 bytes.
constexpr size_t MONITOR_TARGET_SIZE = 44;
Bytes encode_monitor_target(uint32_t address_kind, const std::string& address);

// ---- Replies ----------------------------------------------------------------------------------

Bytes reply_status(uint8_t status);
Bytes reply_u32(uint8_t status, uint32_t value); // 5 bytes
Bytes reply_u16(uint8_t status, uint16_t value); // 3 bytes
Bytes reply_u8(uint8_t status, uint8_t value);   // 2 bytes
// Status and text: 1 + the text's length (at most 255 characters, up to its first zero).
Bytes reply_text(uint8_t status, const std::string& text);
// GUI_REQ_REPORT_SERVER_QUERY: status, u32 address kind at 1, the text's first 40 bytes at 5.
constexpr size_t REPORT_SERVER_REPLY_SIZE = 45;
Bytes reply_report_server(uint8_t status, uint32_t kind, const std::string& text);
// GUI_REQ_SEARCH_RESULT_QUERY: status and one DiscoveryRecord, 197 bytes.
constexpr size_t SEARCH_RESULT_REPLY_SIZE = 1 + DISCOVERY_RECORD_SIZE;
Bytes reply_search_result(uint8_t status, const DiscoveryRecord& record);
// GUI_REQ_COM_MAP_QUERY: status and the COM map of COM1 to COM256 (com::GUI_MAP_SIZE bytes).
Bytes reply_com_map(uint8_t status, const com::ComSet& coms);
// GUI_REQ_FIRMWARE_UPDATE: status, s32 result at 1, upload seconds at 5, reboot seconds at 6,
// two zero bytes; 9 bytes.
constexpr int32_t FIRMWARE_STARTED = 0;
constexpr int32_t FIRMWARE_CANNOT_OPEN = 1;
constexpr int32_t FIRMWARE_NOT_VALID = 2;
constexpr uint8_t FIRMWARE_UPLOAD_SECONDS = 140;
constexpr uint8_t REBOOT_SECONDS = 30;
Bytes reply_firmware(uint8_t status, int32_t result, uint8_t upload_s, uint8_t reboot_s);
// GUI_REQ_PRODUCT_INFO_QUERY: status and three texts of 64 bytes at 1, 65 and 129; 193 bytes.
constexpr size_t PRODUCT_TEXT_SIZE = 64;
Bytes reply_product_info(const std::string& series, const std::string& version, const std::string& extra);

// GUI_REQ_MONITOR_PORT_QUERY: one reply per port of the box, 265 bytes: status, u32 part flag
// at 1, port number at 5, s32 operating mode at 9, s32 connection state at 13, four remote
// address texts[40] at 17, four u16 remote ports at 177, five s32 serial setting indexes at 185
// (baud rate, parity, data bits, stop bits, flow control), a byte at 205, s32 at 209, u32 line
// signals at 213, u32 counters at 217 (sent and received since monitoring began) and 225 (since
// the box started), device description text[16] at 233, port description text[16] at 249.
constexpr uint32_t MONITOR_NO_DATA = 0; // the box does not answer
constexpr uint32_t MONITOR_LAST_PART = 1;
constexpr uint32_t MONITOR_MORE_PARTS = 2;
constexpr size_t MONITOR_PORT_REPLY_SIZE = 265;
constexpr size_t MONITOR_ADDRESS_SIZE = 40;
constexpr size_t MONITOR_TEXT_SIZE = 16;
struct MonitorPortReply {
    uint32_t part = MONITOR_NO_DATA;
    uint8_t port = 0;
    int32_t op_mode = 0;
    int32_t connection = 0;
    std::string remote_address[4];
    uint16_t remote_port[4] {};
    int32_t serial[5] {};
    uint8_t extra_byte = 0;
    int32_t extra_word = 0;
    uint32_t line_status = 0;
    uint32_t tx_since_monitor = 0;
    uint32_t rx_since_monitor = 0;
    uint32_t tx_since_boot = 0;
    uint32_t rx_since_boot = 0;
    std::string device_description;
    std::string port_description;
};
Bytes reply_monitor_port(uint8_t status, const MonitorPortReply& reply);

// Checked reply decoders for the GUI side: false when the reply is shorter than its layout.
bool decode_reply_u32(const uint8_t* payload, size_t length, uint8_t* status, uint32_t* value);
bool decode_reply_u16(const uint8_t* payload, size_t length, uint8_t* status, uint16_t* value);
bool decode_reply_u8(const uint8_t* payload, size_t length, uint8_t* status, uint8_t* value);
bool decode_reply_text(const uint8_t* payload, size_t length, uint8_t* status, std::string* text);
bool decode_reply_report_server(const uint8_t* payload, size_t length, uint8_t* status, uint32_t* kind,
                                std::string* text);
bool decode_reply_search_result(const uint8_t* payload, size_t length, uint8_t* status, DiscoveryRecord* record);
bool decode_reply_com_map(const uint8_t* payload, size_t length, uint8_t* status, com::ComSet* coms);
bool decode_reply_firmware(const uint8_t* payload, size_t length, uint8_t* status, int32_t* result, uint8_t* upload_s,
                           uint8_t* reboot_s);
bool decode_reply_monitor_port(const uint8_t* payload, size_t length, uint8_t* status, MonitorPortReply* reply);
bool decode_reply_product_info(const uint8_t* payload, size_t length, std::string* series, std::string* version,
                               std::string* extra);

} // namespace guiwire
