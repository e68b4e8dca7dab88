// IPC messages between the engine's processes and the client library every role uses to join
// the hub, leave it, and send and receive messages through it.
//
// A message: master name (64), slave name (64), type (s32), payload length (s32), payload; all
// little-endian. The top process is "MASTER" (hook id 0); a role writes its own hook name in the
// slave field, MASTER in the master field. The hub forwards MASTER's messages to the named slave
// and a slave's messages to MASTER.
//
// The last four bytes of the master field carry the request number: MASTER numbers every request,
// and every answer (a role's or the hub's) carries the number of the request it answers, so an
// answer that comes too late is known as such and never taken for the answer to a later request.
#pragma once

#include "kyTcpX.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

constexpr int KY_IPC_NAME_SIZE = 64;
constexpr int KY_IPC_MASTER_TEXT_SIZE = 60;   // the master name's text, then the request number
constexpr int KY_IPC_HEADER_SIZE = 128;       // master name + slave name
constexpr int KY_IPC_MESSAGE_HEAD_SIZE = 136; // header + type + length
constexpr int KY_IPC_HOOK_RECORD_SIZE = 72;
constexpr int KY_IPC_HUB_MAX_PAYLOAD = 300; // the largest payload any message carries
constexpr uint16_t KY_IPC_DEFAULT_PORT = 65500;

// Message types. The names double as log texts (kyIpc_type_name).
enum KY_IPC_TYPE__ : int32_t {
    REQ_NOP = 0,
    REQ_UNHOOK,
    REQ_WAIT_SLAVE_HOOK,
    REQ_TERMINATE_PROGRAM,
    RSP_OK,
    RSP_ERR,
    RSP_SLAVE_UNHOOK,
    AD_REQ_STOP, // 7
    AD_REQ_START_BROADCAST,
    AD_REQ_START_RANGE,
    AD_REQ_QUERY,
    AD_REQ_CROSS_LOGIN,
    AD_REQ_CROSS_LOGOUT,
    AD_REQ_CROSS_SET,
    AD_REQ_ALIVE,
    AD_RSP_QUERY_DATA_AND_PENDIN, // 15
    AD_RSP_QUERY_LAST_DATA,
    AD_RSP_QUERY_NO_DATA,
    VMCC_REQ_CONNECT_ERROR, // 18
    VMCC_REQ_LOGIN,
    VMCC_REQ_LOGOUT,
    VMCC_REQ_AUTH,
    VMCC_REQ_CHANGE_PASSWORD,
    VMCC_REQ_GET_U32, // 23
    VMCC_REQ_GET_S32,
    VMCC_REQ_GET_STR,
    VMCC_REQ_GET_PTR,
    VMCC_REQ_GET_U32_BURSTEND,
    VMCC_REQ_GET_S32_BURSTEND,
    VMCC_REQ_GET_STR_BURSTEND,
    VMCC_REQ_GET_PTR_BURSTEND,
    VMCC_REQ_SET_U32, // 31
    VMCC_REQ_SET_S32,
    VMCC_REQ_SET_STR,
    VMCC_REQ_SET_PTR,
    VMCC_REQ_SET_U32_BURSTEND,
    VMCC_REQ_SET_S32_BURSTEND,
    VMCC_REQ_SET_STR_BURSTEND,
    VMCC_REQ_SET_PTR_BURSTEND,
    VMCC_RSP_GET_U32_OK, // 39
    VMCC_RSP_GET_S32_OK,
    VMCC_RSP_GET_STR_OK,
    VMCC_RSP_GET_PTR_OK,
    VMCC_RSP_AUTH_OK,
    VMCC_RSP_AUTH_AGAIN,
    VMCC_RSP_AUTH_FAIL,
    ZERN_REQ_SCAN_COMMAP, // 46
    ZERN_REQ_LIST,
    ZERN_REQ_CREATE,
    ZERN_REQ_DELETE,
    ZERN_REQ_REBUILD,
    ZERN_REQ_QUERY_PORT,
    ZERN_REQ_QUERY_COM,
    ZERN_RSP_SCAN_COMMAP, // 53
    ZERN_RSP_QUERY_PORT_OK,
    IP_REPORT_START, // 55
    IP_REPORT_STOP,
    IP_REPORT_REQ_QUERY,
    IP_REPORT_RSP_QUERY_OK,
    IP_REPORT_RSP_QUERY_NO_MORE,
};

