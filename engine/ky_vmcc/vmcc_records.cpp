// Device-manager records, field by field (see vmcc_records.h).
#include "vmcc_records.h"

#include "wire_bytes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// The length is bounded by the field size, so a field filled to its last byte without a zero is
// not read past its end. The view points into the caller's struct and must not outlive it.
std::string_view field(const char* text, size_t size) { return std::string_view(text, strnlen(text, size)); }

void read_text(wire::Reader& r, char* out, size_t size) { wire::copy_text(out, size, r.text(size)); }

} // namespace

// The order user name, password, new password is the one vmcc_decode_login reads back; change both
// together.
void vmcc_encode_login(const ky_api__vmcc_login_t& in, uint8_t out[KY_VMCC_LOGIN_SIZE])
{
    wire::Writer w(out, KY_VMCC_LOGIN_SIZE);
    w.text(KY_VMCC_TEXT_SIZE, field(in.user_name, KY_VMCC_TEXT_SIZE));
    w.text(KY_VMCC_TEXT_SIZE, field(in.password, KY_VMCC_TEXT_SIZE));
    w.text(KY_VMCC_TEXT_SIZE, field(in.new_password, KY_VMCC_TEXT_SIZE));
}

void vmcc_encode_get(const vmcc_req_get_xxx& in, uint8_t out[KY_VMCC_GET_SIZE])
{
    wire::Writer w(out, KY_VMCC_GET_SIZE);
    w.text(KY_VMCC_NAME_SIZE, field(in.name, KY_VMCC_NAME_SIZE));
}

void vmcc_encode_set_x32(const vmcc_req_set_x32& in, uint8_t out[KY_VMCC_SET_X32_SIZE])
{
    wire::Writer w(out, KY_VMCC_SET_X32_SIZE);
    w.text(KY_VMCC_NAME_SIZE, field(in.name, KY_VMCC_NAME_SIZE));
    w.u8(0); // reserved
    // Little-endian here, unlike the box record, where vmcc_box_set_word stores the same value
    // big-endian.
    w.le32(in.value);
}

void vmcc_encode_set_ptr(const vmcc_req_set_ptr& in, uint8_t out[KY_VMCC_SET_PTR_SIZE])
{
    wire::Writer w(out, KY_VMCC_SET_PTR_SIZE);
    w.text(KY_VMCC_NAME_SIZE, field(in.name, KY_VMCC_NAME_SIZE));
    w.u8(0); // reserved
    // The text goes out as raw bytes at its full size, so it needs no terminating zero.
    w.bytes(in.text.data(), in.text.size());
}

bool vmcc_decode_login(const uint8_t* in, size_t length, ky_api__vmcc_login_t* out)
{
    // Only the exact size is accepted. A null or wrongly sized payload returns false before `out`
    // is touched.
    if (!in || length != size_t(KY_VMCC_LOGIN_SIZE))
        return false;
    wire::Reader r(in, length);
    read_text(r, out->user_name, KY_VMCC_TEXT_SIZE);
    read_text(r, out->password, KY_VMCC_TEXT_SIZE);
    read_text(r, out->new_password, KY_VMCC_TEXT_SIZE);
    return r.ok();
}

bool vmcc_decode_get(const uint8_t* in, size_t length, vmcc_req_get_xxx* out)
{
    if (!in || length != size_t(KY_VMCC_GET_SIZE))
        return false;
    wire::Reader r(in, length);
    read_text(r, out->name, KY_VMCC_NAME_SIZE);
    return r.ok();
}

bool vmcc_decode_set_x32(const uint8_t* in, size_t length, vmcc_req_set_x32* out)
{
    if (!in || length != size_t(KY_VMCC_SET_X32_SIZE))
        return false;
    wire::Reader r(in, length);
    read_text(r, out->name, KY_VMCC_NAME_SIZE);
    // Steps over the reserved byte whatever it holds; without this the value would be read one
    // byte too early.
    r.skip(1);
    out->value = r.le32();
    return r.ok();
}

bool vmcc_decode_set_ptr(const uint8_t* in, size_t length, vmcc_req_set_ptr* out)
{
    if (!in || length != size_t(KY_VMCC_SET_PTR_SIZE))
        return false;
    wire::Reader r(in, length);
    read_text(r, out->name, KY_VMCC_NAME_SIZE);
    r.skip(1);
    // No terminator is added or required; vmcc_box_set_text later copes with a text that fills the
    // whole array.
    r.bytes(out->text.data(), out->text.size());
    return r.ok();
}

