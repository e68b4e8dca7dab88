// The GUI's pipe client against an engine stand-in on a real SOCK_SEQPACKET socket: frames and
// their limits, replies picked by tag, malformed and surplus messages, the bounded waits, an
// engine that goes and comes back or serves another GUI, the states it reports, and closing while
// others wait.
#include "fake_engine.h"
#include "pipe_replies.h"
#include "model/text_codec.h"
#include "pipe/pipe_client.h"

#include "ky_bounds.h"
#include "plat_seqpacket.h"

#include "test_env.h"
#include "test_process.h"
#include "wire_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The GUI gives up on a reply only after the engine has given up on its roles and answered.
static_assert(PipeBounds {}.reply_ms == guiwire::GUI_REPLY_BOUND_MS);
static_assert(guiwire::GUI_REPLY_BOUND_MS > KY_IPC_RESPONSE_BOUND_MS);
static_assert(guiwire::GUI_REPLY_BOUND_MS > KY_VMCC_ANSWER_BOUND_MS);

namespace {

// The first 500 ms is the connect bound that the opening tests measure against: a failing PipeOpen
// there must take at least 450 ms and less than 3 s. Tests that must tell an early return from a
// timeout pass a longer reply bound or raise connect_ms themselves.
PipeBounds ShortBounds(int reply_ms = 2000)
{
    PipeBounds b = TestPipeBounds(500, reply_ms);
    b.write_ms = 1000;
    return b;
}

// The order of the members matters: path is built from env, and engine and client from path.
// Destruction runs in reverse, so the client goes first, then the engine it talks to, then the
// folder holding the socket.
struct Rig {
    ztest::TestEnv env;
    std::string path = env.root() + "/gui.sock";
    FakeEngine engine { path };
    PipeClient client;

    explicit Rig(int reply_ms = 2000) : client(path, ShortBounds(reply_ms))
    {
        // The engine must listen before the client opens, or PipeOpen would run into its connect
        // bound. Waiting for the client afterwards lets a test call engine.Send as its first step.
        // These are EXPECTs because gtest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(engine.Start());
        EXPECT_EQ(client.PipeOpen(GUI_CHANNEL), PIPE_OPEN_OK);
        EXPECT_TRUE(engine.WaitForClient(5000));
    }

    // Tag 0 takes the oldest queued reply whatever its tag; another value takes a reply with that
    // tag and leaves the rest queued. A length of -1 means that no reply was had.
    PipeReply Receive(int tag) { return ReceiveReply(client, tag); }
};

Bytes Frame(uint8_t tag, uint8_t code, const Bytes& payload) { return FakeEngine::Frame(tag, code, payload); }

} // namespace

TEST(PipeClient, FramesAsTheEngineReadsThemWithinTheirLimits)
{
    Rig rig;
    // The engine answers nothing here, since the test looks at what was received and not at
    // replies.
    rig.engine.SetHandler([](uint8_t, uint8_t, const Bytes&) { return std::vector<Bytes> {}; });
    EXPECT_EQ(rig.client.PipeSend(GUI_CHANNEL, 21, 21, 0, nullptr), 0);
    const Bytes big(guiwire::GUI_PAYLOAD_MAX, 0x5A);
    // 0x1F5 does not fit a byte; its low 8 bits are 0xF5, which is checked in got[1][0] below. The
    // value returned is the payload length, without the 5 bytes of framing.
    EXPECT_EQ(rig.client.PipeSend(GUI_CHANNEL, 0x1F5, 7, int(big.size()), big.data()), int(big.size()))
        << "tag and code: their low 8 bits";
    // Refused without writing anything.
    const Bytes over(guiwire::GUI_PAYLOAD_MAX + 1, 1);
    // The refused sends stand between accepted ones, so a frame written for one of them would
    // shift got[2] or raise the count of 3 checked below.
    EXPECT_EQ(rig.client.PipeSend(GUI_CHANNEL, 9, 9, int(over.size()), over.data()), -1);
    EXPECT_EQ(rig.client.PipeSend(GUI_CHANNEL, 9, 9, -1, big.data()), -1);
    EXPECT_EQ(rig.client.PipeSend(GUI_CHANNEL, 9, 9, 3, nullptr), -1);
    EXPECT_EQ(rig.client.PipeSend('H', 9, 9, 0, nullptr), -1);
    EXPECT_EQ(rig.client.PipeSend(GUI_CHANNEL, 3, 3, 2, "ab"), 2);

    ASSERT_TRUE(rig.engine.WaitForReceived(3, 5000));
    std::vector<Bytes> got = rig.engine.Received();
    ASSERT_EQ(got.size(), 3u);
    // A frame is the tag, the code, the payload length in two bytes with the low one first, the
    // payload and a closing zero. Tag and code 21 are 0x15, and an empty payload still makes 5
    // bytes.
    EXPECT_EQ(got[0], (Bytes { 0x15, 0x15, 0x00, 0x00, 0x00 }));
    EXPECT_EQ(got[1].size(), guiwire::GUI_FRAME_MAX) << "4091 payload bytes make one 4096-byte message";
    EXPECT_EQ(got[1][0], 0xF5);
    EXPECT_EQ(got[2], (Bytes { 3, 3, 2, 0, 'a', 'b', 0 }));

    // Other channel letters are refused by every operation.
    int tag = 0, code = 0;
    char buffer[8];
    // Each operation has its own way to refuse: -1 from a receive, a code of its own from an open,
    // 1 from a close, where 0 stands for success.
    EXPECT_EQ(rig.client.PipeReceive('g', &tag, &code, sizeof buffer, buffer), -1);
    EXPECT_EQ(rig.client.PipeOpen('X'), PIPE_OPEN_BAD_CHANNEL);
    EXPECT_EQ(rig.client.PipeClose('X'), 1);
}

