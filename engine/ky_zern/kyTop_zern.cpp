// The top process's side of the bridge and the "zern" commands (see kyTop_zern.h).
//
// The top process remembers the COM ports it had the bridge create or rebuild in this session:
// when the bridge goes away (it died, or its hub did), the links it left are removed at once, a
// new bridge is started and the session's ports are made again.
#include "kyTop_zern.h"

#include "kyIpc.h"
#include "ky_bounds.h"
#include "ky_cli_line.h"
#include "ky_lock.h"
#include "ky_log.h"
#include "ky_program_path.h"
#include "plat_dirs.h"
#include "plat_pty_bus.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

// A COM port made in this session, as it was asked for.
struct SessionPort {
    int32_t ip_type = 0;
    std::string server_ip;
    int32_t box_port = 0;
};

// The top process's view of the bridge. Only the top process's main thread uses it: no lock.
struct ZernView {
    std::map<int32_t, SessionPort> session;
    // The bridge was started by this top process and not stopped by it: it is started again when
    // it goes away.
    bool wanted = false;
};
ZernView g_zern;

// One request and its answer: the answer type, or a negative value when none came (no answer in
// time, a broken hub link); RSP_SLAVE_UNHOOK when no bridge is there.
int zern_request(int32_t type, const void* payload, uint8_t* rsp = nullptr, int* rsp_len = nullptr)
{
    uint8_t buf[KY_IPC_HUB_MAX_PAYLOAD];
    int len = 0;
    int t = kyIpc_M_request(KY_HOOK_NAME_ZERN, type, kyIpc_request_size(type, payload != nullptr), payload, buf, &len);
    if (t < 0) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : no answer from ZERN to %s : %s\n", KY_TAG_TOP, kyIpc_type_name(type),
               kyIpc_answer_text(t));
        return t;
    }
    if (rsp && len > 0)
        std::memcpy(rsp, buf, size_t(len));
    if (rsp_len)
        *rsp_len = len;
    return t;
}

int create_like(int32_t type, int32_t com, int32_t ip_type, const char* server_ip, int32_t box_port)
{
    ZernCreateRequest req;
    req.serialNo = com;
    req.ip_type = ip_type;
    req.server_ip = server_ip ? std::string(server_ip).substr(0, 255) : std::string();
    req.dut_physical_port = box_port;
    uint8_t payload[ZERN_CREATE_REQUEST_SIZE];
    kyZern_encode_create(req, payload);
    int t = zern_request(type, payload);
    if (t == RSP_OK)
        g_zern.session[com] = SessionPort { ip_type, req.server_ip, box_port };
    return t;
}

int com_request(int32_t type, int32_t com, uint8_t* rsp = nullptr, int* rsp_len = nullptr)
{
    uint8_t payload[ZERN_COM_PAYLOAD_SIZE];
    kyZern_encode_com(com, payload);
    return zern_request(type, payload, rsp, rsp_len);
}

// Removes the COM links of a bridge that has ended, so none of them points at a pty number that
// another program may get. Only when no bridge runs (its lock is free; a bridge that is only
// joining a hub again keeps its ports), and holding that lock meanwhile. false when a bridge still
// runs.
bool remove_dead_bridge_links()
{
    int lock = -1;
    for (int attempt = 0; attempt < KY_ZERN_GONE_LOCK_TRIES; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(KY_ZERN_GONE_LOCK_RETRY_MS));
        if (process_trylock_by_key(KY_LOCK_ZERN, &lock) == 1)
            break;
        lock = -1;
    }
    if (lock < 0) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : a bridge still runs: its COM links stay\n", KY_TAG_TOP);
        return false;
    }
    plat::PtyBus bus(plat::com_dir());
    int removed = bus.remove_leftovers();
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %d COM link(s) of the bridge that ended removed\n", KY_TAG_TOP, removed);
    process_unlock_by_key(KY_LOCK_ZERN, lock);
    return true;
}

