// The login dialog: asks for the password of one box (masked, at most 15 characters), checks that
// the box answers, logs in through the engine and keeps the password and the logged-in state on
// that box's own device entry. A failed try keeps the dialog open with the password for another.
// Its requests wait on the box as single_edit_dialog.h says: an answer that comes after the
// dialog closed still changes the device (the engine holds the login it made).
#pragma once

#include "single_edit_dialog.h"

#include <string>

namespace zgui {

class LoginDialog final : public SingleEditDialog {
    Q_OBJECT

public:
    // `mac`: the device of the device page to log in to.
    LoginDialog(const DialogContext& context, const std::string& language, const std::string& mac);
    ~LoginDialog() override;

    QLineEdit* PasswordEdit() const { return Edit(); }

private:
    void Submit() override;

    const std::string mac_;
};

} // namespace zgui
