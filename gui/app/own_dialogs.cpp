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
    void OpenLogin(zgui::CDeviceInfo& device) override { manager().OpenLogin(language(), device.Mac); }
    void OpenAssignAddress(zgui::CDeviceInfo& device) override { manager().OpenAssignIPv4(language(), device.Mac); }
    void OpenSettings(zgui::CDeviceInfo& device) override { manager().OpenSettingsRead(language(), device.Mac); }
    void OpenSettingsExport(zgui::CDeviceInfo& device) override { manager().OpenSettingsExport(language(), device.Mac); }
    void OpenSettingsImport(zgui::CDeviceInfo& device) override { manager().OpenSettingsImport(language(), device.Mac); }
    void OpenFirmwareUpdate(zgui::CDeviceInfo& device) override { manager().OpenFirmwareUpdate(language(), device.Mac); }
    void OpenAbout() override { manager().OpenAbout(language(), ToQString(window_.productVersion())); }

private:
    zgui::DialogManager& manager() { return window_.dialogManager(); }
    const std::string& language() const { return window_.currentLanguage(); }

    MainWindow& window_;
};

} // namespace

std::unique_ptr<zgui::IDialogLauncher> MakeOwnDialogs(MainWindow& window)
{
    return std::make_unique<WindowDialogs>(window);
}
