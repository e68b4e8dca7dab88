// The bridge's COM table and its request-loop operations (see kyZern_db.h).
//
// COM n's unit sits in slot n - 1 while it exists: made by create, freed by delete once its worker
// has ended, so a bridge without ports holds no unit memory. Only the request loop makes and frees
// units; a worker uses its own unit, which outlives it, and the status query reads a unit's
// atomics while the table lock keeps it from being freed.
//
// Locks: the table lock is held by create, delete, status and scan, and is taken before the
// driver lock inside archV1_lowerIf. Workers never take the table lock, so delete may hold it
// while it waits for a worker to end; a worker ends within one pass of its wake-up.
#include "kyZern_db.h"

#include "ky_log.h"
#include "kyTcpX.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The COM table (see the locks above): `table_lock` guards `retired` and every change of `slots`;
// a slot is an atomic so that a worker reads its own unit without the lock.
struct ZernDb {
    std::array<std::atomic<ZernComUnit*>, ZERN_COM_UNITS> slots {};
    // What a COM reports once its unit is gone: its last worker's status (serialNo 0: never made).
    std::array<ZernPortStatus, ZERN_COM_UNITS> retired {};
    std::mutex table_lock;
};
ZernDb g_db;

constexpr size_t WORKER_STACK = 512 * 1024;

bool in_range(int32_t com) { return com >= 1 && com <= ZERN_COM_UNITS; }

// Each field stands alone: a status may mix two passes of the worker.
ZernPortStatus status_of(const ZernComUnit& u)
{
    ZernPortStatus v;
    v.serialNo = u.serialNo;
    v.is_created = uint8_t(u.lower.is_created.load() ? 1 : 0);
    v.cfg0 = u.st_cfg[0].load();
    v.cfg1 = u.st_cfg[1].load();
    v.cfg3_low = uint8_t(u.st_cfg[3].load());
    v.cfg2_low = uint8_t(u.st_cfg[2].load());
    v.cfg4 = u.st_cfg[4].load();
    v.cfg5 = u.st_cfg[5].load();
    v.cfg6 = u.st_cfg[6].load();
    v.ctl_connected = u.st_ctl_connected.load();
    v.data_connected = u.st_data_connected.load();
    v.is_opened = u.lower.is_opened.load();
    v.line_bits = (u.st_modem_sent.load() & 0x0F) | ((u.st_line_rx.load() & 0x03) << 4);
    return v;
}

} // namespace

ZernComUnit* kyZern_unit(int32_t com)
{
    return in_range(com) ? g_db.slots[size_t(com - 1)].load(std::memory_order_acquire) : nullptr;
}

int kyZern_any_created()
{
    for (int com = 1; com <= ZERN_COM_UNITS; ++com)
        if (kyZern_unit(com))
            return 1;
    return 0;
}

void kyZern_db_init__arch_ext()
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_ARCH, ">>\n");
    archV1_lowerIf_init();
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_ARCH, "<<\n");
}

void kyZern_db_exit__arch_ext()
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_ARCH, ">>\n");
    archV1_lowerIf_exit();
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_ARCH, "<<\n");
}

void kyZern_db_init()
{
    // The units come with their creates; a COM never created reports its index as its number.
    kyZern_db_init__arch_ext();
}

void kyZern_db_exit()
{
    for (int com = 1; com <= ZERN_COM_UNITS; ++com)
        if (ZernComUnit* u = kyZern_unit(com))
            archV1__do_delete(u);
    kyZern_db_exit__arch_ext();
    g_db.retired.fill(ZernPortStatus {});
}

