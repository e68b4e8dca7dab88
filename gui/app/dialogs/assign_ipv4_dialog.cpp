// The assign-address dialog (see assign_ipv4_dialog.h).
#include "assign_ipv4_dialog.h"

#include "device/assign_ipv4.h"
#include "model/model_lookups.h"
#include "qt_text.h"

#include <QLineEdit>

namespace zgui {

constexpr int IPV4_TEXT_MAX = 15;

AssignIPv4Dialog::AssignIPv4Dialog(const DialogContext& context, const std::string& language, const std::string& mac)
    : SingleEditDialog(context, language,
                       { .title_key = "ID_ASSIGN_IP_ADDRESS",
                         .label_key = "ID_NEW_IP",
                         .mnemonic = 'N',
                         .max_length = IPV4_TEXT_MAX,
                         .width_chars = IPV4_TEXT_MAX + 4,
                         .width_char = '8',
                         .note_key = "ID_IPV4_ONLY" }),
      mac_(mac)
{}

void AssignIPv4Dialog::Submit()
{
    const CDeviceInfo* device = FindDeviceByMac(Context().state, mac_);
    if (!device) { // removed meanwhile
        reject();
        return;
    }
    const NewIPv4Check check = CheckNewIPv4(Context().state, *device, FromQString(Edit()->text()));
    if (!check.passed) {
        Refuse(check.refusal.message_kind, check.refusal.message_key);
        return;
    }
    const guiwire::DeviceKey key = KeyOf(*device, Context().UseIPv6());
    // The device follows what the box took either way; closed, the dialog's reboot wait does not
    // open, but the device page still counts the restart down.
    AskBox<NewIPv4Replies>(
        mac_, [key, address = check.address](IRequestChannel& channel) { return SendNewIPv4(channel, key, address); },
        [mac = mac_, address = check.address](GuiState& state, const NewIPv4Replies& replies) {
            return ApplyNewIPv4(state, mac, address, replies);
        },
        [](const DialogContext& context, const RequestOutcome& outcome) {
            if (outcome.restarting)
                context.notices.TellCountdownStarted();
        });
}

void AssignIPv4Dialog::Answered(const RequestOutcome& outcome)
{
    SetWaiting(false);
    if (outcome.restarting) // its reboot wait opens on the whole countdown; the dialog's end starts the countdown
        emit Restarting();
    if (outcome.answer.done)
        emit AddressChanged();
    ShowAnswer(outcome.answer);
}

void AssignIPv4Dialog::done(int result)
{
    if (!ended_) {
        ended_ = true;
        Context().notices.TellCountdownStarted();
    }
    SingleEditDialog::done(result);
}

} // namespace zgui
