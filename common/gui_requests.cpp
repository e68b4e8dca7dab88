// GUI pipe vocabulary: code names, records, request and reply payloads, the settings table and
// the packed serial word (see gui_requests.h).
#include "gui_requests.h"

#include "wire_bytes.h"

#include <algorithm>
#include <cstring>

namespace gui {
namespace {

// Builds and parses the byte payloads exchanged over the GUI pipe and holds the lookup tables for
// request codes. Requests aimed at a device start with its key, written by with_key and read back
// by decode_device_key, and their values follow at fixed offsets; replies start with a status
// byte. An encoder and its decoder must agree on offsets and widths, since nothing in the payload
// describes them. find_setting ties a code to a setting text and a value shape, and separate bit
// helpers convert serial codes and console flags. No state is kept between calls.
struct NameRow {
    uint8_t code;
    const char* name;
};

// Searched by req_name. A request code without a row here has no printable name, so a new code
// needs a row as well.
const NameRow kNames[] = {
    { GUI_REQ_SEARCH, "GUI_REQ_SEARCH" },
    { GUI_REQ_SEARCH_RESULT_QUERY, "GUI_REQ_SEARCH_RESULT_QUERY" },
    { GUI_REQ_LOGIN, "GUI_REQ_LOGIN" },
    { GUI_REQ_LOGOUT, "GUI_REQ_LOGOUT" },
    { GUI_REQ_DEVICE_ALIVE_QUERY, "GUI_REQ_DEVICE_ALIVE_QUERY" },
    { GUI_REQ_CFG_AUTH_REQUEST, "GUI_REQ_CFG_AUTH_REQUEST" },
    { GUI_REQ_CFG_AUTH_RELEASE, "GUI_REQ_CFG_AUTH_RELEASE" },
    { GUI_REQ_COM_CREATE, "GUI_REQ_COM_CREATE" },
    { GUI_REQ_COM_REBUILD, "GUI_REQ_COM_REBUILD" },
    { GUI_REQ_COM_DELETE, "GUI_REQ_COM_DELETE" },
    { GUI_REQ_COM_MAP_QUERY, "GUI_REQ_COM_MAP_QUERY" },
    { GUI_REQ_COM_STATUS_QUERY, "GUI_REQ_COM_STATUS_QUERY" },
    { GUI_REQ_COM_EXIST_QUERY, "GUI_REQ_COM_EXIST_QUERY" },
    { GUI_REQ_FIRMWARE_VERSION, "GUI_REQ_FIRMWARE_VERSION" },
    { GUI_REQ_UP_TIME_QUERY, "GUI_REQ_UP_TIME_QUERY" },
    { GUI_REQ_SERVER_NAME_ASSIGN, "GUI_REQ_SERVER_NAME_ASSIGN" },
    { GUI_REQ_TIMEZONE_ASSIGN, "GUI_REQ_TIMEZONE_ASSIGN" },
    { GUI_REQ_TIMEZONE_QUERY, "GUI_REQ_TIMEZONE_QUERY" },
    { GUI_REQ_DATE_TIME_ASSIGN, "GUI_REQ_DATE_TIME_ASSIGN" },
    { GUI_REQ_DATE_TIME_QUERY, "GUI_REQ_DATE_TIME_QUERY" },
    { GUI_REQ_TIME_SERVER_ASSIGN, "GUI_REQ_TIME_SERVER_ASSIGN" },
    { GUI_REQ_TIME_SERVER_QUERY, "GUI_REQ_TIME_SERVER_QUERY" },
    { GUI_REQ_CONSOLE_STATE_ASSIGN, "GUI_REQ_CONSOLE_STATE_ASSIGN" },
    { GUI_REQ_CONSOLE_STATE_QUERY, "GUI_REQ_CONSOLE_STATE_QUERY" },
    { GUI_REQ_IP_ASSIGN, "GUI_REQ_IP_ASSIGN" },
    { GUI_REQ_SUBMASK_ASSIGN, "GUI_REQ_SUBMASK_ASSIGN" },
    { GUI_REQ_SUBMASK_QUERY, "GUI_REQ_SUBMASK_QUERY" },
    { GUI_REQ_GATEWAY_ASSIGN, "GUI_REQ_GATEWAY_ASSIGN" },
    { GUI_REQ_GATEWAY_QUERY, "GUI_REQ_GATEWAY_QUERY" },
    { GUI_REQ_DNS_ASSIGN, "GUI_REQ_DNS_ASSIGN" },
    { GUI_REQ_DNS_QUERY, "GUI_REQ_DNS_QUERY" },
    { GUI_REQ_IP_CONFIG_ASSIGN, "GUI_REQ_IP_CONFIG_ASSIGN" },
    { GUI_REQ_IP_CONFIG_QUERY, "GUI_REQ_IP_CONFIG_QUERY" },
    { GUI_REQ_IP6_ASSIGN, "GUI_REQ_IP6_ASSIGN" },
    { GUI_REQ_PREFIX_ASSIGN, "GUI_REQ_PREFIX_ASSIGN" },
    { GUI_REQ_PREFIX_QUERY, "GUI_REQ_PREFIX_QUERY" },
    { GUI_REQ_GATEWAY6_ASSIGN, "GUI_REQ_GATEWAY6_ASSIGN" },
    { GUI_REQ_GATEWAY6_QUERY, "GUI_REQ_GATEWAY6_QUERY" },
    { GUI_REQ_DNS6_ASSIGN, "GUI_REQ_DNS6_ASSIGN" },
    { GUI_REQ_DNS6_QUERY, "GUI_REQ_DNS6_QUERY" },
    { GUI_REQ_IP6_CONFIG_ASSIGN, "GUI_REQ_IP6_CONFIG_ASSIGN" },
    { GUI_REQ_IP6_CONFIG_QUERY, "GUI_REQ_IP6_CONFIG_QUERY" },
    { GUI_REQ_SNMP_STATE_ASSIGN, "GUI_REQ_SNMP_STATE_ASSIGN" },
    { GUI_REQ_SNMP_STATE_QUERY, "GUI_REQ_SNMP_STATE_QUERY" },
    { GUI_REQ_SNMP_COMMUNITY_ASSIGN, "GUI_REQ_SNMP_COMMUNITY_ASSIGN" },
    { GUI_REQ_SNMP_COMMUNITY_QUERY, "GUI_REQ_SNMP_COMMUNITY_QUERY" },
    { GUI_REQ_SNMP_LOCATION_ASSIGN, "GUI_REQ_SNMP_LOCATION_ASSIGN" },
    { GUI_REQ_SNMP_LOCATION_QUERY, "GUI_REQ_SNMP_LOCATION_QUERY" },
    { GUI_REQ_SNMP_CONTACT_ASSIGN, "GUI_REQ_SNMP_CONTACT_ASSIGN" },
    { GUI_REQ_SNMP_CONTACT_QUERY, "GUI_REQ_SNMP_CONTACT_QUERY" },
    { GUI_REQ_REPORT_SERVER_ASSIGN, "GUI_REQ_REPORT_SERVER_ASSIGN" },
    { GUI_REQ_REPORT_SERVER_QUERY, "GUI_REQ_REPORT_SERVER_QUERY" },
    { GUI_REQ_REPORT_PORT_ASSIGN, "GUI_REQ_REPORT_PORT_ASSIGN" },
    { GUI_REQ_REPORT_PORT_QUERY, "GUI_REQ_REPORT_PORT_QUERY" },
    { GUI_REQ_REPORT_PERIOD_ASSIGN, "GUI_REQ_REPORT_PERIOD_ASSIGN" },
    { GUI_REQ_REPORT_PERIOD_QUERY, "GUI_REQ_REPORT_PERIOD_QUERY" },
    { GUI_REQ_PASSWORD_CHANGE, "GUI_REQ_PASSWORD_CHANGE" },
    { GUI_REQ_SERIAL_SETTINGS_ASSIGN, "GUI_REQ_SERIAL_SETTINGS_ASSIGN" },
    { GUI_REQ_PORT_DESCRIPTION_ASSIGN, "GUI_REQ_PORT_DESCRIPTION_ASSIGN" },
    { GUI_REQ_PORT_DESCRIPTION_QUERY, "GUI_REQ_PORT_DESCRIPTION_QUERY" },
    { GUI_REQ_BAUDRATE_QUERY, "GUI_REQ_BAUDRATE_QUERY" },
    { GUI_REQ_DATA_BITS_QUERY, "GUI_REQ_DATA_BITS_QUERY" },
    { GUI_REQ_STOP_BITS_QUERY, "GUI_REQ_STOP_BITS_QUERY" },
    { GUI_REQ_PARITY_QUERY, "GUI_REQ_PARITY_QUERY" },
    { GUI_REQ_FLOW_CONTROL_QUERY, "GUI_REQ_FLOW_CONTROL_QUERY" },
    { GUI_REQ_INTERFACE_TYPE_QUERY, "GUI_REQ_INTERFACE_TYPE_QUERY" },
    { GUI_REQ_ARP_ACTION, "GUI_REQ_ARP_ACTION" },
    { GUI_REQ_MONITOR_START, "GUI_REQ_MONITOR_START" },
    { GUI_REQ_MONITOR_QUERY_IP, "GUI_REQ_MONITOR_QUERY_IP" },
    { GUI_REQ_MONITOR_STOP, "GUI_REQ_MONITOR_STOP" },
    { GUI_REQ_MONITOR_PORT_START, "GUI_REQ_MONITOR_PORT_START" },
    { GUI_REQ_MONITOR_PORT_QUERY, "GUI_REQ_MONITOR_PORT_QUERY" },
    { GUI_REQ_MONITOR_PORT_STOP, "GUI_REQ_MONITOR_PORT_STOP" },
    { GUI_REQ_MONITOR_147, "GUI_REQ_MONITOR_147" },
    { GUI_REQ_MONITOR_149, "GUI_REQ_MONITOR_149" },
    { GUI_REQ_MONITOR_151, "GUI_REQ_MONITOR_151" },
    { GUI_REQ_MONITOR_153, "GUI_REQ_MONITOR_153" },
    { GUI_REQ_FIRMWARE_UPDATE, "GUI_REQ_FIRMWARE_UPDATE" },
    { GUI_REQ_SAVE, "GUI_REQ_SAVE" },
    { GUI_REQ_REBOOT, "GUI_REQ_REBOOT" },
    { GUI_REQ_PRODUCT_INFO_QUERY, "GUI_REQ_PRODUCT_INFO_QUERY" },
    { GUI_REQ_EXIT, "GUI_REQ_EXIT" },
    { GUI_REQ_2_DNS_ASSIGN, "GUI_REQ_2_DNS_ASSIGN" },
    { GUI_REQ_2_DNS_QUERY, "GUI_REQ_2_DNS_QUERY" },
    { GUI_REQ_DNS6_2_ASSIGN, "GUI_REQ_DNS6_2_ASSIGN" },
    { GUI_REQ_DNS6_2_QUERY, "GUI_REQ_DNS6_2_QUERY" },
};

using S = SettingShape;
// Searched by find_setting. The flag is true on the ASSIGN rows and false on the others; where a
// setting has both, the two rows carry the same text and shape and must be changed together. Texts
// with %d need a port number filled in, and those rows have the Port shapes. Five queries share
// SP_P%d_DC and differ only in shape, so the shape alone tells which part of that value is wanted.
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

// A text field at `offset` of `width` bytes. The payload's end may cut the field short (the
// text then ends there); a whole field without a zero is refused.
bool field_text(const uint8_t* p, size_t length, size_t offset, size_t width, std::string* out)
{
    // Cleared first so that an absent or refused field leaves an empty text and not an old one.
    out->clear();
    // A payload that ends before the field gives an empty text and counts as success, so trailing
    // text fields may be left out.
    if (length <= offset)
        return true;
    // The subtraction cannot wrap, because offset is below length here. With offset 4, width 40
    // and length 14, avail is min(40, 10) = 10, and ten bytes without a zero are taken as a
    // ten-character text.
    size_t avail = std::min(width, length - offset);
    const void* zero = std::memchr(p + offset, 0, avail);
    // Only a field that is present at full width must hold its own zero; for a shorter one the
    // payload's end marks the end of the text.
    if (!zero && avail == width)
        return false;
    size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - (p + offset)) : avail;
    out->assign(reinterpret_cast<const char*>(p + offset), n);
    return true;
}

// Common start of the device requests: a zeroed buffer with the key in front. size must be at
// least DEVICE_KEY_SIZE, because the key is written without a further check. Bytes the caller does
// not fill afterwards stay zero, which covers the gaps between fields.
std::vector<uint8_t> with_key(const DeviceKey& key, size_t size)
{
    std::vector<uint8_t> out(size, 0);
    encode_device_key(key, out.data());
    return out;
}

} // namespace

