// The assign-address dialog: the user types a new IPv4 address for one box; OK checks it, has the
// box take it (normalised), save its settings and restart, and closes; the reboot wait shows the
// restart. However the dialog ends, the device page's countdown timer starts.
#pragma once

#include "dialog_context.h"

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace zgui {

class AssignIPv4Dialog final : public QDialog {
    Q_OBJECT

public:
    // `mac`: the device of the device page; `reboot_wait` opens the reboot wait after the restart.
    AssignIPv4Dialog(const DialogContext& context, const std::string& language, const std::string& mac,
                     IProcessingDialogOpener& reboot_wait);

    const std::string& mac() const { return mac_; }
    QLineEdit* addressEdit() const { return edit_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void done(int result) override;

signals:
    // The device's address changed (the device list shows it).
    void addressChanged();

private:
    void Accept();

    const DialogContext& context_;
    const std::string language_;
    const std::string mac_;
    IProcessingDialogOpener& reboot_wait_;
    QLineEdit* edit_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool ended_ = false;
};

} // namespace zgui
