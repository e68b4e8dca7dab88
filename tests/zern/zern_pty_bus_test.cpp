// The pty bus on real ptys: ports and links, one node for the port's whole life that behaves as a
// plain pty (exclusive mode, flock, fuser), the applications' opens and closes counted, the hold
// at an ending and its release, the applications' settings and their changes handed to a take.
#include "plain_user.h"
#include "plat_dirs.h"
#include "plat_pty_bus.h"
#include "test_env.h"
#include "test_process.h"
#include "zern_fixtures.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <thread>

namespace {

class PtyBusTest : public ::testing::Test {
protected:
    std::string link(int com) const { return bus.link_path(com); }
    std::string target(int com) const
    {
        char buf[256];
        ssize_t n = ::readlink(link(com).c_str(), buf, sizeof buf);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }
    plat::PtyOpeners openers(int com)
    {
        plat::PtyOpeners o;
        bus.openers(com, &o, false);
        return o;
    }
    // Takes the port's bytes until `count` came (or the time is up): what came.
    std::string take_all(int com, size_t count, plat::PtyTake* last = nullptr)
    {
        std::string got;
        uint8_t buf[4096];
        plat::PtyTake t;
        ztest::soon([&] {
            if (bus.take(com, buf, sizeof buf, &t, true))
                got.append(reinterpret_cast<char*>(buf), t.bytes);
            return got.size() >= count;
        });
        if (last)
            *last = t;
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

TEST_F(PtyBusTest, APortIsOnePtyWhoseOpensAndClosesAreCounted)
{
    int ev = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto told = [ev] {
        uint64_t n = 0;
        return ::read(ev, &n, sizeof n) == sizeof n && n > 0;
    };
    std::string why;
    ASSERT_EQ(bus.create(5, &why), 0) << why;
    bus.set_notify(5, ev);
    ASSERT_TRUE(is_symlink(link(5)));
    const std::string node = target(5);
    EXPECT_EQ(node.rfind("/dev/pts/", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(link(5).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(bus.list(), std::vector<int>({ 5 }));
    EXPECT_EQ(bus.create(5, &why), EEXIST);
    EXPECT_EQ(bus.create(0, &why), EINVAL);
    EXPECT_EQ(bus.create(1025, &why), EINVAL);
    EXPECT_EQ(openers(5).holders, 0);

    {
        ztest::PtyApp first(link(5));
        ASSERT_TRUE(first.ok());
        EXPECT_TRUE(ztest::soon([&] { return openers(5).holders == 1 && told(); }));
        ztest::PtyApp second(link(5));
        EXPECT_TRUE(ztest::soon([&] { return openers(5).holders == 2; }));
        ASSERT_TRUE(second.write_all("ping"));
        EXPECT_EQ(take_all(5, 4), "ping");
        first.close();
        EXPECT_TRUE(ztest::soon([&] { return openers(5).holders == 1; }));
        EXPECT_EQ(openers(5).endings, 0u);
    }
    EXPECT_TRUE(ztest::soon([&] { return openers(5).endings == 1 && openers(5).holders == 0; }));
    EXPECT_TRUE(openers(5).held);
    EXPECT_EQ(target(5), node); // the link never moved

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

// Programs that open the port one right after the other, before the bus could hear of the first,
// are each counted: at once while another holds the port, and once the port is quiet when none
// did (the count is then looked over); closing all but one then ends nothing.
TEST_F(PtyBusTest, ProgramsThatOpenOneRightAfterTheOtherAreEachCounted)
{
    ASSERT_EQ(bus.create(14, nullptr), 0);
    for (bool held_before : { true, false }) {
        SCOPED_TRACE(held_before ? "while another holds the port" : "on an idle port");
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::unique_ptr<ztest::PtyApp> holder;
            if (held_before) {
                holder = std::make_unique<ztest::PtyApp>(link(14));
                ASSERT_TRUE(ztest::soon([&] { return openers(14).holders == 1; }));
            }
            const int before = held_before ? 1 : 0;
            const uint32_t endings = openers(14).endings;
            std::vector<std::unique_ptr<ztest::PtyApp>> apps;
            for (int i = 0; i < 5; ++i)
                apps.push_back(std::make_unique<ztest::PtyApp>(link(14)));
            ASSERT_TRUE(ztest::soon([&] { return openers(14).holders == before + 5; }));
            for (int i = 0; i < 4; ++i)
                apps[size_t(i)]->close();
            ASSERT_TRUE(ztest::soon([&] { return openers(14).holders == before + 1; }));
            EXPECT_EQ(openers(14).endings, endings);
            apps[4]->close();
            holder.reset();
            ASSERT_TRUE(ztest::soon([&] { return openers(14).endings == endings + 1; }));
            plat::PtyOpeners now;
            bus.release(14, &now);
        }
    }
}

// Every program that opens the port gets the one node: the link's node is the descriptor's, a
// path resolved from the link stays valid across openings, and fuser and lsof name the holder.
TEST_F(PtyBusTest, EveryOpeningGetsTheSameNodeThatToolsFind)
{
    ASSERT_EQ(bus.create(12, nullptr), 0);
    const std::string node = target(12);
    for (int round = 0; round < 3; ++round) {
        ztest::PtyApp app(link(12));
        ASSERT_TRUE(app.ok());
        struct stat by_link {
        }, by_fd {};
        ASSERT_EQ(::stat(link(12).c_str(), &by_link), 0);
        ASSERT_EQ(::fstat(app.fd(), &by_fd), 0);
        EXPECT_EQ(by_link.st_rdev, by_fd.st_rdev);
        EXPECT_EQ(by_link.st_ino, by_fd.st_ino);
        char name[64] = {};
        ASSERT_EQ(::ttyname_r(app.fd(), name, sizeof name), 0);
        EXPECT_EQ(std::string(name), node);
        ztest::PtyApp by_name(node);
        EXPECT_TRUE(by_name.ok());
    }
    ztest::PtyApp app(link(12));
    const std::string me = std::to_string(::getpid());
    for (std::vector<std::string> tool : { std::vector<std::string> { "fuser" }, { "lsof", "-t" } }) {
        SCOPED_TRACE(tool[0]);
        tool.push_back(link(12));
        ztest::TestProcess run("/usr/bin/env", tool, env.tmp());
        ASSERT_TRUE(run.wait(20000));
        ASSERT_NE(run.exit_code(), 127) << tool[0] << " is not installed";
        EXPECT_NE(run.out().find(me), std::string::npos) << run.out() << run.err();
    }
}

// An application's exclusive mode keeps every other program out, as on a serial port, until it
// closes; its bytes still flow. A flock on one open keeps a flock on another out.
TEST_F(PtyBusTest, ExclusiveModeAndFlockKeepOthersOutUntilTheHolderCloses)
{
    ASSERT_EQ(bus.create(13, nullptr), 0);
    const std::string path = link(13);
    auto plain_open = [&] {
        return testbed::as_plain_user([&] {
            int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            return fd >= 0 ? 0 : errno;
        });
    };
    {
        ztest::PtyApp screen(path);
        ASSERT_TRUE(screen.ok());
        ASSERT_EQ(::ioctl(screen.fd(), TIOCEXCL), 0);
        ASSERT_TRUE(screen.write_all("typed"));
        EXPECT_EQ(take_all(13, 5), "typed");
        EXPECT_EQ(plain_open(), EBUSY);
    }
    ASSERT_TRUE(ztest::soon([&] { return openers(13).endings == 1; }));
    EXPECT_EQ(plain_open(), 0);

    ztest::PtyApp one(path), two(path);
    ASSERT_EQ(::flock(one.fd(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::flock(two.fd(), LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
}

// At an ending the port holds the next application's bytes back, drops what the box sent the one
// that left and takes no more box bytes, and gives every byte of the ended opening to a drain;
// once released, the next application's bytes flow.
TEST_F(PtyBusTest, AnEndingHoldsTheNextApplicationUntilTheBusIsReleased)
{
    ASSERT_EQ(bus.create(3, nullptr), 0);
    {
        ztest::PtyApp first(link(3));
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(ztest::soon([&] { return openers(3).holders == 1; }));
        EXPECT_EQ(bus.give(3, reinterpret_cast<const uint8_t*>("box bytes"), 9), 9); // left unread
        ASSERT_TRUE(first.write_all("last words"));
    }
    ASSERT_TRUE(ztest::soon([&] { return openers(3).held; }));
    ztest::PtyApp next(link(3));
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(::write(next.fd(), "mine", 4), -1); // held
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(next.read_exact(1, 100), ""); // nothing of the box bytes for the first one
    EXPECT_EQ(bus.give(3, reinterpret_cast<const uint8_t*>("late"), 4), 0); // whose they are is not known yet
    plat::PtyTake take;
    EXPECT_EQ(take_all(3, 10, &take), "last words");
    EXPECT_TRUE(take.empty);

    plat::PtyOpeners now;
    bus.release(3, &now);
    EXPECT_FALSE(now.held);
    EXPECT_EQ(now.holders, 1);
    EXPECT_EQ(now.endings, 1u);
    ASSERT_TRUE(next.write_all("mine"));
    EXPECT_EQ(take_all(3, 4), "mine");
    EXPECT_EQ(next.read_exact(1, 100), "");
    ASSERT_EQ(bus.give(3, reinterpret_cast<const uint8_t*>("X"), 1), 1);
    EXPECT_EQ(next.read_exact(1), "X");
}

// What an ending takes away from the pty goes back, ahead of anything given since, when the next
// application turns out to have written before the hold: here one that lets its own output go
// (TCOON) and writes while the port is held.
TEST_F(PtyBusTest, WhatAnEndingTookAwayGoesBackInOrderWhenTheNextOpeningGoesOn)
{
    ASSERT_EQ(bus.create(15, nullptr), 0);
    {
        ztest::PtyApp first(link(15));
        ASSERT_TRUE(ztest::soon([&] { return openers(15).holders == 1; }));
        ASSERT_EQ(bus.give(15, reinterpret_cast<const uint8_t*>("left unread "), 12), 12);
    }
    ASSERT_TRUE(ztest::soon([&] { return openers(15).held; }));
    ztest::PtyApp next(link(15));
    EXPECT_EQ(next.read_exact(1, 100), ""); // taken away
    EXPECT_EQ(bus.give(15, reinterpret_cast<const uint8_t*>("then "), 5), 0);
    ASSERT_EQ(::ioctl(next.fd(), TCXONC, TCOON), 0);
    ASSERT_TRUE(next.write_all("mine"));
    ASSERT_TRUE(ztest::soon([&] { return openers(15).merged && !openers(15).held; }));
    ASSERT_EQ(bus.give(15, reinterpret_cast<const uint8_t*>("then "), 5), 5);
    EXPECT_EQ(next.read_exact(17), "left unread then ");
    EXPECT_EQ(take_all(15, 4), "mine");
}

// The port's settings stay with it from one program to the next, as a serial port's do.
TEST_F(PtyBusTest, SettingsStayWithThePortFromOneProgramToTheNext)
{
    ASSERT_EQ(bus.create(10, nullptr), 0);
    plat::PtySerialSettings s;
    for (uint32_t baud : { 57600u, 1200u, 230400u }) {
        {
            ztest::PtyApp stty(link(10));
            ASSERT_TRUE(stty.set_line(baud, true));
        }
        ztest::PtyApp next(link(10));
        termios2 t {};
        ASSERT_EQ(::ioctl(next.fd(), TCGETS2, &t), 0);
        EXPECT_EQ(t.c_ospeed, baud);
        ASSERT_TRUE(bus.settings(10, &s));
        EXPECT_EQ(s.baud, baud);
        EXPECT_EQ(s.stop_bits, 2);
    }
}

TEST_F(PtyBusTest, SettingsAreReadFromTheApplicationsTermios)
{
    ASSERT_EQ(bus.create(2, nullptr), 0);
    ztest::PtyApp app(link(2));
    ASSERT_TRUE(app.ok());
    plat::PtySerialSettings s;
    ASSERT_TRUE(bus.settings(2, &s));
    EXPECT_EQ(s.baud, 9600u); // the raw line a new port starts with
    EXPECT_TRUE(s.reports_changes);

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

// A change comes with the take that finds it, the new settings with it, and the bytes around it
// stay whole. One that clears EXTPROC is the last the pty reports: from then on the bus looks
// while the port is held, and hands each change over the same way.
TEST_F(PtyBusTest, ATakeHandsOverEverySettingsChange)
{
    int ev = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_EQ(bus.create(8, nullptr), 0);
    bus.set_notify(8, ev);
    ztest::PtyApp app(link(8));
    ASSERT_TRUE(app.ok());

    ASSERT_TRUE(app.write_all("before"));
    ASSERT_TRUE(app.set_line(57600));
    ASSERT_TRUE(app.write_all("after"));
    uint8_t buf[64];
    plat::PtyTake take;
    std::string got;
    plat::PtySerialSettings handed;
    ASSERT_TRUE(ztest::soon([&] {
        if (bus.take(8, buf, sizeof buf, &take, true)) {
            got.append(reinterpret_cast<char*>(buf), take.bytes);
            if (take.settings_changed)
                handed = take.settings;
        }
        return got.size() >= 11;
    }));
    EXPECT_EQ(got, "beforeafter");
    EXPECT_EQ(handed.baud, 57600u);
    ASSERT_TRUE(bus.take(8, buf, sizeof buf, &take, true));
    EXPECT_FALSE(take.settings_changed); // one report per change

    ASSERT_TRUE(app.clear_local_flags());
    ASSERT_TRUE(bus.take(8, buf, sizeof buf, &take, true));
    ASSERT_TRUE(take.settings_changed);
    EXPECT_FALSE(take.settings.reports_changes);
    for (uint32_t baud : { 19200u, 38400u }) {
        uint64_t n;
        while (::read(ev, &n, sizeof n) > 0) {}
        ASSERT_TRUE(app.set_line(baud, true));
        pollfd p { ev, POLLIN, 0 };
        EXPECT_EQ(::poll(&p, 1, 20000), 1); // the worker is woken
        ASSERT_TRUE(ztest::soon([&] { return bus.take(8, buf, sizeof buf, &take, true) && take.settings_changed; }));
        EXPECT_EQ(take.settings.baud, baud);
        EXPECT_EQ(take.settings.stop_bits, 2);
    }
    ::close(ev);
}

TEST_F(PtyBusTest, AFullPortTakesNothingAndLosesNothing)
{
    ASSERT_EQ(bus.create(4, nullptr), 0);
    const std::string data = ztest::pattern(200000);
    ztest::PtyApp app(link(4));
    auto put_some = [&](size_t put) {
        return bus.give(4, reinterpret_cast<const uint8_t*>(data.data()) + put,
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

TEST_F(PtyBusTest, ATakeFillsOnlyWhatItIsGivenAndADrainTellsWhenNothingIsLeft)
{
    ASSERT_EQ(bus.create(6, nullptr), 0);
    uint8_t buf[8];
    plat::PtyTake take;
    ASSERT_TRUE(bus.take(6, buf, sizeof buf, &take, true));
    EXPECT_EQ(take.bytes, 0u);
    EXPECT_TRUE(take.empty);
    ztest::PtyApp app(link(6));
    ASSERT_TRUE(app.write_all("0123456789"));
    ASSERT_TRUE(ztest::soon([&] {
        int waiting = 0;
        return ::ioctl(bus.wait_fd(6), FIONREAD, &waiting) == 0 && waiting == 10;
    }));
    // A take with no room only looks: the bytes stay.
    ASSERT_TRUE(bus.take(6, buf, 0, &take, true));
    EXPECT_EQ(take.bytes, 0u);
    EXPECT_FALSE(take.empty);
    ASSERT_TRUE(bus.take(6, buf, sizeof buf, &take, true));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), take.bytes), "01234567");
    EXPECT_FALSE(take.empty);
    ASSERT_TRUE(bus.take(6, buf, sizeof buf, &take, true));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), take.bytes), "89");
    EXPECT_TRUE(take.empty);
    EXPECT_FALSE(bus.take(7, buf, sizeof buf, &take, true));
}

// Runs `scenario` in a child process that is root of a user namespace of its own (and of a mount
// namespace when `own_mounts`), where it may lower the system's limits for itself: what went
// wrong, "" when nothing did, "no user namespace" when the system allows none.
std::string with_own_limits(bool own_mounts, const std::function<std::string()>& scenario)
{
    int out[2];
    if (::pipe(out) != 0)
        return "pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const std::string r
            = testbed::enter_own_user_namespace(own_mounts ? CLONE_NEWNS : 0) ? scenario() : "no user namespace";
        (void)!::write(out[1], r.data(), r.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string r;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        r.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? r : "the child died";
}

bool put(const std::string& path, const std::string& text)
{
    std::ofstream f(path);
    return bool(f << text << std::flush);
}

// A shortage of ptys, inotify instances or inotify watches fails the create with the reason and
// leaves no COM entry; once it ends, the next create works. A bus started during the shortage
// is no exception.
TEST_F(PtyBusTest, ACreateShortOfPtysOrWatchesSaysWhyAndWorksOnceItCan)
{
    struct Case {
        const char* what;
        bool own_mounts;
        std::function<bool(bool)> short_of; // makes the shortage (true) or ends it (false)
        const char* reason;
    } cases[] = {
        { "inotify instances", false,
          [](bool s) { return put("/proc/sys/user/max_inotify_instances", s ? "0" : "128"); },
          "no inotify instance left" },
        { "inotify watches", false, [](bool s) { return put("/proc/sys/user/max_inotify_watches", s ? "0" : "8192"); },
          "no inotify watch left" },
        { "ptys", true,
          [](bool s) {
              // A pty instance of our own with its one pty taken; then room for more.
              if (!s)
                  return ::mount("devpts", "/dev/pts", "devpts", MS_REMOUNT, "max=4") == 0;
              return ::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,max=1") == 0
                  && ::mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) == 0
                  && ::posix_openpt(O_RDWR | O_NOCTTY) >= 0;
          },
          "no pty left" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = plat::com_dir() + "-" + c.what;
        std::string failed = with_own_limits(c.own_mounts, [&]() -> std::string {
            if (!c.short_of(true))
                return "could not make the shortage";
            plat::PtyBus own(folder);
            std::string why;
            if (own.create(1, &why) == 0)
                return "COM1 made while short";
            if (why.find(c.reason) == std::string::npos)
                return "the reason given: " + why;
            if (!own.list().empty())
                return "a COM entry left by the failure";
            if (!c.short_of(false))
                return "could not end the shortage";
            if (own.create(1, &why) != 0)
                return "COM1 once the shortage ended: " + why;
            return own.list() == std::vector<int> { 1 } ? "" : "COM1 not listed";
        });
        if (failed == "no user namespace")
            GTEST_SKIP() << "the system allows no user namespace";
        EXPECT_EQ(failed, "");
    }
}

// Where opens and closes went unheard, the holders of a pty are found by looking at the
// processes' descriptors: never the port's own, never 0 while somebody holds it.
TEST(PtyPort, ItsHoldersAreFoundByLooking)
{
    std::string why;
    auto port = plat::PtyPort::make(&why);
    auto other = plat::PtyPort::make(&why);
    ASSERT_TRUE(port && other) << why;
    EXPECT_EQ(port->holders_seen(), 0);
    {
        ztest::PtyApp app(port->slave());
        plat::UniqueFd copy(::dup(app.fd()));
        EXPECT_EQ(port->holders_seen(), 2);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(app.fd()); // the child's own open only
            ::close(copy.get());
            ::close(port->kept_fd());
            ::close(other->kept_fd());
            int fd = ::open(port->slave().c_str(), O_RDWR | O_NOCTTY);
            (void)!::write(ready[1], fd >= 0 ? "y" : "n", 1);
            ::pause();
        }
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(port->holders_seen(), 3); // the child's open among them
        // Counted together with another port in one look, each keeps its own.
        ztest::PtyApp other_app(other->slave());
        EXPECT_EQ(plat::holders_seen({ other.get(), port.get() }), std::vector<int>({ 1, 3 }));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    EXPECT_EQ(port->holders_seen(), 0);
}

TEST_F(PtyBusTest, LeftoversOfAnEarlierBusGoAndOtherEntriesStay)
{
    const std::string dir = plat::com_dir();
    std::string why;
    ASSERT_TRUE(plat::ensure_private_dir(dir, &why, true)) << why;
    ASSERT_EQ(::symlink("/dev/pts/4000", (dir + "/COM3").c_str()), 0); // a dead pty of ours
    ASSERT_EQ(::symlink("/dev/pts/4001", (dir + "/COM2000").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir + "/COM6").c_str()), 0); // somebody else's
    std::ofstream(dir + "/COM4") << "not a port";
    std::ofstream(dir + "/COM05") << "";
    std::ofstream(dir + "/COMx") << "";
    EXPECT_EQ(bus.list(), std::vector<int>({ 3, 4, 6, 2000 }));

    EXPECT_EQ(bus.create(4, nullptr), EEXIST);
    EXPECT_EQ(bus.create(6, nullptr), EEXIST);
    EXPECT_EQ(bus.remove(4), ENOENT);
    EXPECT_EQ(bus.remove_leftovers(), 2);
    EXPECT_EQ(bus.list(), std::vector<int>({ 4, 6 }));
    EXPECT_EQ(bus.create(3, nullptr), 0);
}

} // namespace