// Takes an int, so a value outside 0..255 matches no row instead of being narrowed to some valid
// code. The result points to a string literal and must not be freed; it is null for an unknown
// code, so check it before printing.
const char* req_name(int code)
{
    for (const NameRow& row : kNames)
        if (row.code == code)
            return row.name;
    return nullptr;
}

// The MAC starts at KEY_ADDRESS_SIZE whatever the length of the address text, so out must have
// room for both whole fields.
void encode_device_key(const DeviceKey& key, uint8_t out[DEVICE_KEY_SIZE])
{
    wire::put_text(out, KEY_ADDRESS_SIZE, key.address);
    wire::put_text(out + KEY_ADDRESS_SIZE, KEY_MAC_SIZE, key.mac);
}

// Bytes after the key are ignored, which lets the request decoders pass their whole payload. Both
// texts are stored before their end flags are tested, so key may have changed even when the result
// is false.
bool decode_device_key(const uint8_t* payload, size_t length, DeviceKey* key)
{
    if (length < DEVICE_KEY_SIZE)
        return false;
    bool a = false, m = false;
    key->address = wire::get_text(payload, KEY_ADDRESS_SIZE, &a);
    key->mac = wire::get_text(payload + KEY_ADDRESS_SIZE, KEY_MAC_SIZE, &m);
    return a && m;
}

