// archV1_lowerIf: the bridge's interface to the virtual serial bus (see archV1_lowerIf.h).
// The first half builds and reads the driver's control blocks; the second half is the Linux
// device that carries those blocks out on the pty bus.
#include "archV1_lowerIf.h"

#include "ky_log.h"
#include "plat_dirs.h"
#include "plat_pty_bus.h"
#include "wire_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <sys/uio.h>

namespace {

std::mutex g_driver_lock;                  // create, delete and scan of the request loop
std::unique_ptr<ArchV1Device> g_device;    // null: no driver, every call fails
std::unique_ptr<ArchV1Device> g_next_device;


bool device_call(uint32_t code, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len,
                 uint32_t* returned)
{
    uint32_t dummy = 0;
    if (!g_device) {
        errno = ENODEV;
        return false;
    }
    return g_device->control(code, in, in_len, out, out_len, returned ? returned : &dummy);
}

// The 16-byte block of create, delete, get configuration and get data.
void port_block(uint8_t block[ARCHV1_PORT_BLOCK_SIZE], int32_t com, uint16_t data_port = 0)
{
    std::memset(block, 0, ARCHV1_PORT_BLOCK_SIZE);
    wire::put_le32(block, ARCHV1_PORT_BLOCK_SIZE);
    wire::put_le32s(block + 4, com);
    wire::put_be16(block + 12, data_port);
}

} // namespace

uint32_t archV1_lowerIf_mapLineState(uint32_t box_bits)
{
    uint32_t d = 0;
    if (box_bits & 0x01) d |= 0x02;
    if (box_bits & 0x02) d |= 0x01;
    if (box_bits & 0x04) d |= 0x04;
    if (box_bits & 0x08) d |= 0x08;
    if (box_bits & 0x10) d |= 0x20;
    if (box_bits & 0x20) d |= 0x10;
    return d;
}

void archV1_lowerIf_cfgWords(const uint8_t b[ARCHV1_CFG_BLOCK_SIZE], archV1_txCfg* cfg)
{
    uint32_t parity = wire::get_le32(b + 12);
    if (parity == 3)
        parity = 4;
    else if (parity == 4)
        parity = 3;
    cfg->words[0] = wire::get_le32(b) | 0x80000000u;
    cfg->words[1] = wire::get_le32(b + 4);
    cfg->words[2] = b[9];
    cfg->words[3] = b[8];
    cfg->words[4] = parity;
    cfg->words[5] = wire::get_le32(b + 16);
    cfg->words[6] = wire::get_le32(b + 20);
    uint32_t modem = wire::get_le32(b + 32);
    cfg->modem = ((modem & ARCHV1_MODEM_RTS) ? 0x2u : 0u) | ((modem & ARCHV1_MODEM_DTR) ? 0x1u : 0u);
}

void archV1_lowerIf_useDevice(std::unique_ptr<ArchV1Device> device) { g_next_device = std::move(device); }

void archV1_lowerIf_init()
{
    KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf] >>\n");
    archV1_lowerIf_openDevice();
    // Ports an earlier bridge left behind go first. The list is taken once: deleting changes it.
    // The bus removes only its own kind of leftover; other programs' COM entries stay.
    if (g_device) {
        for (int com : g_device->list_com()) {
            uint8_t block[ARCHV1_PORT_BLOCK_SIZE];
            port_block(block, com);
            device_call(ARCHV1_IOCTL_DELETE, block, sizeof block, nullptr, 0, nullptr);
        }
    }
    KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf] <<\n");
}

void archV1_lowerIf_exit()
{
    KY_LOG_ZERN_LOWER(KY_LOG_FLOW, ">>\n");
    {
        std::lock_guard<std::mutex> lock(g_driver_lock);
        g_device.reset();
    }
    KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "<<\n");
}

namespace {

// The Linux driver: COM ports are ptys of the pty bus in the COM folder.
class PtyDevice final : public ArchV1Device {
public:
    explicit PtyDevice(std::string folder) : bus_(std::move(folder)) {}

    bool open(std::string* error)
    {
        if (!bus_.open(error))
            return false;
        bus_.remove_leftovers();
        return true;
    }

