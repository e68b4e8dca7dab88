// archV1_lowerIf against a typed stand-in device: the calls it makes, what it makes of the device's
// answers, and the COM scan.
#include "archV1_lowerIf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records every call and answers from a script.
class FakeDevice final : public ArchV1Device {
public:
    std::vector<std::string> calls;  // "create 5 968", "remove 7", "signals 5 3f 12", ...
    std::vector<int> coms;           // the machine's COM list
    std::vector<int> existing;       // ports the driver holds
    bool fail = false;
    archV1_portState port_state;
    std::string app_bytes;           // what the application wrote, taken in order
    plat::PtyTake::State after = plat::PtyTake::Open;
    bool settings_changed = false;
    std::string given;               // what reached the application
    size_t room = SIZE_MAX;          // bytes the application's side still takes

    int create(int com, uint16_t data_port, std::string* why) override
    {
        record("create " + std::to_string(com) + " " + std::to_string(data_port));
        if (fail)
            *why = "no pty left";
        return fail ? EIO : 0;
    }
    int remove(int com) override
    {
        record("remove " + std::to_string(com));
        return fail ? ENOENT : 0;
    }
    bool exists(int com) override { return std::count(existing.begin(), existing.end(), com) > 0; }
    bool state(int, archV1_portState* out) override
    {
        if (!fail)
            *out = port_state;
        return !fail;
    }
    bool set_signals(int com, uint32_t mask, uint32_t bits) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "signals %d %x %x", com, unsigned(mask), unsigned(bits));
        record(text);
        return !fail;
    }
    bool take(int, uint8_t* dst, size_t max, plat::PtyTake* out, bool) override
    {
        if (fail)
            return false;
        *out = plat::PtyTake {};
        out->bytes = std::min(max, app_bytes.size());
        std::memcpy(dst, app_bytes.data(), out->bytes);
        app_bytes.erase(0, out->bytes);
        out->after = after;
        out->settings_changed = settings_changed;
        return true;
    }
    ssize_t give(int, const uint8_t* src, size_t count) override
    {
        if (fail)
            return -1;
        size_t n = std::min(count, room);
        given.append(reinterpret_cast<const char*>(src), n);
        room -= n;
        return ssize_t(n);
    }
    void discard_unread(int com) override { record("discard " + std::to_string(com)); }
    std::vector<int> list_com() override { return coms; }
    int wait_fd(int com) override { return exists(com) ? 99 : -1; }
    void set_open_notify(int, int) override {}

private:
    void record(const std::string& call) { calls.push_back(call); }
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

TEST_F(ZernLowerIfTest, InitRemovesEveryListedPortOnce)
{
    archV1_lowerIf_exit();
    auto d = std::make_unique<FakeDevice>();
    FakeDevice* fresh = d.get();
    fresh->coms = { 3, 7, 1024 };
    archV1_lowerIf_useDevice(std::move(d));
    archV1_lowerIf_init();
    EXPECT_EQ(fresh->calls, std::vector<std::string>({ "remove 3", "remove 7", "remove 1024" }));
}

TEST_F(ZernLowerIfTest, CreateCarriesTheDataPortAndARebuildTakesAnExistingPort)
{
    port.data_port = 968; // box port index 1
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 0, "127.0.0.2"), 1);
    EXPECT_EQ(dev->calls, std::vector<std::string>({ "create 5 968" }));
    EXPECT_EQ(port.is_created.load(), 1);

    // A rebuild of a port the driver holds makes no call; one it does not hold creates it.
    dev->calls.clear();
    dev->existing = { 5 };
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 1, "127.0.0.2"), 1);
    EXPECT_TRUE(dev->calls.empty());
    dev->existing.clear();
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 1, "127.0.0.2"), 1);
    EXPECT_EQ(dev->calls.size(), 1u);

    dev->fail = true;
    port.is_created.store(0);
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 0, "127.0.0.2"), -1);
    EXPECT_EQ(port.is_created.load(), 0);
    EXPECT_EQ(archV1_lowerIf_deleteCom(&port), 0);
}

TEST_F(ZernLowerIfTest, LineStateGoesOutMappedWithItsMask)
{
    archV1_lowerIf_setRxOb(&port, 0x21);
    EXPECT_EQ(dev->calls, std::vector<std::string>({ "signals 5 3f 12" }));
    EXPECT_EQ(port.signals, 0x12u);
}

TEST_F(ZernLowerIfTest, StateFlagsFollowTheDriverAndStayWhenItFails)
{
    dev->port_state.created = dev->port_state.opened = true;
    dev->port_state.line.baud = 4800;
    archV1_txCfg cfg;
    archV1_lowerIf_getTxCfgOb(&port, &cfg);
    EXPECT_EQ(port.is_opened.load(), 1);
    EXPECT_EQ(port.is_created.load(), 1);
    EXPECT_EQ(cfg.words[0], 4800u | 0x80000000u);
    dev->port_state.created = false;
    archV1_lowerIf_getTxCfgOb(&port, nullptr);
    EXPECT_EQ(port.is_created.load(), 0);
    dev->fail = true;
    port.is_created.store(1);
    EXPECT_EQ(archV1_lowerIf_getTxCfgOb(&port, &cfg), 1);
    EXPECT_EQ(port.is_created.load(), 1);
    EXPECT_EQ(port.is_opened.load(), 1);
}

TEST_F(ZernLowerIfTest, ATakeTellsWhetherThePortWasOpenAndOfSettingsChanges)
{
    dev->app_bytes = "abcdef";
    uint8_t buf[4];
    EXPECT_EQ(archV1_lowerIf_getTxData(&port, buf, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");
    EXPECT_EQ(port.take_state, plat::PtyTake::Open);
    EXPECT_EQ(port.is_opened.load(), 1);
    EXPECT_FALSE(port.settings_notice);

    dev->after = plat::PtyTake::Drained;
    dev->settings_changed = true;
    EXPECT_EQ(archV1_lowerIf_getTxData(&port, buf, 4), 2);
    EXPECT_EQ(port.take_state, plat::PtyTake::Drained);
    EXPECT_EQ(port.is_opened.load(), 0);
    EXPECT_TRUE(port.settings_notice);

    dev->fail = true;
    EXPECT_EQ(archV1_lowerIf_getTxData(&port, buf, 4), 0);
    EXPECT_EQ(port.take_state, plat::PtyTake::Unknown);
}

TEST_F(ZernLowerIfTest, ReceiveDataGoesWholeAndAFullPortTakesPart)
{
    const std::string data(5000, 'Z');
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, p, 5000), 5000);
    EXPECT_EQ(dev->given, data);

    dev->room = 600;
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, p, 1000), 600);
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, p, 1000), 0);
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, p, 0), 0);
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, p, -3), 0);
    dev->fail = true;
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, p, 10), -1);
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
    EXPECT_EQ(archV1_lowerIf_deleteCom(&port), 0);
    uint8_t b[4] = {};
    EXPECT_EQ(archV1_lowerIf_getTxData(&port, b, 4), 0);
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, b, 4), -1);
    EXPECT_EQ(archV1_lowerIf_waitFd(&port), -1);
}

} // namespace
