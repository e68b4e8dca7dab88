// The assign-address dialog: the user types a new IPv4 address for one box; OK checks it, has the
// box take it (normalised), save its settings and restart, and closes; the reboot wait shows the
// restart (Restarting). However the dialog ends, the device page's countdown starts.
//
// The requests run as a box request on a worker: while they wait, the dialog says so, its OK is
// off and its address cannot change, and Cancel, Esc and the close box still close it. An answer
// that comes after the dialog closed still changes the device (the box took the address and
// restarts: the device list shows the new address and counts the restart down), with its
// information-log row, but no message and no reboot wait are shown.
#pragma once

#include "dialog_context.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zgui {

struct RequestOutcome;

class AssignIPv4Dialog final : public QDialog {
    Q_OBJECT

public:
    // `mac`: the device of the device page.
    AssignIPv4Dialog(const DialogContext& context, const std::string& language, const std::string& mac);

    const std::string& Mac() const { return mac_; }
    const std::string& Language() const { return texts_.Language(); }
    QLineEdit* AddressEdit() const { return edit_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* WaitingLabel() const { return waiting_label_; }
    // Whether the address's requests wait for their answer.
    bool Waiting() const { return waiting_; }

    void done(int result) override;

signals:
    // The device's address changed (the device list shows it).
    void AddressChanged();
    // The box took the address and restarts: its reboot wait is to open (before the message).
    void Restarting();

private:
    void Accept();
    void SetWaiting(bool waiting);
    void Answered(const RequestOutcome& outcome);

    const DialogContext& context_;
    const LanguageTexts texts_;
    const std::string mac_;
    QLineEdit* edit_;
    QLabel* waiting_label_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool waiting_ = false;
    bool ended_ = false;
};

} // namespace zgui
