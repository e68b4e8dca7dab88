// The dialogs and flows the main window's commands open, and the browser its web command opens.
// The window opens them through these so that its tests can record what would open; the
// program's own (own_dialogs.h) reach the dialogs' owner. Each opener returns at once (the
// dialogs are modeless); one on a device takes the device's MAC, and does nothing for a device
// that has left the device list.
#pragma once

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
    virtual void OpenLogin(const std::string& mac) = 0;
    virtual void OpenAssignAddress(const std::string& mac) = 0;
    // The configure flow: the device's settings read under the processing dialog, then the
    // settings dialog.
    virtual void OpenSettings(const std::string& mac) = 0;
    // The settings export's flow: its file chooser; OK reads the settings into the file.
    virtual void OpenSettingsExport(const std::string& mac) = 0;
    // The settings import's flow: the device's settings read, then its file chooser; OK opens
    // the settings dialog with the file's values.
    virtual void OpenSettingsImport(const std::string& mac) = 0;
    // The firmware update's flow: its file chooser; OK starts the update.
    virtual void OpenFirmwareUpdate(const std::string& mac) = 0;
    virtual void OpenAbout() = 0;
};

// Opens a web address in the user's browser.
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual void OpenUrl(const std::string& url) = 0;
};

} // namespace zgui