// Fields not set here keep the record's defaults. vmcc_encode_box_record writes them all the same,
// since each record has one fixed layout.
VmccBoxRecord vmcc_box_get(const std::string& name, uint32_t value_type)
{
    VmccBoxRecord r;
    r.command = VMCC_BOX_GET;
    r.name = name;
    r.value_type = value_type;
    return r;
}

VmccBoxRecord vmcc_box_set_word(const std::string& name, uint32_t value_type, uint32_t word)
{
    VmccBoxRecord r;
    r.command = VMCC_BOX_SET;
    r.name = name;
    r.value_type = value_type;
    // Both signed and unsigned words travel as the same four bits patterns at the start of the
    // value, high byte first: 1 becomes 00 00 00 01. vmcc_decode_reply reads its word the same
    // way.
    wire::put_be32(r.value.data(), word);
    return r;
}

VmccBoxRecord vmcc_box_set_text(const std::string& name, const std::array<uint8_t, KY_VMCC_VALUE_SIZE>& text)
{
    VmccBoxRecord r;
    r.command = VMCC_BOX_SET;
    r.name = name;
    r.value_type = VMCC_VALUE_TEXT;
    // Up to the first zero, zero-filled after it; a text may use all 256 bytes.
    const void* zero = std::memchr(text.data(), 0, text.size());
    // For the bytes "abc", zero, "xyz", n is 3, so leftovers behind the zero never reach the box.
    // Without a zero n is 256.
    size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - text.data()) : text.size();
    std::memcpy(r.value.data(), text.data(), n);
    return r;
}

VmccBoxRecord vmcc_box_login(const std::string& user_name, const std::string& password)
{
    VmccBoxRecord r;
    r.command = VMCC_BOX_LOGIN;
    r.user_name = user_name;
    r.password = password;
    return r;
}

VmccBoxRecord vmcc_box_logout()
{
    VmccBoxRecord r;
    r.command = VMCC_BOX_LOGOUT;
    return r;
}

VmccBoxRecord vmcc_box_change_password(const std::string& user_name, const std::string& password,
                                       const std::string& new_password)
{
    VmccBoxRecord r;
    r.command = VMCC_BOX_CHANGE_PASSWORD;
    r.user_name = user_name;
    r.password = password;
    // The record has no field of its own for the new password, so it travels at the start of the
    // value area, limited to one text field's size.
    wire::put_text(r.value.data(), KY_VMCC_TEXT_SIZE, new_password);
    return r;
}

void vmcc_encode_box_record(const VmccBoxRecord& record, uint8_t out[KY_VMCC_BOX_RECORD_SIZE])
{
    wire::Writer w(out, KY_VMCC_BOX_RECORD_SIZE);
    // The numbers beside the fields are byte offsets. Numbers are big-endian towards the box, and
    // the value at 128 takes 256 bytes, so the fields end at 384.
    w.be32(record.command);                      // 0
    w.text(KY_VMCC_TEXT_SIZE, record.user_name); // 4
    w.text(KY_VMCC_TEXT_SIZE, record.password);  // 44
    // 84: the name field is 40 bytes, the name never longer than a request carries.
    std::string_view name(record.name);
    // A longer name is cut to leave room for a terminating zero within KY_VMCC_NAME_SIZE; a
    // shorter or empty one passes unchanged.
    w.text(KY_VMCC_TEXT_SIZE, name.substr(0, KY_VMCC_NAME_SIZE - 1));
    w.be32(record.value_type);                         // 124
    w.bytes(record.value.data(), record.value.size()); // 128
}