TEST(PipeClient, RepliesArePickedByTagAndCopiedWithinTheBuffer)
{
    Rig rig;
    // Both replies come without a request before them; the client queues what arrives whether or
    // not anyone asked for it.
    ASSERT_TRUE(rig.engine.Send(Frame(23, 24, { 1, 0 })));
    ASSERT_TRUE(rig.engine.Send(Frame(25, 26, { 1, 1, 2, 3, 4, 5, 6, 7, 8, 9 })));

    // Tag 25 is taken although 23 came first; 23 stays queued for whoever asks.
    std::vector<uint8_t> buffer(16, 0xEE);
    int tag = 25, code = 0;
    // The result is the full length of the payload, 10, although the buffer takes 4 bytes, so a
    // caller can tell that its copy was cut short. The fifth byte must keep its 0xEE fill.
    ASSERT_EQ(rig.client.PipeReceive(GUI_CHANNEL, &tag, &code, 4, buffer.data()), 10);
    EXPECT_EQ(tag, 25);
    EXPECT_EQ(code, 26);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes { 1, 1, 2, 3, 0xEE })) << "four bytes copied";

    PipeReply any = rig.Receive(0);
    EXPECT_EQ(any.length, 2);
    EXPECT_EQ(any.tag, 23);
    EXPECT_EQ(any.code, 24);
    EXPECT_EQ(Bytes(any.payload.begin(), any.payload.begin() + 2), (Bytes { 1, 0 }));
}

TEST(PipeClient, ANoReplyLeavesTheCallersValuesAndALateReplyIsNotTakenForTheNext)
{
    // The short reply bound keeps the unanswered first request quick; the check below allows 10 ms
    // of slack under the 300 ms.
    Rig rig(300);
    int calls = 0;
    rig.engine.SetHandler([&](uint8_t tag, uint8_t code, const Bytes&) {
        // The first request goes unanswered; the second gets status 1 and a marker.
        if (++calls == 1)
            return std::vector<Bytes> {};
        return std::vector<Bytes> { Frame(tag, uint8_t(code + 1), { 1, 0x42 }) };
    });
    ASSERT_EQ(rig.client.PipeSend(GUI_CHANNEL, 23, 23, 0, nullptr), 0);
    int tag = 23, code = 23;
    std::vector<uint8_t> buffer(8, 0xEE);
    auto t0 = Clock::now();
    EXPECT_EQ(rig.client.PipeReceive(GUI_CHANNEL, &tag, &code, unsigned(buffer.size()), buffer.data()), -1);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(290));
    EXPECT_EQ(tag, 23);
    EXPECT_EQ(code, 23) << "a caller that preset the request code sees no reply code";
    EXPECT_EQ(buffer, Bytes(8, 0xEE));

    // The answer to the given-up request comes late (a marker behind it shows it is queued); the
    // next request of that code purges it.
    ASSERT_TRUE(rig.engine.Send(Frame(23, 24, { 1, 0x17 })));
    // Messages on one connection arrive in order, so once tag 99 has been received the late reply
    // with tag 23 is in the queue too. Without this step the next send could run before the late
    // reply arrived and would have nothing to purge.
    ASSERT_TRUE(rig.engine.Send(Frame(99, 100, { 1 })));
    ASSERT_EQ(rig.Receive(99).length, 1);
    ASSERT_EQ(rig.client.PipeSend(GUI_CHANNEL, 23, 23, 0, nullptr), 0);
    // The second payload byte tells the replies apart: 0x17 is the late answer to the first
    // request, 0x42 the handler's answer to the second. Matching by tag alone could not, as both
    // carry 23.
    PipeReply fresh = rig.Receive(23);
    ASSERT_EQ(fresh.length, 2);
    EXPECT_EQ(fresh.payload[1], 0x42);
}

