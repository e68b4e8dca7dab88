// The dialogs of one edit that ask through the engine (see single_edit_dialog.h).
#include "single_edit_dialog.h"

#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "qt_text.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zgui {

// Builds the form from the look alone. Submit is not called here but only once OK is pressed, when
// the derived class is complete; calling a pure virtual method from this constructor would fail.
SingleEditDialog::SingleEditDialog(const DialogContext& context, const std::string& language,
                                   const SingleEditLook& look)
    : context_(context), texts_(context.language_file, language)
{
    setWindowTitle(ToQString(texts_(look.title_key)));
    auto* label = new QLabel(WithMnemonic(ToQString(texts_(look.label_key)), look.mnemonic), this);
    edit_ = new QLineEdit(this);
    if (look.masked)
        edit_->setEchoMode(QLineEdit::Password);
    edit_->setMaxLength(look.max_length);
    // The width is measured in the edit's own font: 39 with '8' gives room for at least 39 eights.
    // It sets only a minimum and does not limit the text, which the maximum length does.
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QString(look.width_chars, QChar(look.width_char))));
    label->setBuddy(edit_);
    // Without a note key this stays null, and both layouts below must test it before adding it.
    QLabel* note = look.note_key ? new QLabel(ToQString(texts_(look.note_key)), this) : nullptr;
    waiting_label_ = new QLabel(ToQString(texts_("ID_WAITING_FOR_DEVICE")), this);
    waiting_label_->setVisible(false);

    // OK is tied to OkPressed and not to Submit, so derived dialogs need no waiting test of their
    // own.
    const OkCancelButtons buttons = MakeOkCancelButtons(this, texts_, [this] { OkPressed(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* layout = new QVBoxLayout(this);
    if (look.label_place == EditLabelPlace::Beside) {
        auto* form = new QFormLayout;
        form->addRow(label, edit_);
        if (note)
            form->addRow(QString(), note);
        layout->addLayout(form);
    } else {
        layout->addWidget(label);
        layout->addWidget(edit_);
        if (note)
            layout->addWidget(note);
    }
    layout->addWidget(waiting_label_);
    layout->addStretch(1);
    layout->addWidget(buttons.box);
}

void SingleEditDialog::OkPressed()
{
    if (!waiting_)
        Submit();
}

// Switches the flag, OK, the edit and the label together, so they cannot disagree. Calling it
// twice with the same value does no harm, and Cancel is left usable.
void SingleEditDialog::SetWaiting(bool waiting)
{
    waiting_ = waiting;
    ok_->setEnabled(!waiting);
    // Read-only rather than disabled: the focus stays here, so Enter cannot reach Cancel.
    edit_->setReadOnly(waiting);
    waiting_label_->setVisible(waiting);
}

// With all the text selected, the next key typed replaces the old entry.
void SingleEditDialog::SelectForAnotherTry()
{
    edit_->setFocus();
    edit_->selectAll();
}

// The edit is made ready before the message opens, so the user can type again once it has closed.
void SingleEditDialog::Refuse(MessageKind kind, const std::string& message_key)
{
    SelectForAnotherTry();
    context_.messages.ShowMessage(this, kind, MessageText(texts_, message_key));
}

void SingleEditDialog::Answered(const RequestOutcome& outcome) { ShowAnswer(outcome.answer); }

// Ends the wait in both cases. An answer with an empty key has no message, so a done one just
// closes the dialog and a failed one only selects the text again.
void SingleEditDialog::ShowAnswer(const DialogAnswer& answer)
{
    SetWaiting(false);
    const std::string message = answer.message_key.empty() ? std::string() : MessageText(texts_, answer.message_key);
    if (answer.done) {
        // The dialog closes before the message opens, so it does not stand between the message and
        // the main window.
        accept();
        // Over the main window: this dialog is done.
        if (!message.empty())
            context_.messages.ShowMessage(nullptr, answer.message_kind, message);
        return;
    }
    SelectForAnotherTry();
    if (!message.empty())
        context_.messages.ShowMessage(this, answer.message_kind, message);
}

} // namespace zgui
