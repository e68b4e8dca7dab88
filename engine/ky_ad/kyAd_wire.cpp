// Discovery's wire formats (see kyAd_wire.h). Every field is read and written on its own, with the
// length checked first; nothing here touches a socket.
#include "kyAd_wire.h"

#include "box_ports.h"
#include "net_address.h"
#include "secret.h"
#include "wire_bytes.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 names, pass; as signed
// values they would be negative and count as control characters. An empty text passes too.
bool printable(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// Reads one text field of `size` bytes into `dst` (which holds at least `size` bytes). Returns Ok,
// Unterminated or BadText.
AdParse take_text(wire::Reader& r, size_t size, char* dst)
{
    // `dst` is written only after both checks, so a rejected field leaves it as it was.
    bool terminated = false;
    std::string s = r.text(size, &terminated);
    if (!terminated)
        return AdParse::Unterminated;
    if (!printable(s))
        return AdParse::BadText;
    wire::copy_text(dst, size, s);
    return AdParse::Ok;
}

// sizeof(field) is both the width on the wire and the room in the record, so the array sizes in
// AdDeviceRecord are part of the reply format: resizing one shifts every later field. The field
// must be an array, not a pointer. On failure the macro returns from the function that uses it.
#define AD_TAKE(reader, field)                                                                                         \
    do {                                                                                                               \
        AdParse p_ = take_text((reader), sizeof(field), (field));                                                      \
        if (p_ != AdParse::Ok)                                                                                         \
            return p_;                                                                                                 \
    } while (0)

// The head both layouts share: names, NIC text, MAC, port count (bytes 0 to 91).
AdParse take_head(wire::Reader& r, AdDeviceRecord* rec)
{
    // The fields take 40 + 20 + 20 + 6 + 2 + 4 = 92 bytes, and the caller goes on with the same
    // reader at byte 92. They must be read in this order, as the reader only moves forward.
    AD_TAKE(r, rec->box_name);
    AD_TAKE(r, rec->server_name);
    AD_TAKE(r, rec->nic);
    r.bytes(rec->mac, 6);
    r.skip(2);
    rec->ports = r.be32();
    static const uint8_t zero_mac[6] = {};
    // Cross-net commands name their box by MAC, so a record without one is of no use and is
    // rejected.
    if (std::memcmp(rec->mac, zero_mac, 6) == 0)
        return AdParse::BadValue;
    if (rec->ports < 1 || rec->ports > boxproto::SERIAL_PORT_LAST)
        return AdParse::BadValue;
    return AdParse::Ok;
}

// A reply longer than its layout is accepted up to AD_DATAGRAM_MAX. The parsers give their reader
// only the layout's size, so the extra bytes are ignored.
AdParse check_size(size_t len, size_t need)
{
    if (len < need)
        return AdParse::Short;
    if (len > size_t(AD_DATAGRAM_MAX))
        return AdParse::TooLong;
    return AdParse::Ok;
}

// "NIC_<digits>": the number; -1 when the text is not of that form (or the number is absurd).
int nic_number(const char* nic, bool* malformed)
{
    *malformed = false;
    // A text without the prefix gives -1 but is not malformed: the reply is kept, just without a
    // NIC number. A bad number after the prefix sets the flag, and ad_parse_reply4 then rejects
    // the whole reply.
    if (std::strncmp(nic, "NIC_", 4) != 0)
        return -1;
    const char* p = nic + 4;
    // One to four digits are allowed, so the number is at most 9999 and cannot overflow.
    if (!*p || std::strlen(p) > 4) {
        *malformed = true;
        return -1;
    }
    int n = 0;
    for (; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            *malformed = true;
            return -1;
        }
        // For "NIC_12", n goes 0, 1, then 1 * 10 + 2 = 12.
        n = n * 10 + (*p - '0');
    }
    return n;
}

// A field of a cross-net command: the box splits the command at ';' and nothing else, so any
// other printable character (a password's '=' too) is the field's own.
bool safe_field(const std::string& s) { return printable(s) && s.find(';') == std::string::npos; }

