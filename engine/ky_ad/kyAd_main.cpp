// Entry of the discovery role (ky_top -ad): joins the hub as "AD", serves the top process's
// requests on the request thread and searches on the search thread, until it is told to end or
// its hub link ends. Only an end the top process asked for is a normal end.
#include "kyAd.h"

#include "kyAd_role.h"
#include "kyIpc.h"
#include "joinable_thread.h"
#include "ky_log.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

KyIpcHook* kyAd_init()
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "ad xx >>\n");
    KyIpcHook* hook = kyIpc_hook(KY_HOOK_NAME_AD, KY_HOOK_AD);
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "ad xx <<\n");
    return hook;
}

// Answers MASTER's request numbered `number`; false when the link failed.
bool send_answer(KyIpcHook* hook, const AdAnswer& a, uint32_t number)
{
    KyIpcHeader header {};
    std::snprintf(header.master_name, sizeof header.master_name, "%s", KY_HOOK_NAME_MASTER);
    std::snprintf(header.slave_name, sizeof header.slave_name, "%s", KY_HOOK_NAME_AD);
    header.number = number;
    int n
        = kyIpc_send(hook, &header, a.type, int32_t(a.payload.size()), a.payload.empty() ? nullptr : a.payload.data());
    return n == int(a.payload.size());
}

// The request thread: one request at a time, each answered at once. Sets *told_to_end when the
// role ends because the top process asked it to.
void thread_ipc(KyIpcHook* hook, AdRole* role, bool* told_to_end)
{
    uint8_t payload[KY_IPC_HUB_MAX_PAYLOAD];
    for (;;) {
        std::memset(payload, 0, sizeof payload);
        KyIpcHeader header {};
        int32_t type = 0;
        int n = kyIpc_recv(hook, &header, &type, int(sizeof payload), payload);
        if (n == KY_IPC_RECV_TIMEOUT)
            continue;
        if (n < 0) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "the hub link ended: the role ends\n");
            return;
        }
        AdAnswer a = kyAd_serve(*role, type, payload, n);
        if (!send_answer(hook, a, header.number)) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "answer %s not sent: the role ends\n", kyIpc_type_name(a.type));
            return;
        }
        if (a.end_role) {
            *told_to_end = true;
            return;
        }
    }
}

} // namespace

int kyAd_main()
{
    KyIpcHook* hook = kyAd_init();
    if (!hook) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "cannot join the hub as %s\n", KY_HOOK_NAME_AD);
        return 0;
    }
    AdRole role;
    role.start();
    bool told_to_end = false;
    plat::JoinableThread ipc;
    std::string error;
    if (!ipc.start([&] { thread_ipc(hook, &role, &told_to_end); }, 0, &error)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "the request thread cannot start : %s\n", error.c_str());
        role.finish();
        kyIpc_unhook(hook);
        return 0;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "ad main %lu, %lu\n", (unsigned long)::getpid(),
           (unsigned long)ipc.native_handle());
    ipc.join();
    role.finish();
    kyIpc_unhook(hook);
    return told_to_end ? 1 : 0;
}