TEST(PipeClient, MalformedMessagesAreDroppedAndTheConnectionStays)
{
    Rig rig;
    // Its 7 bytes would have to be 10 to hold the 5 payload bytes it announces. The next one has
    // the right size for its 1 payload byte but ends in 7 instead of the closing zero.
    Bytes mismatch = { 9, 10, 5, 0, 1, 2, 0 }; // says 5 bytes, carries 2
    Bytes no_zero = { 9, 10, 1, 0, 1, 7 };
    Bytes huge(5000, 0);
    huge[0] = 9;
    huge[1] = 10;
    // The length field is made to agree with the size, 5000 - 5 = 4995, and the last byte is zero,
    // so the size above the frame limit is what is wrong with this message.
    wire::put_le16(huge.data() + 2, uint16_t(huge.size() - 5));
    // An empty message reads as 0 bytes on a SOCK_SEQPACKET socket, just as an ended connection
    // does; the IsUp check below covers that the client does not end up disconnected. The
    // four-byte one is a bare header without its closing zero.
    for (const Bytes& bad : { Bytes {}, Bytes { 9 }, Bytes { 9, 10, 0, 0 }, mismatch, no_zero, huge })
        ASSERT_TRUE(rig.engine.Send(bad));
    ASSERT_TRUE(rig.engine.Send(Frame(9, 10, { 1, 3 })));
    PipeReply g = rig.Receive(0);
    ASSERT_EQ(g.length, 2) << "only the well-formed message is queued";
    EXPECT_EQ(g.payload, (Bytes { 1, 3 }));
    EXPECT_TRUE(rig.client.IsUp());
    // Waits out the whole reply bound of 2 s to show that none of the malformed messages was
    // queued behind the good one.
    EXPECT_EQ(rig.Receive(0).length, -1);
}

TEST(PipeClient, RepliesNobodyTakesAreCappedOldestFirst)
{
    Rig rig;
    // Tags run from 1 to six above the cap, so each reply's tag is also its place in the order of
    // arrival.
    const int sent = int(GUI_PIPE_REPLIES_MAX) + 6;
    for (int t = 1; t <= sent; ++t)
        ASSERT_TRUE(rig.engine.Send(Frame(uint8_t(t), uint8_t(t + 1), { 1 })));
    // The last one queued shows that all have arrived.
    PipeReply last = rig.Receive(sent);
    ASSERT_EQ(last.length, 1);
    // With tags 1 to 6 pushed out, the oldest reply left is 7. Asking for tag 0 before the last
    // one had arrived could have returned a lower tag.
    EXPECT_EQ(rig.Receive(0).tag, 7) << "the six oldest were dropped";
}

TEST(PipeClient, TwoThreadsSendWholeFrames)
{
    Rig rig;
    rig.engine.SetHandler([](uint8_t, uint8_t, const Bytes&) { return std::vector<Bytes> {}; });
    constexpr int kEach = 200;
    // The fill byte serves as tag, code and payload, so each received frame names its sender in
    // its first byte and its payload can be checked against it.
    auto sender = [&](uint8_t fill) {
        const Bytes payload(1000, fill);
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(rig.client.PipeSend(GUI_CHANNEL, fill, fill, int(payload.size()), payload.data()), 1000);
    };
    std::thread a(sender, uint8_t(0xA1));
    std::thread b(sender, uint8_t(0xB2));
    a.join();
    b.join();
    ASSERT_TRUE(rig.engine.WaitForReceived(2 * kEach, 10000));
    for (const Bytes& m : rig.engine.Received()) {
        ASSERT_EQ(m.size(), 1005u);
        // Leaves out the 4 header bytes and the closing zero, so 1000 of the 1005 bytes are
        // compared with the sender's fill.
        EXPECT_EQ(Bytes(m.begin() + 4, m.end() - 1), Bytes(1000, m[0])) << "one sender's bytes only";
    }
}

