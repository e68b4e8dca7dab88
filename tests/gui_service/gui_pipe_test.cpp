// The engine's end of the GUI pipe over a real local socket, driven by the GUI's pipe client and,
// where a test needs bytes no GUI sends, by a bare socket: framing, malformed messages, one GUI at
// a time and the word each connection gets first, the peer check, a dead GUI's requests, and the
// wait socket beside it.
#include "pipe/pipe_client.h"
#include "pipe/served_window_wait.h"
#include "gui_frame.h"
#include "gui_pipe.h"
#include "pipe_replies.h"
#include "plat_seqpacket.h"
#include "test_env.h"
#include "test_process.h"
#include "wire_bytes.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>

#include <gtest/gtest.h>

using zgui::GUI_CHANNEL;
using zgui::PipeClient;
using Bytes = std::vector<uint8_t>;

namespace {

zgui::PipeBounds TestBounds() { return zgui::fakes::TestPipeBounds(); }

// A bare connection to the pipe, for bytes the GUI's client never sends and for what only the
// socket shows (its send queue, the engine's end).
struct RawPeer {
    plat::UniqueFd fd;
    std::optional<guiwire::PipeNotice> notice; // the engine's first word

    // One connect attempt, and the engine's first word read: "" when connected, else the reason.
    std::string Connect(const std::string& path, int* error_number = nullptr)
    {
        std::string error;
        notice.reset();
        fd = plat::seqpacket_connect(path, 2000, &error, error_number);
        if (!fd)
            return error;
        pollfd p { fd.get(), POLLIN, 0 };
        uint8_t buffer[guiwire::GUI_FRAME_MAX];
        guiwire::PipeNotice word {};
        ssize_t n = ::poll(&p, 1, 5000) > 0 ? plat::seqpacket_recv(fd.get(), buffer, sizeof buffer, true) : -1;
        if (n > 0 && guiwire::decode_notice(buffer, size_t(n), &word))
            notice = word;
        return std::string();
    }
    bool Send(const Bytes& message)
    {
        return plat::seqpacket_send(fd.get(), message.data(), message.size(), 5000) == 1;
    }
    bool SendFrame(uint8_t tag, uint8_t code, const Bytes& payload)
    {
        Bytes frame;
        return guiwire::encode_frame(tag, code, payload.data(), payload.size(), &frame) && Send(frame);
    }
    // The size of the next message, or -1 when none came in time.
    ssize_t Receive(int timeout_ms)
    {
        pollfd p { fd.get(), POLLIN, 0 };
        if (::poll(&p, 1, timeout_ms) <= 0)
            return -1;
        uint8_t buffer[guiwire::GUI_FRAME_MAX];
        ssize_t n = plat::seqpacket_recv(fd.get(), buffer, sizeof buffer, true);
        return n > 0 ? n : -1;
    }
    // True when the engine ended the connection within `timeout_ms`.
    bool ClosedByEngine(int timeout_ms)
    {
        pollfd p { fd.get(), POLLIN | POLLRDHUP, 0 };
        if (::poll(&p, 1, timeout_ms) <= 0)
            return false;
        uint8_t b[8];
        return (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0
            && plat::seqpacket_recv(fd.get(), b, sizeof b, true) <= 0;
    }
};

struct PipeRig {
    ztest::TestEnv env;
    std::string path = plat::gui_pipe_path();
    GuiPipeServer server;

    PipeRig() { EXPECT_EQ(server.start(path), 0); }

