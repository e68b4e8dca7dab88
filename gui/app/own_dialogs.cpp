// The dialogs the main window opens by itself (see own_dialogs.h).
#include "own_dialogs.h"

#include "dialog_manager.h"
#include "qt_text.h"

#include <memory>

namespace zgui {

namespace {

class WindowDialogs final : public IDialogLauncher {
public:
    explicit WindowDialogs(const WindowWork& work) : work_(work) {}

    void StartBroadcastSearch() override { Manager().StartBroadcastSearch(Language()); }
    void OpenAddDevice() override { Manager().OpenAddDevice(Language(), AddDeviceMode::Device); }
    void OpenSearchByAddress() override { Manager().OpenSearchByAddress(Language()); }
    void OpenLogin(const std::string& mac) override { Manager().OpenLogin(Language(), mac); }
    void OpenAssignAddress(const std::string& mac) override { Manager().OpenAssignIPv4(Language(), mac); }
    void OpenSettings(const std::string& mac) override { Manager().OpenSettingsRead(Language(), mac); }
    void OpenSettingsExport(const std::string& mac) override { Manager().OpenSettingsExport(Language(), mac); }
    void OpenSettingsImport(const std::string& mac) override { Manager().OpenSettingsImport(Language(), mac); }
    void OpenFirmwareUpdate(const std::string& mac) override { Manager().OpenFirmwareUpdate(Language(), mac); }
    void OpenAbout() override { Manager().OpenAbout(Language(), ToQString(work_.product_version)); }

private:
    DialogManager& Manager() { return work_.dialogs; }
    const std::string& Language() const { return work_.texts.Language(); }

    WindowWork work_;
};

} // namespace

std::unique_ptr<IDialogLauncher> MakeOwnDialogs(const WindowWork& work)
{
    return std::make_unique<WindowDialogs>(work);
}

} // namespace zgui
