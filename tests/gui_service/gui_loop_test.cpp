// The request service loop over the real pipe with scripted backends: zerngui's start, replies
// under the request's tag and code + 1, and the end at GUI_REQ_EXIT.
#include "fake_backends.h"
#include "gui_pipe_client.h"
#include "gui_codes.h"
#include "gui_payloads.h"
#include "kyTop_gui.h"
#include "plat_seqpacket.h"
#include "test_env.h"
#include "test_process.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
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
    ztest::GuiPipeClient gui;

    explicit LoopRig(bool with_gui)
    {
        if (with_gui)
            fake.programs["zerngui"] = "/opt/zern/zerngui";
        loop = std::async(std::launch::async, [this] { return kyTop_run_gui(fake); });
        EXPECT_TRUE(gui.connect(plat::gui_pipe_path()));
    }
    ~LoopRig()
    {
        if (loop.valid() && loop.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            gui.send(GUI_REQ_EXIT, GUI_REQ_EXIT, {});
            loop.wait_for(std::chrono::seconds(10));
        }
    }
};

} // namespace

TEST(GuiLoop, ServesTheGuiUntilExit)
{
    LoopRig rig(true);
    // The GUI's start: found like any program, started with an argument vector.
    ASSERT_TRUE(ztest::eventually([&] { return !rig.fake.started.empty(); }));
    EXPECT_EQ(rig.fake.started[0], std::vector<std::string> { "zerngui" });

    auto info = rig.gui.request(GUI_REQ_PRODUCT_INFO_QUERY, {});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->code, GUI_REQ_PRODUCT_INFO_QUERY + 1);
    EXPECT_EQ(info->payload.size(), 193u);

    ASSERT_TRUE(rig.gui.send(77, GUI_REQ_COM_EXIST_QUERY, encode_com_number(3)));
    auto exist = rig.gui.receive(10000);
    ASSERT_TRUE(exist);
    EXPECT_EQ(exist->tag, 77) << "the tag is echoed as sent";
    EXPECT_EQ(exist->code, GUI_REQ_COM_EXIST_QUERY + 1);

    auto unknown = rig.gui.request(255, {});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->code, 0);
    EXPECT_EQ(unknown->payload, std::vector<uint8_t> { 0 });

    ASSERT_TRUE(rig.gui.send(GUI_REQ_EXIT, GUI_REQ_EXIT, {}));
    ASSERT_EQ(rig.loop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(rig.loop.get(), 0);
    EXPECT_FALSE(rig.gui.receive(100)) << "exit gets no reply";
    EXPECT_NE(::access(plat::gui_pipe_path().c_str(), F_OK), 0);
}

TEST(GuiLoop, WithoutZernguiThePipeIsServedAllTheSame)
{
    LoopRig rig(false);
    EXPECT_TRUE(rig.fake.started.empty());
    auto info = rig.gui.request(GUI_REQ_PRODUCT_INFO_QUERY, {});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->payload[0], 1);

    // A GUI that went away without the exit request, and a new one.
    rig.gui.close();
    ASSERT_TRUE(rig.gui.connect(plat::gui_pipe_path()));
    ASSERT_TRUE(ztest::eventually([&] { return rig.gui.request(GUI_REQ_PRODUCT_INFO_QUERY, {}, 500).has_value(); }, 10000));
}

TEST(GuiLoop, TheUpkeepRunsWhenItsDescriptorIsReadyAndAfterEveryRequest)
{
    LoopRig rig(false);
    ASSERT_TRUE(rig.gui.request(GUI_REQ_PRODUCT_INFO_QUERY, {}));
    ASSERT_TRUE(ztest::eventually([&] { return rig.fake.upkeeps == 1; }));
    // With no request: each time the descriptor has something, once.
    rig.fake.poke();
    ASSERT_TRUE(ztest::eventually([&] { return rig.fake.upkeeps == 2; }));
    rig.fake.poke();
    ASSERT_TRUE(ztest::eventually([&] { return rig.fake.upkeeps == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.fake.upkeeps, 3);
    ASSERT_TRUE(rig.gui.request(GUI_REQ_PRODUCT_INFO_QUERY, {}));
    EXPECT_TRUE(ztest::eventually([&] { return rig.fake.upkeeps == 4; }));
}
