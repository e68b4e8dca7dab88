// archV1_lowerIf against a typed stand-in device: the calls it makes, what it makes of the device's
// answers, and the COM scan.
#include "archV1_lowerIf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records every call and answers from a script.
class FakeDevice final : public plat::VirtualSerialBus {
public:
    // Only create, remove and release are logged, so an empty log does not rule out calls to
    // exists, settings, openers, take or give.
    std::vector<std::string> calls; // "create 5", "remove 7", ...
    std::vector<int> coms;          // the machine's COM list
    std::vector<int> existing;      // ports the driver holds
    // Makes create return EIO, remove ENOENT, exists false and give -1, while settings, openers
    // and take return false and leave the caller's output untouched. The list and release answer
    // as before.
    bool fail = false;
    plat::PtySerialSettings line;
    plat::PtyOpeners openers_now;
    std::string app_bytes; // what the application wrote, taken in order
    bool settings_changed = false;
    std::string given;      // what reached the application
    // Counts down over successive gives, so a test that sets it once sees the port fill up and
    // then stay full.
    size_t room = SIZE_MAX; // bytes the application's side still takes

    int create(int com, std::string* why) override
    {
        record("create " + std::to_string(com));
        if (fail)
            *why = "no pty left";
        return fail ? EIO : 0;
    }
    int remove(int com) override
    {
        record("remove " + std::to_string(com));
        return fail ? ENOENT : 0;
    }
    // Answers from its own list, not from coms, so a test can have the driver hold a port that the
    // scan does not show, and the other way round.
    bool exists(int com) const override { return !fail && std::count(existing.begin(), existing.end(), com) > 0; }
    std::vector<int> list() const override { return coms; }
    bool settings(int, plat::PtySerialSettings* out) const override
    {
        if (!fail)
            *out = line;
        return !fail;
    }
    bool openers(int, plat::PtyOpeners* out, bool) override
    {
        if (!fail)
            *out = openers_now;
        return !fail;
    }
    void release(int com, plat::PtyOpeners* now) override
    {
        record("release " + std::to_string(com));
        *now = openers_now;
    }
    bool take(int, const iovec* dst, int pieces, plat::PtyTake* out, bool drain) override
    {
        if (fail)
            return false;
        *out = plat::PtyTake {};
        // Each piece is filled before the next gets anything, and what was copied leaves
        // app_bytes. With "abcdefgh" and pieces of 2 and 4 bytes, "ab" and "cdef" go out and "gh"
        // waits for the next take.
        for (int i = 0; i < pieces; ++i) {
            size_t n = std::min(dst[i].iov_len, app_bytes.size());
            std::memcpy(dst[i].iov_base, app_bytes.data(), n);
            app_bytes.erase(0, n);
            out->bytes += n;
        }
        // Without drain this stays false even when the last byte was just taken.
        out->empty = drain && app_bytes.empty();
        // Not cleared by the take: each one reports a change until the test resets the flag.
        out->settings_changed = settings_changed;
        out->settings = line;
        return true;
    }
    ssize_t give(int, const iovec* src, int pieces) override
    {
        if (fail)
            return -1;
        size_t taken = 0;
        // With room for 600 and pieces of 3000 and 2000, the first piece gives 600 bytes and the
        // loop ends; the next call returns 0, which means full, not failed.
        for (int i = 0; i < pieces && room > 0; ++i) {
            size_t n = std::min(src[i].iov_len, room);
            given.append(static_cast<const char*>(src[i].iov_base), n);
            room -= n;
            taken += n;
        }
        return ssize_t(taken);
    }
    int wait_fd(int) const override { return 99; }
    void set_notify(int, int) override {}

private:
    void record(const std::string& call) { calls.push_back(call); }
};

class ZernLowerIfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto d = std::make_unique<FakeDevice>();
        // Borrowed pointer, fetched before ownership moves into the bridge, so that tests can
        // still script the device and read its log.
        dev = d.get();
        // Must be set before init, which goes through this list and removes each port on it.
        dev->coms = { 3, 7 };
        archV1_lowerIf_useDevice(std::move(d));
        archV1_lowerIf_init();
        // Drops the "remove 3" and "remove 7" that init caused, so each test starts with an empty
        // log.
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
    // Comparing the whole log also pins the order and shows that init makes no other logged call.
    EXPECT_EQ(fresh->calls, std::vector<std::string>({ "remove 3", "remove 7", "remove 1024" }));
}

