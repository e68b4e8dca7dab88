// One hub link from accept to end: the hook handshake, then the forwarding of the hooked
// process's messages (MASTER to the named role, a role to MASTER) and the hub's own answers.
//
// Each link runs on its own thread, so a peer that stalls in the handshake costs only its own
// bounded wait. A role's message that cannot be delivered is dropped with a log line and never
// answered: an answer could bounce between the hub and a role for ever.
//
// When a role's link ends (it left, or died), MASTER is told at once, with the number of the last
// request it had passed to that role: MASTER's waits for that role's answers end then, instead of
// running out their bounds.
#include "kyIpcs_hub.h"

#include "kyIpc_io.h"
#include "kyIpc_proof.h"
#include "ky_log.h"
#include "secret.h"
#include "wire_bytes.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool fail_hook()
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<< ret=%d(FAIL)\n", 0);
    return false;
}

bool refuse_taken_name(KyLogLimiter& lines, int32_t id, const char* name)
{
    KY_LOG_LIMIT(lines, KY_LOG_EVENT, KY_TAG_NONE,
                 "sHook_alloc(id=%0d %s) failes for a entry w/ the same name has been hooked\n", id, name);
    KY_LOG_LIMIT(lines, KY_LOG_EVENT, KY_TAG_NONE, "sHook_alloc() fail\n");
    return fail_hook();
}

// Step 1: who the peer says it is. A name that does not fit its id is refused.
bool read_claim(KyLogLimiter& lines, const KyIpcHook& hook, KyHookRecord* record)
{
    if (!kyIpc_recv_record(hook.link.sock, record)) {
        KY_LOG_LIMIT(lines, KY_LOG_EVENT, KY_TAG_NONE, "%s : no whole hook record in time\n", hook.link.name);
        return false;
    }
    if (!kyIpc_name_fits_id(record->name, record->id)) {
        KY_LOG_LIMIT(lines, KY_LOG_EVENT, KY_TAG_NONE, "%s : hook name %s does not fit hook id %d: refused\n",
                     hook.link.name, record->name, record->id);
        return false;
    }
    return true;
}

// Step 2: our value and nonce; step 3: the peer's proof over them and its own value, checked under
// the user's key. *answer is the peer's last record.
bool proof_holds(KyLogLimiter& lines, const KyIpcKey& key, const KyIpcHook& hook, KyHookRecord record,
                 int32_t client_value, KyHookRecord* answer)
{
    const int fd = hook.link.sock;
    const int32_t hub_value = kyIpc_random32();
    KyIpcHubNonce nonce {};
    kyIpc_random_bytes(nonce.data(), nonce.size());
    record.verify = hub_value;
    KyIpcProof proof {};
    if (!kyIpc_send_record(fd, record, nonce.data(), int(nonce.size()))
        || !kyIpc_recv_record(fd, answer, proof.data(), int(proof.size()))) {
        KY_LOG_LIMIT(lines, KY_LOG_EVENT, KY_TAG_NONE, "%s : hook %s : handshake ended before its proof\n",
                     hook.link.name, record.name);
        return false;
    }
    if (std::strcmp(answer->name, record.name) != 0 || answer->id != record.id
        || !kyIpc_proof_matches(key, client_value, hub_value, nonce, record.name, record.id, proof)) {
        KY_LOG_LIMIT(lines, KY_LOG_EVENT, KY_TAG_NONE, "verify_key mismatch (%s, hook %s)\n", hook.link.name,
                     record.name);
        return false;
    }
    return true;
}

// The hooked peer's full name (with its value), log tag and link name.
void name_hooked(KyIpcHook& hook, int32_t verify)
{
    hook.verify = verify;
    std::snprintf(hook.full_name, sizeof hook.full_name, "%s_%0d_%0d", hook.name, hook.id, hook.verify);
    std::snprintf(hook.log_tag, sizeof hook.log_tag, "\t\t%s", hook.name);
    std::string link_name = std::string("sHookP->cHook::") + hook.link.name;
    kyTcpX_set_name(&hook.link, link_name.c_str(), hook.log_tag);
}

} // namespace