VmccReply vmcc_decode_reply(const uint8_t in[KY_VMCC_BOX_REPLY_SIZE])
{
    VmccReply reply;
    // A leading zero byte means there is nothing to decode, and the default reply goes back.
    if (in[0] == 0)
        return reply;
    std::string_view whole(reinterpret_cast<const char*>(in),
                           strnlen(reinterpret_cast<const char*>(in), KY_VMCC_BOX_REPLY_SIZE));
    // This is only a mark: a reply starting with "Ar_Pd" is still decoded and classified as a
    // record below.
    reply.holds = whole.substr(0, 5) == "Ar_Pd";
    // Tested before the fields are read, because this reply is plain text and has no type or value
    // to find at fixed offsets.
    if (whole.substr(0, 6) == "set ok") {
        reply.kind = VmccReplyKind::SetOk;
        reply.text = std::string(whole);
        return reply;
    }
    wire::Reader r(in, KY_VMCC_BOX_REPLY_SIZE);
    // The name takes 40 bytes, the type follows at 40 and the value at 44.
    reply.name = r.text(KY_VMCC_TEXT_SIZE);
    reply.value_type = r.be32();
    r.bytes(reply.value.data(), reply.value.size());
    // Filled for every record, but a number only for word types; for a text it is just the first
    // four characters.
    reply.word = wire::get_be32(reply.value.data());

    // The order matters: the named replies are tested before the general value range, or an "AUTH"
    // reply of type U32 would be taken for a setting's value. "ky_set" and "AUTH" match as
    // prefixes, "changepassword" only as the whole name, and "ky_set" counts under any value type.
    if (reply.name.compare(0, 6, "ky_set") == 0)
        reply.kind = VmccReplyKind::KySet;
    else if (reply.value_type == VMCC_VALUE_U32 && reply.name.compare(0, 4, "AUTH") == 0)
        reply.kind = VmccReplyKind::Auth;
    else if (reply.value_type == VMCC_VALUE_U32 && reply.name == "changepassword")
        reply.kind = VmccReplyKind::ChangePassword;
    else if (reply.value_type >= VMCC_VALUE_U32 && reply.value_type <= VMCC_VALUE_TEXT)
        reply.kind = VmccReplyKind::Value;
    else if (reply.value_type == VMCC_VALUE_NONE)
        reply.kind = VmccReplyKind::NoValue;
    else
        reply.kind = VmccReplyKind::OtherType;
    return reply;
}

namespace {

// Bytes of the next reply in `at` (`have` bytes, no leading zero), 0 while it is not whole;
// *kept gets how many of them the reply keeps (a "set ok" text leaves its zero).
size_t next_reply_size(const uint8_t* at, size_t have, size_t* kept)
{
    static constexpr std::string_view kSetOk = "set ok";
    constexpr size_t record = KY_VMCC_BOX_REPLY_SIZE;
    // Compares only the bytes that have arrived. With "set" received the three bytes match and the
    // caller waits, since the text and a record cannot be told apart yet.
    if (have > 0 && std::memcmp(at, kSetOk.data(), std::min(have, kSetOk.size())) == 0) {
        // "set ok", or the start of it so far: a text through its terminating zero.
        if (have < kSetOk.size())
            return 0;
        // For "set ok" and its zero, kept is 6 and 7 bytes are consumed. If no zero lies within
        // one record's length, the bytes are handled as a record below.
        if (const void* zero = std::memchr(at, 0, std::min(have, record))) {
            *kept = size_t(static_cast<const uint8_t*>(zero) - at);
            return *kept + 1;
        }
    }
    *kept = record;
    return have >= record ? record : 0;
}

} // namespace

bool VmccReplyFramer::pop(Reply* reply)
{
    // Zeros between replies are dropped, so what follows starts on a reply's first byte, as
    // next_reply_size requires.
    while (start_ < buffer_.size() && buffer_[start_] == 0)
        ++start_;
    size_t kept = 0;
    const size_t size = next_reply_size(buffer_.data() + start_, buffer_.size() - start_, &kept);
    if (size > 0) {
        // A "set ok" text fills only the start of the reply; clearing first gives it its
        // terminating zero and removes what an earlier reply left there.
        reply->fill(0);
        std::memcpy(reply->data(), buffer_.data() + start_, kept);
        start_ += size;
    }
    // Erasing moves the remaining bytes, so it waits until everything is consumed or at least 4096
    // bytes are. With start_ at 4200 of 5000, the last 800 bytes move to the front; at 300 of 600
    // only start_ advances.
    if (start_ == buffer_.size() || start_ >= 4096) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + long(start_));
        start_ = 0;
    }
    return size > 0;
}

void VmccReplyFramer::clear()
{
    buffer_.clear();
    // Must be reset together with the buffer: a start_ beyond the buffer's size would make the
    // remaining length in pop wrap around.
    start_ = 0;
}
