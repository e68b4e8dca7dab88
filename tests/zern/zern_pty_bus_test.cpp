// The pty bus on real ptys: ports and links, "an application holds it", the application's
// settings and their change reports, takes that tell the port's state, and that no byte crosses
// from one opening of a port to the next.
#include "plat_dirs.h"
#include "plat_pty_bus.h"
#include "test_env.h"
#include "test_process.h"
#include "zern_fixtures.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

class PtyBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(bus.open(&why)) << why;
    }
    std::string link(int com) const { return bus.link_path(com); }

    ztest::TestEnv env;
    plat::PtyBus bus { plat::com_dir() };
};

bool is_symlink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(PtyBusTest, PortLifecycleAndTheApplicationsOpenAndClose)
{
    int ev = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_EQ(bus.create(5), 0);
    bus.set_open_notify(5, ev);
    ASSERT_TRUE(is_symlink(link(5)));
    struct stat st {};
    ASSERT_EQ(::stat(link(5).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(bus.list(), std::vector<int>({ 5 }));
    EXPECT_EQ(bus.create(5), EEXIST);
    EXPECT_EQ(bus.create(0), EINVAL);
    EXPECT_EQ(bus.create(1025), EINVAL);

    EXPECT_FALSE(bus.is_open(5)); // before anybody ever opened it
    {
        ztest::PtyApp app(link(5));
        ASSERT_TRUE(app.ok());
        EXPECT_TRUE(bus.is_open(5));
        EXPECT_TRUE(ztest::soon([&] {
            uint64_t n = 0;
            return ::read(ev, &n, sizeof n) == sizeof n && n > 0;
        }));
        ASSERT_TRUE(app.write_all("ping"));
        uint8_t buf[16];
        plat::PtyTake take;
        EXPECT_TRUE(ztest::soon([&] { return bus.take_app(5, buf, sizeof buf, &take) && take.bytes == 4; }));
        EXPECT_EQ(take.after, plat::PtyTake::Open);
    }
    EXPECT_FALSE(bus.is_open(5));

    // Deleting under an application: it sees the hang-up, the link goes.
    ztest::PtyApp app(link(5));
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(bus.remove(5), 0);
    EXPECT_FALSE(is_symlink(link(5)));
    char c;
    EXPECT_LE(::read(app.fd(), &c, 1), 0);
    EXPECT_EQ(bus.remove(5), ENOENT);
    ::close(ev);
}

TEST_F(PtyBusTest, SettingsAreReadFromTheApplicationsTermios)
{
    ASSERT_EQ(bus.create(2), 0);
    ztest::PtyApp app(link(2));
    ASSERT_TRUE(app.ok());
    plat::PtySerialSettings s;
    ASSERT_TRUE(bus.settings(2, &s));
    EXPECT_EQ(s.baud, 9600u); // the raw line a new port starts with

    struct Case {
        const char* name;
        uint32_t cflag, iflag, baud;
        plat::PtySerialSettings want;
    };
    auto with = [](auto f) { plat::PtySerialSettings s; f(s); return s; };
    const Case cases[] = {
        { "115200 8N1", CS8, 0, 115200, with([](auto& s) { s.baud = 115200; }) },
        { "any rate", CS8, 0, 250000, with([](auto& s) { s.baud = 250000; }) },
        { "two stop bits", CS8 | CSTOPB, 0, 9600, with([](auto& s) { s.baud = 9600; s.stop_bits = 2; }) },
        { "RTS/CTS", CS8 | CRTSCTS, 0, 9600, with([](auto& s) { s.baud = 9600; s.rts_cts = true; }) },
        { "XON/XOFF both ways", CS8, IXON | IXOFF, 9600,
          with([](auto& s) { s.baud = 9600; s.xon_xoff_out = s.xon_xoff_in = true; }) },
        // A pty forces 8 data bits and drops parity enable: 7O1 reads back as 8N1.
        { "7 bits odd parity", CS7 | PARENB | PARODD, 0, 4800, with([](auto& s) { s.baud = 4800; }) },
        { "hang-up rate", CS8, 0, 0, with([](auto& s) { s.baud = 0; }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        termios2 t {};
        ASSERT_EQ(::ioctl(app.fd(), TCGETS2, &t), 0);
        t.c_cflag = c.cflag | CREAD | CLOCAL | (c.baud ? BOTHER : B0);
        t.c_iflag = c.iflag;
        t.c_ispeed = t.c_ospeed = c.baud;
        ASSERT_EQ(::ioctl(app.fd(), TCSETS2, &t), 0);
        ASSERT_TRUE(bus.settings(2, &s));
        EXPECT_EQ(s.baud, c.want.baud);
        EXPECT_EQ(s.data_bits, 8);
        EXPECT_EQ(s.parity, 0);
        EXPECT_EQ(s.stop_bits, c.want.stop_bits);
        EXPECT_EQ(s.rts_cts, c.want.rts_cts);
        EXPECT_EQ(s.xon_xoff_out, c.want.xon_xoff_out);
        EXPECT_EQ(s.xon_xoff_in, c.want.xon_xoff_in);
    }
}

TEST_F(PtyBusTest, NoByteCrossesIntoTheNextOpening)
{
    ASSERT_EQ(bus.create(3), 0);
    const auto* box = reinterpret_cast<const uint8_t*>("box bytes");

    // Written while nobody holds the port, and flushed.
    EXPECT_EQ(bus.write_app(3, box, 9), 9);
    bus.flush_app_input(3);
    {
        ztest::PtyApp app(link(3));
        EXPECT_EQ(app.read_exact(1, 200), "");

        // Left unread by an application that closes: flushed before the next one.
        EXPECT_EQ(bus.write_app(3, box, 9), 9);
        // The application's own last bytes are still there after its close.
        ASSERT_TRUE(app.write_all("last words"));
    }
    // One take brings them all and tells that nothing more will come.
    uint8_t buf[64];
    plat::PtyTake take;
    ASSERT_TRUE(bus.take_app(3, buf, sizeof buf, &take));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), take.bytes), "last words");
    EXPECT_EQ(take.after, plat::PtyTake::Drained);
    bus.flush_app_input(3);
    ztest::PtyApp next(link(3));
    ASSERT_EQ(bus.write_app(3, reinterpret_cast<const uint8_t*>("X"), 1), 1);
    EXPECT_EQ(next.read_exact(1), "X");
}

TEST_F(PtyBusTest, AFullPortTakesNothingAndLosesNothing)
{
    ASSERT_EQ(bus.create(4), 0);
    const std::string data = ztest::pattern(200000);
    ztest::PtyApp app(link(4));
    auto put_some = [&](size_t put) {
        return bus.write_app(4, reinterpret_cast<const uint8_t*>(data.data()) + put, std::min<size_t>(1400, data.size() - put));
    };
    size_t put = 0;
    while (put < data.size()) {
        ssize_t n = put_some(put);
        ASSERT_GE(n, 0);
        if (n == 0)
            break; // full: the application has to read
        put += size_t(n);
    }
    ASSERT_LT(put, data.size());
    std::string got = app.read_exact(put);
    while (put < data.size()) {
        ssize_t n = put_some(put);
        put += size_t(std::max<ssize_t>(n, 0));
        if (n == 0)
            got += app.read_exact(1, 1000);
    }
    got += app.read_exact(data.size() - got.size());
    EXPECT_TRUE(got == data);
}

TEST_F(PtyBusTest, ATakeTellsTheStateAndFillsOnlyWhatItIsGiven)
{
    ASSERT_EQ(bus.create(6), 0);
    uint8_t buf[8];
    plat::PtyTake take;
    ASSERT_TRUE(bus.take_app(6, buf, sizeof buf, &take));
    EXPECT_EQ(take.after, plat::PtyTake::Drained); // nobody ever opened it
    {
        ztest::PtyApp app(link(6));
        ASSERT_TRUE(bus.take_app(6, buf, sizeof buf, &take));
        EXPECT_EQ(take.bytes, 0u);
        EXPECT_EQ(take.after, plat::PtyTake::Open);
        ASSERT_TRUE(app.write_all("0123456789"));
        ASSERT_TRUE(ztest::soon([&] {
            int waiting = 0;
            return ::ioctl(bus.wait_fd(6), FIONREAD, &waiting) == 0 && waiting == 10;
        }));
        // A take with no room only looks: the bytes stay.
        ASSERT_TRUE(bus.take_app(6, buf, 0, &take));
        EXPECT_EQ(take.after, plat::PtyTake::Open);
        ASSERT_TRUE(bus.take_app(6, buf, sizeof buf, &take));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), take.bytes), "01234567");
        EXPECT_EQ(take.after, plat::PtyTake::Open);
    }
    // Closed with bytes left: a take that fills up before them says so.
    ASSERT_TRUE(bus.take_app(6, buf, 1, &take));
    EXPECT_EQ(take.bytes, 1u);
    EXPECT_EQ(take.after, plat::PtyTake::Closed);
    ASSERT_TRUE(bus.take_app(6, buf, sizeof buf, &take));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), take.bytes), "9");
    EXPECT_EQ(take.after, plat::PtyTake::Drained);
    EXPECT_FALSE(bus.take_app(7, buf, sizeof buf, &take));
}

