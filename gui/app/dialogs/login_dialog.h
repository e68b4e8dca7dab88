// The login dialog: asks for the password of one box (masked, at most 15 characters), checks that
// the box answers, logs in through the engine and keeps the password and the logged-in state on
// that box's own device entry. A failed try keeps the dialog open with the password for another.
//
// The requests run as a box request on a worker: while they wait, the dialog says so, its OK is
// off and its password cannot change, and Cancel, Esc and the close box still close it. An
// answer that comes after the dialog closed still changes the device (the engine holds the login
// it made), with its information-log row, but no message is shown.
#pragma once

#include "dialog_context.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zgui {

struct DialogAnswer;

class LoginDialog final : public QDialog {
    Q_OBJECT

public:
    // `mac`: the device of the device page to log in to.
    LoginDialog(const DialogContext& context, const std::string& language, const std::string& mac);
    ~LoginDialog() override;

    const std::string& Mac() const { return mac_; }
    QLineEdit* PasswordEdit() const { return edit_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* WaitingLabel() const { return waiting_label_; }
    // Whether the login's requests wait for their answer.
    bool Waiting() const { return waiting_; }

private:
    void Accept();
    void SetWaiting(bool waiting);
    void Answered(const DialogAnswer& answer);

    const DialogContext& context_;
    const LanguageTexts texts_;
    const std::string mac_;
    QLineEdit* edit_;
    QLabel* waiting_label_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool waiting_ = false;
};

} // namespace zgui