bool KyIpcsHub::sHook_on(const KyIpcsEntryRef& entry, bool* proved)
{
    KyIpcHook& hook = entry->hook;
    *proved = false;

    KyHookRecord record {};
    if (!read_claim(refusals_, hook, &record))
        return fail_hook();
    wire::copy_text(hook.name, sizeof hook.name, record.name);
    hook.id = record.id;
    const int32_t client_value = record.verify;

    // A name that is hooked already is refused at once. It is reserved only below, once the proof
    // holds: a peer without the key can never keep a name from its owner.
    if (table_.taken(record.name))
        return refuse_taken_name(refusals_, record.id, record.name);
    KyIpcKey key {};
    std::string why;
    if (!kyIpc_load_key(&key, &why)) {
        secret::wipe(key.data(), key.size());
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : no IPC key, hook %s refused : %s\n", hook.link.name, record.name,
               why.c_str());
        return fail_hook();
    }
    KyHookRecord answer {};
    const bool ok = proof_holds(refusals_, key, hook, record, client_value, &answer);
    secret::wipe(key.data(), key.size());
    if (!ok)
        return fail_hook();
    *proved = true;

    if (!table_.alloc(entry))
        return refuse_taken_name(refusals_, record.id, record.name);
    name_hooked(hook, answer.verify);
    kyTcpC_setNoDelay(&hook.link);
    table_.publish(entry);
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "\t\tsHook_%s is done\n", hook.name);
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<< ret=%d(OK) hook_name=%s\n", 1, hook.name);
    return true;
}

void KyIpcsHub::thFn_forward(const KyIpcsEntryRef& entry)
{
    KyIpcHook& me = entry->hook;
    const bool from_master = me.id == KY_HOOK_MASTER;
    uint8_t payload[KY_IPC_HUB_MAX_PAYLOAD];
    bool unhooked = false;
    for (;;) {
        KyIpcHeader header {};
        int32_t type = -1;
        int len = kyIpc_recv(&me, &header, &type, KY_IPC_HUB_MAX_PAYLOAD, payload, -1);
        if (len < 0)
            break;
        if (type == REQ_UNHOOK) {
            unhook(entry, header);
            unhooked = true;
            break;
        }
        if (!forward_one(*entry, header, type, len, payload))
            break;
    }
    KY_LOG(KY_LOG_EVENT, me.log_tag, "stop hooked\n");
    if (!from_master && !unhooked)
        tell_master_gone(*entry); // before the name is free for a new hook
}

void KyIpcsHub::unhook(const KyIpcsEntryRef& entry, const KyIpcHeader& header)
{
    KyIpcHook& me = entry->hook;
    KY_LOG(KY_LOG_EVENT, me.log_tag, "recv UNHOOK command\n");
    if (me.id != KY_HOOK_MASTER)
        tell_master_gone(*entry);
    table_.free(entry.get()); // once answered, the name is free for the next hook
    kyIpc_send(&me, &header, RSP_OK, 0, nullptr);
}

namespace {

// Where a message goes: MASTER's to the role named in the slave field, a role's to MASTER only.
// Empty (with a log line) when that one is not hooked or may not be sent to.
KyIpcsEntryRef destination(const KyIpcsTable& table, const KyIpcHook& me, const char* dst_name)
{
    const bool from_master = me.id == KY_HOOK_MASTER;
    KyIpcsEntryRef dst = table.find(dst_name);
    if (dst && (dst->hook.id == KY_HOOK_MASTER) == from_master) {
        KY_LOG(KY_LOG_EVENT, me.log_tag, "%s may not send to %s\n", me.name, dst_name);
        dst.reset();
    } else if (!dst) {
        KY_LOG(KY_LOG_EVENT, me.log_tag, "dst %s is not hooked yet\n", dst_name);
    }
    return dst;
}

} // namespace