// ad_normal_mac reports a bad MAC as an empty string; this turns that into false plus a reason
// that each command builder passes on.
bool check_mac(const std::string& mac, std::string* norm, std::string* why)
{
    *norm = ad_normal_mac(mac);
    if (norm->empty()) {
        *why = "the MAC must be six hexadecimal pairs joined by ':'";
        return false;
    }
    return true;
}

} // namespace

const char* ad_parse_text(AdParse p)
{
    switch (p) {
    case AdParse::Ok: return "ok";
    case AdParse::Short: return "short";
    case AdParse::TooLong: return "too long";
    case AdParse::Unterminated: return "text without terminator";
    case AdParse::BadText: return "control characters in a text";
    case AdParse::BadAddress: return "not an address";
    case AdParse::BadValue: return "value out of range";
    }
    return "?";
}

// `index` is the position of `local` in the list of local addresses, the numbering a reply's NIC
// number is later checked against. The addresses are cut at 19 characters and an int prints in at
// most 11, so the longest probe is 89 characters and fits the buffer.
std::string ad_broadcast_probe(int index, const std::string& local, int local_port, const std::string& target,
                               int box_port)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "0xDXBC;%d;%.19s;%d;%.19s;%d;_DXVR_", index, local.c_str(), local_port,
                  target.c_str(), box_port);
    return buf;
}

// The text has 6 characters; length 7 sends its terminating zero as well.
std::string ad_mcast6_probe() { return std::string("0xDXMC", 7); }

// The text has 10 characters, so 11 includes the terminating zero and 10 leaves it out.
std::string ad_check4_probe(bool with_terminator) { return std::string("0xDXCHECK4", with_terminator ? 11 : 10); }

std::string ad_check6_probe() { return std::string("0xDXCHECK6", 11); }

// Checks size, head, texts and then values, and stops at the first failure. By then `rec` may be
// partly filled, so callers must use it only after Ok.
AdParse ad_parse_reply4(const uint8_t* data, size_t len, AdDeviceRecord* rec, int* nic_index)
{
    *rec = AdDeviceRecord {};
    *nic_index = -1;
    if (AdParse p = check_size(len, AD_REPLY4_SIZE); p != AdParse::Ok)
        return p;
    wire::Reader r(data, AD_REPLY4_SIZE);
    if (AdParse p = take_head(r, rec); p != AdParse::Ok)
        return p;
    AD_TAKE(r, rec->ipv4);
    AD_TAKE(r, rec->gateway);
    AD_TAKE(r, rec->netmask);
    rec->capability = r.be32();
    if (!r.ok())
        return AdParse::Short;
    // The box's own address is required, but an empty gateway or netmask is accepted as not set.
    if (!netaddr::is_ipv4(rec->ipv4) || (rec->gateway[0] && !netaddr::is_ipv4(rec->gateway))
        || (rec->netmask[0] && !netaddr::is_ipv4(rec->netmask)))
        return AdParse::BadAddress;
    bool malformed = false;
    *nic_index = nic_number(rec->nic, &malformed);
    if (malformed)
        return AdParse::BadValue;
    return AdParse::Ok;
}

// Works like ad_parse_reply4 with another tail: the prefix length comes before the two addresses,
// which are 40 bytes wide instead of 16. There is no NIC number to report.
AdParse ad_parse_reply6(const uint8_t* data, size_t len, AdDeviceRecord* rec)
{
    *rec = AdDeviceRecord {};
    if (AdParse p = check_size(len, AD_REPLY6_SIZE); p != AdParse::Ok)
        return p;
    wire::Reader r(data, AD_REPLY6_SIZE);
    if (AdParse p = take_head(r, rec); p != AdParse::Ok)
        return p;
    rec->prefix = r.be32();
    AD_TAKE(r, rec->ipv6);
    AD_TAKE(r, rec->gateway_v6);
    rec->capability = r.be32();
    if (!r.ok())
        return AdParse::Short;
    // An IPv6 address has 128 bits, so no prefix can be longer.
    if (rec->prefix > 128)
        return AdParse::BadValue;
    if (!netaddr::is_ipv6(rec->ipv6, netaddr::Scope::Allowed)
        || (rec->gateway_v6[0] && !netaddr::is_ipv6(rec->gateway_v6, netaddr::Scope::Allowed)))
        return AdParse::BadAddress;
    return AdParse::Ok;
}

