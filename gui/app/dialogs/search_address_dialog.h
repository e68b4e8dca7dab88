// The search-by-address dialog: the user types one box's IPv4 or IPv6 address; OK checks it,
// asks the engine to search for it (normalised) and, when the engine started the search, hands
// over to the searching dialog. The dialog closes after every request, whatever the answer.
// While the engine works for a box (window_gate.h), the request waits, and the dialog says so
// and stays closable (single_edit_dialog.h).
#pragma once

#include "device/search_session.h"
#include "single_edit_dialog.h"

#include <string>

namespace zgui {

class SearchAddressDialog final : public SingleEditDialog {
    Q_OBJECT

public:
    SearchAddressDialog(const DialogContext& context, const std::string& language);

    QLineEdit* AddressEdit() const { return Edit(); }

signals:
    // The engine searches for this address; the searching dialog is to show the results.
    void SearchStarted(zgui::SearchKind kind);

private:
    void Submit() override;
};

} // namespace zgui