// Field starts: more 0, mac 4, ipv4 22, netmask 38, gateway 54, ipv6 70, prefix 110, gateway6 111,
// model 151, server_name 167, login_state 184, reserved188 188, port_count 189, capability 192.
// decode_discovery_record reads the same sequence, so a change of order or width must be made in
// both.
void encode_discovery_record(const DiscoveryRecord& r, uint8_t out[DISCOVERY_RECORD_SIZE])
{
    wire::Writer w(out, DISCOVERY_RECORD_SIZE);
    w.le32(r.more);
    w.text(18, r.mac);
    w.text(16, r.ipv4);
    w.text(16, r.netmask);
    w.text(16, r.gateway);
    w.text(40, r.ipv6);
    w.u8(r.prefix);
    w.text(40, r.gateway6);
    w.text(16, r.model);
    w.text(16, r.server_name);
    // The server name ends at byte 183; this filler byte puts login_state at 184, a multiple of
    // four.
    w.u8(0);
    w.le32(r.login_state);
    w.u8(r.reserved188);
    w.u8(r.port_count);
    // Two filler bytes move capability from 190 to 192.
    w.zeros(2);
    w.le32(r.capability);
}

// Fields are stored one by one as they are read, so use the record only after a true result.
bool decode_discovery_record(const uint8_t* data, size_t length, DiscoveryRecord* r)
{
    if (length < DISCOVERY_RECORD_SIZE)
        return false;
    wire::Reader in(data, DISCOVERY_RECORD_SIZE);
    r->more = in.le32();
    r->mac = in.text(18);
    r->ipv4 = in.text(16);
    r->netmask = in.text(16);
    r->gateway = in.text(16);
    r->ipv6 = in.text(40);
    r->prefix = in.u8();
    r->gateway6 = in.text(40);
    r->model = in.text(16);
    r->server_name = in.text(16);
    // Steps over the filler byte before login_state; without it every later field would be read
    // one byte early.
    in.skip(1);
    r->login_state = in.le32();
    r->reserved188 = in.u8();
    r->port_count = in.u8();
    in.skip(2);
    r->capability = in.le32();
    return in.ok();
}

