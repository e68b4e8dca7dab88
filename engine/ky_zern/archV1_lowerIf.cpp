// archV1_lowerIf: the bridge's interface to the virtual serial bus (see archV1_lowerIf.h): the
// bridge's operations mapped onto the calls of the bus, the pty bus on Linux.
#include "archV1_lowerIf.h"

#include "ky_log.h"
#include "plat_dirs.h"
#include "plat_pty_bus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The bridge's bus. `lock` serialises the request loop's create, delete and scan (and the exit);
// the bus itself is set at init, before the workers start, and reset at exit, after they end.
// `next_device` is the one a test hands in before init.
struct Driver {
    std::mutex lock;
    std::unique_ptr<plat::VirtualSerialBus> device; // null: no driver, every call fails
    std::unique_ptr<plat::VirtualSerialBus> next_device;
};
Driver g_driver;

} // namespace

uint32_t archV1_lowerIf_mapLineState(uint32_t box_bits)
{
    uint32_t d = 0;
    if (box_bits & 0x01)
        d |= 0x02;
    if (box_bits & 0x02)
        d |= 0x01;
    if (box_bits & 0x04)
        d |= 0x04;
    if (box_bits & 0x08)
        d |= 0x08;
    if (box_bits & 0x10)
        d |= 0x20;
    if (box_bits & 0x20)
        d |= 0x10;
    return d;
}

// The words the box gets: A the rate with bit 31 set, B the XON and XOFF characters, D the data
// bits, C the stop bits (0 one, 2 two), the parity (0 none, 1 odd, 2 even; mark and space, 3 and
// 4 on the port, are exchanged for the box), E bit 0 RTS/CTS, F bit 0 XON/XOFF on the
// application's output and bit 1 on its input.
void archV1_lowerIf_cfgWords(const archV1_portState& st, archV1_txCfg* cfg)
{
    const plat::PtySerialSettings& l = st.line;
    uint32_t parity = l.parity;
    if (parity == 3)
        parity = 4;
    else if (parity == 4)
        parity = 3;
    cfg->words[0] = l.baud | 0x80000000u;
    cfg->words[1] = uint32_t(l.xon_char) | (uint32_t(l.xoff_char) << 8);
    cfg->words[2] = l.data_bits;
    cfg->words[3] = l.stop_bits == 2 ? 2 : 0;
    cfg->words[4] = parity;
    cfg->words[5] = l.rts_cts ? 1 : 0;
    cfg->words[6] = (l.xon_xoff_out ? 1u : 0u) | (l.xon_xoff_in ? 2u : 0u);
    cfg->modem = (st.rts ? 0x2u : 0u) | (st.dtr ? 0x1u : 0u);
    cfg->reports_changes = l.reports_changes;
}

void archV1_lowerIf_useDevice(std::unique_ptr<plat::VirtualSerialBus> bus) { g_driver.next_device = std::move(bus); }

void archV1_lowerIf_init()
{
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf] >>\n");
    archV1_lowerIf_openDevice();
    // Ports an earlier bridge left behind go first. The list is taken once: deleting changes it.
    // The bus removes only its own kind of leftover; other programs' COM entries stay.
    if (g_driver.device)
        for (int com : g_driver.device->list())
            g_driver.device->remove(com);
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf] <<\n");
}

void archV1_lowerIf_exit()
{
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, ">>\n");
    {
        std::lock_guard<std::mutex> lock(g_driver.lock);
        g_driver.device.reset();
    }
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "<<\n");
}

int archV1_lowerIf_openDevice()
{
    if (g_driver.next_device) {
        g_driver.device = std::move(g_driver.next_device);
        return 0;
    }
    // The COM folder is made at the first create, so a folder that cannot be made yet does not
    // cost the bridge its bus: each create says why it failed, and one works once it can.
    auto bus = std::make_unique<plat::PtyBus>(plat::com_dir());
    bus->remove_leftovers();
    g_driver.device = std::move(bus);
    return 0;
}

int archV1_lowerIf_readComNumber(int i)
{
    if (!g_driver.device || i < 1)
        return 0;
    std::vector<int> coms = g_driver.device->list();
    return size_t(i) <= coms.size() ? coms[size_t(i) - 1] : 0;
}

void archV1_lowerIf_scanComMap(com::ComSet* found)
{
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf] >>\n");
    {
        std::lock_guard<std::mutex> lock(g_driver.lock);
        // Every COM<n> entry counts; names that hold no number were never listed, so one odd
        // entry cannot hide the ports after it.
        std::vector<int> coms = g_driver.device ? g_driver.device->list() : std::vector<int>();
        for (int c : coms) {
            KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf] scan detect com-%0d\n", c);
            if (!found->add(c))
                KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf] ignore com%0d\n", c);
        }
    }
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf] <<\n");
}

int archV1_lowerIf_createCom(archV1_lowerIf_port* port, int is_rebuild, const char* server_ip)
{
    const int com = port->serialNo;
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] >> is_rebuild=%d , dbP->serialNo=%d\n", com,
           is_rebuild, com);
    int ret;
    {
        std::lock_guard<std::mutex> lock(g_driver.lock);
        MY_ASSERT_MSG(com >= 1 && com <= ARCHV1_COM_MAX, "invalid dbP->serialNo=%d\n", com);
        // A rebuild takes the port as existing. On this system a port cannot outlive the bridge
        // that made it, so a rebuild for a port the bus does not hold creates it.
        if (is_rebuild && g_driver.device && g_driver.device->exists(com)) {
            ret = 1;
        } else {
            KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] server_ip=\"%s\" server_port=%d\n", com,
                   server_ip ? server_ip : "", port->data_port);
            std::string why;
            int err = g_driver.device ? g_driver.device->create(com, &why) : ENODEV;
            if (err == 0) {
                ret = 1;
            } else {
                if (!why.empty())
                    KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] %s\n", com, why.c_str());
                KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] Warning : create COM-%d fail\n", com,
                       com);
                ret = -1;
            }
        }
        if (ret > 0)
            port->is_created.store(1);
    }
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] << ret=%0d\n", com, ret);
    return ret;
}