bool KyIpcsHub::forward_one(KyIpcsEntry& from, const KyIpcHeader& header, int32_t type, int len, const uint8_t* payload)
{
    KyIpcHook& me = from.hook;
    const bool from_master = me.id == KY_HOOK_MASTER;
    const char* dst_name = from_master ? header.slave_name : header.master_name;
    KyIpcsEntryRef dst = destination(table_, me, dst_name);

    if (type == REQ_WAIT_SLAVE_HOOK) {
        KY_LOG(KY_LOG_EVENT, me.log_tag, "recv WAIT_SLAVE_HOOK command\n");
        return kyIpc_send(&me, &header, dst ? RSP_OK : RSP_ERR, 0, nullptr) >= 0;
    }
    if (dst) {
        const bool delivered = from_master ? pass_to_role(from, *dst, header, type, len, payload)
                                           : kyIpc_send(&dst->hook, &header, type, len, payload) == len;
        if (delivered)
            return true;
        KY_LOG(KY_LOG_EVENT, me.log_tag, "%s to %s failed: its link is closed\n", kyIpc_type_name(type), dst_name);
    }
    // Undelivered: MASTER is answered that the role is gone; a role's message is only dropped, as
    // an answer could bounce between the hub and a role for ever.
    if (!from_master) {
        KY_LOG(KY_LOG_EVENT, me.log_tag, "%s from %s to %s dropped\n", kyIpc_type_name(type), me.name, dst_name);
        return true;
    }
    return kyIpc_send(&me, &header, RSP_SLAVE_UNHOOK, 0, nullptr) >= 0;
}

bool KyIpcsHub::pass_to_role(KyIpcsEntry& master, KyIpcsEntry& role, const KyIpcHeader& header, int32_t type, int len,
                             const uint8_t* payload)
{
    // Under the role's fate lock: a request is either passed before the role is reported gone
    // (and counted in the report) or not passed at all (and answered RSP_SLAVE_UNHOOK).
    std::lock_guard<std::mutex> lock(role.fate_mutex);
    if (role.gone)
        return false;
    if (header.number != 0) {
        role.last_master = master.serial;
        role.last_number = header.number;
    }
    return kyIpc_send(&role.hook, &header, type, len, payload) == len;
}

void KyIpcsHub::tell_master_gone(KyIpcsEntry& role)
{
    uint64_t last_master = 0;
    uint32_t last_number = 0;
    {
        std::lock_guard<std::mutex> lock(role.fate_mutex);
        if (role.gone)
            return;
        role.gone = true;
        last_master = role.last_master;
        last_number = role.last_number;
    }
    KyIpcsEntryRef master = table_.find(KY_HOOK_NAME_MASTER);
    if (!master || master->hook.id != KY_HOOK_MASTER)
        return;
    KyIpcHeader header {};
    wire::copy_text(header.master_name, sizeof header.master_name, KY_HOOK_NAME_MASTER);
    wire::copy_text(header.slave_name, sizeof header.slave_name, role.hook.name);
    // Only this MASTER's own numbers mean anything to it.
    header.number = last_master == master->serial ? last_number : 0;
    uint8_t id[KY_IPC_GONE_NOTICE_SIZE];
    wire::put_le32s(id, role.hook.id);
    if (kyIpc_send(&master->hook, &header, RSP_SLAVE_UNHOOK, sizeof id, id) < 0)
        KY_LOG(KY_LOG_EVENT, role.hook.log_tag, "MASTER could not be told that %s is gone\n", role.hook.name);
}

void KyIpcsHub::serve(const KyIpcsEntryRef& entry, uid_t uid)
{
    bool proved = false;
    bool hooked = sHook_on(entry, &proved);
    gate_.end(uid, proved, KyIpcsGate::Clock::now());
    if (hooked) {
        thFn_forward(entry);
        table_.free(entry.get());
    }
    entry->shut();
    entry->finished = true;
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd_.get(), &one, sizeof one); // the accept loop joins this thread
    (void)n;
}