// The mode takes bytes 0 to 3 and the address field follows at 4. This request has no device key
// in front.
std::vector<uint8_t> encode_search(const SearchRequest& request)
{
    std::vector<uint8_t> out(SEARCH_REQUEST_SIZE, 0);
    wire::put_le32(out.data(), request.mode);
    wire::put_text(out.data() + 4, KEY_ADDRESS_SIZE, request.address);
    return out;
}

// Only the four mode bytes are required. A payload of exactly four bytes decodes with an empty
// address, while a full-width address without a zero is refused.
bool decode_search(const uint8_t* payload, size_t length, SearchRequest* request)
{
    if (length < 4)
        return false;
    request->mode = wire::get_le32(payload);
    return field_text(payload, length, 4, KEY_ADDRESS_SIZE, &request->address);
}

std::vector<uint8_t> encode_login(const LoginRequest& request)
{
    // The password is the last field, so its end gives the payload size.
    std::vector<uint8_t> out = with_key(request.key, LOGIN_PASSWORD_OFFSET + LOGIN_PASSWORD_SIZE);
    wire::put_text(out.data() + LOGIN_USER_OFFSET, LOGIN_USER_SIZE, request.user);
    wire::put_text(out.data() + LOGIN_PASSWORD_OFFSET, LOGIN_PASSWORD_SIZE, request.password);
    return out;
}

// The && chain stops at the first refused field and leaves the later ones as they were. Only the
// key must be complete: a payload that ends before the user field still succeeds, with empty user
// and password.
bool decode_login(const uint8_t* payload, size_t length, LoginRequest* request)
{
    return decode_device_key(payload, length, &request->key)
        && field_text(payload, length, LOGIN_USER_OFFSET, LOGIN_USER_SIZE, &request->user)
        && field_text(payload, length, LOGIN_PASSWORD_OFFSET, LOGIN_PASSWORD_SIZE, &request->password);
}

// Layout: com at 0, two zero bytes, address_kind at 4, address at 8 to 47, box_port at 48.
// COM_CREATE_SIZE must therefore be at least 49.
std::vector<uint8_t> encode_com_create(const ComCreateRequest& request)
{
    std::vector<uint8_t> out(COM_CREATE_SIZE, 0);
    wire::put_le16(out.data(), request.com);
    wire::put_le32(out.data() + 4, request.address_kind);
    wire::put_text(out.data() + 8, KEY_ADDRESS_SIZE, request.address);
    out[48] = request.box_port;
    return out;
}

