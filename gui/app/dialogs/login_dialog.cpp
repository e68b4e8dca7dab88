// The login dialog (see login_dialog.h).
#include "login_dialog.h"

#include "device/device_login.h"
#include "model/model_lookups.h"
#include "qt_text.h"

#include <QLineEdit>

#include <memory>

namespace zgui {

// Logs in to one box, found by its MAC: the base dialog supplies the field, and Submit hands
// AskBox one step that sends the request and one that applies the replies to the state.
constexpr int PASSWORD_TEXT_MAX = 15;

LoginDialog::LoginDialog(const DialogContext& context, const std::string& language, const std::string& mac)
    : SingleEditDialog(context, language,
                       { .title_key = "ID_LOGIN",
                         .label_key = "ID_ENTER_PASSWORD",
                         .mnemonic = 'P',
                         .max_length = PASSWORD_TEXT_MAX,
                         .width_chars = 24,
                         .width_char = 'W',
                         .masked = true }),
      mac_(mac)
{}

// The base class is destroyed after this body, so its field can still be reached and emptied here.
LoginDialog::~LoginDialog() { Edit()->clear(); }

void LoginDialog::Submit()
{
    const CDeviceInfo* device = FindDeviceByMac(Context().state, mac_);
    if (!device) { // removed meanwhile: nothing to log in to
        reject();
        return;
    }
    // Both steps share this input and use no member of the dialog, because the replies may come
    // after it has closed.
    auto input = std::make_shared<const LoginInput>(KeyOf(*device, Context().UseIPv6()), FromQString(Edit()->text()));
    AskBox<LoginReplies>(
        mac_, [input](IRequestChannel& channel) { return SendLogin(channel, *input); },
        [mac = mac_, input](GuiState& state, const LoginReplies& replies) {
            return ApplyLogin(state, mac, input->password, replies);
        });
}

} // namespace zgui
