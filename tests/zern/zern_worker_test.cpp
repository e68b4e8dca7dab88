// The bridge's COM table and workers in this process, a real pty per COM port, and a simulated box
// on its own loopback address (127.0.0.93 to 127.0.0.119, one per test; the test program has a
// network of its own).
#include "zern_worker_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace {

// Before main: the whole program, the engine processes it starts included, on its own loopback.
const bool g_private_network = testbed::enter_private_network();

using boxsim::CtlMessage;
using ztest::ZernWorkerTest;

// Whether `read` is `echo` whole, or a start of it and an end of it with a gap between.
bool of_echo_but_a_gap(const std::string& read, const std::string& echo)
{
    for (size_t head = 0; head <= std::min(read.size(), echo.size()); ++head) {
        const size_t tail = read.size() - head;
        if (echo.compare(0, head, read, 0, head) == 0 && tail <= echo.size() - head
            && echo.compare(echo.size() - tail, tail, read, head, tail) == 0)
            return true;
    }
    return false;
}

// Context switches of every thread of this program but the calling one: its wake-ups.
long other_threads_wakeups()
{
    const std::string self = std::to_string(::gettid());
    long total = 0;
    DIR* d = ::opendir("/proc/self/task");
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        if (e->d_name[0] == '.' || self == e->d_name)
            continue;
        std::ifstream st(std::string("/proc/self/task/") + e->d_name + "/status");
        for (std::string l; std::getline(st, l);)
            if (l.rfind("voluntary_ctxt_switches:", 0) == 0 || l.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(l.substr(l.find(':') + 1).c_str());
    }
    if (d)
        ::closedir(d);
    return total;
}

TEST_F(ZernWorkerTest, OpenCarriesSettingsAndDataAndCloseEndsTheLinks)
{
    ztest::SerialBox box("127.0.0.100");
    ASSERT_TRUE(box.started());
    ASSERT_EQ(kyZern_do_create(5, 0, "127.0.0.100", 1, 0), 1); // box port index 1: 968 and 969
    EXPECT_EQ(box->data_accepts(1), 0);

    ztest::PtyApp app(link(5));
    open_linked(app, box, 1);
    ASSERT_TRUE(app.write_all("hello box"));
    EXPECT_EQ(app.read_exact(9), "hello box");

    auto cfg_of = [&] { return of_type(box->ctl_messages(1), 2); };
    ASSERT_TRUE(ztest::soon([&] {
        auto c = cfg_of();
        return !c.empty() && c.back().values[0] == (115200u | 0x80000000u);
    }));
    auto msgs = box->ctl_messages(1);
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].type, 2u); // the settings first, then the modem bits
    EXPECT_EQ(msgs[0].length, 28u);
    EXPECT_EQ(msgs[1].type, 3u);
    EXPECT_EQ(msgs[1].values, std::vector<uint32_t>({ 3 }));
    EXPECT_TRUE(ztest::soon([&] { return of_type(box->ctl_messages(1), 1).size() >= 2; }));
    for (const auto& m : of_type(box->ctl_messages(1), 1))
        EXPECT_EQ(m.length, 0u);

    ZernPortStatus s = status(5);
    EXPECT_EQ(s.serialNo, 5);
    EXPECT_EQ(s.is_created, 1);
    EXPECT_EQ(s.is_opened, 1);
    EXPECT_EQ(s.ctl_connected, 1);
    EXPECT_EQ(s.data_connected, 1);
    EXPECT_EQ(s.cfg0, 115200u | 0x80000000u);
    EXPECT_EQ(s.cfg2_low, 8);
    EXPECT_EQ(s.line_bits & 0x0F, 3);

    app.close();
    EXPECT_TRUE(ztest::soon([&] { return !box->data_connected(1) && !box->ctl_connected(1); }));
    EXPECT_TRUE(ztest::soon([&] {
        ZernPortStatus c = status(5);
        return c.is_opened == 0 && c.ctl_connected == 0 && c.data_connected == 0;
    }));
}

TEST_F(ZernWorkerTest, ASettingsChangeReachesTheBoxWithoutTrafficAndOnlyOnce)
{
    ztest::SerialBox box("127.0.0.101");
    ASSERT_EQ(kyZern_do_create(6, 0, "127.0.0.101", 0, 0), 1);
    ztest::PtyApp app(link(6));
    open_linked(app, box, 0);
    ASSERT_TRUE(app.set_line(250000, true, true));
    std::vector<CtlMessage> cfg;
    ASSERT_TRUE(ztest::soon([&] {
        cfg = of_type(box->ctl_messages(0), 2);
        return !cfg.empty() && cfg.back().values[0] == (250000u | 0x80000000u);
    }));
    EXPECT_EQ(cfg.back().values[3], 2u); // two stop bits
    EXPECT_EQ(cfg.back().values[5], 1u); // RTS/CTS
    // Keep-alives pass while nothing changes; no setting is sent twice in a row.
    ASSERT_TRUE(ztest::soon([&] { return of_type(box->ctl_messages(0), 1).size() >= 3; }));
    cfg = of_type(box->ctl_messages(0), 2);
    for (size_t i = 1; i < cfg.size(); ++i)
        EXPECT_NE(cfg[i].values, cfg[i - 1].values) << "config " << i << " repeats the one before";
}

