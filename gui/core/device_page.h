// The device page's commands on the selected rows of the device list: what the selection
// enables, broadcast search, add device, search by address, remove, login, logout, assign
// address, the web console, and the gates of the settings and file commands. Each command finds
// a row's device by the row's MAC text. GUI thread only; the logout waits on the box, so it runs
// as a box request and its answer comes later.
//
// A device request carries the device's own address family: its IPv6 address when it is listed
// by IPv6, else its IPv4 address, whatever else is selected.
#pragma once

#include "box_request.h"
#include "dialog_launcher.h"
#include "gui_interfaces.h"
#include "gui_state.h"
#include "main_texts.h"
#include "gui_request.h"
#include "row_list.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zgui {

struct DevicePageParts {
    GuiState& state;
    IBoxRequests& requests; // the logouts
    IRowList& rows;         // the device list
    IInfoLog& log;
    IMessageDisplay& messages;
    IDialogLauncher& dialogs;
    IUrlOpener& urls;
    // Whether a settings job of the device with this MAC has not ended yet.
    std::function<bool(const std::string& mac)> job_running;
    const LanguageTexts& texts; // of the window's current language
    int32_t& view_context;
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

    void Search(); // a broadcast search, its results joining the device page
    void AddDevice();
    void SearchByAddress();
    // Removes the selected devices; a device whose countdown or settings job runs stays, and the
    // user is told.
    void Remove();
    void Login();
    // Asks the engine to log out of each selected box that is not busy; each answer, when it
    // comes, changes its device, redraws the list and is shown.
    void Logout();
    void AssignAddress();
    void OpenWeb();
    // The settings command: a device that passes its checks has its settings read, then the
    // settings dialog opens on it. Returns that device, or nullptr.
    CDeviceInfo* Configure();
    // The export, import and firmware commands: a device that passes the settings command's
    // checks gets the command's file chooser (the import reads its settings first). Return that
    // device, or nullptr.
    CDeviceInfo* ExportSettings();
    CDeviceInfo* ImportSettings();
    CDeviceInfo* UpdateFirmware();

private:
    // Exactly one row selected, and its device; tells the user and gives nullptr otherwise.
    CDeviceInfo* SelectedDevice(int* row);
    // Tells the user to log in first when the device needs a login.
    bool NeedsLogin(const CDeviceInfo& device, int row);
    // The one selected device, when it may be configured: logged in or needing no login, and
    // not busy.
    CDeviceInfo* ConfigurableDevice();
    // The configurable device, with `open` called on it.
    CDeviceInfo* OpenOnConfigurable(void (IDialogLauncher::*open)(CDeviceInfo&));
    void LogoutAnswered(const std::string& mac, ReplyKind reply);

    DevicePageParts p_;
};

} // namespace zgui
