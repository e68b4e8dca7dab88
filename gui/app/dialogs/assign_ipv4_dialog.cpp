// The assign-address dialog (see assign_ipv4_dialog.h).
#include "assign_ipv4_dialog.h"

#include "device/assign_ipv4.h"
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

namespace zgui {

constexpr int IPV4_TEXT_MAX = 15;

AssignIPv4Dialog::AssignIPv4Dialog(const DialogContext& context, const std::string& language, const std::string& mac)
    : context_(context), texts_(context.language_file, language), mac_(mac)
{
    setWindowTitle(ToQString(texts_("ID_ASSIGN_IP_ADDRESS")));
    auto* label = new QLabel(WithMnemonic(ToQString(texts_("ID_NEW_IP")), 'N'), this);
    edit_ = new QLineEdit(this);
    edit_->setMaxLength(IPV4_TEXT_MAX);
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QString(IPV4_TEXT_MAX + 4, '8')));
    label->setBuddy(edit_);
    auto* note = new QLabel(ToQString(texts_("ID_IPV4_ONLY")), this);
    waiting_label_ = new QLabel(ToQString(texts_("ID_WAITING_FOR_DEVICE")), this);
    waiting_label_->setVisible(false);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, texts_, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* form = new QFormLayout;
    form->addRow(label, edit_);
    form->addRow(QString(), note);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(waiting_label_);
    layout->addStretch(1);
    layout->addWidget(buttons.box);
}

void AssignIPv4Dialog::Accept()
{
    if (waiting_)
        return;
    const CDeviceInfo* device = FindDeviceByMac(context_.state, mac_);
    if (!device) { // removed meanwhile
        reject();
        return;
    }
    const NewIPv4Check check = CheckNewIPv4(context_.state, *device, FromQString(edit_->text()));
    if (!check.passed) {
        edit_->setFocus();
        edit_->selectAll();
        context_.messages.ShowMessage(this, check.refusal.message_kind, MessageText(texts_, check.refusal.message_key));
        return;
    }
    const guiwire::DeviceKey key = KeyOf(*device, context_.UseIPv6());
    SetWaiting(true);
    // The answer outlives the dialog: the device follows what the box took either way.
    const DialogContext context = context_;
    QPointer<AssignIPv4Dialog> self(this);
    StartBoxRequest<NewIPv4Replies>(
        context_.jobs, mac_,
        [key, address = check.address](IRequestChannel& channel) { return SendNewIPv4(channel, key, address); },
        [context, self, mac = mac_, address = check.address](const NewIPv4Replies& replies) {
            const RequestOutcome outcome = ApplyNewIPv4(context.state, mac, address, replies);
            if (!outcome.log_row.empty())
                context.log.AddInfoLog(outcome.log_row);
            context.notices.TellDeviceRowsChanged();
            if (self) // its reboot wait opens on the whole countdown; its end starts the countdown
                self->Answered(outcome);
            else if (outcome.restarting)
                context.notices.TellCountdownStarted();
        });
}

void AssignIPv4Dialog::SetWaiting(bool waiting)
{
    waiting_ = waiting;
    ok_->setEnabled(!waiting);
    // Read-only rather than disabled: the focus stays here, so Enter cannot reach Cancel.
    edit_->setReadOnly(waiting);
    waiting_label_->setVisible(waiting);
}

void AssignIPv4Dialog::Answered(const RequestOutcome& outcome)
{
    SetWaiting(false);
    if (outcome.restarting)
        emit Restarting();
    const DialogAnswer& answer = outcome.answer;
    const std::string message = answer.message_key.empty() ? std::string() : MessageText(texts_, answer.message_key);
    if (answer.done) {
        emit AddressChanged();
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

void AssignIPv4Dialog::done(int result)
{
    if (!ended_) {
        ended_ = true;
        context_.notices.TellCountdownStarted();
    }
    QDialog::done(result);
}

} // namespace zgui