    bool control(uint32_t code, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len,
                 uint32_t* returned) override
    {
        *returned = 0;
        wire::Reader r(in, in_len);
        uint32_t size = r.le32();
        int32_t com = r.le32s();
        // Several receive blocks may come back to back; each carries its own size.
        bool batch = code == ARCHV1_IOCTL_SET_RX_DATA && size == ARCHV1_RX_BLOCK_SIZE;
        if (!r.ok() || (size != in_len && !batch) || com < 1 || com > ARCHV1_COM_MAX)
            return fail(EINVAL);
        switch (code) {
        case ARCHV1_IOCTL_CREATE: {
            if (in_len != ARCHV1_PORT_BLOCK_SIZE)
                return fail(EINVAL);
            std::string why;
            int err = bus_.create(com, &why);
            if (err != 0) {
                ky_log_tag(KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] %s\n", com, why.c_str());
                return fail(err);
            }
            was_open_[com] = false;
            stage_[com].reset();
            return true;
        }
        case ARCHV1_IOCTL_DELETE:
            if (in_len != ARCHV1_PORT_BLOCK_SIZE)
                return fail(EINVAL);
            stage_[com].reset();
            return bus_.remove(com) == 0 ? true : fail(ENOENT);
        case ARCHV1_IOCTL_GET_CFG:
            return get_cfg(com, out, out_len, returned);
        case ARCHV1_IOCTL_SET_SIGNALS: {
            if (in_len != ARCHV1_SIGNALS_BLOCK_SIZE || !bus_.exists(com))
                return fail(in_len != ARCHV1_SIGNALS_BLOCK_SIZE ? EINVAL : ENOENT);
            uint32_t mask = wire::get_le32(in + 12), bits = wire::get_le32(in + 16);
            bus_.set_signals(com, (bus_.signals(com) & ~mask) | (bits & mask));
            return true;
        }
        case ARCHV1_IOCTL_GET_TX_DATA: {
            if (in_len != ARCHV1_PORT_BLOCK_SIZE || out_len < ARCHV1_TX_BLOCK_SIZE)
                return fail(EINVAL);
            // The pty is read in larger pieces than a block, so a busy port costs few reads.
            if (!stage_[com])
                stage_[com] = std::make_unique<Stage>();
            Stage& st = *stage_[com];
            if (st.off == st.len) {
                ssize_t n = bus_.read_app(com, st.buf, sizeof st.buf);
                if (n < 0 && errno == ENOENT)
                    return fail(ENOENT);
                st.off = 0;
                st.len = n > 0 ? int(n) : 0;
            }
            int n = std::min(st.len - st.off, ARCHV1_DATA_MAX);
            std::memcpy(out + 4, st.buf + st.off, size_t(n));
            st.off += n;
            wire::put_le32(out, uint32_t(n));
            *returned = ARCHV1_TX_BLOCK_SIZE;
            return true;
        }
        case ARCHV1_IOCTL_SET_RX_DATA: {
            // One block, or several back to back; every block is checked before any byte goes.
            if (in_len == 0 || in_len % ARCHV1_RX_BLOCK_SIZE != 0 || in_len / ARCHV1_RX_BLOCK_SIZE > ARCHV1_RX_BATCH)
                return fail(EINVAL);
            iovec pieces[ARCHV1_RX_BATCH];
            int k = 0;
            for (uint32_t off = 0; off < in_len; off += ARCHV1_RX_BLOCK_SIZE, ++k) {
                const uint8_t* b = in + off;
                uint32_t count = wire::get_le32(b + 8);
                if (wire::get_le32(b) != ARCHV1_RX_BLOCK_SIZE || wire::get_le32s(b + 4) != com || count < 1
                    || count > ARCHV1_DATA_MAX)
                    return fail(EINVAL);
                pieces[k] = iovec { const_cast<uint8_t*>(b + 12), count };
            }
            ssize_t n = bus_.write_app(com, pieces, k);
            if (n < 0)
                return fail(errno);
            *returned = uint32_t(n);
            return true;
        }
        default:
            return fail(EINVAL);
        }
    }

