// archV1_lowerIf against a recording driver: the control blocks it builds, what it makes of the
// driver's answers, the held-over bytes and the COM scan.
#include "archV1_lowerIf.h"
#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Call {
    uint32_t code;
    Bytes in;
};

// Records every control call and answers from a script.
class FakeDevice final : public ArchV1Device {
public:
    std::vector<Call> calls;
    std::vector<int> coms;          // the machine's COM list
    std::vector<int> existing;      // ports the driver holds (wait_fd answers for them)
    bool fail = false;
    Bytes cfg_block = Bytes(ARCHV1_CFG_BLOCK_SIZE, 0);
    Bytes tx;                       // what get-tx-data hands out, 1400 at most per call
    uint32_t tx_claim = 0;          // when set, the count the driver claims
    uint32_t rx_take = UINT32_MAX;  // bytes set-rx-data takes

    bool control(uint32_t code, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len,
                 uint32_t* returned) override
    {
        calls.push_back({ code, Bytes(in, in + in_len) });
        *returned = 0;
        if (fail) {
            errno = EIO;
            return false;
        }
        if (code == ARCHV1_IOCTL_GET_CFG && out_len >= ARCHV1_CFG_BLOCK_SIZE) {
            std::memcpy(out, cfg_block.data(), ARCHV1_CFG_BLOCK_SIZE);
            *returned = ARCHV1_CFG_BLOCK_SIZE;
        } else if (code == ARCHV1_IOCTL_GET_TX_DATA) {
            uint32_t n = uint32_t(std::min<size_t>(tx.size(), ARCHV1_DATA_MAX));
            std::memcpy(out + 4, tx.data(), n);
            tx.erase(tx.begin(), tx.begin() + n);
            wire::put_le32(out, tx_claim ? tx_claim : n);
            *returned = ARCHV1_TX_BLOCK_SIZE;
        } else if (code == ARCHV1_IOCTL_SET_RX_DATA) {
            uint32_t count = 0; // one block, or several back to back
            for (uint32_t off = 0; off + 12 <= in_len; off += ARCHV1_RX_BLOCK_SIZE)
                count += wire::get_le32(in + off + 8);
            *returned = std::min(rx_take, count);
        }
        return true;
    }
    std::vector<int> list_com() override { return coms; }
    int wait_fd(int com) override
    {
        return std::find(existing.begin(), existing.end(), com) != existing.end() ? 99 : -1;
    }
    void set_open_notify(int, int) override {}

    std::vector<Call> of(uint32_t code) const
    {
        std::vector<Call> r;
        for (const auto& c : calls)
            if (c.code == code)
                r.push_back(c);
        return r;
    }
};

class ZernLowerIfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto d = std::make_unique<FakeDevice>();
        dev = d.get();
        dev->coms = { 3, 7 };
        archV1_lowerIf_useDevice(std::move(d));
        archV1_lowerIf_init();
        dev->calls.clear();
        port.serialNo = 5;
    }
    void TearDown() override { archV1_lowerIf_exit(); }

    FakeDevice* dev = nullptr;
    archV1_lowerIf_port port;
};

TEST_F(ZernLowerIfTest, InitDeletesEveryListedPortOnce)
{
    archV1_lowerIf_exit();
    auto d = std::make_unique<FakeDevice>();
    FakeDevice* fresh = d.get();
    fresh->coms = { 3, 7, 1024 };
    archV1_lowerIf_useDevice(std::move(d));
    archV1_lowerIf_init();
    auto deletes = fresh->of(ARCHV1_IOCTL_DELETE);
    ASSERT_EQ(deletes.size(), 3u);
    EXPECT_EQ(deletes[1].in, Bytes({ 16, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
}

TEST_F(ZernLowerIfTest, CreateCarriesTheDataPortHighByteFirst)
{
    port.data_port = 968; // box port index 1
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 0, "127.0.0.2"), 1);
    auto creates = dev->of(ARCHV1_IOCTL_CREATE);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].in, Bytes({ 16, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xC8, 0, 0 }));
    EXPECT_EQ(port.is_created.load(), 1);

    // A rebuild of a port the driver holds makes no call; one it does not hold creates it.
    dev->calls.clear();
    dev->existing = { 5 };
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 1, "127.0.0.2"), 1);
    EXPECT_TRUE(dev->calls.empty());
    dev->existing.clear();
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 1, "127.0.0.2"), 1);
    EXPECT_EQ(dev->of(ARCHV1_IOCTL_CREATE).size(), 1u);

    dev->fail = true;
    port.is_created.store(0);
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 0, "127.0.0.2"), -1);
    EXPECT_EQ(port.is_created.load(), 0);
    EXPECT_EQ(archV1_lowerIf_deleteCom(&port), 0);
}

TEST_F(ZernLowerIfTest, LineStateGoesOutMappedWithItsMask)
{
    archV1_lowerIf_setRxOb(&port, 0x21);
    auto sets = dev->of(ARCHV1_IOCTL_SET_SIGNALS);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].in, Bytes({ 20, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0x12, 0, 0, 0 }));
}

TEST_F(ZernLowerIfTest, StateFlagsFollowTheDriverAndStayWhenItFails)
{
    dev->cfg_block[28] = 1;
    dev->cfg_block[29] = 1;
    archV1_txCfg cfg;
    archV1_lowerIf_getTxCfgOb(&port, &cfg);
    EXPECT_EQ(port.is_opened.load(), 1);
    EXPECT_EQ(port.is_created.load(), 1);
    dev->cfg_block[29] = 2; // only 1 means created
    archV1_lowerIf_getTxCfgOb(&port, nullptr);
    EXPECT_EQ(port.is_created.load(), 0);
    dev->fail = true;
    port.is_created.store(1);
    EXPECT_EQ(archV1_lowerIf_getTxCfgOb(&port, &cfg), 1);
    EXPECT_EQ(port.is_created.load(), 1);
    EXPECT_EQ(port.is_opened.load(), 1);
}

