// Recording fakes of what the main window's commands open: the dialogs and the browser.
#pragma once

#include "dialog_launcher.h"

#include <string>
#include <vector>

namespace zgui::fakes {

class RecordingDialogs : public IDialogLauncher {
public:
    void StartBroadcastSearch() override { opened.push_back("search"); }
    void OpenAddDevice() override { opened.push_back("add device"); }
    void OpenSearchByAddress() override { opened.push_back("search by address"); }
    void OpenLogin(CDeviceInfo& d) override { opened.push_back("login " + d.Mac); }
    void OpenAssignAddress(CDeviceInfo& d) override { opened.push_back("assign " + d.Mac); }
    void OpenSettings(CDeviceInfo& d) override { opened.push_back("settings " + d.Mac); }
    void OpenSettingsExport(CDeviceInfo& d) override { opened.push_back("export " + d.Mac); }
    void OpenSettingsImport(CDeviceInfo& d) override { opened.push_back("import " + d.Mac); }
    void OpenFirmwareUpdate(CDeviceInfo& d) override { opened.push_back("firmware " + d.Mac); }
    void OpenAbout() override { opened.push_back("about"); }
    std::vector<std::string> opened;
};

class RecordingUrls : public IUrlOpener {
public:
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

} // namespace zgui::fakes
