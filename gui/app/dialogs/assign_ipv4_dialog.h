// The assign-address dialog: the user types a new IPv4 address for one box; OK checks it, has the
// box take it (normalised), save its settings and restart, and closes; the reboot wait shows the
// restart (Restarting). However the dialog ends, the device page's countdown starts.
// Its requests wait on the box as single_edit_dialog.h says: an answer that comes after the
// dialog closed still changes the device (the box took the address and restarts: the device list
// shows the new address and counts the restart down), but no reboot wait is shown.
#pragma once

#include "single_edit_dialog.h"

#include <string>

namespace zgui {

class AssignIPv4Dialog final : public SingleEditDialog {
    Q_OBJECT

public:
    // `mac`: the device of the device page.
    AssignIPv4Dialog(const DialogContext& context, const std::string& language, const std::string& mac);

    const std::string& Mac() const { return mac_; }
    QLineEdit* AddressEdit() const { return Edit(); }

    void done(int result) override;

signals:
    // The device's address changed (the device list shows it).
    void AddressChanged();
    // The box took the address and restarts: its reboot wait is to open (before the message).
    void Restarting();

private:
    void Submit() override;
    void Answered(const RequestOutcome& outcome) override;

    const std::string mac_;
    bool ended_ = false;
};

} // namespace zgui