bool decode_com_create(const uint8_t* payload, size_t length, ComCreateRequest* request)
{
    // 49 bytes reach just past box_port at index 48, the last field read, so any padding after it
    // is optional.
    if (length < 49)
        return false;
    request->com = wire::get_le16(payload);
    request->address_kind = wire::get_le32(payload + 4);
    request->box_port = payload[48];
    bool terminated = false;
    // Unlike the texts read by field_text, this address lies wholly inside the checked length, so
    // it must always contain its zero. The other members are already filled when a missing zero
    // makes the call fail.
    request->address = wire::get_text(payload + 8, KEY_ADDRESS_SIZE, &terminated);
    return terminated;
}

std::vector<uint8_t> encode_com_number(uint16_t com)
{
    std::vector<uint8_t> out(2, 0);
    wire::put_le16(out.data(), com);
    return out;
}

// Reads the first two bytes, low byte first, and ignores the rest. com is left alone on failure.
bool decode_com_number(const uint8_t* payload, size_t length, uint16_t* com)
{
    if (length < 2)
        return false;
    *com = wire::get_le16(payload);
    return true;
}

// width sets the payload size as well as the cut-off for the text, so it has to match the width
// that the receiver passes to decode_key_text.
std::vector<uint8_t> encode_key_text(const DeviceKey& key, const std::string& text, size_t width)
{
    std::vector<uint8_t> out = with_key(key, KEY_VALUE_OFFSET + width);
    wire::put_text(out.data() + KEY_VALUE_OFFSET, width, text);
    return out;
}

// The text may be cut short by the payload's end or be missing altogether; the key may not.
bool decode_key_text(const uint8_t* payload, size_t length, size_t width, DeviceKey* key, std::string* text)
{
    return decode_device_key(payload, length, key) && field_text(payload, length, KEY_VALUE_OFFSET, width, text);
}

// The path goes out without a closing zero and the payload is only as long as the path needs, so
// the receiver must take its end from the payload length. A path longer than FIRMWARE_PATH_MAX is
// cut, not refused.
std::vector<uint8_t> encode_firmware_update(const DeviceKey& key, const std::string& path)
{
    std::string cut = path.substr(0, FIRMWARE_PATH_MAX);
    std::vector<uint8_t> out = with_key(key, KEY_VALUE_OFFSET + cut.size());
    std::memcpy(out.data() + KEY_VALUE_OFFSET, cut.data(), cut.size());
    return out;
}

// The value sits at KEY_U32_OFFSET, while the 16-bit and one-byte forms use KEY_VALUE_OFFSET. Any
// bytes between the key and the value stay zero.
std::vector<uint8_t> encode_key_u32(const DeviceKey& key, uint32_t value)
{
    std::vector<uint8_t> out = with_key(key, KEY_U32_OFFSET + 4);
    wire::put_le32(out.data() + KEY_U32_OFFSET, value);
    return out;
}

bool decode_key_u32(const uint8_t* payload, size_t length, DeviceKey* key, uint32_t* value)
{
    // The length test covers the value too, so the read below stays in bounds. value is written
    // only on success, but key may change before a failure.
    if (length < KEY_U32_OFFSET + 4 || !decode_device_key(payload, length, key))
        return false;
    *value = wire::get_le32(payload + KEY_U32_OFFSET);
    return true;
}

std::vector<uint8_t> encode_key_u16(const DeviceKey& key, uint16_t value)
{
    std::vector<uint8_t> out = with_key(key, KEY_VALUE_OFFSET + 2);
    wire::put_le16(out.data() + KEY_VALUE_OFFSET, value);
    return out;
}

// Shares KEY_VALUE_OFFSET with the one-byte form, and the payload does not say which one it holds;
// the request code has to decide which decoder is called.
bool decode_key_u16(const uint8_t* payload, size_t length, DeviceKey* key, uint16_t* value)
{
    if (length < KEY_VALUE_OFFSET + 2 || !decode_device_key(payload, length, key))
        return false;
    *value = wire::get_le16(payload + KEY_VALUE_OFFSET);
    return true;
}

std::vector<uint8_t> encode_key_byte(const DeviceKey& key, uint8_t value)
{
    std::vector<uint8_t> out = with_key(key, KEY_VALUE_OFFSET + 1);
    out[KEY_VALUE_OFFSET] = value;
    return out;
}

// Also serves as the first step of decode_port_text, where the byte is the port and more data
// follows.
bool decode_key_byte(const uint8_t* payload, size_t length, DeviceKey* key, uint8_t* value)
{
    if (length < KEY_VALUE_OFFSET + 1 || !decode_device_key(payload, length, key))
        return false;
    *value = payload[KEY_VALUE_OFFSET];
    return true;
}

