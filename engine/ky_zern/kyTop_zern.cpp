// The top process's side of the bridge and the "zern" commands (see kyTop_zern.h).
#include "kyTop_zern.h"

#include "kyIpc.h"
#include "ky_bounds.h"
#include "ky_cli_line.h"
#include "ky_log.h"
#include "ky_program_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One request and its answer. A broken hub link or a missing answer counts as RSP_ERR.
int zern_request(int32_t type, const void* payload, uint8_t* rsp = nullptr, int* rsp_len = nullptr)
{
    int want = kyIpc_request_size(type, payload != nullptr);
    int r = kyIpc_M_send_req(KY_HOOK_NAME_ZERN, type, payload);
    if (r != want) {
        ky_log("%s : %s to ZERN not sent (r=%d, req_size=%d)\n", KY_TAG_TOP, kyIpc_type_name(type), r, want);
        return RSP_ERR;
    }
    uint8_t buf[KY_IPC_HUB_MAX_PAYLOAD];
    int len = 0;
    int t = kyIpc_M_recv_rsp(KY_HOOK_NAME_ZERN, type, buf, &len);
    if (t < 0) {
        ky_log("%s : no answer from ZERN to %s\n", KY_TAG_TOP, kyIpc_type_name(type));
        return RSP_ERR;
    }
    if (rsp && len > 0)
        std::memcpy(rsp, buf, size_t(std::min(len, KY_IPC_HUB_MAX_PAYLOAD)));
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
    return zern_request(type, payload);
}

int com_request(int32_t type, int32_t com, uint8_t* rsp = nullptr, int* rsp_len = nullptr)
{
    uint8_t payload[ZERN_COM_PAYLOAD_SIZE];
    kyZern_encode_com(com, payload);
    return zern_request(type, payload, rsp, rsp_len);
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
    int rc = ky_start_role({ "-zern" });
    if (rc != 0)
        ky_log("%s : cannot start the bridge : %s\n", KY_TAG_TOP, std::strerror(rc));
    // A bridge that runs already keeps the lock; the new process ends and the running one answers.
    if (kyIpc_M_wait_slave_hook(KY_HOOK_NAME_ZERN, KY_ZERN_START_ATTEMPTS) == 1)
        return RSP_OK;
    ky_log("%s : the bridge did not join the hub after %d checks\n", KY_TAG_TOP, KY_ZERN_START_ATTEMPTS);
    return RSP_ERR;
}

int kyTop_zern_terminate()
{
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
    if (t != RSP_OK)
        std::printf("\tzern-%0d : ZERN_REQ_DELETE done and error\n", com);
    std::printf("\t \n");
    std::fflush(stdout);
    return t;
}

int kyTop_zern_query_com(int32_t com)
{
    int t = com_request(ZERN_REQ_QUERY_COM, com);
    if (t != RSP_OK)
        std::printf("\tzern-%0d : ZERN_REQ_QUERY_COM_EXIST=0\n", com);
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
    return t == ZERN_RSP_QUERY_PORT_OK ? RSP_ERR : t;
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
    return ok ? t : (t == ZERN_RSP_SCAN_COMMAP ? RSP_ERR : t);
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
