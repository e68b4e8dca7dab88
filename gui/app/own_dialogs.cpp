// The dialogs the main window opens by itself (see own_dialogs.h).
#include "own_dialogs.h"

#include "dialog_manager.h"
#include "qt_text.h"

#include <memory>

namespace zgui {

namespace {

// Turns each launcher call into one call on the window's DialogManager, adding the language asked
// for at that moment. It keeps no dialog or language itself, so calls need no order among
// themselves.
class WindowDialogs final : public IDialogLauncher {
public:
    explicit WindowDialogs(const WindowWork& work) : work_(work) {}

    void StartBroadcastSearch() override { Manager().StartBroadcastSearch(CurrentLanguage()); }
    // Device mode sets this apart from the COM page's Add command, which opens the same dialog
    // with AddDeviceMode::Com.
    void OpenAddDevice() override { Manager().OpenAddDevice(CurrentLanguage(), AddDeviceMode::Device); }
    void OpenSearchByAddress() override { Manager().OpenSearchByAddress(CurrentLanguage()); }
    void OpenLogin(const std::string& mac) override { Manager().OpenLogin(CurrentLanguage(), mac); }
    void OpenAssignAddress(const std::string& mac) override { Manager().OpenAssignIPv4(CurrentLanguage(), mac); }
    void OpenSettings(const std::string& mac) override { Manager().OpenSettingsRead(CurrentLanguage(), mac); }
    void OpenSettingsExport(const std::string& mac) override { Manager().OpenSettingsExport(CurrentLanguage(), mac); }
    void OpenSettingsImport(const std::string& mac) override { Manager().OpenSettingsImport(CurrentLanguage(), mac); }
    void OpenFirmwareUpdate(const std::string& mac) override { Manager().OpenFirmwareUpdate(CurrentLanguage(), mac); }
    void OpenAbout() override { Manager().OpenAbout(CurrentLanguage(), ToQString(work_.product_version)); }

private:
    DialogManager& Manager() { return work_.dialogs; }
    // Asked anew on each call: after a switch in the language menu, the next dialog opens in the
    // new language.
    const std::string& CurrentLanguage() const { return work_.CurrentLanguage(); }

    // Held by value, but the manager behind it belongs to MainWindow, which declares own_dialogs_
    // after dialog_manager_ so that this object is destroyed first.
    WindowWork work_;
};

} // namespace

std::unique_ptr<IDialogLauncher> MakeOwnDialogs(const WindowWork& work)
{
    return std::make_unique<WindowDialogs>(work);
}

} // namespace zgui
