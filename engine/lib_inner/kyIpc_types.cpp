// The IPC message types, their fixed sizes and pairings, the hook names, and the field-by-field
// encoding of the message header and the hook record. No I/O here.
#include "kyIpc.h"

#include "ky_bounds.h"
#include "ky_log.h"
#include "ky_util.h"
#include "wire_bytes.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Indexed by type value; value 10 keeps its trailing blank, as the log has always shown it.
constexpr const char* kTypeNames[] = {
    "REQ_NOP",
    "REQ_UNHOOK",
    "REQ_WAIT_SLAVE_HOOK",
    "REQ_TERMINATE_PROGRAM",
    "RSP_OK",
    "RSP_ERR",
    "RSP_SLAVE_UNHOOK",
    "AD_REQ_STOP",
    "AD_REQ_START_BROADCAST",
    "AD_REQ_START_RANGE",
    "AD_REQ_QUERY ",
    "AD_REQ_CROSS_LOGIN",
    "AD_REQ_CROSS_LOGOUT",
    "AD_REQ_CROSS_SET",
    "AD_REQ_ALIVE",
    "AD_RSP_QUERY_DATA_AND_PENDIN",
    "AD_RSP_QUERY_LAST_DATA",
    "AD_RSP_QUERY_NO_DATA",
    "VMCC_REQ_CONNECT_ERROR",
    "VMCC_REQ_LOGIN",
    "VMCC_REQ_LOGOUT",
    "VMCC_REQ_AUTH",
    "VMCC_REQ_CHANGE_PASSWORD",
    "VMCC_REQ_GET_U32",
    "VMCC_REQ_GET_S32",
    "VMCC_REQ_GET_STR",
    "VMCC_REQ_GET_PTR",
    "VMCC_REQ_GET_U32_BURSTEND",
    "VMCC_REQ_GET_S32_BURSTEND",
    "VMCC_REQ_GET_STR_BURSTEND",
    "VMCC_REQ_GET_PTR_BURSTEND",
    "VMCC_REQ_SET_U32",
    "VMCC_REQ_SET_S32",
    "VMCC_REQ_SET_STR",
    "VMCC_REQ_SET_PTR",
    "VMCC_REQ_SET_U32_BURSTEND",
    "VMCC_REQ_SET_S32_BURSTEND",
    "VMCC_REQ_SET_STR_BURSTEND",
    "VMCC_REQ_SET_PTR_BURSTEND",
    "VMCC_RSP_GET_U32_OK",
    "VMCC_RSP_GET_S32_OK",
    "VMCC_RSP_GET_STR_OK",
    "VMCC_RSP_GET_PTR_OK",
    "VMCC_RSP_AUTH_OK",
    "VMCC_RSP_AUTH_AGAIN",
    "VMCC_RSP_AUTH_FAIL",
    "ZERN_REQ_SCAN_COMMAP",
    "ZERN_REQ_LIST",
    "ZERN_REQ_CREATE",
    "ZERN_REQ_DELETE",
    "ZERN_REQ_REBUILD",
    "ZERN_REQ_QUERY_PORT",
    "ZERN_REQ_QUERY_COM",
    "ZERN_RSP_SCAN_COMMAP",
    "ZERN_RSP_QUERY_PORT_OK",
    "IP_REPORT_START",
    "IP_REPORT_STOP",
    "IP_REPORT_REQ_QUERY",
    "IP_REPORT_RSP_QUERY_OK",
    "IP_REPORT_RSP_QUERY_NO_MORE",
};
// This ties the table's length to the last type value, 59, so it must hold 60 names. A type added
// at the end without a name stops the build, but two names in swapped order do not.
static_assert(sizeof kTypeNames / sizeof kTypeNames[0] == IP_REPORT_RSP_QUERY_NO_MORE + 1);

// Both ends are included. The ranges passed in rely on the type values between them being
// consecutive, so a type inserted into one joins its group.
bool between(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The scan stops at the field size, so a field without a terminator is not read past its end. The
// view points into the caller's field and is valid only as long as that field is.
std::string_view field_text(const char* field) { return std::string_view(field, strnlen(field, KY_IPC_NAME_SIZE)); }

} // namespace

const char* kyIpc_type_name(int32_t type)
{
    if (!between(type, REQ_NOP, IP_REPORT_RSP_QUERY_NO_MORE))
        return "???";
    return kTypeNames[type];
}