TEST_F(ZernWorkerTest, LineStateReachesThePortAndJunkRestartsBothLinks)
{
    ztest::SerialBox box("127.0.0.102");
    ASSERT_EQ(kyZern_do_create(7, 0, "127.0.0.102", 2, 0), 1);
    ztest::PtyApp app(link(7));
    open_linked(app, box, 2);
    ASSERT_TRUE(box->send_ctl(2, boxsim::ctl_bytes(4, {})));
    ASSERT_TRUE(box->send_ctl(2, boxsim::ctl_bytes(5, { 0x21 })));
    EXPECT_TRUE(ztest::soon([&] { return (status(7).line_bits & 0x30) == 0x10; }));
    EXPECT_EQ(box->ctl_accepts(2), 1); // the box's keep-alive was taken as one

    ASSERT_TRUE(box->send_ctl(2, boxsim::ctl_bytes(6, { 1 })));
    EXPECT_TRUE(ztest::soon([&] { return box->ctl_accepts(2) == 2 && box->data_accepts(2) == 2; }));
    ASSERT_TRUE(ztest::soon([&] { return box->ctl_connected(2) && box->data_connected(2); }));
    ASSERT_TRUE(app.write_all("after junk"));
    EXPECT_EQ(app.read_exact(10), "after junk");
}

TEST_F(ZernWorkerTest, ABoxThatDropsTheLinkMidTransferGetsTheRestAfterTheReconnect)
{
    ztest::SerialBox box("127.0.0.103");
    box->misbehave("mode=record");
    ASSERT_EQ(kyZern_do_create(8, 0, "127.0.0.103", 0, 0), 1);
    ztest::PtyApp app(link(8));
    open_linked(app, box, 0);
    box->misbehave("drop_data_after=30000");
    const std::string data = ztest::pattern(300000, 8);
    const size_t first = 250000;
    ASSERT_TRUE(app.write_all(data.substr(0, first)));
    ASSERT_TRUE(ztest::soon([&] { return box->data_accepts(0) == 2 && box->data_connected(0); }));
    ASSERT_TRUE(app.write_all(data.substr(first)));
    const std::string tail = data.substr(first);
    ASSERT_TRUE(ztest::eventually(
        [&] {
            std::string r = box->received(0);
            return r.size() >= tail.size() && r.compare(r.size() - tail.size(), tail.size(), tail) == 0;
        },
        20000));
    EXPECT_EQ(box->data_accepts(0), 2);
    // What the box got: a start of the data, then (after what TCP had in flight when the box
    // dropped it) the rest, in order and without repeats: bytes still in the bridge are not lost.
    std::string r = box->received(0);
    size_t k = 0;
    while (k < r.size() && r[k] == data[k])
        ++k;
    EXPECT_GE(k, 30000u);
    std::string rest = r.substr(k);
    EXPECT_LE(rest.size(), data.size() - k);
    EXPECT_TRUE(data.compare(data.size() - rest.size(), rest.size(), rest) == 0);
}

TEST_F(ZernWorkerTest, TheBoxsLastBytesBeforeItClosesReachTheApplication)
{
    ztest::SerialBox box("127.0.0.104");
    ASSERT_EQ(kyZern_do_create(9, 0, "127.0.0.104", 0, 0), 1);
    ztest::PtyApp app(link(9));
    open_linked(app, box, 0);
    const std::string data = ztest::pattern(50000, 9);
    ASSERT_TRUE(box->send_data(0, data));
    ASSERT_TRUE(box->close_data(0));
    EXPECT_TRUE(app.read_exact(data.size()) == data);
    EXPECT_TRUE(ztest::soon([&] { return box->data_accepts(0) == 2; })); // reconnected, port still open
}

