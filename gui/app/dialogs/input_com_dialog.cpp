// The Add COM by IP dialog (see input_com_dialog.h).
#include "input_com_dialog.h"

#include "window/dialog_answer.h"
#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "qt_text.h"
#include "com/input_com.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zgui {

// The longest address text a mapping keeps: an IPv6 address in full.
constexpr int ADDRESS_TEXT_MAX = int(ADDRESS_SIZE) - 1;

// The context is kept by reference and must outlive the dialog.
InputComDialog::InputComDialog(const DialogContext& context, const std::string& language)
    : context_(context), texts_(context.language_file, language)
{
    setWindowTitle(ToQString(texts_("ID_INPUT_COM")));
    auto* group = new QGroupBox(this);
    auto* address_label = new QLabel(WithMnemonic(ToQString(texts_("ID_INPUT_IP")), 'I'), group);
    edit_ = new QLineEdit(group);
    edit_->setMaxLength(ADDRESS_TEXT_MAX);
    // Measures a row of ADDRESS_TEXT_MAX eights in the field's own font, so the width follows the
    // font in use.
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QString(ADDRESS_TEXT_MAX, '8')));
    address_label->setBuddy(edit_);
    auto* ports_label = new QLabel(WithMnemonic(ToQString(texts_("ID_INPUT_PORT")), 'N'), group);
    ports_ = new QComboBox(group);
    // The order of the items matters: Accept passes on the chosen index, not the text, so "1 port"
    // goes out as 0.
    for (const std::string& item : PortCountItems(texts_))
        ports_->addItem(ToQString(item));
    ports_->setCurrentIndex(0);
    ports_label->setBuddy(ports_);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, texts_, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* form = new QFormLayout(group);
    form->addRow(address_label, edit_);
    form->addRow(ports_label, ports_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
    layout->addWidget(buttons.box);
}

void InputComDialog::Accept()
{
    // An empty combo box has the index -1, which the cast would turn into a huge number; the
    // constructor's choice of item 0 gives a valid index as long as PortCountItems returns
    // something.
    const InputComAnswer answer
        = AddComByAddress(context_.state, texts_, FromQString(edit_->text()), size_t(ports_->currentIndex()));
    // Done before the outcome is looked at, so a refusal that leaves the dialog open also shows
    // the address as the answer gives it.
    if (!answer.address.empty())
        edit_->setText(ToQString(answer.address));
    if (answer.added) {
        emit ComMappingsAdded();
        accept();
        // Over the main window: this dialog is done.
        if (!answer.message_key.empty())
            context_.messages.ShowMessage(nullptr, MessageKind::Error, MessageText(texts_, answer.message_key));
        return;
    }
    // ShowMessage returns at once, so the order here doesn't wait for the user: the address is
    // already selected when the box closes, ready to be typed over.
    if (answer.focus_address) {
        edit_->setFocus();
        edit_->selectAll();
    }
    if (!answer.message_key.empty())
        context_.messages.ShowMessage(this, MessageKind::Error, MessageText(texts_, answer.message_key));
}

} // namespace zgui