// The mirror of ad_parse_reply4: order and widths must stay in step with it. The fields add up to
// 92 + 3 * 16 + 4 = 144 bytes, and `out` must have room for AD_REPLY4_SIZE.
void ad_encode_reply4(const AdDeviceRecord& rec, uint8_t* out)
{
    wire::Writer w(out, AD_REPLY4_SIZE);
    w.text(40, rec.box_name);
    w.text(20, rec.server_name);
    w.text(20, rec.nic);
    w.bytes(rec.mac, 6);
    w.zeros(2);
    w.be32(rec.ports);
    w.text(16, rec.ipv4);
    w.text(16, rec.gateway);
    w.text(16, rec.netmask);
    w.be32(rec.capability);
}

// The mirror of ad_parse_reply6, with 92 + 4 + 2 * 40 + 4 = 180 bytes of fields; `out` must hold
// AD_REPLY6_SIZE.
void ad_encode_reply6(const AdDeviceRecord& rec, uint8_t* out)
{
    wire::Writer w(out, AD_REPLY6_SIZE);
    w.text(40, rec.box_name);
    w.text(20, rec.server_name);
    w.text(20, rec.nic);
    w.bytes(rec.mac, 6);
    w.zeros(2);
    w.be32(rec.ports);
    w.be32(rec.prefix);
    w.text(40, rec.ipv6);
    w.text(40, rec.gateway_v6);
    w.be32(rec.capability);
}

// Returns the MAC in lower case so that two spellings of one address compare equal as text, or an
// empty string when the form is wrong.
std::string ad_normal_mac(const std::string& mac)
{
    // Six pairs and five colons make 17 characters.
    if (mac.size() != 17)
        return std::string();
    std::string out = mac;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // Counting from 0, the colons stand at 2, 5, 8, 11 and 14, which are the positions that
        // leave 2 when divided by 3.
        if (i % 3 == 2) {
            if (c != ':')
                return std::string();
        } else if (!std::isxdigit(c)) {
            return std::string();
        } else {
            out[i] = char(std::tolower(c));
        }
    }
    return out;
}

bool ad_cross_login_command(const std::string& mac, const std::string& user, const std::string& password,
                            std::string* out, std::string* why)
{
    std::string m;
    if (!check_mac(mac, &m, why))
        return false;
    if (user.empty() || !safe_field(user)) {
        *why = "the user name must not be empty nor hold ';' or control characters";
        return false;
    }
    // Unlike the user name, an empty password is allowed; the command then ends with ';'.
    if (!safe_field(password)) {
        *why = "the password must not hold ';' or control characters";
        return false;
    }
    // Built in place: no temporary copy of the password is left behind.
    out->clear();
    // The sum is the exact final length, 28 plus user and password for a 17-character MAC. With
    // the room reserved, the appends never move the text to a new buffer and leave part of the
    // password in the old one.
    out->reserve(7 + m.size() + 3 + user.size() + 1 + password.size());
    out->append("0xDXCN;").append(m).append(";2;").append(user).append(";").append(password);
    // Fields from a decoded login request have at most 39 characters each, giving 28 + 39 + 39 =
    // 106, so this limit concerns only callers with longer texts. The command already holds the
    // password here and is wiped before the failure is returned.
    if (out->size() > 199) {
        secret::wipe(out);
        *why = "the login command is longer than 199 characters";
        return false;
    }
    return true;
}

// The command number 3 takes no fields, so the text ends right after it.
bool ad_cross_logout_command(const std::string& mac, std::string* out, std::string* why)
{
    std::string m;
    if (!check_mac(mac, &m, why))
        return false;
    *out = "0xDXCN;" + m + ";3";
    return true;
}

