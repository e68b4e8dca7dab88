// The request service loop over the real pipe with scripted backends, driven by the GUI's pipe
// client: zerngui's start, replies under the request's tag and code + 1, and the end at
// GUI_REQ_EXIT; and what the top process says when the window it started ends.
#include "fake_backends.h"
#include "gui_codes.h"
#include "gui_frame.h"
#include "pipe/gui_request.h"
#include "gui_payloads.h"
#include "gui_window_end.h"
#include "kyTop_gui.h"
#include "pipe/pipe_client.h"
#include "pipe_replies.h"
#include "plat_seqpacket.h"
#include "test_env.h"
#include "test_process.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <future>

#include <gtest/gtest.h>

using namespace guiwire;

namespace {

// Backends whose upkeep descriptor is an eventfd the test writes to.
struct WatchingBackends : ztest::FakeBackends {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<int> upkeeps { 0 };

    ~WatchingBackends() override { ::close(fd); }
    int upkeep_fd() override { return fd; }
    void upkeep() override
    {
        uint64_t n = 0;
        (void)!::read(fd, &n, sizeof n);
        ++upkeeps;
    }
    void poke()
    {
        uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }
};

struct LoopRig {
    ztest::TestEnv env;
    WatchingBackends fake;
    std::future<int> loop;
    zgui::PipeClient gui { {},
                           zgui::fakes::TestPipeBounds(10000, 10000) }; // the user's pipe of this test's runtime folder

    explicit LoopRig(bool with_gui)
    {
        if (with_gui)
            fake.programs["zerngui"] = "/opt/zern/zerngui";
        loop = std::async(std::launch::async, [this] { return kyTop_run_gui(fake); });
        EXPECT_EQ(gui.PipeOpen(zgui::GUI_CHANNEL), zgui::PIPE_OPEN_OK);
    }
    ~LoopRig()
    {
        if (loop.valid() && loop.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            gui.PipeSend(zgui::GUI_CHANNEL, GUI_REQ_EXIT, GUI_REQ_EXIT, 0, nullptr);
            loop.wait_for(std::chrono::seconds(10));
        }
    }

    zgui::Reply Ask(uint8_t code, const std::vector<uint8_t>& payload = {})
    {
        return zgui::Exchange(gui, code, payload);
    }

    zgui::fakes::PipeReply Receive(int tag) { return zgui::fakes::ReceiveReply(gui, tag); }
};

} // namespace

