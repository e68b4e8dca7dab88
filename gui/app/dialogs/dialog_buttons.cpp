// OK and Cancel of the dialogs (see dialog_buttons.h).
#include "dialog_buttons.h"

#include "qt_text.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace zgui {

// Qt's ownership applies: the buttons belong to the box and the box to the dialog, so the returned
// pointers are borrowed and end with the dialog.
OkCancelButtons MakeOkCancelButtons(QDialog* dialog, const LanguageTexts& texts, std::function<void()> on_ok)
{
    OkCancelButtons buttons;
    buttons.box = new QDialogButtonBox(dialog);
    buttons.ok = buttons.box->addButton(ToQString(texts("ID_OK")), QDialogButtonBox::AcceptRole);
    buttons.cancel = buttons.box->addButton(ToQString(texts("ID_CANCEL")), QDialogButtonBox::RejectRole);
    buttons.ok->setDefault(true);
    // The dialog is the connection's context, so on_ok cannot run after it is gone. Unlike Cancel,
    // OK closes nothing here; that is left to on_ok.
    QObject::connect(buttons.box, &QDialogButtonBox::accepted, dialog, std::move(on_ok));
    QObject::connect(buttons.box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace zgui
