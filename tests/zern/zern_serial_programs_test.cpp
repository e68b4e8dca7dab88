// What serial programs rely on of a serial port, found in a COM port of the bridge: exclusive
// mode, a write right after open, settings set before the open, the order of bytes written through
// any descriptor, opens that never fail, and no line lost however many programs come and go. The
// programs' calls are made here directly. Simulated boxes on 127.0.0.140 to 127.0.0.149.
#include "plain_user.h"
#include "zern_worker_fixture.h"

#include <asm/termbits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <atomic>

namespace {

using ztest::ZernWorkerTest;

// Each writer's lines in `got` in the order it wrote them, every one of them once: the first line
// out of place or missing, "" when all are there.
std::string each_writer_in_order(const std::string& got, int writers, int lines)
{
    std::vector<int> next(size_t(writers), 0);
    size_t at = 0;
    while (at < got.size()) {
        const size_t end = got.find('\n', at);
        if (end == std::string::npos)
            return "a cut line at byte " + std::to_string(at);
        int w = 0, n = 0;
        if (std::sscanf(got.c_str() + at, "W%d L%d", &w, &n) != 2 || w < 0 || w >= writers || n != next[size_t(w)])
            return "\"" + got.substr(at, end - at) + "\" out of place";
        ++next[size_t(w)];
        at = end + 1;
    }
    for (int w = 0; w < writers; ++w)
        if (next[size_t(w)] != lines)
            return "writer " + std::to_string(w) + " has " + std::to_string(next[size_t(w)]) + " lines at the box";
    return "";
}

// A terminal program takes the port for itself at once (TIOCEXCL) and types: the box gets what it
// types, and no other program can open the port, until it has closed.
TEST_F(ZernWorkerTest, AProgramThatTakesThePortForItselfTalksToTheBoxAndKeepsOthersOut)
{
    ztest::SerialBox box("127.0.0.140");
    ASSERT_EQ(kyZern_do_create(40, 0, "127.0.0.140", 0, 0), 1);
    const std::string path = link(40);
    auto another_opens = [&] {
        return testbed::as_plain_user([&] {
            int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            return fd >= 0 ? 0 : errno;
        });
    };
    {
        ztest::PtyApp screen(path);
        ASSERT_TRUE(screen.ok());
        ASSERT_EQ(::ioctl(screen.fd(), TIOCEXCL), 0);
        ASSERT_TRUE(screen.set_line(115200));
        ASSERT_TRUE(screen.write_all("typed at the terminal"));
        EXPECT_EQ(screen.read_exact(21), "typed at the terminal");
        EXPECT_EQ(another_opens(), EBUSY);
    }
    ASSERT_TRUE(ztest::soon([&] { return status(40).is_opened == 0 && !box->data_connected(0); }));
    EXPECT_EQ(another_opens(), 0);
}

// A program writes at once after its open on an idle port, without waiting for anything; so does
// a ninth one while eight others hold the port. The port takes every such write at once, as a
// serial port does.
TEST_F(ZernWorkerTest, AWriteRightAfterOpenIsTakenAtOnce)
{
    ztest::SerialBox box("127.0.0.141");
    box->misbehave("mode=record");
    ASSERT_EQ(kyZern_do_create(41, 0, "127.0.0.141", 0, 0), 1);
    std::string sent;
    // Idle: the openings before have ended at the box.
    auto idle = [&] {
        return box->received(0) == sent && !box->data_connected(0) && status(41).data_connected == 0
            && status(41).is_opened == 0;
    };
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(ztest::soon(idle));
        ztest::PtyApp app(link(41));
        const std::string line = "at once " + std::to_string(round) + "\n";
        EXPECT_EQ(::write(app.fd(), line.data(), line.size()), ssize_t(line.size())) << "round " << round;
        sent += line;
    }
    {
        ASSERT_TRUE(ztest::soon(idle));
        std::vector<std::unique_ptr<ztest::PtyApp>> holders;
        for (int i = 0; i < 8; ++i)
            holders.push_back(std::make_unique<ztest::PtyApp>(link(41)));
        ztest::PtyApp ninth(link(41));
        EXPECT_EQ(::write(ninth.fd(), "ninth\n", 6), 6);
        sent += "ninth\n";
    }
    EXPECT_TRUE(ztest::soon([&] { return box->received(0) == sent; })) << box->received(0);
}

// stty sets the line and closes; the next program opens at once. It finds the new settings, and
// the box gets them before the program's bytes.
TEST_F(ZernWorkerTest, SettingsMadeBeforeAnOpenAreTheOnesTheProgramAndTheBoxGet)
{
    ztest::SerialBox box("127.0.0.142");
    ASSERT_EQ(kyZern_do_create(42, 0, "127.0.0.142", 0, 0), 1);
    const uint32_t rates[] = { 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const uint32_t rate = rates[round % 8];
        {
            ztest::PtyApp stty(link(42));
            ASSERT_TRUE(stty.set_line(rate));
        }
        ztest::PtyApp cat(link(42));
        termios2 t {};
        ASSERT_EQ(::ioctl(cat.fd(), TCGETS2, &t), 0);
        EXPECT_EQ(t.c_ospeed, rate);
        ASSERT_TRUE(cat.write_all("x"));
        EXPECT_EQ(cat.read_exact(1), "x");
        boxsim::CtlMessage cfg;
        ASSERT_TRUE(ztest::soon([&] {
            auto all = of_type(box->ctl_messages(0), 2);
            return !all.empty() && (cfg = all.back()).values[0] == (rate | 0x80000000u);
        }));
    }
}

