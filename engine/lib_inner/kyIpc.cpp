// The IPC client library: joining and leaving the hub, sending and receiving one message, and
// the request and response wrappers of the top process (MASTER) and of the roles.
//
// Whatever a peer sends is checked before it is used: a message whose names lack their zero,
// whose type or length is out of range, that stops half-way or that does not carry our own name
// in our own field ends the link (KY_IPC_RECV_BROKEN), never the process. A whole message that is
// merely longer than the caller accepts is read, logged and dropped, so the link stays in step.
#include "kyIpc.h"

#include "kyIpc_io.h"
#include "kyIpc_proof.h"
#include "ky_bounds.h"
#include "ky_log.h"
#include "secret.h"
#include "wire_bytes.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>


namespace {

char* own_field(KyIpcHeader& header, int32_t id)
{
    return id == KY_HOOK_MASTER ? header.master_name : header.slave_name;
}

const char* other_field(const KyIpcHeader& header, int32_t id)
{
    return id == KY_HOOK_MASTER ? header.slave_name : header.master_name;
}

std::string_view bounded(const char* text)
{
    return text ? std::string_view(text, strnlen(text, KY_IPC_NAME_SIZE - 1)) : std::string_view();
}

// After a failed or malformed transfer the link is out of step: later sends and receives fail.
void break_link(KyIpcHook* hook)
{
    if (hook->link.sock >= 0)
        ::shutdown(hook->link.sock, SHUT_RDWR);
}

void refuse(KyIpcHook* hook, const char* what)
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : link of %s closed: %s\n", KY_TAG_IPC, hook->name, what);
    break_link(hook);
}

void free_link(KyIpcHook* hook)
{
    kyTcpC_close(&hook->link);
    _kyTcpX_exit(&hook->link);
}

// Steps 1 to 3 of the hook: our record with a random start value, the hub's record with its
// value and nonce, our record again with the proof of all three under the user's key.
bool handshake(KyIpcHook* hook, const KyIpcKey& key, uint16_t port)
{
    int fd = hook->link.sock;
    KyHookRecord record {};
    wire::copy_text(record.name, sizeof record.name, hook->name);
    record.id = hook->id;
    record.verify = kyIpc_random32();
    const int32_t start = record.verify;

    KY_LOG(KY_LOG_DETAIL, hook->log_tag, "handshake step 1 : name=%s id=%d\n", record.name, record.id);
    if (!kyIpc_send_record(fd, record)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : hook %s : handshake step 1 fails\n", KY_TAG_IPC, hook->name);
        return false;
    }
    KyHookRecord answer {};
    KyIpcHubNonce nonce {};
    if (!kyIpc_recv_record(fd, &answer, nonce.data(), int(nonce.size()))) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE,
               "%s : hook %s : no hook answer from 127.0.0.1 port %d: the hub refused the name, or the program "
               "there is not our IPC hub (then set ZERN_IPC_PORT to a free port)\n",
               KY_TAG_IPC, hook->name, int(port));
        return false;
    }
    if (std::strcmp(answer.name, record.name) != 0 || answer.id != record.id) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : hook %s : the hub answered for another hook\n", KY_TAG_IPC, hook->name);
        return false;
    }
    KY_LOG(KY_LOG_DETAIL, hook->log_tag, "handshake step 2 : hub value received\n");
    KyIpcProof proof = kyIpc_proof(key, start, answer.verify, nonce, record.name, record.id);
    record.verify = kyIpc_proof_word(proof);
    bool sent = kyIpc_send_record(fd, record, proof.data(), int(proof.size()));
    secret::wipe(proof.data(), proof.size());
    if (!sent) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : hook %s : handshake step 3 fails\n", KY_TAG_IPC, hook->name);
        return false;
    }
    KY_LOG(KY_LOG_DETAIL, hook->log_tag, "handshake step 3 : proof sent\n");
    hook->verify = record.verify;
    return true;
}

// A hook not linked yet: its name, id, log tag and link name set.
std::unique_ptr<KyIpcHook> new_hook(const char* name, int32_t id)
{
    auto hook = std::make_unique<KyIpcHook>();
    wire::copy_text(hook->name, sizeof hook->name, name);
    hook->id = id;
    std::snprintf(hook->log_tag, sizeof hook->log_tag, "\t\t%s", hook->name);
    kyTcpX_init(&hook->link);
    std::string link_name = std::string("cHook_") + hook->name;
    kyTcpX_set_name(&hook->link, link_name.c_str(), hook->log_tag);
    return hook;
}