// Hook ids (kinds) and the fixed hook names.
enum KyHookId : int32_t {
    KY_HOOK_MASTER = 0,
    KY_HOOK_AD = 1,
    KY_HOOK_ZERN = 2,
    KY_HOOK_VMCC = 3,
};
#define KY_HOOK_NAME_MASTER "MASTER"
#define KY_HOOK_NAME_AD "AD"
#define KY_HOOK_NAME_ZERN "ZERN"
// Device managers: "VMCC_<address>_<port>_0_<instance>".
#define KY_HOOK_NAME_VMCC_FORMAT "VMCC_%s_%d_%d_%d"

// The two names that route a message, and the number of the request it is or answers (0: none).
// In memory the texts are always terminated.
struct KyIpcHeader {
    char master_name[KY_IPC_NAME_SIZE];
    char slave_name[KY_IPC_NAME_SIZE];
    uint32_t number;
};

// Exchanged three times in the hook handshake (72 bytes on the link).
struct KyHookRecord {
    char name[KY_IPC_NAME_SIZE];
    int32_t id;
    int32_t verify;
};

// A process's membership in the hub.
struct KyIpcHook {
    char name[KY_IPC_NAME_SIZE];
    int32_t id;
    int32_t verify;
    char full_name[72];    // "<name>_<id>_<verify>"
    char log_tag[128];     // "\t\t<name>"; unhook lines at KY_LOG_FLOW, every message and
                           // handshake step at KY_LOG_DETAIL
    kyTcpX link;           // "cHook_<name>"
    std::mutex send_mutex; // whole messages only, when several threads send on one hook
};

// Wire encoding of the header (128 bytes: master name in 60, request number, slave name in 64) and
// of the hook record (72 bytes). Decoding takes exactly the record's size, and fails (false) for
// any other length or when a name has no terminator inside its field.
void kyIpc_encode_header(const KyIpcHeader& header, uint8_t out[KY_IPC_HEADER_SIZE]);
bool kyIpc_decode_header(const uint8_t* in, size_t length, KyIpcHeader* header);
void kyIpc_encode_hook_record(const KyHookRecord& record, uint8_t out[KY_IPC_HOOK_RECORD_SIZE]);
bool kyIpc_decode_hook_record(const uint8_t* in, size_t length, KyHookRecord* record);

// The member's name, "???" outside 0 to 59.
const char* kyIpc_type_name(int32_t type);

// Fixed payload size of a MASTER request of `type` (with or without a payload given).
int kyIpc_request_size(int32_t type, bool has_payload);

// Largest response payload MASTER accepts from `slave_name`.
int kyIpc_response_max(const char* slave_name, bool has_buffer);

// Whether `response` is an answer that a request of type `request` can get (the hub's own
// RSP_SLAVE_UNHOOK included).
bool kyIpc_answers(int32_t request, int32_t response);

// The hub's TCP port: $ZERN_IPC_PORT, else 65500.
uint16_t kyIpc_port();

// Whether `name` may hook under `id`: "MASTER" only as 0, "AD" as 1, "ZERN" as 2, names that
// start with "VMCC_" (and go on) as 3; nothing else.
bool kyIpc_name_fits_id(const char* name, int32_t id);

// Connect attempts of kyIpc_hook: $ZERN_IPC_HOOK_ATTEMPTS (a positive number), else
// KY_IPC_HOOK_ATTEMPTS.
int kyIpc_hook_attempts();

// Joins the hub under `name` and `id` (bounded connect attempts and handshake reads); the new
// hook, or nullptr when the hub cannot be reached or refuses the hook.
KyIpcHook* kyIpc_hook(const char* name, int32_t id);

// Leaves the hub (REQ_UNHOOK, a bounded wait for its RSP_OK), closes the link, frees the hook.
void kyIpc_unhook(KyIpcHook* hook);

// Sends one message; the hook's name is written into the sender's own field. Returns the payload
// length (0 without payload), or -1 when the link failed. Takes the hook's send lock.
int kyIpc_send(KyIpcHook* hook, const KyIpcHeader* header, int32_t type, int32_t length, const void* payload);

// Receives one message with a payload of at most `max_length` bytes, waiting at most
// `timeout_ms` (-1: as long as it takes). Returns the payload length, or:
constexpr int KY_IPC_RECV_TIMEOUT = -2; // nothing arrived in time (the link stays usable)
constexpr int KY_IPC_RECV_BROKEN = -1;  // the link ended, or the peer sent a malformed message
int kyIpc_recv(KyIpcHook* hook, KyIpcHeader* header, int32_t* type, int max_length, void* payload, int timeout_ms = -1);

