// The view the main window shows: its listeners hear each change once, in order, and nothing
// when the same view is set again.
#include "window/view_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zgui;

TEST(ViewContext, ListenersHearEachChangeOnceInTheirOrder)
{
    ViewContext view;
    EXPECT_EQ(view.Value(), VIEW_DEVICE_IPV4);
    std::vector<std::string> heard;
    view.Follow([&](int32_t v) { heard.push_back("a" + std::to_string(v)); });
    view.Follow([&](int32_t v) { heard.push_back("b" + std::to_string(v)); });

    view.Set(VIEW_DEVICE_IPV4); // no change
    view.Set(VIEW_COM_MAPPING);
    view.Set(VIEW_COM_MAPPING);
    view.Set(VIEW_DEVICE_IPV6);
    EXPECT_EQ(heard, (std::vector<std::string> { "a3", "b3", "a2", "b2" }));
    EXPECT_TRUE(view.DevicePage());
    EXPECT_TRUE(view.UseIPv6());
    view.Set(VIEW_PORT_MONITOR);
    EXPECT_EQ(view.Value(), VIEW_PORT_MONITOR);
    EXPECT_FALSE(view.DevicePage());
}

TEST(ViewContext, AListenerAddedWhileOneIsHeardHearsTheNextChange)
{
    ViewContext view;
    int late = 0;
    view.Follow([&](int32_t) { view.Follow([&](int32_t) { ++late; }); });
    view.Set(VIEW_COM_MAPPING);
    EXPECT_EQ(late, 0);
    view.Set(VIEW_PORT_MONITOR);
    EXPECT_EQ(late, 1);
}
