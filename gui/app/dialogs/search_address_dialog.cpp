// The search-by-address dialog (see search_address_dialog.h).
#include "search_address_dialog.h"

#include "device/search_address.h"
#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "qt_text.h"
#include "window/dialog_answer.h"
#include "window_gate.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zgui {

// The longest address text: an IPv6 address with its scope fits.
constexpr int ADDRESS_TEXT_MAX = 39;

SearchAddressDialog::SearchAddressDialog(const DialogContext& context, const std::string& language)
    : context_(context), texts_(context.language_file, language)
{
    setWindowTitle(ToQString(texts_("ID_ADD_DEVICE")));
    auto* label = new QLabel(WithMnemonic(ToQString(texts_("ID_INPUT_DEVICE_ID")), 'I'), this);
    edit_ = new QLineEdit(this);
    edit_->setMaxLength(ADDRESS_TEXT_MAX);
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QString(ADDRESS_TEXT_MAX, '8')));
    label->setBuddy(edit_);
    waiting_label_ = new QLabel(ToQString(texts_("ID_WAITING_FOR_DEVICE")), this);
    waiting_label_->setVisible(false);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, texts_, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addWidget(waiting_label_);
    layout->addStretch(1);
    layout->addWidget(buttons.box);
}

void SearchAddressDialog::Accept()
{
    if (waiting_)
        return;
    const SearchAddressChoice choice = ParseSearchAddress(FromQString(edit_->text()));
    if (!choice.refusal.empty()) {
        edit_->setFocus();
        edit_->selectAll();
        context_.messages.ShowMessage(this, MessageKind::Error, MessageText(texts_, choice.refusal));
        return;
    }
    const auto search = [this, choice] {
        SetWaiting(false);
        if (StartSearch(context_.channel, choice.kind, choice.address, "BitBtn_OKClick"))
            emit SearchStarted(choice.kind);
        accept();
    };
    if (context_.gate.Run(GateWork::Request, search, this) == GateAnswer::Waits)
        SetWaiting(true);
}

void SearchAddressDialog::SetWaiting(bool waiting)
{
    waiting_ = waiting;
    ok_->setEnabled(!waiting);
    // Read-only rather than disabled: the focus stays here, so Enter cannot reach Cancel.
    edit_->setReadOnly(waiting);
    waiting_label_->setVisible(waiting);
}

} // namespace zgui
