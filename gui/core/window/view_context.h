// Which page and address family the main window shows (VIEW_*), and who follows it. The window
// sets it when a page is chosen, the device page when the selected box is listed by its other
// address; the pages, the countdown and the dialogs read it, and a listener hears every change.
#pragma once

#include "window/gui_interfaces.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zgui {

class ViewContext {
public:
    using Listener = std::function<void(int32_t value)>;

    explicit ViewContext(int32_t value = VIEW_DEVICE_IPV4) : value_(value) {}
    ViewContext(const ViewContext&) = delete;
    ViewContext& operator=(const ViewContext&) = delete;

    int32_t Value() const { return value_; }
    bool DevicePage() const { return DevicePageShows(value_); }
    bool UseIPv6() const { return value_ == VIEW_DEVICE_IPV6; }

    // Takes `value`; the listeners hear of it, in the order they came, only when it changed.
    void Set(int32_t value);
    // `listener` is called after every change from now on, with the new value.
    void Follow(Listener listener) { listeners_.push_back(std::move(listener)); }

private:
    int32_t value_;
    std::vector<Listener> listeners_;
};

} // namespace zgui