// Makes the session's COM ports again where the bridge does not have them.
void restore_session()
{
    for (const auto& [com, port] : g_zern.session) {
        int t = com_request(ZERN_REQ_QUERY_COM, com);
        if (t == RSP_OK)
            continue;
        if (t != RSP_ERR) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : COM%d of this session not checked : %s\n", KY_TAG_TOP, com,
                   kyIpc_answer_text(t));
            continue;
        }
        SessionPort p = port; // create_like writes the entry anew
        t = create_like(ZERN_REQ_REBUILD, com, p.ip_type, p.server_ip.c_str(), p.box_port);
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : COM%d of this session made again : %s\n", KY_TAG_TOP, com,
               t == RSP_OK ? "OK" : kyIpc_answer_text(t));
    }
}

// Decimal conversion as the console reads numbers: text that is no number gives 0.
int32_t decimal(const char* text)
{
    long v = std::strtol(text, nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

void print_map(const uint8_t map[ZERN_COM_MAP_SIZE])
{
    com::ComSet coms = com::ComSet::from_map(map, ZERN_COM_MAP_SIZE);
    std::printf("\tstart from com1:\n");
    for (int w = 0; w < 32; ++w) {
        std::printf("\t[%3d -> %3d] ", 32 * w + 1, 32 * w + 32);
        for (int b = 0; b < 32; ++b) {
            if (b % 8 == 0)
                std::printf(" ");
            std::printf("%0d", coms.contains(32 * w + b + 1) ? 1 : 0);
        }
        std::printf("\n");
    }
    std::printf("\n");
}

} // namespace

int kyTop_zern_start()
{
    g_zern.wanted = true;
    int rc = ky_start_role({ "-zern" });
    if (rc != 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : cannot start the bridge : %s\n", KY_TAG_TOP, std::strerror(rc));
    // A bridge that runs already keeps the lock; the new process ends and the running one answers.
    if (kyIpc_M_wait_slave_hook(KY_HOOK_NAME_ZERN, KY_ZERN_START_ATTEMPTS) == 1)
        return RSP_OK;
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : the bridge did not join the hub after %d checks\n", KY_TAG_TOP,
           KY_ZERN_START_ATTEMPTS);
    return RSP_ERR;
}

void kyTop_zern_recover()
{
    if (!g_zern.wanted)
        return;
    if (remove_dead_bridge_links()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE,
               "%s : the bridge has gone: it is started again with the %zu COM port(s) of this session\n", KY_TAG_TOP,
               g_zern.session.size());
        if (kyTop_zern_start() != RSP_OK)
            return;
    } else if (kyIpc_M_wait_slave_hook(KY_HOOK_NAME_ZERN, KY_ZERN_START_ATTEMPTS) != 1) {
        // Off the hub but alive (joining a new hub again): a second bridge would only end at its
        // lock. The next round of the upkeep looks again.
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : the bridge runs but has not joined the hub after %d checks\n",
               KY_TAG_TOP, KY_ZERN_START_ATTEMPTS);
        return;
    }
    restore_session();
}

int kyTop_zern_terminate()
{
    // Asked to end, the bridge is not started again, and its ports end with it.
    g_zern.wanted = false;
    g_zern.session.clear();
    int t = zern_request(REQ_TERMINATE_PROGRAM, nullptr);
    if (t != RSP_OK)
        std::printf("\tzern : REQ_TERMINATE_PROGRAM done and error (%s)\n", kyIpc_type_name(t));
    std::fflush(stdout);
    return t;
}

int kyTop_zern_list()
{
    int t = zern_request(ZERN_REQ_LIST, nullptr);
    if (t != RSP_OK)
        std::printf("\tzern : ZERN_REQ_LIST done and error\n");
    std::printf("\t \n");
    std::fflush(stdout);
    return t;
}

int kyTop_zern_create(int32_t com, int32_t ip_type, const char* server_ip, int32_t box_port)
{
    int t = create_like(ZERN_REQ_CREATE, com, ip_type, server_ip, box_port);
    if (t != RSP_OK)
        std::printf("\tzern-%0d : ZERN_REQ_CREATE done and error\n", com);
    std::fflush(stdout);
    return t;
}

int kyTop_zern_rebuild(int32_t com, int32_t ip_type, const char* server_ip, int32_t box_port)
{
    int t = create_like(ZERN_REQ_REBUILD, com, ip_type, server_ip, box_port);
    if (t != RSP_OK)
        std::printf("\tzern-%0d : ZERN_REQ_REBUILD done and error\n", com);
    std::printf("\t \n");
    std::fflush(stdout);
    return t;
}