// Requests carry passwords: they go only to a hub of our own user. false (with the reason in the
// log) when the listener is another user's or its owner cannot be told.
bool hub_is_ours(const KyIpcHook* hook, const char* name, uint16_t port)
{
    uid_t owner = 0;
    if (!kyIpc_peer_uid(hook->link.sock, &owner)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE,
               "%s : hook %s : the owner of the listener on 127.0.0.1 port %d cannot be told, so it is not "
               "taken for our IPC hub\n",
               KY_TAG_IPC, name, int(port));
        return false;
    }
    if (owner != ::geteuid()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE,
               "%s : hook %s : 127.0.0.1 port %d is held by a program of user %u, not by our IPC hub: set "
               "ZERN_IPC_PORT to a free port (the same for every engine process), or end that program\n",
               KY_TAG_IPC, name, int(port), unsigned(owner));
        return false;
    }
    return true;
}

} // namespace

KyIpcHook* kyIpc_hook(const char* name, int32_t id)
{
    if (!kyIpc_name_fits_id(name, id)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : hook name \"%.*s\" does not fit hook id %d\n", KY_TAG_IPC,
               int(bounded(name).size()), bounded(name).data(), id);
        return nullptr;
    }
    struct ScrubbedKey {
        KyIpcKey bytes {};
        ~ScrubbedKey() { secret::wipe(bytes.data(), bytes.size()); }
    } key;
    std::string why;
    if (!kyIpc_load_key(&key.bytes, &why)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : hook %s : no IPC key : %s\n", KY_TAG_IPC, name, why.c_str());
        return nullptr;
    }

    const uint16_t port = kyIpc_port();
    const int attempts = kyIpc_hook_attempts();
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::unique_ptr<KyIpcHook> hook = new_hook(name, id);
        if (kyTcpC_open(&hook->link, 0) != 1) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : hook %s : cannot open a socket\n", KY_TAG_IPC, name);
            _kyTcpX_exit(&hook->link);
            return nullptr;
        }
        if (kyTcpC_connect(&hook->link, "127.0.0.1", port, KY_TCP_CONNECT_BOUND_MS) != 1) {
            free_link(hook.get());
            hook.reset();
            if (attempt < attempts)
                std::this_thread::sleep_for(std::chrono::milliseconds(KY_IPC_HOOK_RETRY_MS));
            continue;
        }
        kyTcpC_setNoDelay(&hook->link);
        if (!hub_is_ours(hook.get(), name, port) || !handshake(hook.get(), key.bytes, port)) {
            free_link(hook.get());
            return nullptr;
        }
        std::snprintf(hook->full_name, sizeof hook->full_name, "%s_%0d_%0d", hook->name, hook->id, hook->verify);
        return hook.release();
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : hook %s : no IPC hub on 127.0.0.1 port %d after %d attempts\n", KY_TAG_IPC,
           name, int(port), attempts);
    return nullptr;
}

void kyIpc_unhook(KyIpcHook* hook)
{
    KyIpcHook* cHookP = hook;
    KY_CHECK(cHookP);
    std::unique_ptr<KyIpcHook> owned(hook);
    if (kyIpc_master() == hook)
        kyIpc_set_master(nullptr);

    KY_LOG(KY_LOG_FLOW, hook->log_tag, "unhook name=%s full_name=%s\n", hook->name, hook->full_name);
    bool answered = false;
    KyIpcHeader header {};
    if (kyIpc_send(hook, &header, REQ_UNHOOK, 0, nullptr) == 0) {
        // Messages forwarded to us before the hub saw the unhook come first: skip them. The hub's
        // own answer is the RSP_OK whose other name field is empty.
        const int64_t deadline = kyIpc_now_ms() + KY_IPC_UNHOOK_BOUND_MS;
        uint8_t scratch[KY_IPC_HUB_MAX_PAYLOAD];
        for (;;) {
            int32_t type = -1;
            int r = kyIpc_recv(hook, &header, &type, sizeof scratch, scratch, kyIpc_left_ms(deadline));
            if (r < 0)
                break;
            if (type == RSP_OK && other_field(header, hook->id)[0] == '\0') {
                answered = true;
                break;
            }
            KY_LOG(KY_LOG_FLOW, hook->log_tag, "unhook skips %s from M=%s S=%s\n", kyIpc_type_name(type),
                   header.master_name, header.slave_name);
        }
    }
    if (!answered)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "Warning : kyIpc_unhook(name=%s full_name=%s) fails\n", hook->name,
               hook->full_name);
    free_link(hook);
}