TEST_F(ZernLowerIfTest, BytesBeyondTheMaximumComeFirstNextTimeInOrder)
{
    Bytes all(ARCHV1_DATA_MAX);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint8_t(i * 7);
    dev->tx = all;
    Bytes got;
    uint8_t buf[100];
    for (int n; (n = archV1_lowerIf_getTxData(&port, buf, 100)) > 0;) {
        EXPECT_LE(n, 100);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, all);
    EXPECT_EQ(dev->of(ARCHV1_IOCTL_GET_TX_DATA).size(), 2u); // one that gave 1400, one that gave none

    // A driver claiming more than a block holds is cut to the block.
    dev->tx = Bytes(10, 1);
    dev->tx_claim = 5000;
    uint8_t big[ARCHV1_DATA_MAX];
    EXPECT_EQ(archV1_lowerIf_getTxData(&port, big, sizeof big), ARCHV1_DATA_MAX);
}

TEST_F(ZernLowerIfTest, ReceiveDataGoesInBlocksOfAtMost1400)
{
    Bytes data(2000, 0x5A);
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, data.data(), 2000), ARCHV1_DATA_MAX);
    auto sets = dev->of(ARCHV1_IOCTL_SET_RX_DATA);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].in.size(), size_t(ARCHV1_RX_BLOCK_SIZE));
    EXPECT_EQ(Bytes(sets[0].in.begin(), sets[0].in.begin() + 12),
              Bytes({ 0x84, 0x05, 0, 0, 5, 0, 0, 0, 0x78, 0x05, 0, 0 }));

    dev->rx_take = 600; // a full port takes part
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, data.data(), 1000), 600);
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, data.data(), 0), 0);
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, data.data(), -3), 0);
    dev->fail = true;
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, data.data(), 10), -1);
}

TEST_F(ZernLowerIfTest, ReceiveDataBatchIsWholeBlocksInOrderInOneCall)
{
    Bytes data(ARCHV1_RX_BATCH * ARCHV1_DATA_MAX + 500);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + i / 251);
    // 3000 bytes: two full blocks and one of 200, each with its own header, in one call.
    EXPECT_EQ(archV1_lowerIf_setRxDataBatch(&port, data.data(), 3000), 3000);
    auto sets = dev->of(ARCHV1_IOCTL_SET_RX_DATA);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].in.size(), size_t(3 * ARCHV1_RX_BLOCK_SIZE));
    Bytes carried;
    for (int b = 0; b < 3; ++b) {
        const uint8_t* blk = sets[0].in.data() + b * ARCHV1_RX_BLOCK_SIZE;
        EXPECT_EQ(wire::get_le32(blk), uint32_t(ARCHV1_RX_BLOCK_SIZE));
        EXPECT_EQ(wire::get_le32(blk + 4), 5u);
        uint32_t n = wire::get_le32(blk + 8);
        EXPECT_EQ(n, b < 2 ? uint32_t(ARCHV1_DATA_MAX) : 200u);
        carried.insert(carried.end(), blk + 12, blk + 12 + n);
    }
    EXPECT_EQ(carried, Bytes(data.begin(), data.begin() + 3000));

    // More than a batch: the batch goes, the caller keeps the rest; a full port takes part.
    EXPECT_EQ(archV1_lowerIf_setRxDataBatch(&port, data.data(), int(data.size())), ARCHV1_RX_BATCH * ARCHV1_DATA_MAX);
    EXPECT_EQ(dev->of(ARCHV1_IOCTL_SET_RX_DATA).back().in.size(), size_t(ARCHV1_RX_BATCH * ARCHV1_RX_BLOCK_SIZE));
    dev->rx_take = 1500;
    EXPECT_EQ(archV1_lowerIf_setRxDataBatch(&port, data.data(), 3000), 1500);
    EXPECT_EQ(archV1_lowerIf_setRxDataBatch(&port, data.data(), 0), 0);
    dev->fail = true;
    EXPECT_EQ(archV1_lowerIf_setRxDataBatch(&port, data.data(), 10), -1);
}

TEST_F(ZernLowerIfTest, ScanSetsOneBitPerListedComAndIgnoresLargeNumbers)
{
    dev->coms = { 7, 300, 1024, 2000, 1 };
    com::ComSet coms;
    archV1_lowerIf_scanComMap(&coms);
    EXPECT_EQ(coms.numbers(), (std::vector<int> { 1, 7, 300, 1024 }));
    EXPECT_EQ(archV1_lowerIf_readComNumber(2), 300);
    EXPECT_EQ(archV1_lowerIf_readComNumber(6), 0);
}

TEST(ZernLowerIfNoDriver, EveryCallFailsQuietly)
{
    // No device at all: what the bridge sees when the bus cannot be opened.
    archV1_lowerIf_exit();
    archV1_lowerIf_port port;
    port.serialNo = 9;
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 0, "127.0.0.2"), -1);
    EXPECT_EQ(archV1_lowerIf_getTxData(&port, nullptr, 0), 0);
    uint8_t b[4] = {};
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, b, 4), -1);
    EXPECT_EQ(archV1_lowerIf_waitFd(&port), -1);
}

} // namespace