int archV1_lowerIf_deleteCom(archV1_lowerIf_port* port)
{
    const int com = port->serialNo;
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] >>\n", com);
    int ret = 1;
    {
        std::lock_guard<std::mutex> lock(g_driver.lock);
        MY_ASSERT_MSG(com >= 1 && com <= ARCHV1_COM_MAX, "invalid dbP->serialNo=%d\n", com);
        if (!g_driver.device || g_driver.device->remove(com) != 0) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] delete COM fail\n", com);
            ret = 0;
        }
    }
    KY_LOG(KY_LOG_FLOW, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] << ret=%d\n", com, ret);
    return ret;
}

// The per-pass calls below run on the port's own worker only. The bus keeps every port apart, so
// they take no process-wide lock: a thousand busy ports never queue on one another.

namespace {

// The port's state as the bus reports it. A pty has no modem lines: DTR and RTS are on while an
// application holds the port, and drop at the hang-up rate, as a serial port's do.
bool port_state(int com, archV1_portState* out)
{
    plat::PtyOpeners o;
    archV1_portState st;
    if (!g_driver.device || !g_driver.device->settings(com, &st.line) || !g_driver.device->openers(com, &o, false))
        return false;
    st.created = true;
    st.opened = o.holders > 0;
    st.dtr = st.rts = st.opened && st.line.baud != 0;
    *out = st;
    return true;
}

size_t room_of(const iovec* v, int pieces)
{
    size_t n = 0;
    for (int i = 0; i < pieces; ++i)
        n += v[i].iov_len;
    return n;
}

} // namespace

int archV1_lowerIf_getTxCfgOb(archV1_lowerIf_port* port, archV1_txCfg* cfg)
{
    archV1_portState st;
    if (!port_state(port->serialNo, &st))
        return 1;
    port->is_opened.store(st.opened ? 1 : 0);
    int32_t was = port->is_created.load();
    if (st.created) {
        if (!was)
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "xxx com-%d is_created 0->1\n", port->serialNo);
        port->is_created.store(1);
    } else {
        if (was)
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "xxx com-%d is_created 1->0\n", port->serialNo);
        port->is_created.store(0);
    }
    port->line_seen = st.line;
    if (cfg)
        archV1_lowerIf_cfgWords(st, cfg);
    return 1;
}

void archV1_lowerIf_txCfgOfSeen(const archV1_lowerIf_port* port, bool opened, archV1_txCfg* cfg)
{
    archV1_portState st;
    st.created = true;
    st.opened = opened;
    st.line = port->line_seen;
    st.dtr = st.rts = opened && st.line.baud != 0;
    archV1_lowerIf_cfgWords(st, cfg);
}

void archV1_lowerIf_setRxOb(archV1_lowerIf_port* port, uint32_t line_state)
{
    // A pty shows none of the box's line signals: the port keeps them.
    uint32_t bits = archV1_lowerIf_mapLineState(line_state);
    if (g_driver.device && g_driver.device->exists(port->serialNo))
        port->signals = bits;
    else
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] Warning: Set Signal Fail.", port->serialNo);
}

int archV1_lowerIf_getTxData(archV1_lowerIf_port* port, const iovec* dst, int pieces, bool drain)
{
    plat::PtyTake take;
    port->take_empty = false;
    if (pieces < 0 || !g_driver.device || !g_driver.device->take(port->serialNo, dst, pieces, &take, drain))
        return 0;
    port->take_empty = take.empty;
    if (take.settings_changed) {
        port->settings_notice = true;
        port->line_seen = take.settings;
    }
    return int(std::min(take.bytes, room_of(dst, pieces)));
}

int archV1_lowerIf_setRxData(archV1_lowerIf_port* port, const iovec* src, int pieces)
{
    const size_t count = pieces > 0 ? room_of(src, pieces) : 0;
    if (count == 0)
        return 0;
    ssize_t n = g_driver.device ? g_driver.device->give(port->serialNo, src, pieces) : -1;
    if (n < 0) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_ZERN_LOWER,
               "[kyZern_lowerIf com-%0d] \tWarning : ioctl(IOCTL_DXVBUS_SET_COM_DATA) fail\n", port->serialNo);
        return -1;
    }
    // The port takes what fits; the caller keeps the rest and offers it again.
    return int(std::min(size_t(n), count));
}

int archV1_lowerIf_waitFd(const archV1_lowerIf_port* port)
{
    return g_driver.device ? g_driver.device->wait_fd(port->serialNo) : -1;
}

void archV1_lowerIf_setOpenNotify(const archV1_lowerIf_port* port, int event_fd)
{
    if (g_driver.device)
        g_driver.device->set_notify(port->serialNo, event_fd);
}

bool archV1_lowerIf_openers(const archV1_lowerIf_port* port, plat::PtyOpeners* out, bool fresh)
{
    return g_driver.device && g_driver.device->openers(port->serialNo, out, fresh);
}

void archV1_lowerIf_release(const archV1_lowerIf_port* port, plat::PtyOpeners* now)
{
    if (g_driver.device)
        g_driver.device->release(port->serialNo, now);
}