// A role answers MASTER (payload 256 bytes for VMCC_RSP_GET_STR_OK, else 4 with a payload, 0
// without), with the number of the request it answers. The size sent, or -1.
int kyIpc_S_send_rsp(KyIpcHook* hook, int32_t type, const void* payload, uint32_t number);

// ---- The top process's side (MASTER): kyIpc_master.cpp. One thread uses it. ----------------

// The top process's MASTER hook, used by the MASTER wrappers. Setting another one (or none)
// gives up every request still waiting for its answer, and the hub's reports not yet taken.
void kyIpc_set_master(KyIpcHook* hook);
KyIpcHook* kyIpc_master();

// The bound of MASTER's wait for one answer: $ZERN_IPC_ANSWER_MS (a positive number of
// milliseconds, for tests and slow machines), else `default_ms`.
int kyIpc_answer_bound_ms(int default_ms);

// MASTER sends request `type` with `length` payload bytes to `slave_name` under a new number.
// With `number` given the request waits for its answer (kyIpc_M_recv_rsp) and *number is its
// number; without, its answer is not waited for. The length sent, or -1 (nothing waits then).
int kyIpc_M_send(const char* slave_name, int32_t type, int32_t length, const void* payload, uint32_t* number);

// The same with the fixed size of the request's type (kyIpc_request_size).
int kyIpc_M_send_req(const char* slave_name, int32_t type, const void* payload, uint32_t* number = nullptr);

// MASTER waits for the answer to its request `number`, at most `timeout_ms` (-1: the answer
// bound of kyIpc_answer_bound_ms(KY_IPC_RESPONSE_BOUND_MS)). Returns the answer's type with its
// payload in `buffer` (length in *length), KY_IPC_RECV_TIMEOUT when none came in time (the
// request is given up: its late answer will be dropped), or KY_IPC_RECV_BROKEN when the link
// ended or the request is not waiting. A role the hub reports gone answers RSP_SLAVE_UNHOOK at
// once for every request it had been given. Meanwhile answers to the other waiting requests are
// kept for their own waits; anything else (a late answer, one from another sender than the
// request went to, of a type that does not answer it, or longer than that sender's answers) is
// logged and dropped.
int kyIpc_M_recv_rsp(uint32_t number, void* buffer, int* length = nullptr, int timeout_ms = -1);

// One request and the wait for its answer: the answer type, or a negative value when the
// request could not be sent (KY_IPC_RECV_BROKEN) or no answer came.
int kyIpc_M_request(const char* slave_name, int32_t type, int32_t length, const void* payload, void* buffer,
                    int* answer_length, int timeout_ms = -1);

// An answer that came, of the right type, but whose payload is not what that type carries (the
// callers that decode payloads report it so).
constexpr int KY_IPC_ANSWER_MALFORMED = -3;

// What went wrong, in words, for an answer that is a failure of the exchange rather than a
// role's own answer: no answer in time, a broken link, a gone role, a malformed answer; the
// type's name otherwise.
const char* kyIpc_answer_text(int answer);

// Gives up waiting for request `number`; its answer, when it comes, is dropped.
void kyIpc_M_forget(uint32_t number);

// Takes in what has arrived on the MASTER link, without waiting. false when the link has ended.
bool kyIpc_M_take_arrived();
// Whether the MASTER link has ended (a send or receive found it broken).
bool kyIpc_M_link_lost();
// The roles the hub reported gone since the last call, in the order of the reports.
std::vector<std::string> kyIpc_M_take_gone();

// The hub's notice to MASTER that a role's link ended (it left, or died): RSP_SLAVE_UNHOOK with
// a 4-byte payload (the role's hook id, little-endian), the role's name in the slave field and
// the number of the last request of this MASTER the hub passed to it (0: none). The hub's answer
// for a request it could not pass on is RSP_SLAVE_UNHOOK without payload.
constexpr int KY_IPC_GONE_NOTICE_SIZE = 4;
bool kyIpc_is_gone_notice(int32_t type, int length);

// MASTER asks the hub, once every KY_IPC_HOOK_RETRY_MS and at most `attempts` times, whether
// `slave_name` has hooked (REQ_WAIT_SLAVE_HOOK). true once it has, false when the attempts ran
// out or the link failed. Used after starting a role (ky_start_role) to wait for it to join.
bool kyIpc_M_wait_slave_hook(const char* slave_name, int attempts);
