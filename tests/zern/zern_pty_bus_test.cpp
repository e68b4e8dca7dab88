// The pty bus on real ptys: ports and links, "an application holds it", the application's
// settings and their change reports, takes that tell the opening's state, a line of its own for
// every opening (nothing crosses from one to the next), settings carried on to the next opening,
// and applications that share one opening.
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

#include <unistd.h>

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
    // Waits for the opening an application just made and starts it.
    bool start(int com)
    {
        return ztest::soon([&] { return bus.start_opening(com); });
    }
    // The master of the started opening's first line (-1: none).
    int master(int com)
    {
        pollfd p[plat::PtyBus::kMaxLinesPerOpening];
        return bus.wait_fds(com, POLLIN, true, p, 1) == 1 ? p[0].fd : -1;
    }
    std::string target(int com) const
    {
        char buf[256];
        ssize_t n = ::readlink(link(com).c_str(), buf, sizeof buf);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }
    // Takes the started opening's bytes until `count` came (or the time is up): what came.
    std::string take_all(int com, size_t count, plat::PtyTake* last)
    {
        std::string got;
        uint8_t buf[4096];
        ztest::soon([&] {
            if (bus.take_app(com, buf, sizeof buf, last))
                got.append(reinterpret_cast<char*>(buf), last->bytes);
            return got.size() >= count;
        });
        return got;
    }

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
        EXPECT_TRUE(bus.opening_waits(5));
        ASSERT_TRUE(bus.start_opening(5));
        EXPECT_FALSE(bus.start_opening(5));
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
    ASSERT_TRUE(start(2));
    plat::PtySerialSettings s;
    ASSERT_TRUE(bus.settings(2, &s));
    EXPECT_EQ(s.baud, 9600u); // the raw line a new port starts with

    struct Case {
        const char* name;
        uint32_t cflag, iflag, baud;
        plat::PtySerialSettings want;
    };
    auto with = [](auto f) {
        plat::PtySerialSettings s;
        f(s);
        return s;
    };
    const Case cases[] = {
        { "115200 8N1", CS8, 0, 115200, with([](auto& s) { s.baud = 115200; }) },
        { "any rate", CS8, 0, 250000, with([](auto& s) { s.baud = 250000; }) },
        { "two stop bits", CS8 | CSTOPB, 0, 9600, with([](auto& s) {
              s.baud = 9600;
              s.stop_bits = 2;
          }) },
        { "RTS/CTS", CS8 | CRTSCTS, 0, 9600, with([](auto& s) {
              s.baud = 9600;
              s.rts_cts = true;
          }) },
        { "XON/XOFF both ways", CS8, IXON | IXOFF, 9600, with([](auto& s) {
              s.baud = 9600;
              s.xon_xoff_out = s.xon_xoff_in = true;
          }) },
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

// Each opening has a line of its own: what the first application wrote and what the box sent it
// stay with it, and the next application, which opened right after its close, can write nothing
// until its opening is started.
TEST_F(PtyBusTest, EveryOpeningHasALineOfItsOwnAndTheNextWaitsUntilStarted)
{
    ASSERT_EQ(bus.create(3), 0);
    const std::string first_line = target(3);
    const auto* box = reinterpret_cast<const uint8_t*>("box bytes");
    EXPECT_EQ(bus.write_app(3, box, 9), 9); // no opening: they go nowhere
    ztest::PtyApp first(link(3));
    ASSERT_TRUE(start(3));
    EXPECT_NE(target(3), first_line); // the link turned to a fresh line at the open
    EXPECT_EQ(first.read_exact(1, 200), "");
    EXPECT_EQ(bus.write_app(3, box, 9), 9); // left unread
    ASSERT_TRUE(first.write_all("last words"));
    first.close();

    ztest::PtyApp next(link(3));
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(::write(next.fd(), "mine", 4), -1); // gated
    EXPECT_EQ(errno, EAGAIN);
    pollfd out { next.fd(), POLLOUT, 0 };
    EXPECT_EQ(::poll(&out, 1, 100), 0);
    EXPECT_TRUE(ztest::soon([&] { return bus.opening_waits(3); }));
    EXPECT_FALSE(bus.start_opening(3)); // not while the first one is started

    // The first opening's take brings its bytes only and tells that nothing more will come.
    plat::PtyTake take;
    EXPECT_EQ(take_all(3, 10, &take), "last words");
    EXPECT_EQ(take.after, plat::PtyTake::Drained);
    bus.end_opening(3);
    ASSERT_TRUE(bus.start_opening(3));
    ASSERT_TRUE(next.write_all("mine"));
    EXPECT_EQ(take_all(3, 4, &take), "mine");
    EXPECT_EQ(take.after, plat::PtyTake::Open);
    EXPECT_EQ(next.read_exact(1, 200), ""); // nothing of the box bytes for the first one
    ASSERT_EQ(bus.write_app(3, reinterpret_cast<const uint8_t*>("X"), 1), 1);
    EXPECT_EQ(next.read_exact(1), "X");
}

// A port keeps its settings from one application to the next: each new opening starts from the
// settings the one before had when it set them last.
TEST_F(PtyBusTest, SettingsAreCarriedOnToTheNextOpening)
{
    ASSERT_EQ(bus.create(10), 0);
    {
        ztest::PtyApp app(link(10));
        ASSERT_TRUE(start(10));
        const std::string standby = target(10);
        ASSERT_TRUE(app.set_line(57600, true));
        ASSERT_TRUE(app.clear_local_flags());
        bus.carry_settings(10);
        ASSERT_TRUE(ztest::soon([&] { return target(10) != standby; })); // a standby with them
    }
    plat::PtyTake take;
    take_all(10, 0, &take);
    bus.end_opening(10);
    ztest::PtyApp next(link(10));
    ASSERT_TRUE(start(10));
    plat::PtySerialSettings s;
    ASSERT_TRUE(bus.settings(10, &s));
    EXPECT_EQ(s.baud, 57600u);
    EXPECT_EQ(s.stop_bits, 2);
    EXPECT_FALSE(s.reports_changes);
}

// An application that opens the port while another holds it shares that opening: the box's bytes
// reach both, both applications' bytes are taken, and the opening lasts until both are gone.
TEST_F(PtyBusTest, ApplicationsThatHoldThePortTogetherShareOneOpening)
{
    ASSERT_EQ(bus.create(11), 0);
    ztest::PtyApp reader(link(11));
    ASSERT_TRUE(start(11));
    ztest::PtyApp writer(link(11));
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer.write_all("command")); // joins at once, started: not gated
    plat::PtyTake take;
    EXPECT_EQ(take_all(11, 7, &take), "command");
    EXPECT_FALSE(bus.opening_waits(11));
    pollfd fds[plat::PtyBus::kMaxLinesPerOpening];
    EXPECT_EQ(bus.wait_fds(11, POLLIN, true, fds, plat::PtyBus::kMaxLinesPerOpening), 2);
    ASSERT_EQ(bus.write_app(11, reinterpret_cast<const uint8_t*>("answer"), 6), 6);
    EXPECT_EQ(reader.read_exact(6), "answer");
    EXPECT_EQ(writer.read_exact(6), "answer");
    writer.close();
    ASSERT_TRUE(bus.take_app(11, nullptr, 0, &take));
    EXPECT_EQ(take.after, plat::PtyTake::Open);
    ASSERT_TRUE(reader.write_all("more"));
    reader.close();
    EXPECT_EQ(take_all(11, 4, &take), "more");
    EXPECT_NE(take.after, plat::PtyTake::Open);
    EXPECT_FALSE(bus.is_open(11));
}