int kyIpc_send(KyIpcHook* hook, const KyIpcHeader* header, int32_t type, int32_t length, const void* payload)
{
    KY_CHECK(hook);
    if (length < 0 || length > KY_IPC_HUB_MAX_PAYLOAD || (length > 0 && !payload)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %s : refused to send %s with a payload of %d bytes\n", KY_TAG_IPC,
               hook->name, kyIpc_type_name(type), length);
        return -1;
    }
    KyIpcHeader h {};
    if (header) {
        wire::copy_text(h.master_name, sizeof h.master_name, bounded(header->master_name));
        wire::copy_text(h.slave_name, sizeof h.slave_name, bounded(header->slave_name));
        h.number = header->number;
    }
    wire::copy_text(own_field(h, hook->id), KY_IPC_NAME_SIZE, hook->name);

    uint8_t bytes[KY_IPC_MESSAGE_HEAD_SIZE + KY_IPC_HUB_MAX_PAYLOAD];
    kyIpc_encode_header(h, bytes);
    wire::put_le32s(bytes + KY_IPC_HEADER_SIZE, type);
    wire::put_le32s(bytes + KY_IPC_HEADER_SIZE + 4, length);
    if (length > 0)
        std::memcpy(bytes + KY_IPC_MESSAGE_HEAD_SIZE, payload, size_t(length));

    int ret;
    {
        std::lock_guard<std::mutex> lock(hook->send_mutex);
        KY_LOG(KY_LOG_DETAIL, hook->log_tag, "kyIpc_send(fd=%0d M=%s S=%s type=%0d/%s len=%0d id=%0d) begin\n",
               hook->link.sock, h.master_name, h.slave_name, type, kyIpc_type_name(type), length, hook->id);
        ret = kyIpc_write_all(hook->link.sock, bytes, KY_IPC_MESSAGE_HEAD_SIZE + length,
                              kyIpc_now_ms() + KY_IPC_SEND_BOUND_MS)
            ? length
            : -1;
        if (ret < 0)
            break_link(hook);
    }
    KY_LOG(KY_LOG_DETAIL, hook->log_tag, "kyIpc_send() end w/ ret=%0d\n", ret);
    return ret;
}

namespace {

// One message as it came off the link.
struct Incoming {
    KyIpcHeader header {};
    int32_t type = 0;
    int32_t length = 0;
    uint8_t body[KY_IPC_HUB_MAX_PAYLOAD];
};

// The fixed head: the link's end before it is "link ended", a part of it is refused.
bool read_head(KyIpcHook* hook, int fd, uint8_t (&head)[KY_IPC_MESSAGE_HEAD_SIZE])
{
    int got = 0;
    if (kyIpc_read_all(fd, head, sizeof head, kyIpc_now_ms() + KY_IPC_MESSAGE_BOUND_MS, &got))
        return true;
    if (got == 0) {
        KY_LOG(KY_LOG_FLOW, hook->log_tag, "kyIpc_recv() end w/ ret=%0d (link ended)\n", KY_IPC_RECV_BROKEN);
        break_link(hook);
    } else {
        char what[80];
        std::snprintf(what, sizeof what, "half a message head (%d of %d bytes)", got, KY_IPC_MESSAGE_HEAD_SIZE);
        refuse(hook, what);
    }
    return false;
}

// The head's names, type and payload length, each checked before it is used.
bool decode_head(KyIpcHook* hook, const uint8_t* head, Incoming* m)
{
    if (!kyIpc_decode_header(head, KY_IPC_HEADER_SIZE, &m->header)) {
        refuse(hook, "a name field without its terminating zero");
        return false;
    }
    m->type = wire::get_le32s(head + KY_IPC_HEADER_SIZE);
    m->length = wire::get_le32s(head + KY_IPC_HEADER_SIZE + 4);
    char what[160];
    if (m->type < REQ_NOP || m->type > IP_REPORT_RSP_QUERY_NO_MORE) {
        std::snprintf(what, sizeof what, "unknown message type %d", m->type);
        refuse(hook, what);
        return false;
    }
    if (m->length < 0 || m->length > KY_IPC_HUB_MAX_PAYLOAD) {
        std::snprintf(what, sizeof what, "%s with a payload length of %d", kyIpc_type_name(m->type), m->length);
        refuse(hook, what);
        return false;
    }
    return true;
}

bool read_payload(KyIpcHook* hook, int fd, Incoming* m)
{
    int got = 0;
    if (m->length == 0 || kyIpc_read_all(fd, m->body, m->length, kyIpc_now_ms() + KY_IPC_MESSAGE_BOUND_MS, &got))
        return true;
    char what[160];
    std::snprintf(what, sizeof what, "half a payload of %s (%d of %d bytes)", kyIpc_type_name(m->type), got, m->length);
    refuse(hook, what);
    return false;
}

// A message for us carries our own name in our own field.
bool addressed_to_us(KyIpcHook* hook, Incoming* m)
{
    const char* ours = own_field(m->header, hook->id);
    if (std::strcmp(ours, hook->name) == 0)
        return true;
    char what[160];
    std::snprintf(what, sizeof what, "%s names \"%s\" in our own field", kyIpc_type_name(m->type), ours);
    refuse(hook, what);
    return false;
}

// Reads and checks one whole message from `fd`, the hook's link; false when the link is broken
// (and it is shut).
bool read_message(KyIpcHook* hook, int fd, Incoming* m)
{
    uint8_t head[KY_IPC_MESSAGE_HEAD_SIZE];
    return read_head(hook, fd, head) && decode_head(hook, head, m) && read_payload(hook, fd, m)
        && addressed_to_us(hook, m);
}

} // namespace

