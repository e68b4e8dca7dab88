// The dialogs the main window opens by itself (see own_dialogs.h).
#include "own_dialogs.h"

#include "diag.h"

#include <memory>

namespace {

class PendingDialogs final : public zgui::IDialogLauncher {
public:
    void StartBroadcastSearch() override { Missing("searching"); }
    void OpenAddDevice() override { Missing("add device"); }
    void OpenSearchByAddress() override { Missing("search by address"); }
    void OpenLogin(zgui::CDeviceInfo&) override { Missing("login"); }
    void OpenAssignAddress(zgui::CDeviceInfo&) override { Missing("assign address"); }
    void OpenAbout() override { Missing("About"); }

private:
    static void Missing(const char* which) { zgui::DiagLine(std::string("the ") + which + " dialog is not built yet"); }
};

} // namespace

std::unique_ptr<zgui::IDialogLauncher> MakeOwnDialogs(MainWindow&)
{
    return std::make_unique<PendingDialogs>();
}