TEST_F(ZernWorkerTest, TheApplicationsLastBytesReachTheBoxAndNothingCrossesIntoTheNextOpening)
{
    ztest::SerialBox box("127.0.0.105");
    box->misbehave("mode=record");
    ASSERT_EQ(kyZern_do_create(10, 0, "127.0.0.105", 0, 0), 1);
    const std::string data = ztest::pattern(100000, 10);
    {
        // Open, write and close at once, before any link could be made.
        ztest::PtyApp app(link(10));
        ASSERT_TRUE(app.ok());
        ASSERT_TRUE(app.write_all(data));
    }
    EXPECT_TRUE(ztest::eventually([&] { return box->received(0).size() >= data.size(); }, 20000));
    EXPECT_TRUE(box->received(0) == data);
    EXPECT_TRUE(ztest::soon([&] { return !box->data_connected(0) && !box->ctl_connected(0); }));

    // Box bytes the application leaves unread are gone when the port is opened again.
    {
        ztest::PtyApp app(link(10));
        open_linked(app, box, 0);
        ASSERT_TRUE(box->send_data(0, std::string(3000, 'o')));
        ASSERT_TRUE(ztest::soon([&] {
            int waiting = 0;
            return ::ioctl(app.fd(), FIONREAD, &waiting) == 0 && waiting == 3000; // inside the line discipline's 4 KB
        }));
    }
    ASSERT_TRUE(ztest::soon([&] { return !box->data_connected(0) && status(10).data_connected == 0; }));
    ztest::PtyApp next(link(10));
    open_linked(next, box, 0);
    ASSERT_TRUE(box->send_data(0, "X"));
    EXPECT_EQ(next.read_exact(1), "X");
}

// The box stops reading; the application writes until nothing more is taken, and closes: every
// byte it wrote reaches the box once the box reads again, in order, on the one link of its session.
TEST_F(ZernWorkerTest, AnApplicationThatClosesOnAFullBridgeHasEveryByteDeliveredOnItsLink)
{
    kyZern_timing().close_drain_ms = 60000;
    ztest::SerialBox box("127.0.0.117");
    box->misbehave("mode=record");
    box->misbehave("silent_data");
    ASSERT_EQ(kyZern_do_create(22, 0, "127.0.0.117", 0, 0), 1);
    const std::string data = ztest::pattern(64 << 20, 22);
    size_t written = 0;
    {
        ztest::PtyApp app(link(22));
        ASSERT_TRUE(app.ok());
        written = write_until_blocked(app, data);
        ASSERT_LT(written, data.size());
    }
    box->misbehave(""); // reads again
    EXPECT_TRUE(ztest::eventually([&] { return box->received_count(0) >= written; }, 30000));
    EXPECT_TRUE(box->received(0) == data.substr(0, written)) << box->received_count(0) << " of " << written;
    EXPECT_EQ(box->data_accepts(0), 1);
}

// A box that stops reading blocks the application's writes, as a serial line does, once the pty,
// the bridge's ring and what it may hand its socket are full. What the box's own socket took is
// the box's; the rest is held for it, under the bound, however long the application writes.
TEST_F(ZernWorkerTest, ABoxThatStopsReadingBlocksTheApplicationWithinABound)
{
    const size_t pty = pty_holds();
    ASSERT_GT(pty, 0u);
    ztest::SerialBox box("127.0.0.119");
    box->misbehave("mode=sink");
    ASSERT_EQ(kyZern_do_create(24, 0, "127.0.0.119", 0, 0), 1);
    ztest::PtyApp app(link(24));
    open_linked(app, box, 0);
    box->misbehave("silent_data");
    const size_t written = write_until_blocked(app, ztest::pattern(64 << 20, 24));
    ASSERT_TRUE(box->close_data(0)); // counts what its socket took
    ASSERT_TRUE(ztest::soon([&] { return box->data_accepts(0) == 2; }));
    const uint64_t box_took = box->received_count(0) + box->discarded(0);
    ASSERT_GE(written, box_took);
    EXPECT_LE(written - box_took, pty + ZERN_DATA_TX_HELD_MAX)
        << "written " << written << ", taken by the box " << box_took << ", the pty holds " << pty;
}

// The box drops the link while it does not read: of what the application wrote, only the bytes
// handed to the bridge's socket and not taken by the box are lost, and the log names how many;
// the rest reaches the box on the next link, in order.
TEST_F(ZernWorkerTest, ABoxThatDropsTheLinkLosesOnlyWhatItHadNotTakenAndTheLogCountsThem)
{
    ztest::SerialBox box("127.0.0.98");
    box->misbehave("mode=record");
    ASSERT_EQ(kyZern_do_create(25, 0, "127.0.0.98", 0, 0), 1);
    ztest::PtyApp app(link(25));
    open_linked(app, box, 0);
    box->misbehave("silent_data");
    const std::string data = ztest::pattern(16 << 20, 25);
    testing::internal::CaptureStderr(); // the log
    const size_t written = write_until_blocked(app, data);
    ASSERT_TRUE(box->close_data(0));
    ASSERT_TRUE(ztest::soon([&] { return box->data_accepts(0) == 2; }));
    box->misbehave(""); // reads again
    ASSERT_TRUE(app.write_all(data.substr(written), 60000));
    std::string log = testing::internal::GetCapturedStderr();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("DATA link lost with ([0-9]+) bytes the box had not taken")))
        << log;
    const size_t lost = std::stoul(m[1]);
    EXPECT_GT(lost, 0u);
    EXPECT_LE(lost, size_t(ZERN_DATA_SOCKET_HELD_MAX));
    const size_t resumed_at = box->discarded(0) + lost;
    ASSERT_LE(resumed_at, written);
    EXPECT_TRUE(ztest::eventually([&] { return box->received_count(0) >= data.size() - resumed_at; }, 30000));
    EXPECT_TRUE(box->received(0) == data.substr(resumed_at))
        << box->received_count(0) << " bytes after the drop; expected the data from " << resumed_at;
}