    // Takes the next request, waiting at most a few seconds.
    std::optional<GuiPipeBlock> take(int timeout_ms = 5000)
    {
        auto f = std::async(std::launch::async, [this] {
            GuiPipeBlock b;
            return server.pop(&b) ? std::optional<GuiPipeBlock>(std::move(b)) : std::nullopt;
        });
        if (f.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready)
            return f.get();
        server.stop(); // releases the waiting pop
        return std::nullopt;
    }
};

} // namespace

TEST(GuiPipe, SocketIsPrivateAndNamedForTheUser)
{
    PipeRig rig;
    EXPECT_NE(rig.path.find("/ZERN_GUI_IPC_"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(rig.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    rig.server.stop();
    EXPECT_NE(::access(rig.path.c_str(), F_OK), 0) << "the socket file goes with the server";

    std::string error;
    EXPECT_FALSE(plat::seqpacket_listen(std::string(200, 'a'), &error).valid());
    EXPECT_NE(error.find("longer"), std::string::npos);

    // A socket file left by an engine that was killed is replaced; anything else is not touched.
    {
        plat::UniqueFd stale = plat::seqpacket_listen(rig.path, &error);
        ASSERT_TRUE(stale.valid());
    }
    GuiPipeServer again;
    EXPECT_EQ(again.start(rig.path), 0);
    again.stop();
    {
        std::ofstream(rig.path) << "not a socket";
    }
    GuiPipeServer blocked;
    EXPECT_EQ(blocked.start(rig.path), -1);
    EXPECT_EQ(ztest::read_file(rig.path), "not a socket");
}

TEST(GuiPipe, RequestsQueueInOrderAndRepliesEchoTheTag)
{
    PipeRig rig;
    PipeClient gui(rig.path, TestBounds());
    ASSERT_EQ(gui.PipeOpen(GUI_CHANNEL), zgui::PIPE_OPEN_OK);
    ASSERT_EQ(gui.PipeSend(GUI_CHANNEL, 200, 21, 0, nullptr), 0);
    const uint8_t two[] = { 5, 0 };
    ASSERT_EQ(gui.PipeSend(GUI_CHANNEL, 23, 23, 2, two), 2);
    auto a = rig.take();
    auto b = rig.take();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data, (std::vector<uint8_t> { 200, 21, 0, 0, 0 }));
    EXPECT_EQ(b->data, (std::vector<uint8_t> { 23, 23, 2, 0, 5, 0, 0 }));

    std::vector<uint8_t> big(guiwire::GUI_PAYLOAD_MAX, 0x5a);
    EXPECT_EQ(rig.server.write(a->connection, 200, 22, big), int(big.size()));
    zgui::fakes::PipeReply reply = zgui::fakes::ReceiveReply(gui, 200);
    EXPECT_EQ(reply.tag, 200);
    EXPECT_EQ(reply.code, 22);
    EXPECT_EQ(reply.length, int(guiwire::GUI_PAYLOAD_MAX)) << "4091 payload bytes are one 4096-byte message";
    EXPECT_EQ(rig.server.write(a->connection, 200, 22, std::vector<uint8_t>(guiwire::GUI_PAYLOAD_MAX + 1)), -1);
}

TEST(GuiPipe, MalformedMessagesAreDroppedAndTheNextIsServed)
{
    PipeRig rig;
    RawPeer gui;
    ASSERT_EQ(gui.Connect(rig.path), "");
    std::vector<uint8_t> mismatch = { 9, 9, 5, 0, 1, 2, 0 }; // says 5 bytes, carries 2
    std::vector<uint8_t> no_zero = { 9, 9, 1, 0, 1, 1 };
    std::vector<uint8_t> huge(5000, 0);
    wire::put_le16(huge.data() + 2, uint16_t(huge.size() - 5));
    for (const auto& bad : { std::vector<uint8_t> { 9, 9, 0 }, mismatch, no_zero, huge })
        ASSERT_TRUE(gui.Send(bad));
    ASSERT_TRUE(gui.SendFrame(5, 5, { 1 }));
    auto first = rig.take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data[1], 5) << "only the well-formed request reaches the queue";
    EXPECT_EQ(rig.server.write(first->connection, 5, 6, { 1 }), 1);
    EXPECT_EQ(gui.Receive(5000), 6);
}

TEST(GuiPipe, OneGuiAtATimeAndADeadGuisRequestsAreStillServedButNotAnswered)
{
    PipeRig rig;
    RawPeer first;
    ASSERT_EQ(first.Connect(rig.path), "");
    EXPECT_EQ(first.notice, guiwire::PipeNotice::Served);
    ASSERT_TRUE(first.SendFrame(1, 1, {}));
    auto a = rig.take();
    ASSERT_TRUE(a);

    // A second GUI is told at once.
    PipeClient second(rig.path, TestBounds());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(second.PipeOpen(GUI_CHANNEL), zgui::PIPE_OPEN_BUSY) << "a second GUI is told that the engine is busy";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

    // The first GUI queues requests and dies before they are served: they stay queued, in order.
    ASSERT_TRUE(first.SendFrame(3, 3, {}));
    ASSERT_TRUE(first.SendFrame(5, 5, {}));
    first.fd.reset();

    PipeClient third(rig.path, TestBounds());
    ASSERT_TRUE(ztest::eventually([&] { return third.PipeOpen(GUI_CHANNEL) == zgui::PIPE_OPEN_OK; }, 10000));
    ASSERT_EQ(third.PipeSend(GUI_CHANNEL, 7, 7, 0, nullptr), 0);
    for (uint8_t code : { 3, 5 }) {
        auto late = rig.take();
        ASSERT_TRUE(late);
        EXPECT_EQ(late->data[1], code) << "the dead GUI's requests are carried out";
        EXPECT_EQ(late->connection, a->connection);
        EXPECT_EQ(rig.server.write(late->connection, code, uint8_t(code + 1), { 1 }), -1)
            << "their replies do not reach the next GUI";
    }
    auto c = rig.take();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->data[1], 7);
    EXPECT_EQ(rig.server.write(a->connection, 1, 2, { 1 }), -1);
    EXPECT_EQ(rig.server.write(c->connection, 7, 8, { 1 }), 1);
    zgui::fakes::PipeReply got = zgui::fakes::ReceiveReply(third, 0);
    EXPECT_EQ(got.tag, 7) << "the first reply the third GUI sees is its own";
}

TEST(GuiPipe, WhileAGuiIsServedOthersAreToldSoAndTheNextIsServedOnceItHasGone)
{
    PipeRig rig;
    using Clock = std::chrono::steady_clock;
    RawPeer gui;
    ASSERT_EQ(gui.Connect(rig.path), "");
    ASSERT_EQ(gui.notice, guiwire::PipeNotice::Served);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(gui.SendFrame(1, 1, {}));
        ASSERT_TRUE(rig.take()) << "this GUI is served";

        // Another GUI is told and let go; the served one is not disturbed.
        RawPeer other;
        auto t0 = Clock::now();
        ASSERT_EQ(other.Connect(rig.path), "");
        EXPECT_EQ(other.notice, guiwire::PipeNotice::Busy);
        EXPECT_TRUE(other.ClosedByEngine(2000));
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));

        // The GUI sends its last request and goes; a GUI that connects right after is served,
        // and the last request is still taken.
        ASSERT_TRUE(gui.SendFrame(3, 3, {}));
        gui.fd.reset();
        RawPeer next;
        ASSERT_EQ(next.Connect(rig.path), "");
        EXPECT_EQ(next.notice, guiwire::PipeNotice::Served) << "the GUI that went is not taken for one served";
        auto last = rig.take();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->data[1], 3);
        gui = std::move(next);
    }
}