int kyIpc_recv(KyIpcHook* hook, KyIpcHeader* header, int32_t* type, int max_length, void* payload, int timeout_ms)
{
    KY_CHECK(hook);
    const int fd = hook->link.sock;
    KY_LOG(KY_LOG_DETAIL, hook->log_tag, "kyIpc_recv(fd=%0d max_len=%0d hook_id=%0d) begin\n", fd, max_length,
           hook->id);
    const int64_t deadline = timeout_ms < 0 ? -1 : kyIpc_now_ms() + timeout_ms;
    for (;;) {
        int w = kyIpc_wait_readable(fd, deadline < 0 ? -1 : kyIpc_left_ms(deadline));
        if (w == 0)
            return KY_IPC_RECV_TIMEOUT;
        if (w < 0) {
            break_link(hook);
            return KY_IPC_RECV_BROKEN;
        }
        Incoming m;
        if (!read_message(hook, fd, &m))
            return KY_IPC_RECV_BROKEN;
        const KyIpcHeader& h = m.header;
        if (m.length > max_length) {
            // Read whole and dropped, so the link stays in step.
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %s : %s from M=%s S=%s carries %d bytes, more than %d: dropped\n",
                   KY_TAG_IPC, hook->name, kyIpc_type_name(m.type), h.master_name, h.slave_name, m.length,
                   max_length < 0 ? 0 : max_length);
            if (deadline >= 0 && kyIpc_left_ms(deadline) == 0)
                return KY_IPC_RECV_TIMEOUT;
            continue;
        }
        if (m.length > 0 && payload)
            std::memcpy(payload, m.body, size_t(m.length));
        if (header)
            *header = h;
        if (type)
            *type = m.type;
        KY_LOG(KY_LOG_DETAIL, hook->log_tag, "kyIpc_recv() end w/ M=%s S=%s type=%0d/%s len=%0d\n", h.master_name,
               h.slave_name, m.type, kyIpc_type_name(m.type), m.length);
        return m.length;
    }
}

int kyIpc_S_send_rsp(KyIpcHook* hook, int32_t type, const void* payload, uint32_t number)
{
    KY_CHECK(hook);
    const int size = type == VMCC_RSP_GET_STR_OK ? 256 : (payload ? 4 : 0);
    if (size > 0 && !payload) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %s : %s not sent: its record is missing\n", KY_TAG_IPC, hook->name,
               kyIpc_type_name(type));
        return -1;
    }
    KyIpcHeader header {};
    wire::copy_text(header.master_name, sizeof header.master_name, KY_HOOK_NAME_MASTER);
    header.number = number;
    int r = kyIpc_send(hook, &header, type, size, payload);
    return r == size ? r : -1;
}
