// The dialogs the main window opens by itself (see own_dialogs.h).
#include "own_dialogs.h"

#include "dialog_manager.h"
#include "main_window.h"
#include "qt_text.h"

#include <memory>

namespace {

class WindowDialogs final : public zgui::IDialogLauncher {
public:
    explicit WindowDialogs(MainWindow& window) : window_(window) {}

    void StartBroadcastSearch() override { manager().StartBroadcastSearch(language()); }
    void OpenAddDevice() override { manager().OpenAddDevice(language(), zgui::AddDeviceMode::Device); }
    void OpenSearchByAddress() override { manager().OpenSearchByAddress(language()); }
    void OpenLogin(const std::string& mac) override { manager().OpenLogin(language(), mac); }
    void OpenAssignAddress(const std::string& mac) override { manager().OpenAssignIPv4(language(), mac); }
    void OpenSettings(const std::string& mac) override { manager().OpenSettingsRead(language(), mac); }
    void OpenSettingsExport(const std::string& mac) override { manager().OpenSettingsExport(language(), mac); }
    void OpenSettingsImport(const std::string& mac) override { manager().OpenSettingsImport(language(), mac); }
    void OpenFirmwareUpdate(const std::string& mac) override { manager().OpenFirmwareUpdate(language(), mac); }
    void OpenAbout() override { manager().OpenAbout(language(), ToQString(window_.ProductVersion())); }

private:
    zgui::DialogManager& manager() { return window_.DialogManager(); }
    const std::string& language() const { return window_.CurrentLanguage(); }

    MainWindow& window_;
};

} // namespace

std::unique_ptr<zgui::IDialogLauncher> MakeOwnDialogs(MainWindow& window)
{
    return std::make_unique<WindowDialogs>(window);
}
