// One hub link from accept to end: the hook handshake, then the forwarding of the hooked
// process's messages (MASTER to the named role, a role to MASTER) and the hub's own answers.
//
// Each link runs on its own thread, so a peer that stalls in the handshake costs only its own
// bounded wait. A role's message that cannot be delivered is dropped with a log line and never
// answered: an answer could bounce between the hub and a role for ever.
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
    ky_log("<< ret=%d(FAIL)\n", 0);
    return false;
}

bool refuse_taken_name(int32_t id, const char* name)
{
    std::fprintf(stderr, "sHook_alloc(id=%0d %s) failes for a entry w/ the same name has been hooked\n", id, name);
    ky_log("sHook_alloc() fail\n");
    return fail_hook();
}

} // namespace

bool KyIpcsHub::sHook_on(const KyIpcsEntryRef& entry)
{
    KyIpcHook& hook = entry->hook;
    const int fd = hook.link.sock;

    // Step 1: who the peer says it is.
    KyHookRecord record {};
    if (!kyIpc_recv_record(fd, &record)) {
        ky_log("%s : no whole hook record in time\n", hook.link.name);
        return fail_hook();
    }
    if (!kyIpc_name_fits_id(record.name, record.id)) {
        ky_log("%s : hook name %s does not fit hook id %d: refused\n", hook.link.name, record.name, record.id);
        return fail_hook();
    }
    wire::copy_text(hook.name, sizeof hook.name, record.name);
    hook.id = record.id;
    const int32_t client_value = record.verify;

    // The name is reserved from here on (a second hook of it is refused at once), but lookups
    // find the entry only once its proof holds.
    if (!table_.alloc(entry))
        return refuse_taken_name(record.id, record.name);
    KyIpcKey key {};
    std::string why;
    if (!kyIpc_load_key(&key, &why)) {
        secret::wipe(key.data(), key.size());
        ky_log("%s : no IPC key, hook %s refused : %s\n", hook.link.name, record.name, why.c_str());
        table_.free(entry.get());
        return fail_hook();
    }

    // Step 2: our value; step 3: the peer's proof over both values.
    const int32_t hub_value = kyIpc_random32();
    record.verify = hub_value;
    KyHookRecord proof {};
    bool ok = kyIpc_send_record(fd, record) && kyIpc_recv_record(fd, &proof);
    if (!ok) {
        ky_log("%s : hook %s : handshake ended before its proof\n", hook.link.name, record.name);
    } else if (std::strcmp(proof.name, record.name) != 0 || proof.id != record.id
               || !kyIpc_proof_matches(key, client_value, hub_value, record.name, record.id, proof.verify)) {
        ky_log("verify_key mismatch\n");
        ok = false;
    }
    secret::wipe(key.data(), key.size());
    if (!ok) {
        table_.free(entry.get());
        return fail_hook();
    }

    hook.verify = proof.verify;
    std::snprintf(hook.full_name, sizeof hook.full_name, "%s_%0d_%0d", hook.name, hook.id, hook.verify);
    std::snprintf(hook.log_tag, sizeof hook.log_tag, "\t\t%s", hook.name);
    std::string link_name = std::string("sHookP->cHook::") + hook.link.name;
    kyTcpX_set_name(&hook.link, link_name.c_str(), hook.log_tag);
    kyTcpC_setNoDelay(&hook.link);
    table_.publish(entry);
    ky_log("\t\tsHook_%s is done\n", hook.name);
    ky_log("<< ret=%d(OK) hook_name=%s\n", 1, hook.name);
    return true;
}

void KyIpcsHub::thFn_forward(const KyIpcsEntryRef& entry)
{
    KyIpcHook& me = entry->hook;
    const bool from_master = me.id == KY_HOOK_MASTER;
    uint8_t payload[KY_IPC_HUB_MAX_PAYLOAD];
    for (;;) {
        KyIpcHeader header {};
        int32_t type = -1;
        int len = kyIpc_recv(&me, &header, &type, KY_IPC_HUB_MAX_PAYLOAD, payload, -1);
        if (len < 0)
            break;
        if (type == REQ_UNHOOK) {
            ky_log_tag(me.log_tag, "recv UNHOOK command\n");
            table_.free(entry.get()); // once answered, the name is free for the next hook
            kyIpc_send(&me, &header, RSP_OK, 0, nullptr);
            break;
        }

        // MASTER's messages go to the role named in the slave field; a role's go to MASTER only.
        const char* dst_name = from_master ? header.slave_name : header.master_name;
        KyIpcsEntryRef dst = table_.find(dst_name);
        if (dst && (dst->hook.id == KY_HOOK_MASTER) == from_master) {
            ky_log_tag(me.log_tag, "%s may not send to %s\n", me.name, dst_name);
            dst.reset();
        } else if (!dst) {
            ky_log_tag(me.log_tag, "dst %s is not hooked yet\n", dst_name);
        }

        if (type == REQ_WAIT_SLAVE_HOOK) {
            ky_log_tag(me.log_tag, "recv WAIT_SLAVE_HOOK command\n");
            if (kyIpc_send(&me, &header, dst ? RSP_OK : RSP_ERR, 0, nullptr) < 0)
                break;
            continue;
        }

        bool delivered = false;
        if (dst) {
            delivered = kyIpc_send(&dst->hook, &header, type, len, payload) == len;
            if (!delivered)
                ky_log_tag(me.log_tag, "%s to %s failed: its link is closed\n", kyIpc_type_name(type), dst_name);
        }
        if (delivered)
            continue;
        if (!from_master) {
            ky_log_tag(me.log_tag, "%s from %s to %s dropped\n", kyIpc_type_name(type), me.name, dst_name);
            continue;
        }
        if (kyIpc_send(&me, &header, RSP_SLAVE_UNHOOK, 0, nullptr) < 0)
            break;
    }
    ky_log_tag(me.log_tag, "stop hooked\n");
}

void KyIpcsHub::serve(const KyIpcsEntryRef& entry)
{
    if (sHook_on(entry)) {
        thFn_forward(entry);
        table_.free(entry.get());
    }
    entry->shut();
    entry->finished = true;
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd_.get(), &one, sizeof one); // the accept loop joins this thread
    (void)n;
}