// The port byte pushes the text one byte further than in encode_key_text, so the two layouts are
// not interchangeable.
std::vector<uint8_t> encode_port_text(const DeviceKey& key, uint8_t port, const std::string& text)
{
    std::vector<uint8_t> out = with_key(key, KEY_VALUE_OFFSET + 1 + TEXT_VALUE_SIZE);
    out[KEY_VALUE_OFFSET] = port;
    wire::put_text(out.data() + KEY_VALUE_OFFSET + 1, TEXT_VALUE_SIZE, text);
    return out;
}

bool decode_port_text(const uint8_t* payload, size_t length, DeviceKey* key, uint8_t* port, std::string* text)
{
    if (!decode_key_byte(payload, length, key, port))
        return false;
    // A payload that stops right after the port byte gives an empty text and still succeeds.
    return field_text(payload, length, KEY_VALUE_OFFSET + 1, TEXT_VALUE_SIZE, text);
}

// Extends the key-and-u32 layout with a text at byte 64, so the kind must end at or before 64.
std::vector<uint8_t> encode_report_server(const DeviceKey& key, uint32_t kind, const std::string& text)
{
    std::vector<uint8_t> out = with_key(key, 64 + TEXT_VALUE_SIZE);
    wire::put_le32(out.data() + KEY_U32_OFFSET, kind);
    wire::put_text(out.data() + 64, TEXT_VALUE_SIZE, text);
    return out;
}

// decode_key_u32 reads the front part, because the layouts agree up to the text. Key and kind are
// required; the text may be short or absent.
bool decode_report_server(const uint8_t* payload, size_t length, DeviceKey* key, uint32_t* kind, std::string* text)
{
    return decode_key_u32(payload, length, key, kind) && field_text(payload, length, 64, TEXT_VALUE_SIZE, text);
}

// Baud, parity, data bits, stop bits and flow are 32-bit values at 60, 64, 68, 72 and 76. Bytes 80
// to 83 stay zero and the interface follows at 84, so SERIAL_SETTINGS_SIZE must be at least 88.
std::vector<uint8_t> encode_serial_settings(const SerialSettingsRequest& r)
{
    std::vector<uint8_t> out = with_key(r.key, SERIAL_SETTINGS_SIZE);
    uint8_t* p = out.data();
    p[KEY_VALUE_OFFSET] = r.port;
    wire::put_le32(p + 60, r.baud);
    wire::put_le32(p + 64, r.codes.parity);
    wire::put_le32(p + 68, r.codes.data_bits);
    wire::put_le32(p + 72, r.codes.stop_bits);
    wire::put_le32(p + 76, r.codes.flow);
    wire::put_le32(p + 84, r.codes.interface);
    return out;
}

// Wants the full size, unlike the requests that end in a text. The codes are taken as sent,
// without a range test; serial_codes_fit does that and has to pass before pack_serial_word is
// used.
bool decode_serial_settings(const uint8_t* p, size_t length, SerialSettingsRequest* r)
{
    if (length < SERIAL_SETTINGS_SIZE || !decode_device_key(p, length, &r->key))
        return false;
    r->port = p[KEY_VALUE_OFFSET];
    r->baud = wire::get_le32(p + 60);
    r->codes.parity = wire::get_le32(p + 64);
    r->codes.data_bits = wire::get_le32(p + 68);
    r->codes.stop_bits = wire::get_le32(p + 72);
    r->codes.flow = wire::get_le32(p + 76);
    r->codes.interface = wire::get_le32(p + 84);
    return true;
}

// The shortest reply, a lone status byte. The longer replies also keep their status at index 0.
std::vector<uint8_t> reply_status(uint8_t status) { return { status }; }

// The value starts at index 1 and is not aligned, so it is written bytewise: value 0x12345678
// gives status, 78, 56, 34, 12.
std::vector<uint8_t> reply_u32(uint8_t status, uint32_t value)
{
    std::vector<uint8_t> out(5, 0);
    out[0] = status;
    wire::put_le32(out.data() + 1, value);
    return out;
}

std::vector<uint8_t> reply_u16(uint8_t status, uint16_t value)
{
    std::vector<uint8_t> out(3, 0);
    out[0] = status;
    wire::put_le16(out.data() + 1, value);
    return out;
}

std::vector<uint8_t> reply_u8(uint8_t status, uint8_t value) { return { status, value }; }

std::vector<uint8_t> reply_text(uint8_t status, const std::string& text)
{
    // strlen stops at the first zero inside the string, so nothing after it is sent. The limit
    // leaves room for a closing zero in a receiver's buffer of TEXT_VALUE_SIZE bytes.
    size_t n = std::min(std::strlen(text.c_str()), TEXT_VALUE_SIZE - 1);
    // No zero is sent; the reply length marks the end. An empty text gives a one-byte reply, the
    // same as reply_status.
    std::vector<uint8_t> out(1 + n, 0);
    out[0] = status;
    std::memcpy(out.data() + 1, text.data(), n);
    return out;
}

