// The device page's reboot and upload countdowns: what each tick lowers, when the device list is
// redrawn, and when the window's one-second timer runs on or stops.
#include "device/config_countdown.h"
#include "window/gui_interfaces.h"

#include <gtest/gtest.h>

using namespace zgui;

namespace {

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
    for (const auto& d : state.DeviceList)
        v.emplace_back(d->UploadCountdown, d->RebootCountdown);
    return v;
}

} // namespace

TEST(ConfigCountdown, EachTickLowersTheUploadFirstThenTheReboot)
{
    GuiState state = StateWith({ { 2, 30 }, { 0, 1 }, { 0, 0 } });
    CountdownStep step = StartConfigCountdown(state, VIEW_DEVICE_IPV6, false);
    EXPECT_EQ(Countdowns(state), (std::vector<std::pair<int, int>> { { 1, 30 }, { 0, 0 }, { 0, 0 } }));
    EXPECT_TRUE(step.timer_runs);
    int redraws = step.redraw;

    for (int i = 0; i < 2; ++i) {
        step = ConfigCountdownTick(state, VIEW_DEVICE_IPV6);
        EXPECT_TRUE(step.lowered);
        redraws += step.redraw;
    }
    EXPECT_EQ(Countdowns(state), (std::vector<std::pair<int, int>> { { 0, 29 }, { 0, 0 }, { 0, 0 } }));
    for (int i = 0; i < 29; ++i) {
        step = ConfigCountdownTick(state, VIEW_DEVICE_IPV6);
        redraws += step.redraw;
    }
    EXPECT_TRUE(step.timer_runs);
    // Nothing left to count: the timer stops, and the list needs no redraw.
    step = ConfigCountdownTick(state, VIEW_DEVICE_IPV6);
    EXPECT_FALSE(step.lowered);
    EXPECT_FALSE(step.redraw);
    EXPECT_FALSE(step.timer_runs);
    EXPECT_EQ(redraws, 32);
}

TEST(ConfigCountdown, TheDeviceListIsRedrawnOnlyOnTheDevicePage)
{
    for (int32_t context : { VIEW_DEVICE_IPV4, VIEW_DEVICE_IPV6, VIEW_COM_MAPPING, VIEW_PORT_MONITOR }) {
        SCOPED_TRACE(context);
        GuiState state = StateWith({ { 0, 5 } });
        const CountdownStep step = ConfigCountdownTick(state, context);
        EXPECT_EQ(state.DeviceList[0]->RebootCountdown, 4);
        EXPECT_EQ(step.redraw, context <= VIEW_DEVICE_IPV6);
        EXPECT_TRUE(step.timer_runs);
    }

    // Started with nothing to count: the timer runs; its first tick finds nothing and stops it.
    GuiState idle = StateWith({ { 0, 0 } });
    const CountdownStep start = StartConfigCountdown(idle, VIEW_DEVICE_IPV4, false);
    EXPECT_FALSE(start.redraw);
    EXPECT_TRUE(start.timer_runs);
    EXPECT_FALSE(ConfigCountdownTick(idle, VIEW_DEVICE_IPV4).timer_runs);
}

TEST(ConfigCountdown, AStartWhileCountingOnlyShowsTheNewCountdown)
{
    GuiState state = StateWith({ { 0, 10 } });
    StartConfigCountdown(state, VIEW_DEVICE_IPV4, false);
    EXPECT_EQ(state.DeviceList[0]->RebootCountdown, 9);

    // A second box begins to reboot while the first counts: the first loses no extra second.
    auto second = std::make_unique<CDeviceInfo>();
    second->RebootCountdown = 30;
    state.DeviceList.push_back(std::move(second));
    const CountdownStep step = StartConfigCountdown(state, VIEW_DEVICE_IPV4, true);
    EXPECT_EQ(Countdowns(state), (std::vector<std::pair<int, int>> { { 0, 9 }, { 0, 30 } }));
    EXPECT_FALSE(step.lowered);
    EXPECT_TRUE(step.redraw);
    EXPECT_TRUE(step.timer_runs);
    EXPECT_FALSE(StartConfigCountdown(state, VIEW_COM_MAPPING, true).redraw) << "another page shows";
}

TEST(ConfigCountdown, TheEngineGoneNoBoxCountsAndTheNextTickStopsTheTimer)
{
    GuiState state = StateWith({ { 140, 30 }, { 0, 12 }, { 0, 0 } });
    EXPECT_TRUE(StopConfigCountdowns(state));
    EXPECT_EQ(Countdowns(state), (std::vector<std::pair<int, int>> { { 0, 0 }, { 0, 0 }, { 0, 0 } }));
    EXPECT_FALSE(ConfigCountdownTick(state, VIEW_DEVICE_IPV4).timer_runs);
    EXPECT_FALSE(StopConfigCountdowns(state)) << "nothing counted any more";
}