TEST(PipeClient, WhileTheEngineIsAwayCallsFailAtOnceAndARestartedEngineIsReconnected)
{
    // The reply bound of 10 s is far above the limits checked below, so a call that returns within
    // them cannot have run into it.
    Rig rig(10000);
    rig.engine.Stop();
    // The client learns of the stop on its own, some time after Stop returns, so the test polls
    // instead of checking once.
    ASSERT_TRUE(ztest::eventually([&] { return !rig.client.IsUp(); }));
    auto t0 = Clock::now();
    EXPECT_EQ(rig.Receive(0).length, -1);
    EXPECT_EQ(rig.client.PipeSend(GUI_CHANNEL, 21, 21, 0, nullptr), -1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500)) << "no wait for the reply bound";

    // A waiter is released when the engine goes while it waits.
    ASSERT_TRUE(rig.engine.Start());
    // No PipeOpen is called here; the client connects again by itself once an engine listens at
    // the path.
    ASSERT_TRUE(ztest::eventually([&] { return rig.client.IsUp(); }, 5000));
    rig.engine.SetHandler([](uint8_t, uint8_t, const Bytes&) { return std::vector<Bytes> {}; });
    ASSERT_EQ(rig.client.PipeSend(GUI_CHANNEL, 21, 21, 0, nullptr), 0);
    auto waiter = std::async(std::launch::async, [&] { return rig.Receive(21).length; });
    // Gives the waiter time to be inside its receive when the engine stops. Otherwise the call
    // could find the engine already away, which was tested above.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rig.engine.Stop();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), -1);

    // Back again: the next request is answered without opening the channel anew.
    rig.engine.SetHandler([](uint8_t tag, uint8_t code, const Bytes&) {
        return std::vector<Bytes> { Frame(tag, uint8_t(code + 1), { 1 }) };
    });
    ASSERT_TRUE(rig.engine.Start());
    ASSERT_TRUE(ztest::eventually([&] { return rig.client.IsUp(); }, 5000));
    ASSERT_EQ(rig.client.PipeSend(GUI_CHANNEL, 21, 21, 0, nullptr), 0);
    PipeReply g = rig.Receive(21);
    EXPECT_EQ(g.length, 1);
    EXPECT_EQ(g.code, 22);
}

