// The login dialog: asks for the password of one box (masked, at most 15 characters), checks that
// the box answers, logs in through the engine and keeps the password and the logged-in state on
// that box's own device entry. A failed try keeps the dialog open with the password for another.
#pragma once

#include "dialog_context.h"

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace zgui {

class LoginDialog final : public QDialog {
    Q_OBJECT

public:
    // `mac`: the device of the device page to log in to.
    LoginDialog(const DialogContext& context, const std::string& language, const std::string& mac);
    ~LoginDialog() override;

    const std::string& mac() const { return mac_; }
    QLineEdit* passwordEdit() const { return edit_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void Accept();

    const DialogContext& context_;
    const std::string language_;
    const std::string mac_;
    QLineEdit* edit_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

} // namespace zgui
