// The virtual serial port bridge role of ky_top ("-zern"): takes the lock "kyZern", sets up the
// COM table and the virtual serial bus, joins the hub as "ZERN" and serves the top process's
// bridge requests one at a time until it is told to terminate.
#include "kyZern.h"

#include "kyIpc.h"
#include "kyZern_db.h"
#include "kyZern_payload.h"
#include "ky_bounds.h"
#include "ky_lock.h"
#include "ky_log.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// Each open port needs a pty, an eventfd and two sockets: 1024 of them do not fit the usual
// soft limit of 1024 descriptors, so the bridge takes what the hard limit allows.
void raise_descriptor_limit()
{
    rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max)
        return;
    rlim_t before = rl.rlim_cur;
    rl.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "setrlimit(RLIMIT_NOFILE): %s\n", std::strerror(errno));
    else
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "descriptor limit %lu -> %lu\n", (unsigned long)before,
               (unsigned long)rl.rlim_cur);
    if (rl.rlim_cur < 5 * 1024 + 64)
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "Warning : %lu descriptors do not carry 1024 open ports\n",
               (unsigned long)rl.rlim_cur);
}

// Joins the hub again after the link was lost, trying while it is away; the ports keep working
// meanwhile and the next hub finds the bridge.
KyIpcHook* hook_hub()
{
    for (;;) {
        if (KyIpcHook* h = kyIpc_hook(KY_HOOK_NAME_ZERN, KY_HOOK_ZERN))
            return h;
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "no hook h_zern : the hub is not reachable, trying again\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(KY_IPC_HOOK_RETRY_MS));
    }
}

bool reply(KyIpcHook* h, const KyIpcHeader& hdr, int32_t type, int32_t length = 0, const void* payload = nullptr)
{
    return kyIpc_send(h, &hdr, type, length, payload) >= 0;
}

// A request whose payload has the wrong size is refused with a log line.
bool size_is(int got, int want, const char* what)
{
    if (got == want)
        return true;
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "%s : payload of %d bytes refused (%d expected)\n", what, got, want);
    return false;
}

// The COM number a request carries, in a payload of exactly its size.
bool com_of(const uint8_t* payload, int len, const char* what, int32_t* com)
{
    return size_is(len, ZERN_COM_PAYLOAD_SIZE, what) && kyZern_decode_com(payload, len, com);
}

// true when the bridge ends: the request was whole and is answered.
bool on_terminate(KyIpcHook* h, const KyIpcHeader& hdr, int len, bool* sent)
{
    if (!size_is(len, 0, "REQ_TERMINATE_PROGRAM")) {
        *sent = reply(h, hdr, RSP_ERR);
        return false;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "terminate program\n");
    kyZern_do_terminate();
    *sent = reply(h, hdr, RSP_OK);
    return true;
}

// Each request below answers it: true when the answer went out.

bool on_scan_comMap(KyIpcHook* h, const KyIpcHeader& hdr, int len)
{
    if (!size_is(len, 0, "ZERN_REQ_SCAN_COMMAP"))
        return reply(h, hdr, RSP_ERR);
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "ZERN_REQ_SCAN_COMMAP\n");
    com::ComSet coms;
    kyZern_do_scan_comMap(&coms);
    uint8_t out[ZERN_COM_MAP_SIZE];
    coms.to_map(out, sizeof out);
    return reply(h, hdr, ZERN_RSP_SCAN_COMMAP, ZERN_COM_MAP_SIZE, out);
}

// ZERN_REQ_CREATE, or ZERN_REQ_REBUILD (`rebuild`) of a COM port the top process made before.
bool on_create(KyIpcHook* h, const KyIpcHeader& hdr, bool rebuild, const uint8_t* payload, int len)
{
    ZernCreateRequest req;
    if (!size_is(len, ZERN_CREATE_REQUEST_SIZE, rebuild ? "ZERN_REQ_REBUILD" : "ZERN_REQ_CREATE")
        || !kyZern_decode_create(payload, len, &req))
        return reply(h, hdr, RSP_ERR);
    if (rebuild)
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "ZERN_REQ_REBUILD %0d %s %0d\n", req.serialNo, req.server_ip.c_str(),
               req.dut_physical_port);
    else
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "ZERN_REQ_CREATE com:%0d ip:%s physical_port:%0d\n", req.serialNo,
               req.server_ip.c_str(), req.dut_physical_port);
    int ok = kyZern_do_create(req.serialNo, req.ip_type, req.server_ip.c_str(), req.dut_physical_port, rebuild ? 1 : 0);
    return reply(h, hdr, ok == 1 ? RSP_OK : RSP_ERR);
}