TEST(GuiPipe, AStopRequestEndsTheWaitForRequests)
{
    ztest::TestEnv env;
    plat::UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
    GuiPipeServer server;
    ASSERT_EQ(server.start(plat::gui_pipe_path(), ::geteuid(), stop.get()), 0);
    RawPeer gui;
    ASSERT_EQ(gui.Connect(plat::gui_pipe_path()), "");
    auto popped = std::async(std::launch::async, [&] {
        GuiPipeBlock b;
        return server.pop(&b);
    });
    const uint64_t one = 1;
    ASSERT_EQ(::write(stop.get(), &one, sizeof one), ssize_t(sizeof one));
    ASSERT_EQ(popped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(popped.get());
    server.stop();
    EXPECT_TRUE(gui.ClosedByEngine(5000));
    EXPECT_NE(::access(plat::gui_pipe_path().c_str(), F_OK), 0) << "no stale socket, though a GUI was connected";
}

TEST(GuiPipe, PeersOfAnotherUserAreRefused)
{
    ztest::TestEnv env;
    GuiPipeServer server;
    ASSERT_EQ(server.start(plat::gui_pipe_path(), ::geteuid() + 1), 0);
    RawPeer gui;
    ASSERT_EQ(gui.Connect(plat::gui_pipe_path()), "");
    EXPECT_TRUE(gui.ClosedByEngine(5000));
}

TEST(GuiPipe, AGuiThatStopsReadingIsDisconnectedNotWaitedFor)
{
    PipeRig rig;
    RawPeer gui;
    ASSERT_EQ(gui.Connect(rig.path), "");
    ASSERT_TRUE(gui.SendFrame(21, 21, {}));
    auto a = rig.take();
    ASSERT_TRUE(a);
    // The GUI reads nothing: once its socket is full, a write gives up after the bound.
    std::vector<uint8_t> reply(guiwire::GUI_PAYLOAD_MAX, 1);
    int written = 0;
    int r = 0;
    while (written < 10000 && (r = rig.server.write(a->connection, 21, 22, reply)) > 0)
        ++written;
    EXPECT_EQ(r, -1);
    EXPECT_LT(written, 10000);
    // The stuck GUI was let go: its next request is not taken, and a new GUI is served.
    PipeClient next(rig.path, TestBounds());
    ASSERT_TRUE(ztest::eventually([&] { return next.PipeOpen(GUI_CHANNEL) == zgui::PIPE_OPEN_OK; }, 10000));
    ASSERT_EQ(next.PipeSend(GUI_CHANNEL, 3, 3, 0, nullptr), 0);
    auto b = rig.take();
    ASSERT_TRUE(b);
    EXPECT_NE(b->connection, a->connection);
}

// A read of 0 bytes is the GUI's end, whether or not poll said hang-up: the engine lets it go
// at once (the race left it served, reading 0 bytes 64 times, once per "empty message").
TEST(GuiPipe, AReadOfNoBytesEndsTheGuiAndTheNextIsServed)
{
    PipeRig rig;
    RawPeer gui;
    ASSERT_EQ(gui.Connect(rig.path), "");
    ASSERT_EQ(gui.notice, guiwire::PipeNotice::Served);
    ASSERT_TRUE(gui.SendFrame(1, 1, {}));
    ASSERT_TRUE(gui.Send({})) << "a message of 0 bytes, read as the socket's end is";
    auto before = rig.take();
    ASSERT_TRUE(before) << "what the GUI sent before its end is still taken";
    EXPECT_TRUE(gui.ClosedByEngine(5000));
    RawPeer next;
    ASSERT_EQ(next.Connect(rig.path), "");
    EXPECT_EQ(next.notice, guiwire::PipeNotice::Served);
}

// The wait socket: a window that must not take another's place learns whether a GUI is served,
// at once or the moment one is, and never stands in the way of the GUI that connects.
TEST(GuiPipe, AWindowWaitingOnTheWaitSocketLearnsWhenAGuiIsServedAndNeverTakesItsPlace)
{
    using zgui::ServedWindow;
    using zgui::WaitForServedWindow;
    PipeRig rig;
    EXPECT_EQ(WaitForServedWindow(rig.path, 300), ServedWindow::None) << "none served within the bound";

    auto waiting = std::async(std::launch::async, [&] { return WaitForServedWindow(rig.path, 20000); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    PipeClient gui(rig.path, TestBounds());
    EXPECT_EQ(gui.PipeOpen(GUI_CHANNEL), zgui::PIPE_OPEN_OK) << "the waiting window is not in its way";
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), ServedWindow::Another);

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForServedWindow(rig.path, 20000), ServedWindow::Another) << "told at once while one is served";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    ASSERT_EQ(gui.PipeSend(GUI_CHANNEL, 1, 1, 0, nullptr), 0);
    EXPECT_TRUE(rig.take()) << "the served GUI goes on";

    // The engine goes while a window waits, or there is none.
    gui.PipeClose(GUI_CHANNEL);
    ASSERT_TRUE(ztest::eventually([&] { return WaitForServedWindow(rig.path, 200) == ServedWindow::None; }, 5000));
    waiting = std::async(std::launch::async, [&] { return WaitForServedWindow(rig.path, 20000); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    rig.server.stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), ServedWindow::NoEngine);
    EXPECT_EQ(WaitForServedWindow(rig.path, 200), ServedWindow::NoEngine);
    EXPECT_NE(::access(guiwire::wait_path_of(rig.path).c_str(), F_OK), 0) << "the wait socket goes with the pipe";
}
