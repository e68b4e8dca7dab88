// The search-by-address dialog (see search_address_dialog.h).
#include "search_address_dialog.h"

#include "device/search_address.h"
#include "qt_text.h"
#include "window_gate.h"

#include <QLineEdit>

namespace zgui {

// The longest address text: an IPv6 address with its scope fits.
constexpr int ADDRESS_TEXT_MAX = 39;

// The base builds the whole form from this look. This class adds only the check of the address and
// the search that follows.
SearchAddressDialog::SearchAddressDialog(const DialogContext& context, const std::string& language)
    : SingleEditDialog(context, language,
                       { .title_key = "ID_ADD_DEVICE",
                         .label_key = "ID_INPUT_DEVICE_ID",
                         .mnemonic = 'I',
                         .max_length = ADDRESS_TEXT_MAX,
                         .width_chars = ADDRESS_TEXT_MAX,
                         .width_char = '8',
                         .label_place = EditLabelPlace::Above })
{}

// Runs from the base's OK handling, which does not call it while a request waits. A non-empty
// refusal is a language key, and the dialog stays open with the text selected.
void SearchAddressDialog::Submit()
{
    const SearchAddressChoice choice = ParseSearchAddress(FromQString(Edit()->text()));
    if (!choice.refusal.empty()) {
        Refuse(MessageKind::Error, choice.refusal);
        return;
    }
    // The choice is captured by value because the gate may run this after Submit has returned,
    // when the local is gone.
    const auto search = [this, choice] {
        SetWaiting(false);
        if (StartSearch(Context().channel, choice.kind, choice.address, "BitBtn_OKClick"))
            emit SearchStarted(choice.kind);
        accept();
    };
    // SetWaiting comes only after Run answers Waits. When the search has run inside Run, accept
    // has already been called and the waiting state must stay off.
    if (Context().gate.Run(GateWork::Request, search, this) == GateAnswer::Waits)
        SetWaiting(true);
}

} // namespace zgui
