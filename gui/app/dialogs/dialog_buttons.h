// The OK and Cancel buttons of a dialog, with the texts of its language: OK is the default
// button (Enter) and runs the dialog's check; Cancel, like Esc, rejects the dialog.
#pragma once

#include "files/language_texts.h"

#include <functional>

class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace zgui {

struct OkCancelButtons {
    QDialogButtonBox* box = nullptr; // for the dialog's layout
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

OkCancelButtons MakeOkCancelButtons(QDialog* dialog, const LanguageTexts& texts, std::function<void()> on_ok);

} // namespace zgui