// Nothing listens: the closed application's bytes cannot be delivered. After the closing bound
// they all go, those still in the pty too, and the port is idle, not a second closing session.
TEST_F(ZernWorkerTest, BytesThatCannotBeDeliveredGoAtTheClosingBound)
{
    kyZern_timing().close_drain_ms = 300;
    testing::internal::CaptureStderr(); // the log
    ASSERT_EQ(kyZern_do_create(23, 0, "127.0.0.118", 0, 0), 1);
    {
        ztest::PtyApp app(link(23));
        ASSERT_TRUE(app.ok());
        ASSERT_TRUE(app.write_all(ztest::pattern(24000, 23)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(kyZern_do_delete(23), 1);
    std::string log = testing::internal::GetCapturedStderr();
    size_t gave_up = 0;
    for (size_t at = 0; (at = log.find("gave up delivering", at)) != std::string::npos; ++at)
        ++gave_up;
    EXPECT_EQ(gave_up, 1u);
}

TEST_F(ZernWorkerTest, BothWaysAtOnceNothingIsLostThroughFullRings)
{
    ztest::SerialBox box("127.0.0.106");
    ASSERT_EQ(kyZern_do_create(11, 0, "127.0.0.106", 3, 0), 1);
    ztest::PtyApp app(link(11));
    open_linked(app, box, 3);
    const std::string data = ztest::pattern(1 << 20, 11);
    bool wrote = false;
    std::thread writer([&] { wrote = app.write_all(data, 60000); });
    std::string got = app.read_exact(data.size(), 60000);
    writer.join();
    EXPECT_TRUE(wrote);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

TEST_F(ZernWorkerTest, DeleteDoesNotWaitForAConnectThatNeverEnds)
{
    kyZern_timing().connect_bound_ms = 60000;
    ztest::SerialBox box("127.0.0.107");
    box->misbehave("blackhole");
    ASSERT_EQ(kyZern_do_create(12, 0, "127.0.0.107", 0, 0), 1);
    ztest::PtyApp app(link(12));
    ASSERT_TRUE(app.ok());
    ASSERT_TRUE(ztest::soon([&] { return kyZern_unit(12)->st_connect_attempts.load() >= 1; }));
    // The connect hangs: no link, no second attempt.
    EXPECT_FALSE(ztest::eventually([&] { return status(12).data_connected == 1; }, 1000));
    EXPECT_EQ(kyZern_unit(12)->st_connect_attempts.load(), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kyZern_do_delete(12), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    char c;
    EXPECT_LE(::read(app.fd(), &c, 1), 0); // the application sees its port go
}

TEST_F(ZernWorkerTest, ARefusingBoxIsTriedAgainWithABackOff)
{
    // Nothing listens on 127.0.0.108: every connect is refused at once.
    ASSERT_EQ(kyZern_do_create(13, 0, "127.0.0.108", 0, 0), 1);
    ztest::PtyApp app(link(13));
    ASSERT_TRUE(app.ok());
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ztest::soon([&] { return kyZern_unit(13)->st_connect_attempts.load() >= 4; }));
    // 50, 100 and 200 ms between the first four attempts: never sooner.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(ZernWorkerTest, CreateRefusesWhatItCannotServe)
{
    struct Case {
        const char* name;
        int com, ip_type;
        const char* ip;
        int box_port;
    } refused[] = {
        { "COM 0", 0, 0, "127.0.0.109", 0 },
        { "COM 1025", 1025, 0, "127.0.0.109", 0 },
        { "negative box port", 1, 0, "127.0.0.109", -1 },
        { "box port beyond TCP", 1, 0, "127.0.0.109", ZERN_BOX_PORT_MAX + 1 },
        { "no IPv4 address", 1, 0, "999.0.0.1", 0 },
        { "IPv6 text as IPv4", 1, 0, "::1", 0 },
        { "IPv4 text as IPv6", 1, 1, "127.0.0.109", 0 },
        { "empty address", 1, 0, "", 0 },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kyZern_do_create(c.com, c.ip_type, c.ip, c.box_port, 0), 0);
    }
    EXPECT_EQ(kyZern_do_create(1024, 0, " \t127.0.0.109", ZERN_BOX_PORT_MAX, 0), 1);
    EXPECT_STREQ(kyZern_unit(1024)->server_ip, "127.0.0.109");
    EXPECT_EQ(kyZern_unit(1024)->ctl_port, 65535);
    // A second create or a rebuild of a unit in use leaves its one worker alone.
    EXPECT_EQ(kyZern_do_create(1024, 0, "127.0.0.109", 0, 0), 0);
    EXPECT_EQ(kyZern_do_create(1024, 0, "127.0.0.109", 0, 1), 0);
    EXPECT_EQ(kyZern_unit(1024)->dut_physical_port, ZERN_BOX_PORT_MAX);
    EXPECT_EQ(kyZern_do_delete(1024), 1);
    EXPECT_EQ(kyZern_do_delete(1024), 0);
    EXPECT_EQ(kyZern_do_delete(3), 0);
    EXPECT_EQ(kyZern_com_created(1024), 0);
}

// A COM's unit exists from its create to its delete, so a bridge without ports holds no unit
// memory. Its status outlives it: a deleted COM reports its last worker's settings, and one never
// created its table index.
TEST_F(ZernWorkerTest, AUnitExistsFromCreateToDeleteAndItsStatusOutlivesIt)
{
    for (int com = 1; com <= ZERN_COM_UNITS; ++com)
        ASSERT_EQ(kyZern_unit(com), nullptr) << "COM" << com;
    ZernPortStatus s = status(30);
    EXPECT_EQ(s.serialNo, 29);
    EXPECT_EQ(s.cfg0, 0u);

    ztest::SerialBox box("127.0.0.97");
    ASSERT_EQ(kyZern_do_create(30, 0, "127.0.0.97", 0, 0), 1);
    ASSERT_NE(kyZern_unit(30), nullptr);
    EXPECT_EQ(kyZern_unit(31), nullptr);
    {
        ztest::PtyApp app(link(30));
        open_linked(app, box, 0);
        ASSERT_TRUE(ztest::soon([&] { return status(30).cfg0 == (115200u | 0x80000000u); }));
        EXPECT_EQ(kyZern_do_delete(30), 1); // while the application holds the port
    }
    EXPECT_EQ(kyZern_unit(30), nullptr);
    EXPECT_EQ(kyZern_any_created(), 0);
    s = status(30);
    EXPECT_EQ(s.serialNo, 30);
    EXPECT_EQ(s.cfg0, 115200u | 0x80000000u);
    EXPECT_EQ(s.is_created, 0);
    EXPECT_EQ(s.is_opened, 0);
    EXPECT_EQ(s.ctl_connected + s.data_connected, 0);

    // Made again: a new unit, which has sent nothing yet.
    ASSERT_EQ(kyZern_do_create(30, 0, "127.0.0.97", 0, 0), 1);
    EXPECT_EQ(status(30).cfg0, ~0u);
}

TEST_F(ZernWorkerTest, AnIPv6BoxIsReachedOverIPv6)
{
    ztest::SerialBox box("::1", 1, true);
    ASSERT_TRUE(box.started());
    ASSERT_EQ(kyZern_do_create(14, 1, "::1", 0, 0), 1);
    ztest::PtyApp app(link(14));
    open_linked(app, box, 0);
    ASSERT_TRUE(app.write_all("over v6"));
    EXPECT_EQ(app.read_exact(7), "over v6");
}

// Writers that open, write a line and close, one right after the other, with gaps from none to
// a few milliseconds: each closing meets the next opening somewhere else.
TEST_F(ZernWorkerTest, BackToBackWritersLoseNothing)
{
    ztest::SerialBox box("127.0.0.110");
    box->misbehave("mode=record");
    ASSERT_EQ(kyZern_do_create(15, 0, "127.0.0.110", 0, 0), 1);
    testing::internal::CaptureStderr(); // the log
    std::string all;
    for (int i = 0; i < 300; ++i) {
        std::string line = "LINE " + std::to_string(i) + "\n";
        all += line;
        ztest::PtyApp app(link(15));
        ASSERT_TRUE(app.ok());
        ASSERT_TRUE(app.write_all(line));
        app.close();
        std::this_thread::sleep_for(std::chrono::microseconds((i * 37) % 3000));
    }
    EXPECT_TRUE(ztest::eventually([&] { return box->received(0).size() >= all.size(); }, 20000));
    std::string got = box->received(0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(got == all) << got.size() << " of " << all.size() << " bytes; first difference at "
                            << std::mismatch(got.begin(), got.end(), all.begin(), all.end()).first - got.begin() << "\n"
                            << drops_in(log);
}

// Each opening writes, reads the box's echo of it and closes: it gets its own answer, whole, and
// nothing of the openings before it.
TEST_F(ZernWorkerTest, EachOpeningGetsItsOwnAnswers)
{
    ztest::SerialBox box("127.0.0.111");
    ASSERT_EQ(kyZern_do_create(16, 0, "127.0.0.111", 0, 0), 1);
    std::string all;
    for (int i = 0; i < 100; ++i) {
        std::string line = "ROUND " + std::to_string(i) + "\n";
        all += line;
        ztest::PtyApp app(link(16));
        ASSERT_TRUE(app.ok());
        ASSERT_TRUE(app.write_all(line));
        EXPECT_EQ(app.read_exact(line.size(), 5000), line);
        EXPECT_EQ(app.read_exact(1, 0), "");
    }
    EXPECT_TRUE(ztest::eventually([&] { return box->received(0).size() >= all.size(); }, 20000));
    EXPECT_EQ(box->received(0), all);
}

// An application writes and closes without reading the box's answers; the next one opens right
// after it and writes its own. The box gets every byte of both, the first one's first, and the
// next one always gets the echo of its own bytes. Once the first opening has ended at the box, it
// gets nothing else, and the log shows each opening. At once, before the bridge can hear of it, the
// two openings' bytes may follow each other in the pty with nothing between them: then they go
// on as one, and the next one reads the first one's echo before its own (but for what the bridge
// dropped of it on hearing the close).
TEST_F(ZernWorkerTest, AReopenRightAfterACloseGetsItsOwnAnswersAndNothingIsLost)
{
    struct Case {
        const char* gap;
        bool wait_for_the_close;
        int com;
        const char* ip;
    } cases[]
        = { { "none", false, 27, "127.0.0.96" }, { "until the opening ended at the box", true, 28, "127.0.0.95" } };
    auto gap = [&](const Case& c, ztest::SerialBox& box, size_t sent) {
        if (c.wait_for_the_close) {
            ASSERT_TRUE(ztest::soon([&] { return box->received_count(0) >= sent && !box->data_connected(0); }));
        }
    };
    const int rounds = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("gap between close and reopen: ") + c.gap);
        ztest::SerialBox box(c.ip);
        ASSERT_EQ(kyZern_do_create(c.com, 0, c.ip, 0, 0), 1);
        testing::internal::CaptureStderr(); // the log
        std::string sent;
        int as_one = 0, wrong = 0;
        for (int i = 0; i < rounds && wrong < 3; ++i) {
            // Each payload names its round and its writer, then bytes that tell their positions.
            const std::string a = "A" + std::to_string(i) + ":" + ztest::pattern(300, uint32_t(2 * i + 1)) + "\n";
            const std::string b = "B" + std::to_string(i) + ":" + ztest::pattern(200, uint32_t(2 * i + 2)) + "\n";
            {
                ztest::PtyApp first(link(c.com));
                ASSERT_TRUE(first.ok());
                ASSERT_TRUE(first.write_all(a));
            }
            gap(c, box, sent.size() + a.size());
            ztest::PtyApp second(link(c.com));
            ASSERT_TRUE(second.ok());
            ASSERT_TRUE(second.write_all(b));
            // Its own echo; when the two went on as one, after what it read of the first one's: the
            // first one's echo, but for what the bridge dropped when it heard the close.
            std::string got = second.read_exact(b.size(), 5000);
            auto ends_with_b
                = [&] { return got.size() >= b.size() && got.compare(got.size() - b.size(), b.size(), b) == 0; };
            for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                 !ends_with_b() && got.size() < a.size() + b.size() && std::chrono::steady_clock::now() < end;)
                got += second.read_exact(1, 100);
            const bool own_after_the_first
                = ends_with_b() && of_echo_but_a_gap(got.substr(0, got.size() - b.size()), a);
            as_one += got != b && own_after_the_first ? 1 : 0;
            if (!own_after_the_first) {
                ++wrong;
                ADD_FAILURE() << "round " << i << ": the second opening read \"" << got.substr(0, 6) << "...\" ("
                              << got.size() << " bytes), not its own echo";
            }
            sent += a + b;
            second.close();
            gap(c, box, sent.size());
        }
        EXPECT_TRUE(ztest::eventually([&] { return box->received(0).size() >= sent.size(); }, 20000));
        const std::string got = box->received(0);
        ASSERT_TRUE(ztest::soon([&] { return status(c.com).is_opened == 0 && !box->data_connected(0); }));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes; first difference at "
                                 << std::mismatch(got.begin(), got.end(), sent.begin(), sent.end()).first - got.begin()
                                 << "\n"
                                 << drops_in(log);
        std::printf("gap %s: %d of %d rounds went on as one opening\n", c.gap, as_one, rounds);
        if (c.wait_for_the_close) {
            EXPECT_EQ(as_one, 0);
            EXPECT_EQ(count_of(log, ": COM open\n"), 2 * rounds);
            EXPECT_EQ(count_of(log, ": COM close\n"), 2 * rounds);
        }
    }
}

// However an opening ends (with or without traffic, reading or not), the box sees DTR and RTS drop
// on the control channel before the links close, and an idle port wakes nobody afterwards.
TEST_F(ZernWorkerTest, EveryCloseDropsDtrAndRtsBeforeTheLinksClose)
{
    ztest::SerialBox box("127.0.0.94");
    ASSERT_EQ(kyZern_do_create(29, 0, "127.0.0.94", 0, 0), 1);
    const int rounds = 30;
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        ztest::PtyApp app(link(29));
        open_linked(app, box, 0);
        // DTR and RTS on: the latest modem bits (the settings the program makes may come after them).
        ASSERT_TRUE(ztest::soon([&] {
            const auto h = box->history(0);
            const auto modem
                = std::find_if(h.rbegin(), h.rend(), [](const std::string& e) { return e.starts_with("CTL 3 "); });
            return modem != h.rend() && *modem == "CTL 3 3";
        }));
        if (i % 3 == 0) {
            ASSERT_TRUE(app.write_all("echo me"));
            EXPECT_EQ(app.read_exact(7), "echo me");
        } else if (i % 3 == 1) {
            ASSERT_TRUE(app.write_all(ztest::pattern(5000, uint32_t(i)))); // closes with its answer unread
        }
        app.close();
        ASSERT_TRUE(ztest::soon([&] { return !box->data_connected(0) && !box->ctl_connected(0); }));
    }
    // Each opening, from its links up to their close: the modem bits go on, and their drop is the
    // last of them and comes before either link closes.
    const std::vector<std::string> h = box->history(0);
    int openings = 0;
    for (size_t at = 0; at < h.size(); ++at) {
        if (h[at] != "DATA up")
            continue;
        ++openings;
        size_t end = at + 1;
        while (end < h.size() && h[end] != "DATA up")
            ++end;
        std::vector<std::string> one(h.begin() + long(at), h.begin() + long(end));
        std::string text;
        for (const auto& e : one)
            text += e + "; ";
        SCOPED_TRACE("opening " + std::to_string(openings) + ": " + text);
        auto first = [&](const std::string& e) { return std::find(one.begin(), one.end(), e) - one.begin(); };
        long last_modem = -1;
        for (size_t k = 0; k < one.size(); ++k)
            if (one[k].rfind("CTL 3 ", 0) == 0)
                last_modem = long(k);
        ASSERT_GE(last_modem, 0);
        EXPECT_EQ(one[size_t(last_modem)], "CTL 3 0");
        EXPECT_LT(last_modem, first("DATA down"));
        EXPECT_LT(last_modem, first("CTL down"));
        EXPECT_LT(first("DATA down"), long(one.size()));
    }
    EXPECT_EQ(openings, rounds);

    // No application, no wake-ups: not the worker's, not the pty bus's (once it has looked over
    // its count, a moment after the last close).
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const long before = other_threads_wakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LE(other_threads_wakeups() - before, 2);
}

// A program that holds the port open to read, and short ones that open it meanwhile to send a
// command: they share one opening and its links, and the box's answers reach the reader.
TEST_F(ZernWorkerTest, ApplicationsThatHoldThePortTogetherShareItsLinks)
{
    ztest::SerialBox box("127.0.0.93");
    ASSERT_EQ(kyZern_do_create(31, 0, "127.0.0.93", 0, 0), 1);
    ztest::PtyApp reader(link(31));
    open_linked(reader, box, 0);
    std::string answers;
    for (int i = 0; i < 24; ++i) {
        const std::string command = "command " + std::to_string(i) + "\n";
        answers += command;
        ztest::PtyApp sender(link(31));
        ASSERT_TRUE(sender.ok());
        ASSERT_TRUE(sender.write_all(command)) << i;
    }
    EXPECT_EQ(reader.read_exact(answers.size()), answers);
    EXPECT_EQ(box->data_accepts(0), 1);
    EXPECT_EQ(status(31).is_opened, 1);
    reader.close();
    EXPECT_TRUE(ztest::soon([&] { return !box->data_connected(0) && status(31).is_opened == 0; }));
}

TEST_F(ZernWorkerTest, BytesGoAsSoonAsTheDataChannelIsUpWhateverTheControlChannelDoes)
{
    struct Case {
        const char* how;
        const char* ip;
        int com;
    } cases[] = { { "refuse_ctl", "127.0.0.112", 17 }, { "blackhole_ctl", "127.0.0.113", 18 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ztest::SerialBox box(c.ip);
        box->misbehave("mode=record");
        box->misbehave(c.how);
        ASSERT_EQ(kyZern_do_create(c.com, 0, c.ip, 0, 0), 1);
        ztest::PtyApp app(link(c.com));
        ASSERT_TRUE(app.ok());
        ASSERT_TRUE(app.write_all("no control channel needed"));
        EXPECT_TRUE(ztest::soon([&] { return box->received(0) == "no control channel needed"; }));
        EXPECT_EQ(box->ctl_accepts(0), 0);
        EXPECT_EQ(status(c.com).ctl_connected, 0);
    }
}

// The settings as the box last got them, once they show `baud`.
static bool box_has_rate(ztest::SerialBox& box, uint32_t baud, boxsim::CtlMessage* got = nullptr)
{
    for (const auto& m : box->ctl_messages(0))
        if (m.type == 2 && m.values.size() == 7 && m.values[0] == (baud | 0x80000000u)) {
            if (got)
                *got = m;
            return true;
        }
    return false;
}

TEST_F(ZernWorkerTest, ASettingsChangeReachesTheBoxAtOnceQuietOrBlocked)
{
    // No keep-alive and no re-read could carry a change here: only the port's own report.
    auto& t = kyZern_timing();
    t.keepalive_ms = 600000;
    ztest::SerialBox box("127.0.0.114");
    ASSERT_EQ(kyZern_do_create(19, 0, "127.0.0.114", 0, 0), 1);
    ztest::PtyApp app(link(19));
    open_linked(app, box, 0);
    ASSERT_TRUE(ztest::soon([&] { return box_has_rate(box, 115200); }));

    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // quiet
    ASSERT_TRUE(app.set_line(250000, true));
    boxsim::CtlMessage cfg;
    ASSERT_TRUE(ztest::soon([&] { return box_has_rate(box, 250000, &cfg); }));
    EXPECT_EQ(cfg.values[3], 2u); // two stop bits

    // The box stops reading: the application's bytes fill the bridge and the port.
    box->misbehave("silent_data");
    EXPECT_FALSE(app.write_all(ztest::pattern(8 << 20), 2000));
    ASSERT_TRUE(app.set_line(38400));
    EXPECT_TRUE(ztest::soon([&] { return box_has_rate(box, 38400); }));
}

TEST_F(ZernWorkerTest, AnApplicationThatClearsExtprocHasEachChangeAtTheBoxWellWithinASecond)
{
    // The pty reports nothing once EXTPROC is cleared; nothing but the port's settings watch can
    // carry a change on a quiet port (no keep-alive, no bytes). Each change follows more than a
    // second of quiet, so a re-read that slows down while nothing changes would be a second late;
    // the watch looks every few tens of milliseconds, far inside the bound below.
    auto& t = kyZern_timing();
    t.keepalive_ms = 600000;
    ztest::SerialBox box("127.0.0.115");
    ASSERT_EQ(kyZern_do_create(20, 0, "127.0.0.115", 0, 0), 1);
    ztest::PtyApp app(link(20));
    open_linked(app, box, 0);
    ASSERT_TRUE(app.clear_local_flags());
    for (uint32_t baud : { 4800u, 19200u, 57600u }) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const auto changed_at = std::chrono::steady_clock::now();
        ASSERT_TRUE(app.set_line(baud));
        ASSERT_TRUE(ztest::soon([&] { return box_has_rate(box, baud); }));
        EXPECT_LT(std::chrono::steady_clock::now() - changed_at, std::chrono::milliseconds(500)) << baud;
    }
    // The application closes: the watch ends with its session, and a new opening is watched anew.
    app.close();
    ASSERT_TRUE(ztest::soon([&] { return status(20).is_opened == 0 && !box->data_connected(0); }));
    ztest::PtyApp again(link(20));
    open_linked(again, box, 0);
    ASSERT_TRUE(again.clear_local_flags());
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto changed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(again.set_line(2400));
    ASSERT_TRUE(ztest::soon([&] { return box_has_rate(box, 2400); }));
    EXPECT_LT(std::chrono::steady_clock::now() - changed_at, std::chrono::milliseconds(500));
}

TEST_F(ZernWorkerTest, TheHangUpRateDropsTheModemLines)
{
    ztest::SerialBox box("127.0.0.116");
    ASSERT_EQ(kyZern_do_create(21, 0, "127.0.0.116", 0, 0), 1);
    ztest::PtyApp app(link(21));
    open_linked(app, box, 0);
    auto modem_bits = [&] {
        auto ob = of_type(box->ctl_messages(0), 3);
        return ob.empty() ? ~0u : ob.back().values[0];
    };
    ASSERT_TRUE(ztest::soon([&] { return modem_bits() == 3; })); // DTR and RTS on
    ASSERT_TRUE(app.set_line(0));
    EXPECT_TRUE(ztest::soon([&] { return modem_bits() == 0; }));
    EXPECT_TRUE(ztest::soon([&] { return (status(21).line_bits & 0x0F) == 0; }));
    ASSERT_TRUE(app.set_line(9600));
    EXPECT_TRUE(ztest::soon([&] { return modem_bits() == 3; }));
}

} // namespace