    std::vector<int> list_com() override { return bus_.list(); }
    int wait_fd(int com) override { return bus_.wait_fd(com); }
    void set_open_notify(int com, int event_fd) override { bus_.set_open_notify(com, event_fd); }

private:
    static bool fail(int err)
    {
        errno = err;
        return false;
    }

    bool get_cfg(int com, uint8_t* out, uint32_t out_len, uint32_t* returned)
    {
        plat::PtySerialSettings s;
        if (out_len < ARCHV1_CFG_BLOCK_SIZE || !bus_.settings(com, &s))
            return fail(out_len < ARCHV1_CFG_BLOCK_SIZE ? EINVAL : ENOENT);
        bool opened = bus_.is_open(com);
        // Box bytes the application left unread must not greet the next one.
        if (was_open_[com] && !opened)
            bus_.flush_app_input(com);
        was_open_[com] = opened;
        std::memset(out, 0, ARCHV1_CFG_BLOCK_SIZE);
        wire::put_le32(out, s.baud);
        wire::put_le32(out + 4, uint32_t(s.xon_char) | (uint32_t(s.xoff_char) << 8));
        out[8] = s.stop_bits == 2 ? 2 : 0;
        out[9] = s.data_bits;
        wire::put_le32(out + 12, s.parity);
        wire::put_le32(out + 16, s.rts_cts ? 1 : 0);
        wire::put_le32(out + 20, (s.xon_xoff_out ? 1u : 0u) | (s.xon_xoff_in ? 2u : 0u));
        out[28] = opened ? 1 : 0;
        out[29] = 1;
        // A pty has no modem lines: DTR and RTS count as on while an application holds the port.
        wire::put_le32(out + 32, opened ? (ARCHV1_MODEM_DTR | ARCHV1_MODEM_RTS) : 0);
        *returned = ARCHV1_CFG_BLOCK_SIZE;
        return true;
    }

    // Application bytes read from the pty but not yet handed out in a block.
    struct Stage {
        uint8_t buf[8192];
        int off = 0;
        int len = 0;
    };

    plat::PtyBus bus_;
    // Per port, touched only by that port's worker (and by create before it starts).
    bool was_open_[ARCHV1_COM_MAX + 1] = {};
    std::unique_ptr<Stage> stage_[ARCHV1_COM_MAX + 1];
};

} // namespace

int archV1_lowerIf_openDevice()
{
    if (g_next_device) {
        g_device = std::move(g_next_device);
        return 0;
    }
    auto dev = std::make_unique<PtyDevice>(plat::com_dir());
    std::string why;
    if (!dev->open(&why)) {
        ky_log_tag(KY_TAG_ZERN_LOWER, "virtual serial bus not available : %s\n", why.c_str());
        return -1;
    }
    g_device = std::move(dev);
    return 0;
}

int archV1_lowerIf_readComNumber(int i)
{
    if (!g_device || i < 1)
        return 0;
    std::vector<int> coms = g_device->list_com();
    return size_t(i) <= coms.size() ? coms[size_t(i) - 1] : 0;
}

void archV1_lowerIf_scanComMap(com::ComSet* found)
{
    KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf] >>\n");
    {
        std::lock_guard<std::mutex> lock(g_driver_lock);
        // Every COM<n> entry counts; names that hold no number were never listed, so one odd
        // entry cannot hide the ports after it.
        std::vector<int> coms = g_device ? g_device->list_com() : std::vector<int>();
        for (int c : coms) {
            KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf] scan detect com-%0d\n", c);
            if (!found->add(c))
                KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf] ignore com%0d\n", c);
        }
    }
    KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf] <<\n");
}

