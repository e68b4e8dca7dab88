// The GUI pipe's request and reply payloads (see gui_payloads.h).
//
// Each payload's layout is one function of the form `fields(io, values...)`, run by three walkers:
// Measure counts its bytes, Out writes them, In reads them back (every read checked against the
// payload's length, a failed one leaving In failed). So a layout is spelt once for both ways.
#include "gui_payloads.h"

#include "box_texts.h"
#include "gui_codes.h"
#include "wire_bytes.h"

namespace guiwire {
namespace {

// The kinds of field, as each walker takes them:
// - text: a field of `width` bytes; read as it is, a text that fills it cut by whoever stores it;
// - text_ended: the same, but the payload's end may cut it short, and a read fails when the whole
//   field is there without a terminating zero;
// - text_whole: the whole field, which must hold a terminating zero;
// - rest: the text's bytes up to `max` (no zero), the payload ending with them;
// - gap: zero bytes that are skipped when read; pad_end: zero bytes at the end a read needs not.

class Measure {
public:
    // Running total of the layout's bytes. encoded() allocates exactly this many, so a new field
    // kind must add here just what its counterpart in Out writes.
    size_t size = 0;

    void u8(uint8_t) { size += 1; }
    void le16(uint16_t) { size += 2; }
    void le32(uint32_t) { size += 4; }
    void le32s(int32_t) { size += 4; }
    // The value parameters are unnamed because these kinds have a fixed size; the text held in
    // rest() is what makes a payload's size vary.
    void key(const DeviceKey&) { size += DEVICE_KEY_SIZE; }
    void gap(size_t n) { size += n; }
    void pad_end(size_t n) { size += n; }
    void text(size_t width, const std::string&) { size += width; }
    void text_ended(size_t width, const std::string&) { size += width; }
    void text_whole(size_t width, const std::string&) { size += width; }
    // Going through c_str() ends the text at its first zero: a string holding "ab", a zero and
    // "cd" counts 2. Out::rest must take its length by the same expression, or the buffer and the
    // bytes written would disagree.
    void rest(size_t max, const std::string& v) { size += wire::fit_length(std::string_view(v.c_str()), max); }
    void record(const DiscoveryRecord&) { size += DISCOVERY_RECORD_SIZE; }
    void com_map(const com::ComSet&) { size += com::GUI_MAP_SIZE; }
};

// Writes a layout's fields in turn through a Writer that it borrows, so the Writer and its buffer
// must outlive it. The three text kinds write the same bytes; they differ in what In demands when
// reading them.
class Out {
public:
    explicit Out(wire::Writer& w) : w_(w) {}

    void u8(uint8_t v) { w_.u8(v); }
    void le16(uint16_t v) { w_.le16(v); }
    void le32(uint32_t v) { w_.le32(v); }
    void le32s(int32_t v) { w_.le32s(v); }
    void key(const DeviceKey& k) { write_device_key(w_, k); }
    // Gaps and end padding are written as explicit zeros, which moves the writer on so that the
    // next field lands at its offset.
    void gap(size_t n) { w_.zeros(n); }
    void pad_end(size_t n) { w_.zeros(n); }
    void text(size_t width, const std::string& v) { w_.text(width, v); }
    void text_ended(size_t width, const std::string& v) { w_.text(width, v); }
    void text_whole(size_t width, const std::string& v) { w_.text(width, v); }
    void rest(size_t max, const std::string& v)
    {
        // No zero follows the text: the end of the payload marks its end. The length matches the
        // one Measure::rest counted for the same value.
        w_.bytes(reinterpret_cast<const uint8_t*>(v.data()), wire::fit_length(std::string_view(v.c_str()), max));
    }
    void record(const DiscoveryRecord& record)
    {
        // The record is built in a local array first because its encoder fills a plain byte array,
        // not the Writer; the size is the one Measure::record adds.
        uint8_t bytes[DISCOVERY_RECORD_SIZE];
        encode_discovery_record(record, bytes);
        w_.bytes(bytes, sizeof bytes);
    }
    void com_map(const com::ComSet& coms)
    {
        uint8_t map[com::GUI_MAP_SIZE];
        coms.to_map(map, sizeof map);
        w_.bytes(map, sizeof map);
    }

private:
    wire::Writer& w_;
};

// Reads a layout's fields into the variables passed by reference. A failed read does not stop the
// layout: later fields still run, so the variables may be partly filled and are usable only once
// ok() has returned true.
class In {
public:
    In(const uint8_t* payload, size_t length) : r_(payload, length) {}

