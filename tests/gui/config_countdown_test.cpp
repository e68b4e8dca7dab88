// The device page's reboot and upload countdowns, ticked through the timer interface.
#include "config_countdown.h"
#include "gui_fakes.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;

namespace {

// Makes one device for each pair, with the upload count first and the reboot count second.
// Countdowns below reads them back in the same order.
GuiState StateWith(std::initializer_list<std::pair<uint8_t, uint8_t>> upload_reboot)
{
    GuiState state;
    for (auto [upload, reboot] : upload_reboot) {
        auto d = std::make_unique<CDeviceInfo>();
        d->UploadCountdown = upload;
        d->RebootCountdown = reboot;
        state.DeviceList.push_back(std::move(d));
    }
    return state;
}

std::vector<std::pair<int, int>> Countdowns(const GuiState& state)
{
    std::vector<std::pair<int, int>> v;
    // The pairs hold int because the counters are uint8_t, which a failure message would print as
    // characters.
    for (const auto& d : state.DeviceList)
        v.emplace_back(d->UploadCountdown, d->RebootCountdown);
    return v;
}

} // namespace

TEST(ConfigCountdown, EachTickLowersTheUploadFirstThenTheReboot)
{
    GuiState state = StateWith({ { 2, 30 }, { 0, 1 }, { 0, 0 } });
    FakeViewContext view(VIEW_DEVICE_IPV6);
    FakeCountdownTimer timer;
    StartConfigCountdown(state, view, timer);
    // The start does the first tick itself: 2 becomes 1 for the first box and 1 becomes 0 for the
    // second. The reboot count of 30 has to wait until the upload count is 0.
    EXPECT_EQ(Countdowns(state), (std::vector<std::pair<int, int>> { { 1, 30 }, { 0, 0 }, { 0, 0 } }));
    EXPECT_TRUE(timer.running);
    EXPECT_EQ(view.refreshes, 1);

    EXPECT_TRUE(ConfigCountdownTick(state, view, timer));
    EXPECT_TRUE(ConfigCountdownTick(state, view, timer));
    // The first of the two ticks ends the upload and the second takes the reboot from 30 to 29, so
    // a single tick does not lower both.
    EXPECT_EQ(Countdowns(state), (std::vector<std::pair<int, int>> { { 0, 29 }, { 0, 0 }, { 0, 0 } }));
    for (int i = 0; i < 29; ++i)
        ConfigCountdownTick(state, view, timer);
    // The last of these 29 ticks brought the count to 0. It still lowered something, so the timer
    // runs until a tick finds nothing to do.
    EXPECT_TRUE(timer.running);
    // Nothing left to count: the timer stops itself.
    EXPECT_FALSE(ConfigCountdownTick(state, view, timer));
    EXPECT_FALSE(timer.running);
    // One refresh for the start, 2 and 29 for the ticks that lowered a count, and none for the
    // last tick.
    EXPECT_EQ(view.refreshes, 32);
    EXPECT_EQ(timer.calls, (std::vector<std::string> { "start", "stop" }));
}

TEST(ConfigCountdown, TheDeviceListIsRedrawnOnlyOnTheDevicePage)
{
    for (int32_t context : { VIEW_DEVICE_IPV4, VIEW_DEVICE_IPV6, VIEW_COM_MAPPING, VIEW_PORT_MONITOR }) {
        SCOPED_TRACE(context);
        GuiState state = StateWith({ { 0, 5 } });
        FakeViewContext view(context);
        FakeCountdownTimer timer;
        ConfigCountdownTick(state, view, timer);
        EXPECT_EQ(state.DeviceList[0]->RebootCountdown, 4);
        // The comparison picks out the two device views, whose values come before those of the
        // other pages. The count itself goes down on every page.
        EXPECT_EQ(view.refreshes, context <= VIEW_DEVICE_IPV6 ? 1 : 0);
    }

    // Started with nothing to count: one tick finds nothing; the next one stops the timer again.
    GuiState idle = StateWith({ { 0, 0 } });
    FakeViewContext view;
    FakeCountdownTimer timer;
    StartConfigCountdown(idle, view, timer);
    EXPECT_EQ(view.refreshes, 0);
    ConfigCountdownTick(idle, view, timer);
    EXPECT_FALSE(timer.running);
}

TEST(ConfigCountdown, AStartWhileCountingOnlyShowsTheNewCountdown)
{
    GuiState state = StateWith({ { 0, 10 } });
    FakeViewContext view(VIEW_DEVICE_IPV4);
    FakeCountdownTimer timer;
    StartConfigCountdown(state, view, timer);
    EXPECT_EQ(state.DeviceList[0]->RebootCountdown, 9);

    // A second box begins to reboot while the first counts: the first loses no extra second.
    auto second = std::make_unique<CDeviceInfo>();
    second->RebootCountdown = 30;
    state.DeviceList.push_back(std::move(second));
    StartConfigCountdown(state, view, timer);
    // The second start found the timer running and did not tick, so 9 and 30 are unchanged. The
    // list is still refreshed to show the new countdown.
    EXPECT_EQ(Countdowns(state), (std::vector<std::pair<int, int>> { { 0, 9 }, { 0, 30 } }));
    EXPECT_EQ(view.refreshes, 2);
    EXPECT_EQ(timer.calls, (std::vector<std::string> { "start" }));
}
