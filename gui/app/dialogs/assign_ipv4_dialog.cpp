// The assign-address dialog (see assign_ipv4_dialog.h).
#include "assign_ipv4_dialog.h"

#include "assign_ipv4.h"
#include "config_countdown.h"
#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "model_lookups.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zgui {

constexpr int IPV4_TEXT_MAX = 15;

AssignIPv4Dialog::AssignIPv4Dialog(const DialogContext& context, const std::string& language, const std::string& mac,
                                   IProcessingDialogOpener& reboot_wait)
    : context_(context), language_(language), mac_(mac), reboot_wait_(reboot_wait)
{
    auto text = [&](const char* key) { return LanguageText(context.texts, language, key); };
    setWindowTitle(text("ID_ASSIGN_IP_ADDRESS"));
    auto* label = new QLabel(WithMnemonic(text("ID_NEW_IP"), 'N'), this);
    edit_ = new QLineEdit(this);
    edit_->setMaxLength(IPV4_TEXT_MAX);
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QString(IPV4_TEXT_MAX + 4, '8')));
    label->setBuddy(edit_);
    auto* note = new QLabel(text("ID_IPV4_ONLY"), this);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, context.texts, language, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* form = new QFormLayout;
    form->addRow(label, edit_);
    form->addRow(QString(), note);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons.box);
}

void AssignIPv4Dialog::Accept()
{
    CDeviceInfo* device = FindDeviceByMac(context_.state, mac_);
    if (!device) { // removed meanwhile
        reject();
        return;
    }
    const AssignIPv4Context assign { context_.state, context_.channel, context_.view, reboot_wait_, context_.log };
    const DialogAnswer answer = AssignIPv4(*device, TypedBytes(edit_->text()), language_, assign);
    if (!answer.message_key.empty())
        context_.messages.ShowMessage(answer.message_kind, MessageText(context_.texts, language_, answer.message_key));
    if (answer.done) {
        emit addressChanged();
        accept();
        return;
    }
    edit_->setFocus();
    edit_->selectAll();
}

void AssignIPv4Dialog::done(int result)
{
    if (!ended_) {
        ended_ = true;
        StartConfigCountdown(context_.state, context_.view, context_.countdown);
    }
    QDialog::done(result);
}

} // namespace zgui