// The size follows from the type alone for the types listed and the GET range. has_payload counts
// only for the rest: REQ_NOP gives 4 with a payload and 0 without.
int kyIpc_request_size(int32_t type, bool has_payload)
{
    switch (type) {
    case AD_REQ_START_RANGE: return 84;
    case AD_REQ_CROSS_LOGIN:
    case VMCC_REQ_LOGIN:
    case VMCC_REQ_AUTH:
    case VMCC_REQ_CHANGE_PASSWORD: return 120;
    case AD_REQ_CROSS_SET:
    case AD_REQ_ALIVE: return 116;
    case VMCC_REQ_SET_U32:
    case VMCC_REQ_SET_S32:
    case VMCC_REQ_SET_U32_BURSTEND:
    case VMCC_REQ_SET_S32_BURSTEND: return 36;
    case VMCC_REQ_SET_STR:
    case VMCC_REQ_SET_STR_BURSTEND: return 288;
    case ZERN_REQ_CREATE:
    case ZERN_REQ_REBUILD: return 268;
    default:
        if (between(type, VMCC_REQ_GET_U32, VMCC_REQ_GET_PTR_BURSTEND))
            return 31;
        return has_payload ? 4 : 0;
    }
}

// The limit depends on the answering role's name, not on a message type. A null or unknown name
// falls through to the last line, where only has_buffer decides.
int kyIpc_response_max(const char* slave_name, bool has_buffer)
{
    std::string_view name = slave_name ? field_text(slave_name) : std::string_view();
    if (name == KY_HOOK_NAME_AD)
        return 300;
    // Managers are matched by prefix because the rest of their name varies. A name shorter than
    // five characters is compared whole and does not match.
    if (name.substr(0, 5) == "VMCC_")
        return 256;
    if (name == KY_HOOK_NAME_ZERN)
        return 128;
    return has_buffer ? 4 : 0;
}

bool kyIpc_answers(int32_t request, int32_t response)
{
    // The hub's own answers and a role's plain success or refusal answer anything.
    if (response == RSP_OK || response == RSP_ERR || response == RSP_SLAVE_UNHOOK)
        return true;
    switch (request) {
    case AD_REQ_QUERY: return between(response, AD_RSP_QUERY_DATA_AND_PENDIN, AD_RSP_QUERY_NO_DATA);
    case VMCC_REQ_LOGIN:
    case VMCC_REQ_AUTH: return between(response, VMCC_RSP_AUTH_OK, VMCC_RSP_AUTH_FAIL);
    case ZERN_REQ_SCAN_COMMAP: return response == ZERN_RSP_SCAN_COMMAP;
    case ZERN_REQ_QUERY_PORT:
    case ZERN_REQ_QUERY_COM: return response == ZERN_RSP_QUERY_PORT_OK;
    case IP_REPORT_REQ_QUERY: return response == IP_REPORT_RSP_QUERY_OK || response == IP_REPORT_RSP_QUERY_NO_MORE;
    default: break;
    }
    if (between(request, VMCC_REQ_GET_U32, VMCC_REQ_GET_PTR_BURSTEND)) {
        // U32, S32, STR, PTR, then the same four as burst ends.
        int kind = (request - VMCC_REQ_GET_U32) % 4;
        // The responses must keep the order U32, S32, STR, PTR. For VMCC_REQ_GET_STR_BURSTEND the
        // distance is 6, and 6 % 4 = 2 selects VMCC_RSP_GET_STR_OK, the same answer as for the
        // plain STR request.
        return response == VMCC_RSP_GET_U32_OK + kind;
    }
    // A request without a pairing above, such as a VMCC_REQ_SET type, accepts only the three
    // general answers.
    return false;
}

uint16_t kyIpc_port()
{
    const char* text = std::getenv("ZERN_IPC_PORT");
    if (!text || !*text)
        return KY_IPC_DEFAULT_PORT;
    int32_t port = 0;
    // The number is parsed into 32 bits and checked before it is narrowed, so 65536 is refused
    // instead of wrapping to 0. Port 0 is refused too.
    if (!text_to_number(&port, text) || port < 1 || port > 65535) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : ZERN_IPC_PORT=\"%s\" is no port number, using %d\n", KY_TAG_IPC, text,
               int(KY_IPC_DEFAULT_PORT));
        return KY_IPC_DEFAULT_PORT;
    }
    return uint16_t(port);
}