TEST(PipeClient, OpeningTellsAnEngineBusyWithAnotherGuiFromNoEngine)
{
    ztest::TestEnv env;
    const std::string path = env.root() + "/gui.sock";
    FakeEngine engine(path);
    // Nothing at the path, the socket file of a killed engine, and an engine that does not say
    // whether it serves us: no engine, told after the connect bound.
    struct Case {
        const char* name;
        std::function<void()> make;
    } none[] = {
        { "no socket file", [&] { engine.Stop(); } },
        { "stale socket file", [&] { engine.LeaveStaleSocket(); } },
        { "silent peer", [&] { engine.MakeSilent(); } },
    };
    // The cases share one engine and one path, and each puts the engine into its state before a
    // fresh client opens.
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        c.make();
        PipeClient nobody(path, ShortBounds());
        auto t0 = Clock::now();
        EXPECT_EQ(nobody.PipeOpen(GUI_CHANNEL), PIPE_OPEN_TIMED_OUT);
        // The bound is 500 ms, with 50 ms of slack. An earlier return would mean the client gave
        // up without waiting for an engine that might still start.
        EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(450)) << "waited for an engine";
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3)) << "within the connect bound";
        EXPECT_EQ(nobody.PipeSend(GUI_CHANNEL, 1, 1, 0, nullptr), -1);
    }

    engine.MakeBusy();
    // With a connect bound of 10 s, an answer within 2 s must come from the engine saying it is
    // busy, not from the bound running out. The same patience lets the later open outlast the 200
    // ms before the engine starts.
    PipeBounds patient = ShortBounds();
    patient.connect_ms = 10000;
    PipeClient second(path, patient);
    auto t0 = Clock::now();
    EXPECT_EQ(second.PipeOpen(GUI_CHANNEL), PIPE_OPEN_BUSY);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2)) << "told at once";
    EXPECT_FALSE(second.IsUp());

    // An engine that starts a little later, over a killed one's socket file, is waited for.
    engine.LeaveStaleSocket();
    PipeClient early(path, patient);
    // PipeOpen blocks until it has an answer, so it runs on a thread of its own while the engine
    // is started here.
    auto opened = std::async(std::launch::async, [&] { return early.PipeOpen(GUI_CHANNEL); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(engine.Start());
    EXPECT_EQ(opened.get(), PIPE_OPEN_OK);
}

TEST(PipeClient, ReportsTheEngineGoneBackAndTakenByAnotherGui)
{
    Rig rig;
    std::mutex mutex;
    std::vector<PipeState> seen;
    // The listener is called outside the test's own thread, hence the mutex; states() returns a
    // copy made under it, so the comparisons work on a fixed list.
    rig.client.SetStateListener([&](PipeState state) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(state);
    });
    auto states = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    };

    // Gone: told once, however long it stays away.
    rig.engine.Stop();
    ASSERT_TRUE(ztest::eventually([&] { return states().size() == 1; }));
    // Leaves time for attempts to reconnect, which must not add a second Down.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(states(), std::vector<PipeState> { PipeState::Down });

    // Back, over the socket file the engine left.
    rig.engine.LeaveStaleSocket();
    // A socket file nobody listens on must not count as an engine; if it were reported, the list
    // would hold more than two states after the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(rig.engine.Start());
    ASSERT_TRUE(ztest::eventually([&] { return states().size() == 2; }, 5000));
    EXPECT_EQ(states().back(), PipeState::Up);
    EXPECT_TRUE(rig.client.IsUp());
    ASSERT_EQ(rig.client.PipeSend(GUI_CHANNEL, 21, 21, 0, nullptr), 0);
    EXPECT_EQ(rig.Receive(21).code, 22);

    // Gone again, and back serving another GUI: the client stays down and tries no more.
    rig.engine.Stop();
    ASSERT_TRUE(ztest::eventually([&] { return states().size() == 3; }));
    rig.engine.MakeBusy();
    ASSERT_TRUE(ztest::eventually([&] { return states().size() == 4; }, 5000));
    EXPECT_EQ(states(), (std::vector<PipeState> { PipeState::Down, PipeState::Up, PipeState::Down, PipeState::Busy }));
    EXPECT_FALSE(rig.client.IsUp());
    EXPECT_EQ(rig.client.PipeSend(GUI_CHANNEL, 21, 21, 0, nullptr), -1);
    rig.engine.Start();
    // An engine free to serve now listens again, so a client that still tried would connect within
    // this time and be seen by WaitForClient.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(rig.engine.WaitForClient(0)) << "no attempt after being told another GUI is served";
    EXPECT_EQ(states().size(), 4u);

    // Closing is no change to report; an empty listener ends the calls.
    rig.client.SetStateListener({});
    EXPECT_EQ(rig.client.PipeClose(GUI_CHANNEL), 0);
    EXPECT_EQ(states().size(), 4u);
}

