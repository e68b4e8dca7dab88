// The GUI pipe's request and reply payloads (see gui_payloads.h).
#include "gui_payloads.h"

#include "box_texts.h"
#include "gui_codes.h"
#include "wire_bytes.h"

namespace guiwire {
namespace {

// A payload of `size` bytes written field by field by `fill`.
template <typename Fill>
Bytes build(size_t size, Fill fill)
{
    Bytes out(size, 0);
    wire::Writer w(out.data(), out.size());
    fill(w);
    return out;
}

// A text field that the payload's end may cut short.
bool read_text(wire::Reader& r, size_t width, std::string* out)
{
    bool ended = false;
    *out = r.text_or_end(width, &ended);
    return ended;
}

// The key, then `skip` bytes up to the value.
bool read_key_then(wire::Reader& r, DeviceKey* key, size_t skip) { return read_device_key(r, key) && r.skip(skip); }

} // namespace

Bytes encode_search(const SearchRequest& request)
{
    return build(SEARCH_REQUEST_SIZE, [&](wire::Writer& w) {
        w.le32(request.mode);
        w.text(KEY_ADDRESS_SIZE, request.address);
    });
}

bool decode_search(const uint8_t* payload, size_t length, SearchRequest* request)
{
    wire::Reader r(payload, length);
    SearchRequest q;
    q.mode = r.le32();
    if (!r.ok())
        return false;
    if (!read_text(r, KEY_ADDRESS_SIZE, &q.address))
        return false;
    *request = std::move(q);
    return true;
}

Bytes encode_login(const LoginRequest& request)
{
    return build(DEVICE_KEY_SIZE + LOGIN_USER_SIZE + LOGIN_PASSWORD_SIZE, [&](wire::Writer& w) {
        write_device_key(w, request.key);
        w.text(LOGIN_USER_SIZE, request.user);
        w.text(LOGIN_PASSWORD_SIZE, request.password);
    });
}

bool decode_login(const uint8_t* payload, size_t length, LoginRequest* request)
{
    wire::Reader r(payload, length);
    return read_device_key(r, &request->key) && read_text(r, LOGIN_USER_SIZE, &request->user)
        && read_text(r, LOGIN_PASSWORD_SIZE, &request->password);
}

Bytes encode_com_create(const ComCreateRequest& request)
{
    return build(COM_CREATE_SIZE, [&](wire::Writer& w) {
        w.le16(request.com);
        w.zeros(2);
        w.le32(request.address_kind);
        w.text(KEY_ADDRESS_SIZE, request.address);
        w.u8(request.box_port);
    });
}

bool decode_com_create(const uint8_t* payload, size_t length, ComCreateRequest* request)
{
    wire::Reader r(payload, length);
    ComCreateRequest q;
    bool ended = false;
    q.com = r.le16();
    r.skip(2);
    q.address_kind = r.le32();
    q.address = r.text(KEY_ADDRESS_SIZE, &ended);
    q.box_port = r.u8();
    if (!r.ok() || !ended)
        return false;
    *request = std::move(q);
    return true;
}

Bytes encode_com_number(uint16_t com)
{
    return build(2, [&](wire::Writer& w) { w.le16(com); });
}

bool decode_com_number(const uint8_t* payload, size_t length, uint16_t* com)
{
    wire::Reader r(payload, length);
    uint16_t v = r.le16();
    if (!r.ok())
        return false;
    *com = v;
    return true;
}

Bytes encode_key_text(const DeviceKey& key, const std::string& text, size_t width)
{
    return build(DEVICE_KEY_SIZE + width, [&](wire::Writer& w) {
        write_device_key(w, key);
        w.text(width, text);
    });
}

bool decode_key_text(const uint8_t* payload, size_t length, size_t width, DeviceKey* key, std::string* text)
{
    wire::Reader r(payload, length);
    return read_device_key(r, key) && read_text(r, width, text);
}

Bytes encode_firmware_update(const DeviceKey& key, const std::string& path)
{
    const size_t n = wire::fit_length(path, FIRMWARE_PATH_MAX);
    return build(DEVICE_KEY_SIZE + n, [&](wire::Writer& w) {
        write_device_key(w, key);
        w.bytes(reinterpret_cast<const uint8_t*>(path.data()), n);
    });
}

Bytes encode_key_u32(const DeviceKey& key, uint32_t value)
{
    return build(KEY_U32_OFFSET + 4, [&](wire::Writer& w) {
        write_device_key(w, key);
        w.zeros(KEY_U32_OFFSET - DEVICE_KEY_SIZE);
        w.le32(value);
    });
}

bool decode_key_u32(const uint8_t* payload, size_t length, DeviceKey* key, uint32_t* value)
{
    wire::Reader r(payload, length);
    if (!read_key_then(r, key, KEY_U32_OFFSET - DEVICE_KEY_SIZE))
        return false;
    uint32_t v = r.le32();
    if (!r.ok())
        return false;
    *value = v;
    return true;
}

Bytes encode_key_u16(const DeviceKey& key, uint16_t value)
{
    return build(KEY_VALUE_OFFSET + 2, [&](wire::Writer& w) {
        write_device_key(w, key);
        w.le16(value);
    });
}

bool decode_key_u16(const uint8_t* payload, size_t length, DeviceKey* key, uint16_t* value)
{
    wire::Reader r(payload, length);
    if (!read_device_key(r, key))
        return false;
    uint16_t v = r.le16();
    if (!r.ok())
        return false;
    *value = v;
    return true;
}

Bytes encode_key_byte(const DeviceKey& key, uint8_t value)
{
    return build(KEY_VALUE_OFFSET + 1, [&](wire::Writer& w) {
        write_device_key(w, key);
        w.u8(value);
    });
}

bool decode_key_byte(const uint8_t* payload, size_t length, DeviceKey* key, uint8_t* value)
{
    wire::Reader r(payload, length);
    if (!read_device_key(r, key))
        return false;
    uint8_t v = r.u8();
    if (!r.ok())
        return false;
    *value = v;
    return true;
}

Bytes encode_port_text(const DeviceKey& key, uint8_t port, const std::string& text, size_t width)
{
    return build(KEY_VALUE_OFFSET + 1 + width, [&](wire::Writer& w) {
        write_device_key(w, key);
        w.u8(port);
        w.text(width, text);
    });
}

bool decode_port_text(const uint8_t* payload, size_t length, DeviceKey* key, uint8_t* port, std::string* text)
{
    wire::Reader r(payload, length);
    if (!read_device_key(r, key))
        return false;
    uint8_t p = r.u8();
    if (!r.ok())
        return false;
    if (!read_text(r, TEXT_VALUE_SIZE, text))
        return false;
    *port = p;
    return true;
}

Bytes encode_report_server(const DeviceKey& key, uint32_t kind, const std::string& text)
{
    return build(KEY_U32_OFFSET + 4 + TEXT_VALUE_SIZE, [&](wire::Writer& w) {
        write_device_key(w, key);
        w.zeros(KEY_U32_OFFSET - DEVICE_KEY_SIZE);
        w.le32(kind);
        w.text(TEXT_VALUE_SIZE, text);
    });
}

bool decode_report_server(const uint8_t* payload, size_t length, DeviceKey* key, uint32_t* kind, std::string* text)
{
    wire::Reader r(payload, length);
    if (!read_key_then(r, key, KEY_U32_OFFSET - DEVICE_KEY_SIZE))
        return false;
    uint32_t k = r.le32();
    if (!r.ok())
        return false;
    if (!read_text(r, TEXT_VALUE_SIZE, text))
        return false;
    *kind = k;
    return true;
}

Bytes encode_serial_settings(const SerialSettingsRequest& q)
{
    return build(SERIAL_SETTINGS_SIZE, [&](wire::Writer& w) {
        write_device_key(w, q.key);
        w.u8(q.port);
        w.zeros(1);
        w.le32(q.baud);
        w.le32(q.codes.parity);
        w.le32(q.codes.data_bits);
        w.le32(q.codes.stop_bits);
        w.le32(q.codes.flow);
        w.zeros(4);
        w.le32(q.codes.interface);
    });
}

bool decode_serial_settings(const uint8_t* payload, size_t length, SerialSettingsRequest* q)
{
    wire::Reader r(payload, length);
    SerialSettingsRequest v;
    if (!read_device_key(r, &v.key))
        return false;
    v.port = r.u8();
    r.skip(1);
    v.baud = r.le32();
    v.codes.parity = r.le32();
    v.codes.data_bits = r.le32();
    v.codes.stop_bits = r.le32();
    v.codes.flow = r.le32();
    r.skip(4);
    v.codes.interface = r.le32();
    if (!r.ok())
        return false;
    *q = std::move(v);
    return true;
}

Bytes reply_status(uint8_t status) { return { status }; }

Bytes reply_u32(uint8_t status, uint32_t value)
{
    return build(5, [&](wire::Writer& w) {
        w.u8(status);
        w.le32(value);
    });
}

Bytes reply_u16(uint8_t status, uint16_t value)
{
    return build(3, [&](wire::Writer& w) {
        w.u8(status);
        w.le16(value);
    });
}

Bytes reply_u8(uint8_t status, uint8_t value) { return { status, value }; }

Bytes reply_text(uint8_t status, const std::string& text)
{
    const size_t n = wire::fit_length(std::string_view(text.c_str()), TEXT_VALUE_SIZE - 1);
    return build(1 + n, [&](wire::Writer& w) {
        w.u8(status);
        w.bytes(reinterpret_cast<const uint8_t*>(text.data()), n);
    });
}

Bytes reply_report_server(uint8_t status, uint32_t kind, const std::string& text)
{
    return build(REPORT_SERVER_REPLY_SIZE, [&](wire::Writer& w) {
        w.u8(status);
        w.le32(kind);
        w.text(boxtext::REPORT_SERVER_SIZE, text); // it stays terminated
    });
}

Bytes reply_search_result(uint8_t status, const DiscoveryRecord& record)
{
    uint8_t bytes[DISCOVERY_RECORD_SIZE];
    encode_discovery_record(record, bytes);
    return build(SEARCH_RESULT_REPLY_SIZE, [&](wire::Writer& w) {
        w.u8(status);
        w.bytes(bytes, sizeof bytes);
    });
}

Bytes reply_com_map(uint8_t status, const com::ComSet& coms)
{
    uint8_t map[com::GUI_MAP_SIZE];
    coms.to_map(map, sizeof map);
    return build(1 + com::GUI_MAP_SIZE, [&](wire::Writer& w) {
        w.u8(status);
        w.bytes(map, sizeof map);
    });
}

Bytes reply_firmware(uint8_t status, int32_t result, uint8_t upload_s, uint8_t reboot_s)
{
    return build(9, [&](wire::Writer& w) {
        w.u8(status);
        w.le32s(result);
        w.u8(upload_s);
        w.u8(reboot_s);
        w.zeros(2);
    });
}

Bytes reply_product_info(const std::string& series, const std::string& version, const std::string& extra)
{
    return build(1 + 3 * PRODUCT_TEXT_SIZE, [&](wire::Writer& w) {
        w.u8(STATUS_OK);
        w.text(PRODUCT_TEXT_SIZE, series);
        w.text(PRODUCT_TEXT_SIZE, version);
        w.text(PRODUCT_TEXT_SIZE, extra);
    });
}

Bytes encode_monitor_target(uint32_t address_kind, const std::string& address)
{
    return build(MONITOR_TARGET_SIZE, [&](wire::Writer& w) {
        w.le32(address_kind);
        w.text(MONITOR_ADDRESS_SIZE, address);
    });
}

Bytes reply_monitor_port(uint8_t status, const MonitorPortReply& m)
{
    return build(MONITOR_PORT_REPLY_SIZE, [&](wire::Writer& w) {
        w.u8(status);
        w.le32(m.part);
        w.u8(m.port);
        w.zeros(3);
        w.le32s(m.op_mode);
        w.le32s(m.connection);
        for (const std::string& address : m.remote_address)
            w.text(MONITOR_ADDRESS_SIZE, address);
        for (uint16_t port : m.remote_port)
            w.le16(port);
        for (int32_t value : m.serial)
            w.le32s(value);
        w.u8(m.extra_byte);
        w.zeros(3);
        w.le32s(m.extra_word);
        w.le32(m.line_status);
        w.le32(m.tx_since_monitor);
        w.le32(m.rx_since_monitor);
        w.le32(m.tx_since_boot);
        w.le32(m.rx_since_boot);
        w.text(MONITOR_TEXT_SIZE, m.device_description);
        w.text(MONITOR_TEXT_SIZE, m.port_description);
    });
}

bool decode_reply_monitor_port(const uint8_t* p, size_t length, uint8_t* status, MonitorPortReply* reply)
{
    wire::Reader r(p, length);
    MonitorPortReply m;
    const uint8_t s = r.u8();
    m.part = r.le32();
    m.port = r.u8();
    r.skip(3);
    m.op_mode = r.le32s();
    m.connection = r.le32s();
    // A box's texts may fill their fields: they are cut by whoever stores them.
    for (std::string& address : m.remote_address)
        address = r.text(MONITOR_ADDRESS_SIZE);
    for (uint16_t& port : m.remote_port)
        port = r.le16();
    for (int32_t& value : m.serial)
        value = r.le32s();
    m.extra_byte = r.u8();
    r.skip(3);
    m.extra_word = r.le32s();
    m.line_status = r.le32();
    m.tx_since_monitor = r.le32();
    m.rx_since_monitor = r.le32();
    m.tx_since_boot = r.le32();
    m.rx_since_boot = r.le32();
    m.device_description = r.text(MONITOR_TEXT_SIZE);
    m.port_description = r.text(MONITOR_TEXT_SIZE);
    if (!r.ok())
        return false;
    *status = s;
    *reply = std::move(m);
    return true;
}

bool decode_reply_u32(const uint8_t* p, size_t length, uint8_t* status, uint32_t* value)
{
    wire::Reader r(p, length);
    uint8_t s = r.u8();
    uint32_t v = r.le32();
    if (!r.ok())
        return false;
    *status = s;
    *value = v;
    return true;
}

bool decode_reply_u16(const uint8_t* p, size_t length, uint8_t* status, uint16_t* value)
{
    wire::Reader r(p, length);
    uint8_t s = r.u8();
    uint16_t v = r.le16();
    if (!r.ok())
        return false;
    *status = s;
    *value = v;
    return true;
}

bool decode_reply_u8(const uint8_t* p, size_t length, uint8_t* status, uint8_t* value)
{
    wire::Reader r(p, length);
    uint8_t s = r.u8();
    uint8_t v = r.u8();
    if (!r.ok())
        return false;
    *status = s;
    *value = v;
    return true;
}

bool decode_reply_text(const uint8_t* p, size_t length, uint8_t* status, std::string* text)
{
    wire::Reader r(p, length);
    uint8_t s = r.u8();
    if (!r.ok())
        return false;
    *status = s;
    *text = r.text_or_end(r.remaining());
    return true;
}

bool decode_reply_report_server(const uint8_t* p, size_t length, uint8_t* status, uint32_t* kind, std::string* text)
{
    wire::Reader r(p, length);
    uint8_t s = r.u8();
    uint32_t k = r.le32();
    std::string t = r.text(boxtext::REPORT_SERVER_SIZE);
    if (!r.ok())
        return false;
    *status = s;
    *kind = k;
    *text = std::move(t);
    return true;
}

bool decode_reply_search_result(const uint8_t* p, size_t length, uint8_t* status, DiscoveryRecord* record)
{
    wire::Reader r(p, length);
    uint8_t s = r.u8();
    uint8_t bytes[DISCOVERY_RECORD_SIZE];
    if (!r.bytes(bytes, sizeof bytes) || !decode_discovery_record(bytes, sizeof bytes, record))
        return false;
    *status = s;
    return true;
}

bool decode_reply_com_map(const uint8_t* p, size_t length, uint8_t* status, com::ComSet* coms)
{
    wire::Reader r(p, length);
    uint8_t s = r.u8();
    uint8_t map[com::GUI_MAP_SIZE];
    if (!r.bytes(map, sizeof map) || !r.ok())
        return false;
    *status = s;
    *coms = com::ComSet::from_map(map, sizeof map);
    return true;
}

bool decode_reply_firmware(const uint8_t* p, size_t length, uint8_t* status, int32_t* result, uint8_t* upload_s,
                           uint8_t* reboot_s)
{
    wire::Reader r(p, length);
    uint8_t s = r.u8();
    int32_t v = r.le32s();
    uint8_t up = r.u8();
    uint8_t down = r.u8();
    if (!r.ok())
        return false;
    *status = s;
    *result = v;
    *upload_s = up;
    *reboot_s = down;
    return true;
}

bool decode_reply_product_info(const uint8_t* p, size_t length, std::string* series, std::string* version,
                               std::string* extra)
{
    wire::Reader r(p, length);
    r.skip(1);
    std::string a = r.text(PRODUCT_TEXT_SIZE);
    std::string b = r.text(PRODUCT_TEXT_SIZE);
    std::string c = r.text(PRODUCT_TEXT_SIZE);
    if (!r.ok())
        return false;
    *series = std::move(a);
    *version = std::move(b);
    *extra = std::move(c);
    return true;
}

} // namespace guiwire
