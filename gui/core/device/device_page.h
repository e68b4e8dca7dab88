// The device page's commands on the selected rows of the device list: what the selection
// enables, remove, login, logout, assign address, the web console, and the gates of the
// settings and file commands. Each command finds a row's device by the row's key (its MAC) and
// answers what the window is to do (a message, a dialog or flow to open on a device, an address
// for the browser, logouts to send); it opens nothing itself. GUI thread only.
//
// A device request carries the device's own address family: its IPv6 address when it is listed
// by IPv6, else its IPv4 address, whatever else is selected.
#pragma once

#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"
#include "window/row_list.h"
#include "window/view_context.h"

#include "gui_records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zgui {

struct DevicePageParts {
    GuiState& state;
    IRowList& rows; // the device list
    // Whether a settings job or box request of the device with this MAC has not ended yet.
    std::function<bool(const std::string& mac)> job_running;
    const LanguageTexts& texts; // of the window's current language
    ViewContext& view_context;  // set when the user selects a box listed by its other address
};

// What a command leaves to open, after its message.
enum class PageOpen {
    Nothing,
    Login,          // the login dialog
    AssignAddress,  // the assign-address dialog
    Configure,      // the configure flow: its read, then the settings dialog
    ExportSettings, // the settings export's file chooser
    ImportSettings, // the settings import: its read, then its file chooser
    UpdateFirmware, // the firmware update's file chooser
    Web,            // the device's web page in the browser
};

struct PageAnswer {
    std::string message; // shown first; "" for none
    MessageKind message_kind = MessageKind::Error;
    PageOpen open = PageOpen::Nothing;
    std::string mac; // the device it opens on
    std::string url; // Web
};

// A logout to send: the box's key in its own address family.
struct LogoutRequest {
    std::string mac;
    guiwire::DeviceKey key;
};

// The address the web console of a device answers at: "http://" and its checked IPv4 address,
// or "http://[" its IPv6 address "]" for a device listed by IPv6; "" when that address is missing
// or not an address.
std::string WebAddressOf(const CDeviceInfo& device);

class DevicePage {
public:
    explicit DevicePage(DevicePageParts parts) : p_(parts) {}

    // The user changed the device list's selection: rows of busy devices leave it (a countdown
    // runs on them); with one row left selected the view follows its device's address family.
    // Returns whether the commands on selected devices are enabled (some row stays selected).
    bool SelectionChanged();
    // A countdown ticked or the rows were rewritten: rows of busy devices leave the selection and
    // every other row keeps its state. The view is left as it is: only the page row and the
    // user's selection set it, and another page may be showing. Returns whether some row stays
    // selected.
    bool DropBusyRows();

    // Removes the selected devices; a device whose countdown or job runs stays, and the user is
    // told.
    PageAnswer Remove();
    PageAnswer Login();
    // The logouts of the selected boxes that are not busy; each answer, when it comes, changes
    // its device (ApplyLogout) and is shown.
    std::vector<LogoutRequest> Logout();
    PageAnswer AssignAddress();
    PageAnswer OpenWeb();
    // The settings command: a device that passes its checks has its settings read, then the
    // settings dialog opens on it.
    PageAnswer Configure();
    // The export, import and firmware commands: a device that passes the settings command's
    // checks gets the command's file chooser (the import reads its settings first).
    PageAnswer ExportSettings();
    PageAnswer ImportSettings();
    PageAnswer UpdateFirmware();

private:
    // Exactly one row selected, and its device; otherwise nullptr, with the refusal in `answer`.
    CDeviceInfo* SelectedDevice(int* row, PageAnswer* answer);
    // The one selected device, when it may be configured: logged in or needing no login, and
    // not busy; otherwise nullptr, with a refusal in `answer` when the user is told.
    CDeviceInfo* ConfigurableDevice(PageAnswer* answer);
    // `open` on the configurable device.
    PageAnswer OpenOnConfigurable(PageOpen open);

    DevicePageParts p_;
};

} // namespace zgui