TEST_F(PtyBusTest, SettingsChangesAreReportedAtOnceAndTheBytesAroundThemStayWhole)
{
    ASSERT_EQ(bus.create(8), 0);
    ztest::PtyApp app(link(8));
    plat::PtySerialSettings s;
    ASSERT_TRUE(bus.settings(8, &s));
    EXPECT_TRUE(s.reports_changes);

    ASSERT_TRUE(app.write_all("before"));
    ASSERT_TRUE(app.set_line(57600));
    pollfd p { bus.wait_fd(8), POLLPRI, 0 };
    EXPECT_EQ(::poll(&p, 1, 5000), 1); // the master wakes for the change alone
    ASSERT_TRUE(app.write_all("after"));
    uint8_t buf[64];
    plat::PtyTake take;
    std::string got;
    bool changed = false;
    ASSERT_TRUE(ztest::soon([&] {
        if (bus.take_app(8, buf + got.size(), sizeof buf - got.size(), &take)) {
            got.append(reinterpret_cast<char*>(buf) + got.size(), take.bytes);
            changed = changed || take.settings_changed;
        }
        return got.size() >= 11;
    }));
    EXPECT_EQ(got, "beforeafter");
    EXPECT_TRUE(changed);
    ASSERT_TRUE(bus.take_app(8, buf, sizeof buf, &take));
    EXPECT_FALSE(take.settings_changed); // one report per change

    // An application that clears every local flag is reported once more, then never.
    ASSERT_TRUE(app.clear_local_flags());
    ASSERT_TRUE(bus.take_app(8, buf, sizeof buf, &take));
    EXPECT_TRUE(take.settings_changed);
    ASSERT_TRUE(app.set_line(19200));
    ASSERT_TRUE(bus.take_app(8, buf, sizeof buf, &take));
    EXPECT_FALSE(take.settings_changed);
    ASSERT_TRUE(bus.settings(8, &s));
    EXPECT_FALSE(s.reports_changes);
    EXPECT_EQ(s.baud, 19200u);
}

