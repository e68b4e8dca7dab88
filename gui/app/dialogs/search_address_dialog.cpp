// The search-by-address dialog (see search_address_dialog.h).
#include "search_address_dialog.h"

#include "dialog_answer.h"
#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "search_address.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zgui {

// The longest address text: an IPv6 address with its scope fits.
constexpr int ADDRESS_TEXT_MAX = 39;

SearchAddressDialog::SearchAddressDialog(const DialogContext& context, const std::string& language)
    : context_(context), language_(language)
{
    auto text = [&](const char* key) { return LanguageText(context.texts, language, key); };
    setWindowTitle(text("ID_ADD_DEVICE"));
    auto* label = new QLabel(WithMnemonic(text("ID_INPUT_DEVICE_ID"), 'I'), this);
    edit_ = new QLineEdit(this);
    edit_->setMaxLength(ADDRESS_TEXT_MAX);
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QString(ADDRESS_TEXT_MAX, '8')));
    label->setBuddy(edit_);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, context.texts, language, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addStretch(1);
    layout->addWidget(buttons.box);
}

void SearchAddressDialog::Accept()
{
    const SearchAddressChoice choice = ParseSearchAddress(TypedBytes(edit_->text()));
    if (!choice.refusal.empty()) {
        context_.messages.ShowMessage(MessageKind::Error, MessageText(context_.texts, language_, choice.refusal));
        edit_->setFocus();
        edit_->selectAll();
        return;
    }
    if (StartSearch(context_.channel, choice.kind, choice.address, "BitBtn_OKClick"))
        emit searchStarted(choice.kind);
    accept();
}

} // namespace zgui
