// The login dialog (see login_dialog.h).
#include "login_dialog.h"

#include "device/device_login.h"
#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "qt_text.h"
#include "model/model_lookups.h"
#include "settings_job_runner.h"
#include "window_notices.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace zgui {

constexpr int PASSWORD_TEXT_MAX = 15;

LoginDialog::LoginDialog(const DialogContext& context, const std::string& language, const std::string& mac)
    : context_(context), texts_(context.language_file, language), mac_(mac)
{
    setWindowTitle(ToQString(texts_("ID_LOGIN")));
    auto* label = new QLabel(WithMnemonic(ToQString(texts_("ID_ENTER_PASSWORD")), 'P'), this);
    edit_ = new QLineEdit(this);
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setMaxLength(PASSWORD_TEXT_MAX);
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QString(24, 'W')));
    label->setBuddy(edit_);
    waiting_label_ = new QLabel(ToQString(texts_("ID_WAITING_FOR_DEVICE")), this);
    waiting_label_->setVisible(false);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, texts_, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* form = new QFormLayout;
    form->addRow(label, edit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(waiting_label_);
    layout->addStretch(1);
    layout->addWidget(buttons.box);
}

LoginDialog::~LoginDialog() { edit_->clear(); }

void LoginDialog::Accept()
{
    if (waiting_)
        return;
    const CDeviceInfo* device = FindDeviceByMac(context_.state, mac_);
    if (!device) { // removed meanwhile: nothing to log in to
        reject();
        return;
    }
    auto input = std::make_shared<const LoginInput>(KeyOf(*device, context_.UseIPv6()), FromQString(edit_->text()));
    SetWaiting(true);
    // The answer outlives the dialog: it changes the device whether or not the dialog still waits.
    const DialogContext context = context_;
    QPointer<LoginDialog> self(this);
    StartBoxRequest<LoginReplies>(
        context_.jobs, mac_, [input](IRequestChannel& channel) { return SendLogin(channel, *input); },
        [context, self, mac = mac_, input](const LoginReplies& replies) {
            const RequestOutcome outcome = ApplyLogin(context.state, mac, input->password, replies);
            if (!outcome.log_row.empty())
                context.log.AddInfoLog(outcome.log_row);
            context.notices.TellDeviceRowsChanged();
            if (self)
                self->Answered(outcome.answer);
        });
}

void LoginDialog::SetWaiting(bool waiting)
{
    waiting_ = waiting;
    ok_->setEnabled(!waiting);
    // Read-only rather than disabled: the focus stays here, so Enter cannot reach Cancel.
    edit_->setReadOnly(waiting);
    waiting_label_->setVisible(waiting);
}

void LoginDialog::Answered(const DialogAnswer& answer)
{
    SetWaiting(false);
    const std::string message = answer.message_key.empty() ? std::string() : MessageText(texts_, answer.message_key);
    if (answer.done) {
        accept();
        // Over the main window: this dialog is done.
        if (!message.empty())
            context_.messages.ShowMessage(nullptr, answer.message_kind, message);
        return;
    }
    edit_->setFocus();
    edit_->selectAll();
    if (!message.empty())
        context_.messages.ShowMessage(this, answer.message_kind, message);
}

} // namespace zgui