TEST_F(ZernLowerIfTest, CreateCarriesTheDataPortAndARebuildTakesAnExistingPort)
{
    port.data_port = 968; // box port index 1
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 0, "127.0.0.2"), 1);
    EXPECT_EQ(dev->calls, std::vector<std::string>({ "create 5" }));
    EXPECT_EQ(port.is_created.load(), 1);

    // A rebuild of a port the driver holds makes no call; one it does not hold creates it.
    dev->calls.clear();
    dev->existing = { 5 };
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 1, "127.0.0.2"), 1);
    EXPECT_TRUE(dev->calls.empty());
    dev->existing.clear();
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 1, "127.0.0.2"), 1);
    EXPECT_EQ(dev->calls.size(), 1u);

    // A failed create names its reason in the log.
    dev->fail = true;
    // The creates above left this at 1; clearing it lets the last check show that a failed create
    // does not set it.
    port.is_created.store(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(archV1_lowerIf_createCom(&port, 0, "127.0.0.2"), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no pty left"), std::string::npos);
    EXPECT_EQ(port.is_created.load(), 0);
    // The device answers ENOENT here, yet the delete still reports 0.
    EXPECT_EQ(archV1_lowerIf_deleteCom(&port), 0);
}

TEST_F(ZernLowerIfTest, LineStateIsKeptMappedForAPortTheDriverHolds)
{
    dev->existing = { 5 };
    archV1_lowerIf_setRxOb(&port, 0x21);
    // Bits 0 and 5 went in and bits 1 and 4 come out: the mapped value is stored, not the raw one.
    EXPECT_EQ(port.signals, 0x12u);
    dev->existing.clear();
    // A different value from before, so an update that slipped through would change signals.
    archV1_lowerIf_setRxOb(&port, 0x01);
    EXPECT_EQ(port.signals, 0x12u);
}

TEST_F(ZernLowerIfTest, StateFlagsFollowTheDriverAndStayWhenItFails)
{
    dev->openers_now.holders = 2;
    dev->line.baud = 4800;
    archV1_txCfg cfg;
    // One call both fills cfg and refreshes the port's is_opened and is_created flags.
    archV1_lowerIf_getTxCfgOb(&port, &cfg);
    EXPECT_EQ(port.is_opened.load(), 1);
    EXPECT_EQ(port.is_created.load(), 1);
    EXPECT_EQ(cfg.words[0], 4800u | 0x80000000u);
    EXPECT_EQ(cfg.modem, 3u); // DTR and RTS on while held
    dev->openers_now.holders = 0;
    archV1_lowerIf_getTxCfgOb(&port, &cfg);
    EXPECT_EQ(port.is_opened.load(), 0);
    EXPECT_EQ(cfg.modem, 0u);
    dev->fail = true;
    // Set by hand against the scripted holders of 0: a failed query that still wrote the flag
    // would turn it back to 0.
    port.is_opened.store(1);
    EXPECT_EQ(archV1_lowerIf_getTxCfgOb(&port, &cfg), 1);
    EXPECT_EQ(port.is_created.load(), 1);
    EXPECT_EQ(port.is_opened.load(), 1);
}

TEST_F(ZernLowerIfTest, ATakeFillsItsPiecesInOrderAndHandsOverTheNewSettings)
{
    dev->app_bytes = "abcdefgh";
    uint8_t head[2], tail[4];
    iovec room[2] = { { head, sizeof head }, { tail, sizeof tail } };
    EXPECT_EQ(archV1_lowerIf_getTxData(&port, room, 2), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 2) + std::string(reinterpret_cast<char*>(tail), 4), "abcdef");
    EXPECT_FALSE(port.take_empty);
    EXPECT_FALSE(port.settings_notice);

    dev->settings_changed = true;
    dev->line.baud = 57600;
    dev->line.stop_bits = 2;
    // The 2 bytes are the "gh" left over from the first take; as this one drains, it also reports
    // the port empty.
    EXPECT_EQ(archV1_lowerIf_getTxData(&port, room, 2, true), 2);
    EXPECT_TRUE(port.take_empty);
    EXPECT_TRUE(port.settings_notice);
    archV1_txCfg cfg;
    archV1_lowerIf_txCfgOfSeen(&port, true, &cfg); // from what the take handed over
    EXPECT_EQ(cfg.words[0], 57600u | 0x80000000u);
    EXPECT_EQ(cfg.words[3], 2u);
    EXPECT_EQ(cfg.modem, 3u);

    dev->fail = true;
    EXPECT_EQ(archV1_lowerIf_getTxData(&port, room, 2), 0);
    // The take before had set this to true, so a failure must clear it: its 0 bytes would
    // otherwise look like a drained port.
    EXPECT_FALSE(port.take_empty);
}

TEST_F(ZernLowerIfTest, ReceiveDataGoesWholeAndAFullPortTakesPart)
{
    std::string front(3000, 'F'), back(2000, 'B');
    iovec bytes[2] = { { front.data(), front.size() }, { back.data(), back.size() } };
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, bytes, 2), 5000);
    EXPECT_EQ(dev->given, front + back);

    dev->room = 600;
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, bytes, 2), 600);
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, bytes, 2), 0);
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, bytes, 0), 0);
    dev->fail = true;
    // A failure gives -1, so the caller can tell it from a full port's 0.
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, bytes, 1), -1);
}

TEST_F(ZernLowerIfTest, ScanSetsOneBitPerListedComAndIgnoresLargeNumbers)
{
    dev->coms = { 7, 300, 1024, 2000, 1 };
    com::ComSet coms;
    archV1_lowerIf_scanComMap(&coms);
    EXPECT_EQ(coms.numbers(), (std::vector<int> { 1, 7, 300, 1024 }));
    // The index counts from 0 through the sorted numbers, not the driver's order, where index 2
    // would be 1024. An index past the end gives 0.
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
    iovec piece { b, sizeof b };
    EXPECT_EQ(archV1_lowerIf_getTxData(&port, &piece, 1), 0);
    EXPECT_EQ(archV1_lowerIf_setRxData(&port, &piece, 1), -1);
    EXPECT_EQ(archV1_lowerIf_waitFd(&port), -1);
    plat::PtyOpeners o;
    EXPECT_FALSE(archV1_lowerIf_openers(&port, &o, true));
    // Has no result to check; the test only needs it to return without a device.
    archV1_lowerIf_release(&port, &o);
}

} // namespace