bool on_delete(KyIpcHook* h, const KyIpcHeader& hdr, const uint8_t* payload, int len)
{
    // Without its COM number a delete would hit whatever number the last request left.
    int32_t com = 0;
    if (!com_of(payload, len, "ZERN_REQ_DELETE", &com))
        return reply(h, hdr, RSP_ERR);
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "ZERN_REQ_DELETE %0d\n", com);
    return reply(h, hdr, kyZern_do_delete(com) ? RSP_OK : RSP_ERR);
}

bool on_query_port(KyIpcHook* h, const KyIpcHeader& hdr, const uint8_t* payload, int len)
{
    int32_t com = 0;
    ZernPortStatus st;
    if (!com_of(payload, len, "ZERN_REQ_QUERY_PORT", &com) || !kyZern_do_query_port(com, &st))
        return reply(h, hdr, RSP_ERR);
    uint8_t out[ZERN_PORT_STATUS_SIZE];
    kyZern_encode_status(st, out);
    return reply(h, hdr, ZERN_RSP_QUERY_PORT_OK, ZERN_PORT_STATUS_SIZE, out);
}

bool on_query_com(KyIpcHook* h, const KyIpcHeader& hdr, const uint8_t* payload, int len)
{
    int32_t com = 0;
    if (!com_of(payload, len, "ZERN_REQ_QUERY_COM", &com))
        return reply(h, hdr, RSP_ERR);
    return reply(h, hdr, kyZern_com_created(com) ? RSP_OK : RSP_ERR);
}

// Serves one request; false after REQ_TERMINATE_PROGRAM was answered. *sent tells whether the
// reply went out.
bool serve(KyIpcHook* h, const KyIpcHeader& hdr, int32_t type, const uint8_t* payload, int len, bool* sent)
{
    switch (type) {
    case REQ_TERMINATE_PROGRAM: return !on_terminate(h, hdr, len, sent);
    case ZERN_REQ_SCAN_COMMAP: *sent = on_scan_comMap(h, hdr, len); break;
    case ZERN_REQ_LIST:
        kyZern_do_list();
        *sent = reply(h, hdr, RSP_OK);
        break;
    case ZERN_REQ_CREATE: *sent = on_create(h, hdr, false, payload, len); break;
    case ZERN_REQ_REBUILD: *sent = on_create(h, hdr, true, payload, len); break;
    case ZERN_REQ_DELETE: *sent = on_delete(h, hdr, payload, len); break;
    case ZERN_REQ_QUERY_PORT: *sent = on_query_port(h, hdr, payload, len); break;
    case ZERN_REQ_QUERY_COM: *sent = on_query_com(h, hdr, payload, len); break;
    default:
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "unknown command %d\n", type);
        *sent = reply(h, hdr, RSP_ERR);
        break;
    }
    return true;
}

} // namespace

int kyZern_main()
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "kyZern xx >>\n");
    int lock = -1;
    if (process_trylock_by_key(KY_LOCK_ZERN, &lock) != 1) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "fail to get ZERN lock, quit quietly\n");
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "kyZern xx <<\n");
        return 0;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "get ZERN lock\n");
    raise_descriptor_limit();
    kyZern_db_init();

    KyIpcHook* h = kyIpc_hook(KY_HOOK_NAME_ZERN, KY_HOOK_ZERN);
    if (!h) {
        // Without a hub nobody can reach the bridge: end, and free the lock for one that can.
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "no hook h_zern : the hub is not reachable\n");
        kyZern_db_exit();
        process_unlock_by_key(KY_LOCK_ZERN, lock);
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "kyZern xx <<\n");
        return 0;
    }
    for (;;) {
        KyIpcHeader hdr {};
        int32_t type = 0;
        uint8_t payload[KY_IPC_HUB_MAX_PAYLOAD];
        int len = kyIpc_recv(h, &hdr, &type, KY_IPC_HUB_MAX_PAYLOAD, payload, -1);
        if (len == KY_IPC_RECV_TIMEOUT)
            continue;
        bool sent = true, go_on = true;
        if (len >= 0)
            go_on = serve(h, hdr, type, payload, len, &sent);
        if (!go_on)
            break;
        if (len < 0 || !sent) {
            kyIpc_unhook(h);
            h = nullptr;
            // The hub went away. Ports in use keep running and the bridge joins the next hub;
            // a bridge without ports has nothing to keep, and the next top process starts one.
            if (!kyZern_any_created()) {
                KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "link to the hub lost, no COM port to keep : end\n");
                break;
            }
            KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "link to the hub lost, joining again\n");
            h = hook_hub();
        }
    }

    if (h)
        kyIpc_unhook(h);
    kyZern_db_exit();
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "release ZERN lock\n");
    process_unlock_by_key(KY_LOCK_ZERN, lock);
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "kyZern xx <<\n");
    return 0;
}