// A call that fails because the engine went returns only once the going was reported, so the
// window hears that the engine went before any failure its going caused (a slow listener shows it).
TEST(PipeClient, TheEnginesGoingIsReportedBeforeTheCallsItFailedReturn)
{
    Rig rig;
    rig.engine.SetHandler([](uint8_t, uint8_t, const Bytes&) { return std::vector<Bytes> {}; });
    std::atomic<bool> reported { false };
    // The flag is set after the sleep, so a receive that returns before the listener is done finds
    // it still false.
    rig.client.SetStateListener([&](PipeState state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reported = state == PipeState::Down;
    });
    ASSERT_EQ(rig.client.PipeSend(GUI_CHANNEL, 21, 21, 0, nullptr), 0);
    auto waiter = std::async(std::launch::async, [&] {
        const int length = rig.Receive(21).length;
        // Read on the waiter's thread right after the receive returns. Reading it after
        // waiter.get() would give the listener extra time and could hide a wrong order.
        return std::make_pair(length, reported.load());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rig.engine.Stop();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto [length, reported_first] = waiter.get();
    EXPECT_EQ(length, -1);
    EXPECT_TRUE(reported_first) << "the receive returned before the engine's going was reported";
    rig.client.SetStateListener({});
}

TEST(PipeClient, ClosingWhileOthersWaitReleasesThemAndTheChannelOpensAgain)
{
    // No waiter can reach the 30 s bound within the 3 s allowed below, so it is the close that
    // releases them.
    Rig rig(30000);
    rig.engine.SetHandler([](uint8_t, uint8_t, const Bytes&) { return std::vector<Bytes> {}; });
    std::vector<std::future<int>> waiters;
    // One waiter takes any reply and two wait for tags of their own; the close has to wake all
    // three.
    for (int tag : { 0, 27, 29 })
        waiters.push_back(std::async(std::launch::async, [&rig, tag] { return rig.Receive(tag).length; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.client.PipeClose(GUI_CHANNEL), 0);
    for (auto& w : waiters) {
        ASSERT_EQ(w.wait_for(std::chrono::seconds(3)), std::future_status::ready);
        EXPECT_EQ(w.get(), -1);
    }
    EXPECT_EQ(rig.client.PipeSend(GUI_CHANNEL, 1, 1, 0, nullptr), -1);
    EXPECT_EQ(rig.client.PipeClose(GUI_CHANNEL), 0) << "closing twice is harmless";

    // A closed channel opens again; the engine's reply is taken.
    rig.engine.SetHandler([](uint8_t tag, uint8_t code, const Bytes&) {
        return std::vector<Bytes> { Frame(tag, uint8_t(code + 1), { 1 }) };
    });
    ASSERT_EQ(rig.client.PipeOpen(GUI_CHANNEL), PIPE_OPEN_OK);
    ASSERT_EQ(rig.client.PipeSend(GUI_CHANNEL, 5, 5, 0, nullptr), 0);
    EXPECT_EQ(rig.Receive(5).length, 1);
}

TEST(PipeClient, ASocketOfAnotherUserIsNeverUsed)
{
    if (!ztest::can_switch_user())
        GTEST_SKIP() << "needs root and a second user";
    ztest::TestEnv env;
    // A folder both users may use, in which the other user listens.
    char pattern[] = "/tmp/zt-peer-XXXXXX";
    // mkdtemp writes the final name into the array, so the pattern cannot be a string literal. The
    // folder it makes is open to its owner alone, hence the chmod that lets the other user create
    // a socket in it.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string path = folder + "/gui.sock";
    auto impostor = std::async(std::launch::async, [&] {
        return ztest::run_as_other_user([&] {
            std::string error;
            plat::UniqueFd fd = plat::seqpacket_listen(path, &error);
            if (!fd)
                return 1;
            // Listening for 2 s outlasts the client's connect bound of 1 s, so the other user's
            // socket is there for the whole attempt.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            return 0;
        });
    });
    // Without this wait the open could time out merely because no socket file existed yet.
    ASSERT_TRUE(ztest::eventually([&] { return ::access(path.c_str(), F_OK) == 0; }));
    PipeBounds bounds = ShortBounds();
    bounds.connect_ms = 1000;
    PipeClient client(path, bounds);
    // A socket of another user gives the same result as no engine at all: the client keeps waiting
    // for one of its own user until the bound ends.
    EXPECT_EQ(client.PipeOpen(GUI_CHANNEL), PIPE_OPEN_TIMED_OUT);
    // A result of 0 shows that the other user really was listening; had that failed, the timeout
    // above would prove nothing.
    EXPECT_EQ(impostor.get(), 0);
    std::filesystem::remove_all(folder);
}

// Negative values print as their 32-bit pattern read without a sign: -1 gives 2^32 - 1 =
// 4294967295, and INT32_MIN gives 2^31 = 2147483648.
TEST(Numstr, UnsignedDecimalOfA32BitValue)
{
    struct Case {
        int64_t value;
        const char* text;
    } cases[]
        = { { 3, "3" }, { 0, "0" }, { -1, "4294967295" }, { INT32_MIN, "2147483648" }, { 4294967295LL, "4294967295" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The table holds 64-bit values so that -1 and 4294967295 can stand side by side; the sign
        // picks the signed or the unsigned overload.
        const std::string text = c.value < 0 ? numstr(int32_t(c.value)) : numstr(uint32_t(c.value));
        EXPECT_EQ(text, c.text);
        // Here 4294967295 is narrowed to the signed value -1 first, and numstr turns it back into
        // the same digits.
        EXPECT_EQ("COM" + numstr(int32_t(c.value)), std::string("COM") + c.text);
    }
}