// Name "abc", type 1 and value "x" give "0xDXCN;", the MAC, then ";0;abc;1;x". The type is passed
// on as a decimal number without a range check, and an empty value is allowed.
bool ad_cross_set_command(const std::string& mac, const std::string& name, int32_t type, const std::string& value,
                          std::string* out, std::string* why)
{
    std::string m;
    if (!check_mac(mac, &m, why))
        return false;
    bool name_ok = !name.empty();
    for (unsigned char c : name)
        name_ok = name_ok && (std::isalnum(c) || c == '_');
    if (!name_ok) {
        *why = "the setting name must be letters, digits and '_'";
        return false;
    }
    if (!safe_field(value)) {
        *why = "the value must not hold ';' or control characters";
        return false;
    }
    *out = "0xDXCN;" + m + ";0;" + name + ";" + std::to_string(type) + ";" + value;
    return true;
}

// `mac` must already be in ad_normal_mac's form, because the answer's MAC is normalized and then
// compared with it as text. NotOurs means the datagram says nothing about this command, while
// Refused is a real answer from the box.
AdCrossAnswer ad_cross_answer(const uint8_t* data, size_t len, const std::string& mac, AdCrossKind kind)
{
    if (len == 0 || len > size_t(AD_DATAGRAM_MAX))
        return AdCrossAnswer::NotOurs;
    std::string text(reinterpret_cast<const char*>(data), len);
    // Drops the terminating zero and whatever follows it; a text without a zero is kept whole.
    text = text.substr(0, text.find('\0'));
    if (text.size() < mac.size() || ad_normal_mac(text.substr(0, mac.size())) != mac)
        return AdCrossAnswer::NotOurs;
    // MAC;keyword;number
    std::string rest = text.substr(mac.size());
    if (rest.empty() || rest[0] != ';')
        return AdCrossAnswer::NotOurs;
    size_t semi = rest.find(';', 1);
    if (semi == std::string::npos)
        return AdCrossAnswer::NotOurs;
    std::string keyword = rest.substr(1, semi - 1);
    std::string number = rest.substr(semi + 1);
    // Cuts the number at a further field or line end, so "1\r\n" is read as 1.
    number = number.substr(0, number.find_first_of("; \r\n"));
    // Nine characters keep the value within a 32-bit long, the largest being 999999999.
    bool numeric = !number.empty() && number.size() <= 9;
    for (size_t i = 0; i < number.size(); ++i)
        numeric = numeric && (std::isdigit(static_cast<unsigned char>(number[i])) || (i == 0 && number[i] == '-'));
    // A lone "-" passes the loop above but is no number, so it is excluded here and on the next
    // line.
    long n = numeric && number != "-" ? std::strtol(number.c_str(), nullptr, 10) : -1;
    numeric = numeric && number != "-";

    bool auth = keyword.rfind("AUTH", 0) == 0;
    bool set = keyword.rfind("ky_set", 0) == 0;
    // The two keywords count success differently: 1 for "AUTH", 0 for "ky_set". A login listens
    // only to the first and a set only to the second, while a logout takes either. A missing or
    // unreadable number counts as refused.
    if (auth && kind != AdCrossKind::Set)
        return numeric && n == 1 ? AdCrossAnswer::Accepted : AdCrossAnswer::Refused;
    if (set && kind != AdCrossKind::Login)
        return numeric && n == 0 ? AdCrossAnswer::Accepted : AdCrossAnswer::Refused;
    return AdCrossAnswer::NotOurs;
}

void ad_encode_range(const AdRangeRequest& r, uint8_t out[AD_RANGE_REQ_SIZE])
{
    wire::Writer w(out, AD_RANGE_REQ_SIZE);
    w.le32s(r.timeout);
    w.text(80, r.address);
}

// The length must match exactly, 4 + 80 = 84 bytes, unlike a box's reply, which may be longer. On
// false `r` may be partly filled.
bool ad_decode_range(const uint8_t* in, size_t len, AdRangeRequest* r)
{
    if (len != size_t(AD_RANGE_REQ_SIZE))
        return false;
    wire::Reader rd(in, len);
    r->timeout = rd.le32s();
    bool t = false;
    r->address = rd.text(80, &t);
    return rd.ok() && t;
}