int kyTop_zern_delete(int32_t com)
{
    int t = com_request(ZERN_REQ_DELETE, com);
    if (t == RSP_OK || t == RSP_ERR) // deleted, or the bridge has no such port
        g_zern.session.erase(com);
    if (t != RSP_OK)
        std::printf("\tzern-%0d : ZERN_REQ_DELETE done and error\n", com);
    std::printf("\t \n");
    std::fflush(stdout);
    return t;
}

int kyTop_zern_query_com(int32_t com)
{
    int t = com_request(ZERN_REQ_QUERY_COM, com);
    // Only the bridge's own "no" says the port does not exist.
    if (t == RSP_ERR)
        std::printf("\tzern-%0d : ZERN_REQ_QUERY_COM_EXIST=0\n", com);
    else if (t != RSP_OK)
        std::printf("\tzern-%0d : ZERN_REQ_QUERY_COM failed : %s\n", com, kyIpc_answer_text(t));
    std::fflush(stdout);
    return t;
}

int kyTop_zern_query_port(int32_t com, ZernPortStatus* status)
{
    uint8_t rsp[KY_IPC_HUB_MAX_PAYLOAD];
    int len = 0;
    int t = com_request(ZERN_REQ_QUERY_PORT, com, rsp, &len);
    ZernPortStatus s;
    if (t == ZERN_RSP_QUERY_PORT_OK && kyZern_decode_status(rsp, len, &s)) {
        if (status)
            *status = s;
        return t;
    }
    std::printf("\tzern-%0d : ZERN_REQ_QUERY_PORT done and error\n", com);
    std::printf("\t \n");
    std::fflush(stdout);
    return t == ZERN_RSP_QUERY_PORT_OK ? KY_IPC_ANSWER_MALFORMED : t;
}

int kyTop_zern_scan_comMap(uint8_t map[ZERN_COM_MAP_SIZE])
{
    uint8_t rsp[KY_IPC_HUB_MAX_PAYLOAD];
    int len = 0;
    int t = zern_request(ZERN_REQ_SCAN_COMMAP, nullptr, rsp, &len);
    bool ok = t == ZERN_RSP_SCAN_COMMAP && len == ZERN_COM_MAP_SIZE;
    if (ok)
        std::memcpy(map, rsp, ZERN_COM_MAP_SIZE);
    else
        std::printf("\tzern : done and error\n");
    std::printf("\t \n");
    std::fflush(stdout);
    return ok ? t : (t == ZERN_RSP_SCAN_COMMAP ? KY_IPC_ANSWER_MALFORMED : t);
}

int kyTop_cli_zern(KyCliLine* cli)
{
    if (!cli || cli->count < 2 || std::strcmp(cli->tokens[0], "zern") != 0)
        return 0;
    const char* cmd = cli->tokens[1];
    const int n = cli->count;
    auto is = [&](const char* name, int tokens) { return std::strcmp(cmd, name) == 0 && n == tokens; };
    if (is("stop", 2)) {
        kyTop_zern_terminate();
    } else if (is("scan_comMap", 2)) {
        uint8_t map[ZERN_COM_MAP_SIZE] = {};
        kyTop_zern_scan_comMap(map);
        print_map(map);
        std::fflush(stdout);
    } else if (is("start", 2)) {
        kyTop_zern_start();
    } else if (is("list", 2)) {
        kyTop_zern_list();
    } else if (is("create", 6)) {
        kyTop_zern_create(decimal(cli->tokens[2]), decimal(cli->tokens[3]), cli->tokens[4], decimal(cli->tokens[5]));
    } else if (is("rebuild", 6)) {
        kyTop_zern_rebuild(decimal(cli->tokens[2]), decimal(cli->tokens[3]), cli->tokens[4], decimal(cli->tokens[5]));
    } else if (is("delete", 3)) {
        kyTop_zern_delete(decimal(cli->tokens[2]));
    } else if (is("status", 3)) {
        ZernPortStatus status;
        kyTop_zern_query_port(decimal(cli->tokens[2]), &status);
    } else {
        return 0;
    }
    return 1;
}