int kyIpc_hook_attempts()
{
    const char* text = std::getenv("ZERN_IPC_HOOK_ATTEMPTS");
    int32_t n = 0;
    // An unset, empty, unreadable or below 1 value gives the default, without the log line that
    // kyIpc_port writes.
    if (text && *text && text_to_number(&n, text) && n >= 1)
        return n;
    return KY_IPC_HOOK_ATTEMPTS;
}

bool kyIpc_name_fits_id(const char* name, int32_t id)
{
    if (!name)
        return false;
    std::string_view n = field_text(name);
    // A view as long as the field means that no terminator was found, so the name is refused
    // before any comparison.
    if (n.size() >= size_t(KY_IPC_NAME_SIZE))
        return false;
    switch (id) {
    case KY_HOOK_MASTER: return n == KY_HOOK_NAME_MASTER;
    case KY_HOOK_AD: return n == KY_HOOK_NAME_AD;
    case KY_HOOK_ZERN: return n == KY_HOOK_NAME_ZERN;
    // Something must follow the prefix: "VMCC_" has 5 characters and is refused, "VMCC_1" has 6
    // and passes.
    case KY_HOOK_VMCC: return n.size() > 5 && n.substr(0, 5) == "VMCC_";
    default: return false;
    }
}

// The order master name, number, slave name is the wire layout, and kyIpc_decode_header must read
// it in the same order.
void kyIpc_encode_header(const KyIpcHeader& header, uint8_t out[KY_IPC_HEADER_SIZE])
{
    wire::Writer w(out, KY_IPC_HEADER_SIZE);
    w.text(KY_IPC_MASTER_TEXT_SIZE, field_text(header.master_name));
    w.le32(header.number);
    w.text(KY_IPC_NAME_SIZE, field_text(header.slave_name));
    MY_ASSERT(w.ok());
}

bool kyIpc_decode_header(const uint8_t* in, size_t length, KyIpcHeader* header)
{
    // Only the exact size is accepted, so a short or an overlong buffer is refused before anything
    // is read.
    if (length != size_t(KY_IPC_HEADER_SIZE))
        return false;
    wire::Reader r(in, length);
    bool master_ok = false, slave_ok = false;
    std::string master = r.text(KY_IPC_MASTER_TEXT_SIZE, &master_ok);
    uint32_t number = r.le32();
    std::string slave = r.text(KY_IPC_NAME_SIZE, &slave_ok);
    // All fields are read into locals and checked first, so a refused header leaves the caller's
    // structure unchanged.
    if (!r.ok() || !master_ok || !slave_ok)
        return false;
    // Clearing first leaves no bytes of an earlier message behind the copied texts.
    std::memset(header, 0, sizeof *header);
    wire::copy_text(header->master_name, sizeof header->master_name, master);
    wire::copy_text(header->slave_name, sizeof header->slave_name, slave);
    header->number = number;
    return true;
}

// The layout is name, id, verify, mirrored by kyIpc_decode_hook_record. Both numbers are signed,
// unlike the header's number.
void kyIpc_encode_hook_record(const KyHookRecord& record, uint8_t out[KY_IPC_HOOK_RECORD_SIZE])
{
    wire::Writer w(out, KY_IPC_HOOK_RECORD_SIZE);
    w.text(KY_IPC_NAME_SIZE, field_text(record.name));
    w.le32s(record.id);
    w.le32s(record.verify);
    MY_ASSERT(w.ok());
}

bool kyIpc_decode_hook_record(const uint8_t* in, size_t length, KyHookRecord* record)
{
    if (length != size_t(KY_IPC_HOOK_RECORD_SIZE))
        return false;
    wire::Reader r(in, length);
    bool name_ok = false;
    std::string name = r.text(KY_IPC_NAME_SIZE, &name_ok);
    int32_t id = r.le32s();
    int32_t verify = r.le32s();
    // As with the header, the caller's record is written only once every field has been read and
    // the name accepted.
    if (!r.ok() || !name_ok)
        return false;
    std::memset(record, 0, sizeof *record);
    wire::copy_text(record->name, sizeof record->name, name);
    record->id = id;
    record->verify = verify;
    return true;
}