int archV1_lowerIf_createCom(archV1_lowerIf_port* port, int is_rebuild, const char* server_ip)
{
    const int com = port->serialNo;
    KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf com-%0d] >> is_rebuild=%d , dbP->serialNo=%d\n", com, is_rebuild, com);
    int ret;
    {
        std::lock_guard<std::mutex> lock(g_driver_lock);
        MY_ASSERT_MSG(com >= 1 && com <= ARCHV1_COM_MAX, "invalid dbP->serialNo=%d\n", com);
        port->held_off = port->held_count = 0;
        // A rebuild takes the port as existing. On this system a port cannot outlive the bridge
        // that made it, so a rebuild for a port the bus does not hold creates it.
        if (is_rebuild && g_device && g_device->wait_fd(com) >= 0) {
            ret = 1;
        } else {
            KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf com-%0d] server_ip=\"%s\" server_port=%d\n", com,
                      server_ip ? server_ip : "", port->data_port);
            uint8_t block[ARCHV1_PORT_BLOCK_SIZE];
            port_block(block, com, port->data_port);
            if (device_call(ARCHV1_IOCTL_CREATE, block, sizeof block, nullptr, 0, nullptr)) {
                ret = 1;
            } else {
                ky_log_tag(KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] Warning : create COM-%d fail\n", com, com);
                ret = -1;
            }
        }
        if (ret > 0)
            port->is_created.store(1);
    }
    KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf com-%0d] << ret=%0d\n", com, ret);
    return ret;
}

int archV1_lowerIf_deleteCom(archV1_lowerIf_port* port)
{
    const int com = port->serialNo;
    KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf com-%0d] >>\n", com);
    int ret = 1;
    {
        std::lock_guard<std::mutex> lock(g_driver_lock);
        MY_ASSERT_MSG(com >= 1 && com <= ARCHV1_COM_MAX, "invalid dbP->serialNo=%d\n", com);
        uint8_t block[ARCHV1_PORT_BLOCK_SIZE];
        port_block(block, com);
        if (!device_call(ARCHV1_IOCTL_DELETE, block, sizeof block, nullptr, 0, nullptr)) {
            ky_log_tag(KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] delete COM fail\n", com);
            ret = 0;
        }
    }
    KY_LOG_ZERN_LOWER(KY_LOG_FLOW, "[kyZern_lowerIf com-%0d] << ret=%d\n", com, ret);
    return ret;
}

// The per-pass calls below run on the port's own worker only. The pty bus keeps every port
// apart, so they take no process-wide lock: a thousand busy ports never queue on one another.

int archV1_lowerIf_getTxCfgOb(archV1_lowerIf_port* port, archV1_txCfg* cfg)
{
    uint8_t in[ARCHV1_PORT_BLOCK_SIZE];
    uint8_t block[ARCHV1_CFG_BLOCK_SIZE] = {};
    port_block(in, port->serialNo);
    uint32_t returned = 0;
    if (!device_call(ARCHV1_IOCTL_GET_CFG, in, sizeof in, block, sizeof block, &returned)
        || returned < ARCHV1_CFG_BLOCK_SIZE)
        return 1;
    port->is_opened.store(block[28] != 0 ? 1 : 0);
    int32_t was = port->is_created.load();
    if (block[29] == 1) {
        if (!was)
            ky_log("xxx com-%d is_created 0->1\n", port->serialNo);
        port->is_created.store(1);
    } else {
        if (was)
            ky_log("xxx com-%d is_created 1->0\n", port->serialNo);
        port->is_created.store(0);
    }
    if (cfg)
        archV1_lowerIf_cfgWords(block, cfg);
    return 1;
}

void archV1_lowerIf_setRxOb(archV1_lowerIf_port* port, uint32_t line_state)
{
    uint8_t block[ARCHV1_SIGNALS_BLOCK_SIZE] = {};
    uint32_t bits = archV1_lowerIf_mapLineState(line_state);
    wire::put_le32(block, ARCHV1_SIGNALS_BLOCK_SIZE);
    wire::put_le32s(block + 4, port->serialNo);
    wire::put_le32(block + 12, 0x3F);
    wire::put_le32(block + 16, bits);
    if (device_call(ARCHV1_IOCTL_SET_SIGNALS, block, sizeof block, nullptr, 0, nullptr))
        port->signals = bits;
    else
        ky_log_tag(KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] Warning: Set Signal Fail.", port->serialNo);
}

