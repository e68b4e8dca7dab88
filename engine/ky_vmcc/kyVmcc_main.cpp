// Entry of the device-manager role: checks "-vmcc <address> <port> <n> <m>", joins the hub under
// the manager's own name with hook kind 3, serves the box link and leaves the hub again. A
// manager that never reached its box ends as a failure.
#include "kyVmcc.h"

#include "kyIpc.h"
#include "kyVmcc_link.h"
#include "ky_log.h"
#include "ky_util.h"

#include <cstdio>
#include <cstring>

namespace {

// Joins the hub; kyIpc_hook itself retries the connect a bounded number of times.
KyIpcHook* kyVmcc_hook(const char* hook_name)
{
    KyIpcHook* hook = kyIpc_hook(hook_name, KY_HOOK_VMCC);
    if (!hook)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : cannot join the IPC hub as %s\n", KY_TAG_TOP, hook_name);
    return hook;
}

} // namespace

int kyVmcc_main(int argc, char** argv)
{
    int i = 0;
    while (i < argc && std::strcmp(argv[i], "-vmcc") != 0)
        ++i;
    int32_t port = 0, n = 0, m = 0;
    if (i >= argc || argc - i != 5 || !text_to_number(&port, argv[i + 2]) || port < 1 || port > 65535
        || !text_to_signed_number(&n, argv[i + 3]) || !text_to_signed_number(&m, argv[i + 4])
        || !vmcc_box_address_ok(argv[i + 1])) {
        std::fprintf(stderr, "%s : Error: illegal argument\n", "");
        return -1;
    }
    const char* address = argv[i + 1];
    char hook_name[KY_IPC_NAME_SIZE];
    char device_name[KY_IPC_NAME_SIZE + 2];
    std::snprintf(hook_name, sizeof hook_name, KY_HOOK_NAME_VMCC_FORMAT, address, int(port), int(n), int(m));
    std::snprintf(device_name, sizeof device_name, "[%s]", hook_name);

    KyIpcHook* hook = kyVmcc_hook(hook_name);
    if (!hook)
        return -1;
    VmccLinkParams params { hook, device_name, address, uint16_t(port) };
    const bool box_reached = tcp_cont_init(params) == 0;
    kyIpc_unhook(hook);
    return box_reached ? 1 : 0;
}
