// The dialogs the main window opens, as its commands see them. The Qt layer opens the real
// dialogs; tests record the calls. Each opener returns at once (the dialogs are modeless); a
// dialog on one device keeps that device, which stays in DeviceList while the dialog is open
// (the main window is disabled meanwhile).
#pragma once

#include "datainfo.h"

#include <cstdint>

namespace zgui {

// What a searching dialog looks for.
enum class SearchKind : int32_t {
    Broadcast = 0,
    IPv4Host = 4, // one IPv4 address
    IPv6Host = 6, // one IPv6 address
};

class IDialogLauncher {
public:
    virtual ~IDialogLauncher() = default;
    // The engine searches already; the dialog shows what it finds and adds it to the device page.
    virtual void OpenSearching(SearchKind kind) = 0;
    // The add-device dialog in its device mode.
    virtual void OpenAddDevice() = 0;
    virtual void OpenSearchByAddress() = 0;
    virtual void OpenLogin(CDeviceInfo& device) = 0;
    virtual void OpenAssignAddress(CDeviceInfo& device) = 0;
    virtual void OpenAbout() = 0;
};

// Opens a web address in the user's browser.
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual void OpenUrl(const std::string& url) = 0;
};

} // namespace zgui
