// Recording fakes of what the main window's commands open: the dialogs and the browser.
#pragma once

#include "dialog_launcher.h"

#include <string>
#include <vector>

namespace zgui::fakes {

// Stands in for the window's dialogs and browser: each request becomes a text in a public vector,
// in call order, and nothing opens. Entries pile up until a test clears them.
class RecordingDialogs : public IDialogLauncher {
public:
    void StartBroadcastSearch() override { opened.push_back("search"); }
    void OpenAddDevice() override { opened.push_back("add device"); }
    void OpenSearchByAddress() override { opened.push_back("search by address"); }
    // Commands on a device append its MAC after a space, so one comparison checks both the dialog
    // and its device, as in "login 00:90:E8:00:00:01".
    void OpenLogin(const std::string& mac) override { opened.push_back("login " + mac); }
    void OpenAssignAddress(const std::string& mac) override { opened.push_back("assign " + mac); }
    void OpenSettings(const std::string& mac) override { opened.push_back("settings " + mac); }
    void OpenSettingsExport(const std::string& mac) override { opened.push_back("export " + mac); }
    void OpenSettingsImport(const std::string& mac) override { opened.push_back("import " + mac); }
    void OpenFirmwareUpdate(const std::string& mac) override { opened.push_back("firmware " + mac); }
    void OpenAbout() override { opened.push_back("about"); }
    std::vector<std::string> opened;
};

class RecordingUrls : public IUrlOpener {
public:
    // The address is kept as passed, so its scheme and brackets can be compared.
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

} // namespace zgui::fakes