int kyZern_do_create(int32_t com, int32_t ip_type, const char* server_ip, int32_t box_port, int is_rebuild)
{
    const char* ip = server_ip ? server_ip : "";
    while (*ip == ' ' || *ip == '\t')
        ++ip;
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN,
           ">> serialNo=%d ip_type=%d server_ip=\"%s\" dut_physical_port=%d is_rebuild=%d\n", com, ip_type, ip,
           box_port, is_rebuild);
    int ret = 0;
    if (!in_range(com)) {
        std::fprintf(stderr, "COM%0d is out of range\n", com);
    } else if (kyZern_unit(com)) {
        // A unit in use, whether its port is reported created yet or not, keeps its one worker.
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "COM%0d is already created\n", com);
    } else if (box_port < 0 || box_port > ZERN_BOX_PORT_MAX) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "COM%0d : box port %d gives no TCP port\n", com, box_port);
    } else {
        // The address is checked once here, so a bad one never reaches the workers.
        sockaddr_storage data_addr {}, ctl_addr {};
        socklen_t len = 0;
        int v6 = ip_type != 0 ? 1 : 0;
        bool ok = std::strlen(ip) <= 255
            && kyTcpX_parse_address(v6, ip, boxproto::data_port(box_port), &data_addr, &len)
            && kyTcpX_parse_address(v6, ip, boxproto::ctl_port(box_port), &ctl_addr, &len);
        if (!ok) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "COM%0d : \"%s\" is no IPv%d address\n", com, ip, v6 ? 6 : 4);
        } else {
            // Default-initialised: the rings' buffers stay untouched until bytes pass.
            std::unique_ptr<ZernComUnit> u(new ZernComUnit);
            std::snprintf(u->name, sizeof u->name, "\t\t\tZERN_DB_%d", com - 1);
            std::lock_guard<std::mutex> lock(g_db.table_lock);
            u->serialNo = com;
            u->lower.serialNo = com;
            u->ip_type = v6;
            std::snprintf(u->server_ip, sizeof u->server_ip, "%s", ip);
            u->dut_physical_port = box_port;
            u->ctl_port = boxproto::ctl_port(box_port);
            u->data_port = boxproto::data_port(box_port);
            u->lower.data_port = uint16_t(u->data_port);
            u->data_addr = data_addr;
            u->ctl_addr = ctl_addr;
            u->addr_len = len;
            ret = archV1__do_create(u.get(), is_rebuild) > 0 ? 1 : 0;
            if (ret)
                g_db.slots[size_t(com - 1)].store(u.release(), std::memory_order_release);
        }
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "<< ret=%s\n", ret ? "OK" : "ERROR");
    return ret;
}

// Under the table lock (held by the caller).
int archV1__do_create(ZernComUnit* u, int is_rebuild)
{
    KY_LOG(KY_LOG_EVENT, u->name, ">> dbP->serialNo=%d is_rebuild=%d\n", u->serialNo, is_rebuild);
    if (archV1_lowerIf_createCom(&u->lower, is_rebuild, u->server_ip) < 0) {
        KY_LOG(KY_LOG_EVENT, u->name, "<< ret=%d\n", 0);
        return 0;
    }
    const char* what[2] = { "DATA", "CTL" };
    kyTcpX* x[2] = { &u->data, &u->ctl };
    for (int i = 0; i < 2; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "kyZern%d_%s", u->serialNo, what[i]);
        kyTcpX_init(x[i]);
        kyTcpX_set_name(x[i], name, "\t\t\t\t\t");
    }
    u->lower.is_opened.store(0);
    u->stop.store(0);
    // Nothing sent yet: every bit of the last sent settings and modem bits is set.
    for (auto& word : u->st_cfg)
        word.store(~0u);
    u->st_modem_sent.store(-1);
    u->wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    std::string error = u->wake ? "" : std::string("eventfd: ") + std::strerror(errno);
    if (!u->wake || !u->worker.start([u] { kyZern_thFn_perComUnit(u); }, WORKER_STACK, &error)) {
        // Out of threads or descriptors: this port is refused, the others keep running.
        KY_LOG(KY_LOG_EVENT, u->name, "cannot start the worker : %s\n", error.c_str());
        u->wake.reset();
        _kyTcpX_exit(&u->data);
        _kyTcpX_exit(&u->ctl);
        archV1_lowerIf_deleteCom(&u->lower);
        u->lower.is_created.store(0);
        KY_LOG(KY_LOG_EVENT, u->name, "<< ret=%d\n", 0);
        return 0;
    }
    KY_LOG(KY_LOG_EVENT, u->name, "<< ret=%d\n", 1);
    return 1;
}