TEST(GuiLoop, ServesTheGuiUntilExit)
{
    LoopRig rig(true);
    // The GUI's start: found like any program, started with an argument vector that tells it
    // the engine started it.
    ASSERT_TRUE(ztest::eventually([&] { return !rig.fake.started.empty(); }));
    EXPECT_EQ(rig.fake.started[0], (std::vector<std::string> { "zerngui", "--started-by-engine" }));

    zgui::Reply info = rig.Ask(GUI_REQ_PRODUCT_INFO_QUERY);
    ASSERT_EQ(info.kind, zgui::ReplyKind::Accepted) << "tag and code + 1";
    EXPECT_EQ(info.payload.size(), 193u);

    const std::vector<uint8_t> com3 = encode_com_number(3);
    ASSERT_EQ(rig.gui.PipeSend(zgui::GUI_CHANNEL, 77, GUI_REQ_COM_EXIST_QUERY, int(com3.size()), com3.data()), 2);
    zgui::fakes::PipeReply exist = rig.Receive(77);
    ASSERT_GE(exist.length, 0);
    EXPECT_EQ(exist.tag, 77) << "the tag is echoed as sent";
    EXPECT_EQ(exist.code, GUI_REQ_COM_EXIST_QUERY + 1);

    ASSERT_EQ(rig.gui.PipeSend(zgui::GUI_CHANNEL, 255, 255, 0, nullptr), 0);
    zgui::fakes::PipeReply unknown = rig.Receive(255);
    ASSERT_GE(unknown.length, 0);
    EXPECT_EQ(unknown.code, 0);
    EXPECT_EQ(unknown.payload, std::vector<uint8_t> { 0 });

    ASSERT_EQ(rig.gui.PipeSend(zgui::GUI_CHANNEL, GUI_REQ_EXIT, GUI_REQ_EXIT, 0, nullptr), 0);
    ASSERT_EQ(rig.loop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(rig.loop.get(), 0);
    EXPECT_EQ(rig.Receive(0).length, -1) << "exit gets no reply";
    EXPECT_NE(::access(plat::gui_pipe_path().c_str(), F_OK), 0);
}

TEST(GuiLoop, WithoutZernguiThePipeIsServedAllTheSame)
{
    LoopRig rig(false);
    EXPECT_TRUE(rig.fake.started.empty());
    EXPECT_EQ(rig.Ask(GUI_REQ_PRODUCT_INFO_QUERY).kind, zgui::ReplyKind::Accepted);

    // A GUI that went away without the exit request, and a new one.
    rig.gui.PipeClose(zgui::GUI_CHANNEL);
    ASSERT_TRUE(ztest::eventually(
        [&] {
            return rig.gui.PipeOpen(zgui::GUI_CHANNEL) == zgui::PIPE_OPEN_OK
                && rig.Ask(GUI_REQ_PRODUCT_INFO_QUERY).kind == zgui::ReplyKind::Accepted;
        },
        10000));
}

TEST(GuiLoop, TheUpkeepRunsWhenItsDescriptorIsReadyAndAfterEveryRequest)
{
    LoopRig rig(false);
    ASSERT_EQ(rig.Ask(GUI_REQ_PRODUCT_INFO_QUERY).kind, zgui::ReplyKind::Accepted);
    ASSERT_TRUE(ztest::eventually([&] { return rig.fake.upkeeps == 1; }));
    // With no request: each time the descriptor has something, once.
    rig.fake.poke();
    ASSERT_TRUE(ztest::eventually([&] { return rig.fake.upkeeps == 2; }));
    rig.fake.poke();
    ASSERT_TRUE(ztest::eventually([&] { return rig.fake.upkeeps == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.fake.upkeeps, 3);
    ASSERT_EQ(rig.Ask(GUI_REQ_PRODUCT_INFO_QUERY).kind, zgui::ReplyKind::Accepted);
    EXPECT_TRUE(ztest::eventually([&] { return rig.fake.upkeeps == 4; }));
}

TEST(GuiLoop, AnExitFromAGuiThatHangsUpAtOnceEndsTheServiceEveryTime)
{
    // The window sends the exit request and closes its end without waiting for anything.
    ztest::TestEnv env;
    std::vector<uint8_t> exit_frame;
    ASSERT_TRUE(encode_frame(GUI_REQ_EXIT, GUI_REQ_EXIT, nullptr, 0, &exit_frame));
    auto send_exit = [&] {
        std::string error;
        plat::UniqueFd fd = plat::seqpacket_connect(plat::gui_pipe_path(), 1000, &error);
        if (fd && plat::seqpacket_send(fd.get(), exit_frame.data(), exit_frame.size(), 1000) != 1)
            fd.reset();
        return fd;
    };
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        ztest::FakeBackends fake;
        auto loop = std::async(std::launch::async, [&] { return kyTop_run_gui(fake); });
        ASSERT_TRUE(ztest::eventually([&] { return send_exit().valid(); })) << "sent, and hung up at once";
        const bool ended = loop.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the exit was lost with its GUI";
        if (!ended) {
            // Another exit, from a GUI that stays until it is carried out, so that the test ends.
            plat::UniqueFd stays;
            ASSERT_TRUE(ztest::eventually([&] { return (stays = send_exit()).valid(); }));
            ASSERT_EQ(loop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            return;
        }
        EXPECT_EQ(loop.get(), 0);
    }
}

// What the top process says when the window it started ends: nothing after a normal end; else why
// it could not start, or how it ended, and always that a window started later is served.
TEST(GuiWindowEnd, TheUserIsToldWhyTheWindowWentAndThatALaterOneIsServed)
{
    struct Case {
        const char* what;
        int wait_status;
        const char* says; // "" for nothing
    };
    const Case cases[] = {
        { "a normal end", 0, "" },
        { "no display", GUI_EXIT_NO_DISPLAY << 8,
          "the window (/opt/zern/zerngui) could not start: there is no display to show it on (DISPLAY or "
          "WAYLAND_DISPLAY is not set)" },
        { "no thread for the pipe", GUI_EXIT_NO_PIPE_THREAD << 8,
          "the window (/opt/zern/zerngui) could not start: it could not make the thread that hears the engine" },
        { "another exit code", 7 << 8, "the window (/opt/zern/zerngui) ended with exit code 7" },
        { "a signal", SIGABRT, "the window (/opt/zern/zerngui) was ended by signal 6 (SIGABRT)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = gui_window_end_text(c.wait_status, "/opt/zern/zerngui");
        if (*c.says == '\0')
            EXPECT_EQ(text, "");
        else
            EXPECT_EQ(text, std::string(c.says) + ". The engine runs on and serves a window started later.");
    }
}
