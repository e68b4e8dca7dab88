// The login dialog (see login_dialog.h).
#include "login_dialog.h"

#include "device_login.h"
#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "model_lookups.h"

#include "secret.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zgui {

constexpr int PASSWORD_TEXT_MAX = 15;

LoginDialog::LoginDialog(const DialogContext& context, const std::string& language, const std::string& mac)
    : context_(context), language_(language), mac_(mac)
{
    auto text = [&](const char* key) { return LanguageText(context.texts, language, key); };
    setWindowTitle(text("ID_LOGIN"));
    auto* label = new QLabel(WithMnemonic(text("ID_ENTER_PASSWORD"), 'P'), this);
    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setMaxLength(PASSWORD_TEXT_MAX);
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QString(24, 'W')));
    label->setBuddy(edit_);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, context.texts, language, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* form = new QFormLayout;
    form->addRow(label, edit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons.box);
}

LoginDialog::~LoginDialog() { edit_->clear(); }

void LoginDialog::Accept()
{
    CDeviceInfo* device = FindDeviceByMac(context_.state, mac_);
    if (!device) { // removed meanwhile: nothing to log in to
        reject();
        return;
    }
    std::string password = TypedBytes(edit_->text());
    const DialogAnswer answer = LoginToDevice(*device, password, context_.channel,
                                              context_.view.ViewContext() == VIEW_DEVICE_IPV6, context_.log,
                                              context_.view);
    secret::wipe(&password);
    if (answer.done)
        hide();
    if (!answer.message_key.empty())
        context_.messages.ShowMessage(answer.message_kind, MessageText(context_.texts, language_, answer.message_key));
    if (answer.done) {
        accept();
        return;
    }
    edit_->setFocus();
    edit_->selectAll();
}

} // namespace zgui