int archV1_lowerIf_getTxData(archV1_lowerIf_port* port, uint8_t* dst, int max)
{
    if (max <= 0)
        return 0;
    if (port->held_count > 0) {
        int n = std::min(max, port->held_count);
        std::memcpy(dst, port->held + port->held_off, size_t(n));
        port->held_off += n;
        port->held_count -= n;
        if (port->held_count == 0)
            port->held_off = 0;
        return n;
    }
    uint8_t in[ARCHV1_PORT_BLOCK_SIZE];
    uint8_t out[ARCHV1_TX_BLOCK_SIZE];
    port_block(in, port->serialNo);
    uint32_t returned = 0;
    if (!device_call(ARCHV1_IOCTL_GET_TX_DATA, in, sizeof in, out, sizeof out, &returned) || returned < 4)
        return 0;
    // A driver that claims more than a block holds is cut to the block.
    int count = int(std::min<uint32_t>(wire::get_le32(out), ARCHV1_DATA_MAX));
    count = std::min(count, int(returned) - 4);
    if (count <= 0)
        return 0;
    int n = std::min(count, max);
    std::memcpy(dst, out + 4, size_t(n));
    if (count > n) {
        port->held_off = 0;
        port->held_count = count - n;
        std::memcpy(port->held, out + 4 + n, size_t(count - n));
    }
    return n;
}

int archV1_lowerIf_setRxData(archV1_lowerIf_port* port, const uint8_t* src, int count)
{
    if (count < 0) {
        ky_log_tag(KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] \tWarning : invalid inN=%d\n", port->serialNo, count);
        return 0;
    }
    if (count == 0)
        return 0;
    count = std::min(count, ARCHV1_DATA_MAX);
    uint8_t block[ARCHV1_RX_BLOCK_SIZE] = {};
    wire::put_le32(block, ARCHV1_RX_BLOCK_SIZE);
    wire::put_le32s(block + 4, port->serialNo);
    wire::put_le32s(block + 8, count);
    std::memcpy(block + 12, src, size_t(count));
    uint32_t taken = 0;
    if (!device_call(ARCHV1_IOCTL_SET_RX_DATA, block, sizeof block, nullptr, 0, &taken)) {
        ky_log_tag(KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] \tWarning : ioctl(IOCTL_DXVBUS_SET_COM_DATA) fail\n",
                   port->serialNo);
        return -1;
    }
    // The port takes what fits; the caller keeps the rest and offers it again.
    return int(std::min<uint32_t>(taken, uint32_t(count)));
}

int archV1_lowerIf_setRxDataBatch(archV1_lowerIf_port* port, const uint8_t* src, int count)
{
    if (count <= 0)
        return archV1_lowerIf_setRxData(port, src, count);
    count = std::min(count, ARCHV1_RX_BATCH * ARCHV1_DATA_MAX);
    const int blocks = (count + ARCHV1_DATA_MAX - 1) / ARCHV1_DATA_MAX;
    uint8_t batch[ARCHV1_RX_BATCH * ARCHV1_RX_BLOCK_SIZE];
    for (int i = 0; i < blocks; ++i) {
        uint8_t* block = batch + i * ARCHV1_RX_BLOCK_SIZE;
        const int n = std::min(ARCHV1_DATA_MAX, count - i * ARCHV1_DATA_MAX);
        wire::put_le32(block, ARCHV1_RX_BLOCK_SIZE);
        wire::put_le32s(block + 4, port->serialNo);
        wire::put_le32s(block + 8, n);
        std::memset(block + 12 + n, 0, size_t(ARCHV1_DATA_MAX - n));
        std::memcpy(block + 12, src + i * ARCHV1_DATA_MAX, size_t(n));
    }
    uint32_t taken = 0;
    if (!device_call(ARCHV1_IOCTL_SET_RX_DATA, batch, uint32_t(blocks * ARCHV1_RX_BLOCK_SIZE), nullptr, 0, &taken)) {
        ky_log_tag(KY_TAG_ZERN_LOWER, "[kyZern_lowerIf com-%0d] \tWarning : ioctl(IOCTL_DXVBUS_SET_COM_DATA) fail\n",
                   port->serialNo);
        return -1;
    }
    return int(std::min<uint32_t>(taken, uint32_t(count)));
}

int archV1_lowerIf_waitFd(const archV1_lowerIf_port* port)
{
    return g_device ? g_device->wait_fd(port->serialNo) : -1;
}

void archV1_lowerIf_setOpenNotify(const archV1_lowerIf_port* port, int event_fd)
{
    if (g_device)
        g_device->set_open_notify(port->serialNo, event_fd);
}
