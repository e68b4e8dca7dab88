// The dialogs the main window opens, as its commands see them. The Qt layer opens the real
// dialogs; tests record the calls. Each opener returns at once (the dialogs are modeless); a
// dialog on one device keeps that device, which stays in DeviceList while the dialog is open
// (the main window is disabled meanwhile).
#pragma once

#include "datainfo.h"

#include <string>

namespace zgui {

class IDialogLauncher {
public:
    virtual ~IDialogLauncher() = default;
    // Asks the engine for a broadcast search and, once it searches, opens the searching dialog,
    // whose results join the device page. Nothing opens when the engine refused or a search runs.
    virtual void StartBroadcastSearch() = 0;
    // The add-device dialog in its device mode.
    virtual void OpenAddDevice() = 0;
    virtual void OpenSearchByAddress() = 0;
    virtual void OpenLogin(CDeviceInfo& device) = 0;
    virtual void OpenAssignAddress(CDeviceInfo& device) = 0;
    // Reads the device's settings under the processing dialog, then opens the settings dialog.
    virtual void OpenSettings(CDeviceInfo& device) = 0;
    // The select-file dialog of the device's settings export; OK reads the settings into the file.
    virtual void OpenSettingsExport(CDeviceInfo& device) = 0;
    // Reads the device's settings under the processing dialog, then the select-file dialog of the
    // settings import opens; OK opens the settings dialog with the file's values.
    virtual void OpenSettingsImport(CDeviceInfo& device) = 0;
    // The select-file dialog of the firmware update; OK starts the update.
    virtual void OpenFirmwareUpdate(CDeviceInfo& device) = 0;
    virtual void OpenAbout() = 0;
};

// Opens a web address in the user's browser.
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual void OpenUrl(const std::string& url) = 0;
};

} // namespace zgui