// One program writes alternately through two descriptors of the port while the box does not read
// (so the bytes wait in the bridge and the pty), and another opens, writes and closes line after
// line while a third holds the port: the box gets every line, in the order each was written.
TEST_F(ZernWorkerTest, BytesReachTheBoxInTheOrderTheyWereWrittenWhateverTheDescriptor)
{
    ztest::SerialBox box("127.0.0.143");
    box->misbehave("mode=record");
    ASSERT_EQ(kyZern_do_create(43, 0, "127.0.0.143", 0, 0), 1);
    std::string sent;
    {
        ztest::PtyApp one(link(43));
        ASSERT_TRUE(ztest::soon([&] { return box->data_connected(0); }));
        ztest::PtyApp two(link(43));
        box->misbehave("silent_data");
        for (int i = 0; i < 2000; ++i)
            sent += "W0 L" + std::to_string(i) + " " + std::string(90, '.') + "\n";
        bool wrote = true;
        std::thread writer([&] {
            for (size_t at = 0, i = 0; at < sent.size() && wrote; ++i) {
                const size_t end = sent.find('\n', at) + 1;
                wrote = (i % 2 ? two : one).write_all(sent.substr(at, end - at));
                at = end;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        box->misbehave(""); // reads again
        writer.join();
        ASSERT_TRUE(wrote);
    }
    EXPECT_TRUE(ztest::soon([&] { return box->received(0) == sent; }))
        << each_writer_in_order(box->received(0), 1, 2000);

    box->clear(0);
    ztest::PtyApp holder(link(43));
    for (int i = 0; i < 300; ++i) {
        ztest::PtyApp writer(link(43));
        ASSERT_TRUE(writer.write_all("W0 L" + std::to_string(i) + "\n"));
    }
    EXPECT_TRUE(ztest::soon([&] { return each_writer_in_order(box->received(0), 1, 300).empty(); }))
        << each_writer_in_order(box->received(0), 1, 300);
}

// Opening an existing port never fails, however quickly one program opens and closes it, and
// however many open it at the same time.
TEST_F(ZernWorkerTest, OpeningAPortNeverFails)
{
    ztest::SerialBox box("127.0.0.144");
    ASSERT_EQ(kyZern_do_create(44, 0, "127.0.0.144", 0, 0), 1);
    const std::string path = link(44);
    int failed = 0;
    for (int i = 0; i < 20000; ++i) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        failed += fd < 0 ? 1 : 0;
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_EQ(failed, 0) << "of 20000 opens by one program";

    std::atomic<int> failures { 0 };
    std::vector<std::thread> openers;
    for (int t = 0; t < 8; ++t)
        openers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    ++failures;
                else
                    ::close(fd);
            }
        });
    for (auto& t : openers)
        t.join();
    EXPECT_EQ(failures.load(), 0) << "of 8 x 2000 opens at the same time";
}

// Writers that each open, write a line and close, many at the same time while busy loops keep
// every core occupied: every line reaches the box, each writer's in order.
TEST_F(ZernWorkerTest, NoLineIsLostWhenManyWritersComeAndGoOnABusyMachine)
{
    ztest::SerialBox box("127.0.0.145");
    box->misbehave("mode=record");
    ASSERT_EQ(kyZern_do_create(45, 0, "127.0.0.145", 0, 0), 1);
    testing::internal::CaptureStderr(); // the log
    const int writers = 4, lines = 250;
    std::atomic<bool> busy { true };
    std::vector<std::thread> loops;
    for (unsigned i = 0; i < std::max(4u, std::thread::hardware_concurrency()); ++i)
        loops.emplace_back([&] {
            while (busy.load(std::memory_order_relaxed)) {}
        });
    std::vector<std::thread> ws;
    std::atomic<int> failed { 0 };
    for (int w = 0; w < writers; ++w)
        ws.emplace_back([&, w] {
            // Blocking writes, as `echo line > COM45` makes: a write that finds the pty full and
            // is cut short (a non-blocking one) lets other writers' lines in, on any serial port.
            for (int i = 0; i < lines; ++i) {
                const std::string line = "W" + std::to_string(w) + " L" + std::to_string(i) + " ........\n";
                const int fd = ::open(link(45).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
                const bool wrote = fd >= 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size());
                if (!wrote || ::close(fd) != 0)
                    ++failed;
            }
        });
    for (auto& t : ws)
        t.join();
    busy.store(false);
    for (auto& t : loops)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    ztest::soon([&] { return each_writer_in_order(box->received(0), writers, lines).empty(); });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(each_writer_in_order(box->received(0), writers, lines), "") << drops_in(log);
}

// A program killed while it holds the port, with the box's answers unread: the next program to
// open the port once the bridge has ended the killed one's opening gets none of them.
TEST_F(ZernWorkerTest, AProgramKilledWhileItHoldsThePortLeavesNothingForTheNext)
{
    ztest::SerialBox box("127.0.0.146");
    ASSERT_EQ(kyZern_do_create(46, 0, "127.0.0.146", 0, 0), 1);
    const std::string path = link(46);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::write(fd, "unread answer", 13) != 13)
            ::_exit(1);
        (void)!::write(ready[1], "r", 1);
        ::pause();
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // The box's answer waits unread in the port.
    ASSERT_TRUE(ztest::soon([&] { return box->received(0) == "unread answer"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(ztest::soon([&] { return !box->data_connected(0) && status(46).data_connected == 0; }));
    ztest::PtyApp next(path);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.read_exact(1, 300), "");
    ASSERT_TRUE(next.write_all("mine"));
    EXPECT_EQ(next.read_exact(4), "mine");
}

} // namespace