// Has a fixed size, unlike reply_text: status at 0, kind at 1 to 4, text at 5 to 44.
// REPORT_SERVER_REPLY_SIZE must cover at least these 45 bytes.
std::vector<uint8_t> reply_report_server(uint8_t status, uint32_t kind, const std::string& text)
{
    std::vector<uint8_t> out(REPORT_SERVER_REPLY_SIZE, 0);
    out[0] = status;
    wire::put_le32(out.data() + 1, kind);
    // The GUI's field is 40 bytes; keep it terminated.
    wire::put_text(out.data() + 5, 40, text);
    return out;
}

// The record starts right after the status, so SEARCH_RESULT_REPLY_SIZE must be at least 1 +
// DISCOVERY_RECORD_SIZE.
std::vector<uint8_t> reply_search_result(uint8_t status, const DiscoveryRecord& record)
{
    std::vector<uint8_t> out(SEARCH_RESULT_REPLY_SIZE, 0);
    out[0] = status;
    encode_discovery_record(record, out.data() + 1);
    return out;
}

// map is really a plain pointer, as array parameters are in C++, so the caller must supply
// COM_MAP_BYTES readable bytes.
std::vector<uint8_t> reply_com_map(uint8_t status, const uint8_t map[COM_MAP_BYTES])
{
    std::vector<uint8_t> out(1 + COM_MAP_BYTES, 0);
    out[0] = status;
    std::memcpy(out.data() + 1, map, COM_MAP_BYTES);
    return out;
}

// Signed result at 1 to 4, upload_s at 5, reboot_s at 6. The last two of the nine bytes stay zero.
std::vector<uint8_t> reply_firmware(uint8_t status, int32_t result, uint8_t upload_s, uint8_t reboot_s)
{
    std::vector<uint8_t> out(9, 0);
    out[0] = status;
    wire::put_le32s(out.data() + 1, result);
    out[5] = upload_s;
    out[6] = reboot_s;
    return out;
}

// Takes no status: the reply is marked STATUS_OK here. The three texts have equal widths and start
// at 1, 1 + PRODUCT_TEXT_SIZE and 1 + 2 * PRODUCT_TEXT_SIZE.
std::vector<uint8_t> reply_product_info(const std::string& series, const std::string& version, const std::string& extra)
{
    std::vector<uint8_t> out(1 + 3 * PRODUCT_TEXT_SIZE, 0);
    out[0] = STATUS_OK;
    wire::put_text(out.data() + 1, PRODUCT_TEXT_SIZE, series);
    wire::put_text(out.data() + 1 + PRODUCT_TEXT_SIZE, PRODUCT_TEXT_SIZE, version);
    wire::put_text(out.data() + 1 + 2 * PRODUCT_TEXT_SIZE, PRODUCT_TEXT_SIZE, extra);
    return out;
}

bool decode_reply_u32(const uint8_t* p, size_t length, uint8_t* status, uint32_t* value)
{
    // A bare status reply is one byte long and fails this test, leaving both outputs unset.
    // Callers that need the status of such a reply must read it themselves.
    if (length < 5)
        return false;
    *status = p[0];
    *value = wire::get_le32(p + 1);
    return true;
}

bool decode_reply_u16(const uint8_t* p, size_t length, uint8_t* status, uint16_t* value)
{
    if (length < 3)
        return false;
    *status = p[0];
    *value = wire::get_le16(p + 1);
    return true;
}

bool decode_reply_u8(const uint8_t* p, size_t length, uint8_t* status, uint8_t* value)
{
    if (length < 2)
        return false;
    *status = p[0];
    *value = p[1];
    return true;
}

bool decode_reply_text(const uint8_t* p, size_t length, uint8_t* status, std::string* text)
{
    if (length < 1)
        return false;
    *status = p[0];
    // Passing length as the width makes the field one byte wider than what remains after the
    // status. It can then never count as full, so a text without a zero is accepted and a
    // status-only reply gives an empty text.
    return field_text(p, length, 1, length, text);
}

bool decode_reply_report_server(const uint8_t* p, size_t length, uint8_t* status, uint32_t* kind, std::string* text)
{
    if (length < REPORT_SERVER_REPLY_SIZE)
        return false;
    *status = p[0];
    *kind = wire::get_le32(p + 1);
    *text = wire::get_text(p + 5, 40);
    return true;
}