// Stops and joins the unit's worker, deletes its port, keeps its last status and frees the unit.
int archV1__do_delete(ZernComUnit* u)
{
    std::lock_guard<std::mutex> lock(g_db.table_lock);
    KY_LOG(KY_LOG_EVENT, u->name, ">>\n");
    u->stop.store(1);
    uint64_t one = 1;
    (void)!::write(u->wake.get(), &one, sizeof one);
    u->worker.join();
    u->wake.reset();
    int ret = archV1_lowerIf_deleteCom(&u->lower);
    KY_LOG(KY_LOG_EVENT, u->name, "<< ret=%0d\n", ret);
    const size_t slot = size_t(u->serialNo - 1);
    ZernPortStatus last = status_of(*u);
    last.is_created = 0;
    last.is_opened = 0;
    g_db.retired[slot] = last;
    g_db.slots[slot].store(nullptr, std::memory_order_release);
    delete u;
    return ret;
}

int kyZern_do_delete(int32_t com)
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, ">> (serialNo=%d)\n", com);
    int ret = 0;
    if (!in_range(com)) {
        std::fprintf(stderr, "COM%0d is out of range\n", com);
    } else if (ZernComUnit* u = kyZern_unit(com)) {
        // A running worker is stopped whatever the created flag says.
        ret = archV1__do_delete(u);
    } else {
        std::fprintf(stderr, "COM%0d is not created yet\n", com);
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "<< %s\n", ret ? "OK" : "ERROR");
    return ret;
}

int kyZern_com_created(int32_t com)
{
    ZernComUnit* u = kyZern_unit(com);
    return u && u->lower.is_created.load() ? 1 : 0;
}

int kyZern_do_query_port(int32_t com, ZernPortStatus* s)
{
    if (!in_range(com)) {
        std::fprintf(stderr, "serialNo=%0d is out of range\n", com);
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_db.table_lock);
    if (const ZernComUnit* u = kyZern_unit(com)) {
        *s = status_of(*u);
    } else if (g_db.retired[size_t(com - 1)].serialNo != 0) {
        *s = g_db.retired[size_t(com - 1)]; // a deleted COM keeps its last worker's values
    } else {
        *s = ZernPortStatus {};
        s->serialNo = com - 1; // never created: the number is the table index
    }
    return 1;
}

void archV1__do_scan_comMap(com::ComSet* coms)
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_ARCH, ">>\n");
    *coms = com::ComSet();
    {
        std::lock_guard<std::mutex> lock(g_db.table_lock);
        archV1_lowerIf_scanComMap(coms);
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_ARCH, "<<\n");
}

void kyZern_do_scan_comMap(com::ComSet* coms)
{
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_MAIN, ">>\n");
    archV1__do_scan_comMap(coms);
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_MAIN, "<<\n");
}

void kyZern_do_list()
{
    for (int com = 1; com <= ZERN_COM_UNITS; ++com) {
        const ZernComUnit* u = kyZern_unit(com);
        if (!u)
            continue;
        std::printf("\t\t[%0d] %s dut_physical_port=%0d\n", com, u->server_ip, u->dut_physical_port);
        // Started by the top process, the bridge's own output is /dev/null: the log shows the list.
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "[%0d] %s dut_physical_port=%0d\n", com, u->server_ip,
               u->dut_physical_port);
    }
    std::fflush(stdout);
}

void kyZern_do_terminate()
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "begin\n");
    for (int com = 1; com <= ZERN_COM_UNITS; ++com)
        kyZern_do_delete(com);
    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_MAIN, "end\n");
}