    // Two kinds of failure meet here: good_ records content that was refused (a key, a record, a
    // text without its zero), while the reader itself tracks reads past the payload's end. The
    // integer reads report only through the reader.
    bool ok() const { return good_ && r_.ok(); }

    void u8(uint8_t& v) { v = r_.u8(); }
    void le16(uint16_t& v) { v = r_.le16(); }
    void le32(uint32_t& v) { v = r_.le32(); }
    void le32s(int32_t& v) { v = r_.le32s(); }
    // The read stands before good_ so that it runs even after an earlier failure, and the
    // conjunction keeps good_ from turning true again.
    void key(DeviceKey& k) { good_ = read_device_key(r_, &k) && good_; }
    void gap(size_t n) { r_.skip(n); }
    // Nothing is skipped or required, so a payload may stop before its padding: a COM create
    // request is accepted from 49 bytes on, though 52 are written.
    void pad_end(size_t) {}
    void text(size_t width, std::string& v) { v = r_.text(width); }
    void text_ended(size_t width, std::string& v)
    {
        bool ended = false;
        // For a 40-byte field, 12 bytes left without a zero are a text ended by the payload; 40
        // bytes without a zero leave `ended` false and the decode fails.
        v = r_.text_or_end(width, &ended);
        good_ = good_ && ended;
    }
    void text_whole(size_t width, std::string& v)
    {
        bool terminated = false;
        // Unlike text_ended, the field must be there in full, so the field after it is read from
        // its fixed offset.
        v = r_.text(width, &terminated);
        good_ = good_ && terminated;
    }
    // The width is whatever remains, which a text written by Out::rest fills without a zero. That
    // is normal here, so no `ended` flag is asked for. The maximum binds the writer and is not
    // checked on reading.
    void rest(size_t, std::string& v) { v = r_.text_or_end(r_.remaining()); }
    void record(DiscoveryRecord& record)
    {
        uint8_t bytes[DISCOVERY_RECORD_SIZE];
        // The order matters: the record is decoded only after its bytes were copied, so `bytes` is
        // not read uninitialised. Either failure clears good_.
        good_ = good_ && r_.bytes(bytes, sizeof bytes) && decode_discovery_record(bytes, sizeof bytes, &record);
    }
    void com_map(com::ComSet& coms)
    {
        uint8_t map[com::GUI_MAP_SIZE];
        // When the bytes are not there, `coms` keeps its value and the failure shows through the
        // reader's own state in ok().
        if (r_.bytes(map, sizeof map))
            coms = com::ComSet::from_map(map, sizeof map);
    }

private:
    wire::Reader r_;
    // Starts true and can only go to false; each update combines the new result with the old
    // value.
    bool good_ = true;
};

// The payload `fields` lays out.
template <typename Fields>
Bytes encoded(Fields fields)
{
    // The layout runs twice, first to size the buffer and then to fill it. It must therefore take
    // the same path for both walkers and change nothing, and the buffer must not be resized once
    // the Writer points into it.
    Measure m;
    fields(m);
    Bytes out(m.size, 0);
    wire::Writer w(out.data(), out.size());
    Out o(w);
    fields(o);
    return out;
}

// Reads `fields` from a payload; true when every field was there and well formed.
template <typename Fields>
bool decoded(const uint8_t* payload, size_t length, Fields fields)
{
    // Only the fields are checked. Bytes left over after the last one are not refused, so a longer
    // payload decodes as well.
    In in(payload, length);
    fields(in);
    return in.ok();
}

// ---- The layouts --------------------------------------------------------------------------------

template <typename Io, typename Q>
void search_fields(Io& io, Q& q)
{
    // When encoding, Q is deduced as a const type, which Measure and Out accept; when decoding it
    // is not const, so that In can store into it. The other layouts rely on the same deduction.
    io.le32(q.mode);
    io.text_ended(KEY_ADDRESS_SIZE, q.address);
}

template <typename Io, typename Q>
void login_fields(Io& io, Q& q)
{
    // The key takes bytes 0 to 57, the user name 58 to 73 and the password 74 to 113. A name
    // shorter than its field is still written at full width, which keeps the password at 74.
    io.key(q.key);
    io.text_ended(LOGIN_USER_SIZE, q.user);
    io.text_ended(LOGIN_PASSWORD_SIZE, q.password);
}

template <typename Io, typename Q>
void com_create_fields(Io& io, Q& q)
{
    io.le16(q.com);
    // Moves the address kind from offset 2 to 4.
    io.gap(2);
    io.le32(q.address_kind);
    // box_port is read right after this text, at 8 + 40 = 48, so the whole field has to be
    // present.
    io.text_whole(KEY_ADDRESS_SIZE, q.address);
    io.u8(q.box_port);
    io.pad_end(3);
}

template <typename Io, typename K, typename T>
void key_text_fields(Io& io, K& key, T& text, size_t width)
{
    io.key(key);
    io.text_ended(width, text);
}

template <typename Io, typename K, typename V>
void key_u32_fields(Io& io, K& key, V& value)
{
    io.key(key);
    // 60 - 58 = 2 zero bytes, which place the value on a multiple of four. The u16 and byte
    // layouts have no such gap and put their value at 58.
    io.gap(KEY_U32_OFFSET - DEVICE_KEY_SIZE);
    io.le32(value);
}

template <typename Io, typename K, typename V>
void key_u16_fields(Io& io, K& key, V& value)
{
    io.key(key);
    io.le16(value);
}

template <typename Io, typename K, typename V>
void key_byte_fields(Io& io, K& key, V& value)
{
    io.key(key);
    io.u8(value);
}

template <typename Io, typename K, typename P, typename T>
void port_text_fields(Io& io, K& key, P& port, T& text, size_t width)
{
    io.key(key);
    io.u8(port);
    // The text starts at 58 + 1 = 59, and `width` decides only where the payload ends.
    io.text_ended(width, text);
}

template <typename Io, typename K, typename V, typename T>
void report_server_fields(Io& io, K& key, V& kind, T& text)
{
    io.key(key);
    // The same two-byte gap as for a plain u32 set: the kind is at 60 and the text at 64, giving
    // 64 + 256 = 320 bytes when written.
    io.gap(KEY_U32_OFFSET - DEVICE_KEY_SIZE);
    io.le32(kind);
    io.text_ended(TEXT_VALUE_SIZE, text);
}

template <typename Io, typename Q>
void serial_settings_fields(Io& io, Q& q)
{
    io.key(q.key);
    io.u8(q.port);
    // One byte, because the port number already uses 58 and the baud rate belongs at 60.
    io.gap(1);
    io.le32(q.baud);
    // The wire order is parity, data bits, stop bits, which is not the order of the members in
    // SerialCodes. Sorting these lines to match the struct would swap the settings on the wire.
    io.le32(q.codes.parity);
    io.le32(q.codes.data_bits);
    io.le32(q.codes.stop_bits);
    io.le32(q.codes.flow);
    // Keeps the unused word at 80, so that the interface stays at 84.
    io.gap(4);
    io.le32(q.codes.interface);
}

template <typename Io, typename V, typename T>
void monitor_target_fields(Io& io, V& address_kind, T& address)
{
    io.le32(address_kind);
    io.text(MONITOR_ADDRESS_SIZE, address);
}

template <typename Io, typename S, typename K, typename T>
void report_server_reply_fields(Io& io, S& status, K& kind, T& text)
{
    io.u8(status);
    io.le32(kind);
    io.text(boxtext::REPORT_SERVER_SIZE, text); // a longer text is cut, and stays terminated
}

template <typename Io, typename S, typename R, typename U, typename D>
void firmware_reply_fields(Io& io, S& status, R& result, U& upload_s, D& reboot_s)
{
    io.u8(status);
    // The result follows the status at once, at offset 1, without alignment. With the two bytes
    // after it a reader needs 7 bytes; the padding brings a written reply to 9.
    io.le32s(result);
    io.u8(upload_s);
    io.u8(reboot_s);
    io.pad_end(2);
}

template <typename Io, typename S, typename T>
void product_info_fields(Io& io, S& status, T& series, T& version, T& extra)
{
    io.u8(status);
    // Each text has its full 64 bytes, so they begin at 1, 65 and 129 whatever their lengths, and
    // the reply is 1 + 3 * 64 = 193 bytes.
    io.text(PRODUCT_TEXT_SIZE, series);
    io.text(PRODUCT_TEXT_SIZE, version);
    io.text(PRODUCT_TEXT_SIZE, extra);
}

// A box's texts may fill their fields: they are cut by whoever stores them.
template <typename Io, typename S, typename M>
void monitor_port_fields(Io& io, S& status, M& m)
{
    io.u8(status);
    io.le32(m.part);
    io.u8(m.port);
    // The port number is at 5, so three bytes bring the operating mode to 9.
    io.gap(3);
    io.le32s(m.op_mode);
    io.le32s(m.connection);
    // The loops take their counts from the arrays in MonitorPortReply, so resizing an array there
    // moves every later field: 4 * 40 bytes of addresses from 17, 4 * 2 of ports from 177, 5 * 4
    // of settings from 185.
    for (auto& address : m.remote_address)
        io.text(MONITOR_ADDRESS_SIZE, address);
    for (auto& port : m.remote_port)
        io.le16(port);
    for (auto& value : m.serial)
        io.le32s(value);
    io.u8(m.extra_byte);
    // Fills 206 to 208, so that the next word is at 209.
    io.gap(3);
    io.le32s(m.extra_word);
    io.le32(m.line_status);
    io.le32(m.tx_since_monitor);
    io.le32(m.rx_since_monitor);
    io.le32(m.tx_since_boot);
    io.le32(m.rx_since_boot);
    io.text(MONITOR_TEXT_SIZE, m.device_description);
    io.text(MONITOR_TEXT_SIZE, m.port_description);
}

// A status and one value of a walker's kind `put` (u8, le16, le32, rest, record, com_map).
template <typename Io, typename S, typename V, typename Put>
void status_and(Io& io, S& status, V& value, Put put)
{
    io.u8(status);
    put(io, value);
}

// These are generic lambdas rather than member pointers because one object has to work with
// Measure, Out and In, and with const as well as writable values.
constexpr auto U8 = [](auto& io, auto& v) { io.u8(v); };
constexpr auto LE16 = [](auto& io, auto& v) { io.le16(v); };
constexpr auto LE32 = [](auto& io, auto& v) { io.le32(v); };
// The 1 leaves room for a terminating zero in a 256-byte buffer: at most 255 characters go out,
// and the zero itself is not sent.
constexpr auto REST_TEXT = [](auto& io, auto& v) { io.rest(TEXT_VALUE_SIZE - 1, v); };
constexpr auto RECORD = [](auto& io, auto& v) { io.record(v); };
constexpr auto COM_MAP = [](auto& io, auto& v) { io.com_map(v); };

template <typename V, typename Put>
Bytes reply_with(uint8_t status, const V& value, Put put)
{
    // The lambda holds references to the parameters, which is sound because encoded() finishes
    // with it before returning.
    return encoded([&](auto& io) { status_and(io, status, value, put); });
}

// Decodes a status and one value into fresh variables, handed over only when both were there.
template <typename V, typename Put>
bool decode_status_and(const uint8_t* p, size_t length, uint8_t* status, V* value, Put put)
{
    // In may fill some variables before a later field fails. Reading into locals leaves the
    // caller's status and value as they were when false is returned.
    uint8_t s = 0;
    V v {};
    if (!decoded(p, length, [&](In& io) { status_and(io, s, v, put); }))
        return false;
    *status = s;
    *value = std::move(v);
    return true;
}

} // namespace

Bytes encode_search(const SearchRequest& request)
{
    return encoded([&](auto& io) { search_fields(io, request); });
}

bool decode_search(const uint8_t* payload, size_t length, SearchRequest* request)
{
    // The mode is not checked against the known ones here, so a decoded request may carry any u32.
    SearchRequest q;
    if (!decoded(payload, length, [&](In& io) { search_fields(io, q); }))
        return false;
    *request = std::move(q);
    return true;
}

Bytes encode_login(const LoginRequest& request)
{
    return encoded([&](auto& io) { login_fields(io, request); });
}

bool decode_login(const uint8_t* payload, size_t length, LoginRequest* request)
{
    LoginRequest q;
    if (!decoded(payload, length, [&](In& io) { login_fields(io, q); }))
        return false;
    *request = std::move(q);
    return true;
}

Bytes encode_com_create(const ComCreateRequest& request)
{
    return encoded([&](auto& io) { com_create_fields(io, request); });
}

bool decode_com_create(const uint8_t* payload, size_t length, ComCreateRequest* request)
{
    // The COM number, address kind and port number come through as sent, zeros included; their
    // ranges are for the caller to check.
    ComCreateRequest q;
    if (!decoded(payload, length, [&](In& io) { com_create_fields(io, q); }))
        return false;
    *request = std::move(q);
    return true;
}

Bytes encode_com_number(uint16_t com)
{
    return encoded([&](auto& io) { io.le16(com); });
}

bool decode_com_number(const uint8_t* payload, size_t length, uint16_t* com)
{
    uint16_t v = 0;
    if (!decoded(payload, length, [&](In& io) { io.le16(v); }))
        return false;
    *com = v;
    return true;
}

Bytes encode_key_text(const DeviceKey& key, const std::string& text, size_t width)
{
    // The payload is 58 + `width` bytes however short the text is.
    return encoded([&](auto& io) { key_text_fields(io, key, text, width); });
}

bool decode_key_text(const uint8_t* payload, size_t length, size_t width, DeviceKey* key, std::string* text)
{
    // `width` should be the field size of the request at hand. If it is larger than the sender's,
    // the payload's end closes the text; if smaller, a text with no zero within `width` bytes is
    // refused.
    DeviceKey k;
    std::string t;
    if (!decoded(payload, length, [&](In& io) { key_text_fields(io, k, t, width); }))
        return false;
    *key = k;
    *text = std::move(t);
    return true;
}

// The path's bytes end the payload: the engine takes all that follows the key.
Bytes encode_firmware_update(const DeviceKey& key, const std::string& path)
{
    // The limit is 4091 - 58 - 1 = 4032, so the payload is at most 4090 bytes and fits one frame.
    // A longer path is shortened, not refused. This takes the string's own length, whereas rest()
    // stops at the first zero.
    const size_t n = wire::fit_length(path, FIRMWARE_PATH_MAX);
    Bytes out(DEVICE_KEY_SIZE + n, 0);
    wire::Writer w(out.data(), out.size());
    write_device_key(w, key);
    w.bytes(reinterpret_cast<const uint8_t*>(path.data()), n);
    return out;
}

Bytes encode_key_u32(const DeviceKey& key, uint32_t value)
{
    return encoded([&](auto& io) { key_u32_fields(io, key, value); });
}

bool decode_key_u32(const uint8_t* payload, size_t length, DeviceKey* key, uint32_t* value)
{
    DeviceKey k;
    uint32_t v = 0;
    if (!decoded(payload, length, [&](In& io) { key_u32_fields(io, k, v); }))
        return false;
    *key = k;
    *value = v;
    return true;
}

Bytes encode_key_u16(const DeviceKey& key, uint16_t value)
{
    return encoded([&](auto& io) { key_u16_fields(io, key, value); });
}

bool decode_key_u16(const uint8_t* payload, size_t length, DeviceKey* key, uint16_t* value)
{
    DeviceKey k;
    uint16_t v = 0;
    if (!decoded(payload, length, [&](In& io) { key_u16_fields(io, k, v); }))
        return false;
    *key = k;
    *value = v;
    return true;
}

Bytes encode_key_byte(const DeviceKey& key, uint8_t value)
{
    return encoded([&](auto& io) { key_byte_fields(io, key, value); });
}

bool decode_key_byte(const uint8_t* payload, size_t length, DeviceKey* key, uint8_t* value)
{
    DeviceKey k;
    uint8_t v = 0;
    if (!decoded(payload, length, [&](In& io) { key_byte_fields(io, k, v); }))
        return false;
    *key = k;
    *value = v;
    return true;
}

Bytes encode_port_text(const DeviceKey& key, uint8_t port, const std::string& text, size_t width)
{
    // With a `width` of 16 the payload is 59 + 16 = 75 bytes, against 59 + 256 = 315 for the
    // default.
    return encoded([&](auto& io) { port_text_fields(io, key, port, text, width); });
}

// The engine reads the widest field a sender may use; a narrower one ends with the payload.
bool decode_port_text(const uint8_t* payload, size_t length, DeviceKey* key, uint8_t* port, std::string* text)
{
    DeviceKey k;
    uint8_t p = 0;
    std::string t;
    if (!decoded(payload, length, [&](In& io) { port_text_fields(io, k, p, t, TEXT_VALUE_SIZE); }))
        return false;
    *key = k;
    *port = p;
    *text = std::move(t);
    return true;
}

Bytes encode_report_server(const DeviceKey& key, uint32_t kind, const std::string& text)
{
    return encoded([&](auto& io) { report_server_fields(io, key, kind, text); });
}

bool decode_report_server(const uint8_t* payload, size_t length, DeviceKey* key, uint32_t* kind, std::string* text)
{
    DeviceKey k;
    uint32_t v = 0;
    std::string t;
    if (!decoded(payload, length, [&](In& io) { report_server_fields(io, k, v, t); }))
        return false;
    *key = k;
    *kind = v;
    *text = std::move(t);
    return true;
}

Bytes encode_serial_settings(const SerialSettingsRequest& q)
{
    return encoded([&](auto& io) { serial_settings_fields(io, q); });
}

bool decode_serial_settings(const uint8_t* payload, size_t length, SerialSettingsRequest* q)
{
    // Only presence is checked: a data bits code of 9, outside the documented 0 to 3, is still
    // handed over.
    SerialSettingsRequest v;
    if (!decoded(payload, length, [&](In& io) { serial_settings_fields(io, v); }))
        return false;
    *q = std::move(v);
    return true;
}

Bytes encode_monitor_target(uint32_t address_kind, const std::string& address)
{
    return encoded([&](auto& io) { monitor_target_fields(io, address_kind, address); });
}

Bytes reply_status(uint8_t status)
{
    // One byte in all. A decoder that expects a value after the status, such as decode_reply_u32
    // with its 5 bytes, returns false on it and does not hand the status over.
    return encoded([&](auto& io) { io.u8(status); });
}

Bytes reply_u32(uint8_t status, uint32_t value) { return reply_with(status, value, LE32); }
Bytes reply_u16(uint8_t status, uint16_t value) { return reply_with(status, value, LE16); }
Bytes reply_u8(uint8_t status, uint8_t value) { return reply_with(status, value, U8); }
// For "abc" the reply is 4 bytes: the status and three characters. The frame's length field is
// what tells the receiver where the text stops.
Bytes reply_text(uint8_t status, const std::string& text) { return reply_with(status, text, REST_TEXT); }
Bytes reply_search_result(uint8_t status, const DiscoveryRecord& record) { return reply_with(status, record, RECORD); }
Bytes reply_com_map(uint8_t status, const com::ComSet& coms) { return reply_with(status, coms, COM_MAP); }

Bytes reply_report_server(uint8_t status, uint32_t kind, const std::string& text)
{
    return encoded([&](auto& io) { report_server_reply_fields(io, status, kind, text); });
}

Bytes reply_firmware(uint8_t status, int32_t result, uint8_t upload_s, uint8_t reboot_s)
{
    return encoded([&](auto& io) { firmware_reply_fields(io, status, result, upload_s, reboot_s); });
}

Bytes reply_product_info(const std::string& series, const std::string& version, const std::string& extra)
{
    // The layout binds its status by reference, so it is given a named object. No caller can
    // choose another status for this reply.
    const uint8_t status = STATUS_OK;
    return encoded([&](auto& io) { product_info_fields(io, status, series, version, extra); });
}

Bytes reply_monitor_port(uint8_t status, const MonitorPortReply& m)
{
    return encoded([&](auto& io) { monitor_port_fields(io, status, m); });
}

bool decode_reply_monitor_port(const uint8_t* p, size_t length, uint8_t* status, MonitorPortReply* reply)
{
    // All 265 bytes are needed, since the layout ends with a full-width text and has no optional
    // padding.
    uint8_t s = 0;
    MonitorPortReply m;
    if (!decoded(p, length, [&](In& io) { monitor_port_fields(io, s, m); }))
        return false;
    *status = s;
    *reply = std::move(m);
    return true;
}

bool decode_reply_u32(const uint8_t* p, size_t length, uint8_t* status, uint32_t* value)
{
    // A true result means that the reply was well formed, not that the request succeeded: `status`
    // must be looked at before the value is used.
    return decode_status_and(p, length, status, value, LE32);
}

bool decode_reply_u16(const uint8_t* p, size_t length, uint8_t* status, uint16_t* value)
{
    return decode_status_and(p, length, status, value, LE16);
}

bool decode_reply_u8(const uint8_t* p, size_t length, uint8_t* status, uint8_t* value)
{
    return decode_status_and(p, length, status, value, U8);
}

bool decode_reply_text(const uint8_t* p, size_t length, uint8_t* status, std::string* text)
{
    return decode_status_and(p, length, status, text, REST_TEXT);
}

bool decode_reply_search_result(const uint8_t* p, size_t length, uint8_t* status, DiscoveryRecord* record)
{
    return decode_status_and(p, length, status, record, RECORD);
}

bool decode_reply_com_map(const uint8_t* p, size_t length, uint8_t* status, com::ComSet* coms)
{
    return decode_status_and(p, length, status, coms, COM_MAP);
}

bool decode_reply_report_server(const uint8_t* p, size_t length, uint8_t* status, uint32_t* kind, std::string* text)
{
    uint8_t s = 0;
    uint32_t k = 0;
    std::string t;
    if (!decoded(p, length, [&](In& io) { report_server_reply_fields(io, s, k, t); }))
        return false;
    *status = s;
    *kind = k;
    *text = std::move(t);
    return true;
}

bool decode_reply_firmware(const uint8_t* p, size_t length, uint8_t* status, int32_t* result, uint8_t* upload_s,
                           uint8_t* reboot_s)
{
    // `up` and `down` take the upload and reboot seconds, in wire order.
    uint8_t s = 0, up = 0, down = 0;
    int32_t v = 0;
    if (!decoded(p, length, [&](In& io) { firmware_reply_fields(io, s, v, up, down); }))
        return false;
    *status = s;
    *result = v;
    *upload_s = up;
    *reboot_s = down;
    return true;
}

// The status is not looked at: the reply is only sent when the query worked.
bool decode_reply_product_info(const uint8_t* p, size_t length, std::string* series, std::string* version,
                               std::string* extra)
{
    uint8_t status = 0;
    std::string a, b, c;
    if (!decoded(p, length, [&](In& io) { product_info_fields(io, status, a, b, c); }))
        return false;
    *series = std::move(a);
    *version = std::move(b);
    *extra = std::move(c);
    return true;
}

} // namespace guiwire