TEST_F(PtyBusTest, AFullPortTakesNothingAndLosesNothing)
{
    ASSERT_EQ(bus.create(4), 0);
    const std::string data = ztest::pattern(200000);
    ztest::PtyApp app(link(4));
    ASSERT_TRUE(start(4));
    auto put_some = [&](size_t put) {
        return bus.write_app(4, reinterpret_cast<const uint8_t*>(data.data()) + put,
                             std::min<size_t>(1400, data.size() - put));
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
        ASSERT_TRUE(start(6));
        ASSERT_TRUE(bus.take_app(6, buf, sizeof buf, &take));
        EXPECT_EQ(take.bytes, 0u);
        EXPECT_EQ(take.after, plat::PtyTake::Open);
        ASSERT_TRUE(app.write_all("0123456789"));
        ASSERT_TRUE(ztest::soon([&] {
            int waiting = 0;
            return ::ioctl(master(6), FIONREAD, &waiting) == 0 && waiting == 10;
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
    ASSERT_TRUE(start(8));
    plat::PtySerialSettings s;
    ASSERT_TRUE(bus.settings(8, &s));
    EXPECT_TRUE(s.reports_changes);

    ASSERT_TRUE(app.write_all("before"));
    ASSERT_TRUE(app.set_line(57600));
    pollfd p { master(8), POLLPRI, 0 };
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
    ASSERT_TRUE(start(9));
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
    ASSERT_EQ(::symlink("/dev/pts/4000", (dir + "/COM3").c_str()), 0); // a dead pty of ours
    ASSERT_EQ(::symlink("/dev/pts/4001", (dir + "/COM2000").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir + "/COM6").c_str()), 0); // somebody else's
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