TEST_F(PtyBusTest, AWatchedPortReportsTheChangesItsPtyNoLongerReports)
{
    int ev = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto counted = [ev] {
        uint64_t n = 0;
        return ::read(ev, &n, sizeof n) == sizeof n && n > 0;
    };
    ASSERT_EQ(bus.create(9), 0);
    bus.set_open_notify(9, ev);
    ztest::PtyApp app(link(9));
    ASSERT_TRUE(app.clear_local_flags());
    uint8_t buf[16];
    plat::PtyTake take;
    ASSERT_TRUE(bus.take_app(9, buf, sizeof buf, &take)); // the last report
    plat::PtySerialSettings seen;
    ASSERT_TRUE(bus.settings(9, &seen));
    ASSERT_FALSE(seen.reports_changes);
    ASSERT_TRUE(ztest::soon([&] { return counted() && !counted(); })); // the open is counted, then quiet

    // From the settings seen on, a change wakes the worker's descriptor and shows at one take.
    bus.watch_settings(9, seen);
    ASSERT_TRUE(app.set_line(38400, true));
    EXPECT_TRUE(ztest::soon(counted));
    ASSERT_TRUE(bus.take_app(9, buf, sizeof buf, &take));
    EXPECT_TRUE(take.settings_changed);
    ASSERT_TRUE(bus.take_app(9, buf, sizeof buf, &take));
    EXPECT_FALSE(take.settings_changed);

    // Unwatched, or gone with its port, nothing is reported.
    bus.unwatch_settings(9);
    ASSERT_TRUE(app.set_line(9600));
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * plat::PtyBus::kSettingsWatchMs));
    EXPECT_FALSE(counted());
    ASSERT_TRUE(bus.take_app(9, buf, sizeof buf, &take));
    EXPECT_FALSE(take.settings_changed);
    ASSERT_TRUE(bus.settings(9, &seen));
    bus.watch_settings(9, seen);
    EXPECT_EQ(bus.remove(9), 0);
    ::close(ev);
}

TEST_F(PtyBusTest, LeftoversOfAnEarlierBusGoAndOtherEntriesStay)
{
    const std::string dir = plat::com_dir();
    ASSERT_EQ(::symlink("/dev/pts/4000", (dir + "/COM3").c_str()), 0);   // a dead pty of ours
    ASSERT_EQ(::symlink("/dev/pts/4001", (dir + "/COM2000").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir + "/COM6").c_str()), 0);       // somebody else's
    std::ofstream(dir + "/COM4") << "not a port";
    std::ofstream(dir + "/COM05") << "";
    std::ofstream(dir + "/COMx") << "";
    EXPECT_EQ(bus.list(), std::vector<int>({ 3, 4, 6, 2000 }));

    EXPECT_EQ(bus.create(4), EEXIST);
    EXPECT_EQ(bus.create(6), EEXIST);
    EXPECT_EQ(bus.remove(4), ENOENT);
    EXPECT_EQ(bus.remove_leftovers(), 2);
    EXPECT_EQ(bus.list(), std::vector<int>({ 4, 6 }));
    EXPECT_EQ(bus.create(3), 0);
}

} // namespace
