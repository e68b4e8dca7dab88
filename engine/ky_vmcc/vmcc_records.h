// Records of the device managers, encoded and decoded field by field with no I/O: the payloads
// the top process sends its managers (little-endian), the 384-byte request records a manager
// sends its box and the box's 300-byte replies (both big-endian), and the framer that cuts the
// box's byte stream into replies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int KY_VMCC_TEXT_SIZE = 40;        // user name, password, new password, box address
constexpr int KY_VMCC_NAME_SIZE = 31;        // setting name in a request (30 characters)
constexpr int KY_VMCC_VALUE_SIZE = 256;      // text value, both ways
constexpr int KY_VMCC_LOGIN_SIZE = 120;      // ky_api__vmcc_login_t
constexpr int KY_VMCC_GET_SIZE = 31;         // vmcc_req_get_xxx
constexpr int KY_VMCC_SET_X32_SIZE = 36;     // vmcc_req_set_x32
constexpr int KY_VMCC_SET_PTR_SIZE = 288;    // vmcc_req_set_ptr
constexpr int KY_VMCC_BOX_RECORD_SIZE = 384; // one request to the box
constexpr int KY_VMCC_BOX_REPLY_SIZE = 300;  // one reply of the box

// Commands of a box record.
enum VmccBoxCommand : uint32_t {
    VMCC_BOX_SET = 0,
    VMCC_BOX_GET = 1,
    VMCC_BOX_LOGIN = 2,
    VMCC_BOX_LOGOUT = 3,
    VMCC_BOX_CHANGE_PASSWORD = 4,
};

// Value types on the box link (the IPC value type 0/1/2 plus one).
enum VmccValueType : uint32_t {
    VMCC_VALUE_NONE = 0,
    VMCC_VALUE_U32 = 1,
    VMCC_VALUE_S32 = 2,
    VMCC_VALUE_TEXT = 3,
    VMCC_VALUE_POINTER = 4,
};

// Payload of VMCC_REQ_LOGIN, VMCC_REQ_AUTH and VMCC_REQ_CHANGE_PASSWORD. Texts are terminated.
struct ky_api__vmcc_login_t {
    char user_name[KY_VMCC_TEXT_SIZE];
    char password[KY_VMCC_TEXT_SIZE];
    char new_password[KY_VMCC_TEXT_SIZE];
};

// Payload of the get requests.
struct vmcc_req_get_xxx {
    char name[KY_VMCC_NAME_SIZE];
};

// Payload of the u32 and s32 set requests (the word carries either).
struct vmcc_req_set_x32 {
    char name[KY_VMCC_NAME_SIZE];
    uint32_t value;
};

// Payload of the text set requests. The text may fill all 256 bytes without a terminator.
struct vmcc_req_set_ptr {
    char name[KY_VMCC_NAME_SIZE];
    std::array<uint8_t, KY_VMCC_VALUE_SIZE> text;
};

void vmcc_encode_login(const ky_api__vmcc_login_t& in, uint8_t out[KY_VMCC_LOGIN_SIZE]);
void vmcc_encode_get(const vmcc_req_get_xxx& in, uint8_t out[KY_VMCC_GET_SIZE]);
void vmcc_encode_set_x32(const vmcc_req_set_x32& in, uint8_t out[KY_VMCC_SET_X32_SIZE]);
void vmcc_encode_set_ptr(const vmcc_req_set_ptr& in, uint8_t out[KY_VMCC_SET_PTR_SIZE]);

// Decoders take exactly the record's size; false for any other length. A text field without a
// terminator is cut to its size - 1 (the 256-byte set text is kept whole).
bool vmcc_decode_login(const uint8_t* in, size_t length, ky_api__vmcc_login_t* out);
bool vmcc_decode_get(const uint8_t* in, size_t length, vmcc_req_get_xxx* out);
bool vmcc_decode_set_x32(const uint8_t* in, size_t length, vmcc_req_set_x32* out);
bool vmcc_decode_set_ptr(const uint8_t* in, size_t length, vmcc_req_set_ptr* out);

// One request to the box, as its fields.
struct VmccBoxRecord {
    uint32_t command = VMCC_BOX_GET;
    std::string user_name;
    std::string password;
    std::string name; // setting name, cut to 30 characters
    uint32_t value_type = VMCC_VALUE_NONE;
    std::array<uint8_t, KY_VMCC_VALUE_SIZE> value {};
};

VmccBoxRecord vmcc_box_get(const std::string& name, uint32_t value_type);
VmccBoxRecord vmcc_box_set_word(const std::string& name, uint32_t value_type, uint32_t word);
VmccBoxRecord vmcc_box_set_text(const std::string& name, const std::array<uint8_t, KY_VMCC_VALUE_SIZE>& text);
VmccBoxRecord vmcc_box_login(const std::string& user_name, const std::string& password);
VmccBoxRecord vmcc_box_logout();
VmccBoxRecord vmcc_box_change_password(const std::string& user_name, const std::string& password,
                                       const std::string& new_password);

// The 384 bytes of a record; every byte not named is zero.
void vmcc_encode_box_record(const VmccBoxRecord& record, uint8_t out[KY_VMCC_BOX_RECORD_SIZE]);

// What one reply of the box says.
enum class VmccReplyKind {
    Empty,          // first byte zero: ignored
    SetOk,          // text beginning "set ok": the box confirms, nothing is answered
    KySet,          // name beginning "ky_set": the answer to a set (word 0 = accepted)
    Auth,           // "AUTH", value type u32: the answer to a login (0 fail, 1 ok, else again)
    ChangePassword, // "changepassword", value type u32: 1 ok
    Value,          // a setting's value, value type u32, s32 or text
    NoValue,        // value type 0 (the box's idle heart-beat, or an unknown setting)
    OtherType,      // value type 4 or above: nothing the manager can pass on
};

struct VmccReply {
    VmccReplyKind kind = VmccReplyKind::Empty;
    std::string name; // up to the first zero of the 40-byte field
    uint32_t value_type = 0;
    uint32_t word = 0; // the value's first four bytes, big-endian
    std::array<uint8_t, KY_VMCC_VALUE_SIZE> value {};
    std::string text;   // SetOk: the text up to its first zero (at most 300 bytes)
    bool holds = false; // the reply begins "Ar_Pd" (the box holds the link)
};

VmccReply vmcc_decode_reply(const uint8_t in[KY_VMCC_BOX_REPLY_SIZE]);

// Cuts the box's byte stream into replies, whatever the sizes of the reads. Zero bytes between
// replies are skipped; a reply that begins "set ok" is a text that ends with its terminating zero
// (a box sends it short, or zero-padded to a whole record: the padding is skipped as zeros); every
// other reply is one 300-byte record. A "set ok" text with no zero within 300 bytes is taken as
// one record.
class VmccReplyFramer {
public:
    using Reply = std::array<uint8_t, KY_VMCC_BOX_REPLY_SIZE>;

    void push(const uint8_t* data, size_t length) { buffer_.insert(buffer_.end(), data, data + length); }
    // The next whole reply, oldest first, as 300 bytes (a "set ok" text zero-filled after its end).
    bool pop(Reply* reply);
    // Bytes of a reply not yet complete (zero bytes already skipped do not count).
    size_t partial() const { return buffer_.size() - start_; }
    void clear();

private:
    size_t start_ = 0;
    std::vector<uint8_t> buffer_;
};