bool decode_reply_search_result(const uint8_t* p, size_t length, uint8_t* status, DiscoveryRecord* record)
{
    if (length < SEARCH_RESULT_REPLY_SIZE)
        return false;
    *status = p[0];
    // The status is already stored at this point, so it stays set even if reading the record
    // fails.
    return decode_discovery_record(p + 1, DISCOVERY_RECORD_SIZE, record);
}

bool decode_reply_com_map(const uint8_t* p, size_t length, uint8_t* status, std::array<uint8_t, COM_MAP_BYTES>* map)
{
    if (length < 1 + COM_MAP_BYTES)
        return false;
    *status = p[0];
    std::memcpy(map->data(), p + 1, COM_MAP_BYTES);
    return true;
}

bool decode_reply_firmware(const uint8_t* p, size_t length, uint8_t* status, int32_t* result, uint8_t* upload_s, uint8_t* reboot_s)
{
    // Seven bytes reach through reboot_s, so the two zero bytes that reply_firmware adds are not
    // required.
    if (length < 7)
        return false;
    *status = p[0];
    *result = wire::get_le32s(p + 1);
    *upload_s = p[5];
    *reboot_s = p[6];
    return true;
}

// Gives back only the three texts; the status byte at index 0 is skipped and not reported.
bool decode_reply_product_info(const uint8_t* p, size_t length, std::string* series, std::string* version, std::string* extra)
{
    if (length < 1 + 3 * PRODUCT_TEXT_SIZE)
        return false;
    *series = wire::get_text(p + 1, PRODUCT_TEXT_SIZE);
    *version = wire::get_text(p + 1 + PRODUCT_TEXT_SIZE, PRODUCT_TEXT_SIZE);
    *extra = wire::get_text(p + 1 + 2 * PRODUCT_TEXT_SIZE, PRODUCT_TEXT_SIZE);
    return true;
}

// Returns a pointer into the static table, or null for a code without a row, such as
// GUI_REQ_SERIAL_SETTINGS_ASSIGN, which has a payload layout of its own.
const SettingDesc* find_setting(uint8_t code)
{
    for (const SettingDesc& row : kSettings)
        if (row.code == code)
            return &row;
    return nullptr;
}

// ReportServer counts as text although its request carries a 32-bit kind before the text. A new
// shape is treated as non-text until it is added here.
bool setting_is_text(SettingShape shape)
{
    return shape == S::Text || shape == S::ReportServer || shape == S::Ipv6Address || shape == S::PortText;
}

// The limits equal the masks in unpack_serial_word, so a set that passes comes back unchanged
// after packing and unpacking.
bool serial_codes_fit(const SerialCodes& c)
{
    return c.data_bits <= 7 && c.stop_bits <= 1 && c.parity <= 7 && c.flow <= 3 && c.interface <= 3;
}

// Builds the word from the top down: data_bits at bit 0, stop_bits at 3, parity at 5, flow at 8,
// interface at 11. Data 3, stop 0, parity 0, flow 1 and interface 2 give 3 + 256 + 4096 = 4355.
// Nothing is masked, so an oversized code would spill into its neighbour; check with
// serial_codes_fit first.
uint32_t pack_serial_word(const SerialCodes& c)
{
    uint32_t word = c.interface;
    word = (word << 3) | c.flow;
    word = (word << 3) | c.parity;
    word = (word << 2) | c.stop_bits;
    word = (word << 3) | c.data_bits;
    return word;
}

// Reverses pack_serial_word: 4355 gives data 3, stop 0, parity 0, flow 1, interface 2. Bits 4 and
// 10 and those above 12 are dropped, so repacking does not restore them.
SerialCodes unpack_serial_word(uint32_t word)
{
    SerialCodes c;
    c.data_bits = word & 7;
    c.stop_bits = (word >> 3) & 1;
    c.parity = (word >> 5) & 7;
    c.flow = (word >> 8) & 3;
    c.interface = (word >> 11) & 3;
    return c;
}

uint32_t console_gui_to_box(uint32_t gui_bits, uint32_t box_word)
{
    // Bits 0 and 1 keep their places and GUI bit 2 moves to box bit 3. GUI bits above 2 are
    // discarded.
    uint32_t mine = (gui_bits & 3) | ((gui_bits & 4) << 1);
    // 0xB covers box bits 0, 1 and 3; the rest of box_word is kept, so pass the box's current
    // word. GUI bits 5 with box word 0x14 give 0x14 | 9 = 0x1D.
    return (box_word & ~uint32_t(0xB)) | mine;
}

uint32_t console_box_to_gui(uint32_t box_word)
{
    // Box bit 3 comes back as GUI bit 2, and box bit 2 is not passed on: 0x1D gives 1 | 4 = 5.
    return (box_word & 3) | ((box_word >> 1) & 4);
}

} // namespace gui