// Three texts of 40 bytes make the 120-byte record; each leaves room for 39 characters and the
// terminator the decoder insists on.
void ad_encode_cross_login(const AdCrossLoginRequest& r, uint8_t out[AD_CROSS_LOGIN_REQ_SIZE])
{
    wire::Writer w(out, AD_CROSS_LOGIN_REQ_SIZE);
    w.text(40, r.mac);
    w.text(40, r.user);
    w.text(40, r.password);
}

bool ad_decode_cross_login(const uint8_t* in, size_t len, AdCrossLoginRequest* r)
{
    if (len != size_t(AD_CROSS_LOGIN_REQ_SIZE))
        return false;
    wire::Reader rd(in, len);
    bool t1 = false, t2 = false, t3 = false;
    r->mac = rd.text(40, &t1);
    r->user = rd.text(40, &t2);
    r->password = rd.text(40, &t3);
    // The terminators are checked together after all three reads, so on failure `r` can already
    // hold the password.
    return rd.ok() && t1 && t2 && t3;
}

// The widths 4 + 40 + 31 + 41 add up to 116 bytes, leaving room for a name of 30 characters and a
// value of 40.
void ad_encode_cross_set(const AdCrossSetRequest& r, uint8_t out[AD_CROSS_SET_REQ_SIZE])
{
    wire::Writer w(out, AD_CROSS_SET_REQ_SIZE);
    w.le32s(r.value_type);
    w.text(40, r.mac);
    w.text(31, r.name);
    w.text(41, r.value);
}

// Also decodes the alive request, which carries its address in `value`; changing the layout
// changes both requests.
bool ad_decode_cross_set(const uint8_t* in, size_t len, AdCrossSetRequest* r)
{
    if (len != size_t(AD_CROSS_SET_REQ_SIZE))
        return false;
    wire::Reader rd(in, len);
    bool t1 = false, t2 = false, t3 = false;
    r->value_type = rd.le32s();
    r->mac = rd.text(40, &t1);
    r->name = rd.text(31, &t2);
    r->value = rd.text(41, &t3);
    return rd.ok() && t1 && t2 && t3;
}

// The record takes 4 + 6 + 7 * 40 + 2 + 4 + 4 = 300 bytes. Its numbers are little-endian, although
// the box's replies carry them big-endian.
void ad_encode_query(const AdDeviceRecord& rec, uint8_t out[AD_QUERY_RECORD_SIZE])
{
    // A filled ipv6 text marks an IPv6 record. For an IPv4 one the prefix is written as 0 and both
    // IPv6 texts as empty.
    bool v6 = rec.ipv6[0] != '\0';
    wire::Writer w(out, AD_QUERY_RECORD_SIZE);
    w.le32s(v6 ? int32_t(rec.prefix) : 0);
    w.bytes(rec.mac, 6);
    w.text(40, rec.ipv4);
    w.text(40, rec.box_name);
    w.text(40, rec.server_name);
    w.text(40, rec.gateway);
    w.text(40, rec.netmask);
    w.text(40, v6 ? rec.ipv6 : "");
    w.text(40, v6 ? rec.gateway_v6 : "");
    w.zeros(2);
    w.le32(rec.ports);
    w.le32(rec.capability);
}

bool ad_decode_query(const uint8_t* in, size_t len, AdQueryRecord* q)
{
    if (len < size_t(AD_QUERY_RECORD_SIZE))
        return false;
    wire::Reader r(in, AD_QUERY_RECORD_SIZE);
    bool ok = true, t = false;
    q->prefix = r.le32s();
    r.bytes(q->mac, 6);
    for (std::string* s :
         { &q->ipv4, &q->box_name, &q->server_name, &q->gateway, &q->netmask, &q->ipv6, &q->gateway_v6 }) {
        *s = r.text(40, &t);
        // A missing terminator is remembered rather than returned at once, so the later fields are
        // still read at their proper offsets.
        ok = ok && t;
    }
    r.skip(2);
    q->ports = r.le32();
    q->capability = r.le32();
    return r.ok() && ok;
}
