// The search-by-address dialog: the user types one box's IPv4 or IPv6 address; OK checks it,
// asks the engine to search for it (normalised) and, when the engine started the search, hands
// over to the searching dialog. The dialog closes after every request, whatever the answer.
// While the engine works for a box (window_gate.h), the request waits, and the dialog says so
// and stays closable.
#pragma once

#include "device/search_session.h"
#include "dialog_context.h"

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zgui {

class SearchAddressDialog final : public QDialog {
    Q_OBJECT

public:
    SearchAddressDialog(const DialogContext& context, const std::string& language);

    const std::string& Language() const { return texts_.Language(); }
    QLineEdit* AddressEdit() const { return edit_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* WaitingLabel() const { return waiting_label_; }

signals:
    // The engine searches for this address; the searching dialog is to show the results.
    void SearchStarted(zgui::SearchKind kind);

private:
    void Accept();
    void SetWaiting(bool waiting);

    const DialogContext& context_;
    const LanguageTexts texts_;
    QLineEdit* edit_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QLabel* waiting_label_;
    bool waiting_ = false;
};

} // namespace zgui
