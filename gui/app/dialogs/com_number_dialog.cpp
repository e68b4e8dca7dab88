// The COM number dialog (see com_number_dialog.h).
#include "com_number_dialog.h"

#include "com/com_manage.h"
#include "com/com_renumber.h"
#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "qt_text.h"
#include "window/dialog_answer.h"
#include "window_gate.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace zgui {

// Asks for the numbers in use, then builds the list from the shared state. The combo box holds the
// choices in the order ComNumberChoicesFor gives them, and Accept hands back the bare index, so
// items must not be sorted, filtered or added here alone.
ComNumberDialog::ComNumberDialog(const DialogContext& context, const std::string& language, std::vector<ComRowKey> rows)
    : context_(context), texts_(context.language_file, language), rows_(std::move(rows))
{
    setWindowTitle(ToQString(texts_("ID_COM_PORT_SETTINGS")));
    // Comes before the choices are made, so that their in-use marks rest on the newest answer.
    context.gate.Run(GateWork::Poll, [&context] { QueryUsedComPorts(context.state, context.channel); });

    auto* label = new QLabel(WithMnemonic(ToQString(texts_("ID_SELECTED_COM")), 'C'), this);
    numbers_ = new QComboBox(this);
    const ComNumberChoices choices = ComNumberChoicesFor(context.state, rows_, texts_("ID_IN_USE"));
    for (const std::string& item : choices.items)
        numbers_->addItem(ToQString(item));
    numbers_->setCurrentIndex(choices.chosen);
    numbers_->setMaxVisibleItems(16);
    label->setBuddy(numbers_);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, texts_, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* form = new QFormLayout;
    form->addRow(label, numbers_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons.box);
    setTabOrder(numbers_, ok_);
    setTabOrder(ok_, cancel_);
    numbers_->setFocus();
}

void ComNumberDialog::Accept()
{
    const RenumberAnswer answer = RenumberComPorts(context_.state, rows_, numbers_->currentIndex());
    // A message key means a refusal: the focus returns to the list first, so the user can pick
    // again once the message is gone.
    if (!answer.message_key.empty()) {
        numbers_->setFocus();
        context_.messages.ShowMessage(this, MessageKind::Error, MessageText(texts_, answer.message_key));
        return;
    }
    // Neither done nor a message: the dialog stays open and says nothing.
    if (!answer.done)
        return;
    // Emitted before accept(), so directly connected slots finish while the dialog is still open.
    emit ComNumbersChanged();
    accept();
}

} // namespace zgui
