// The Add COM by IP dialog: the user types a box's address and chooses how many serial ports it
// has; OK maps each port to the lowest free COM number (input_com.h) and closes, after the main
// window has shown the new mappings and applied them. A refusal leaves the dialog open.
#pragma once

#include "dialog_context.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zgui {

class InputComDialog final : public QDialog {
    Q_OBJECT

public:
    // Opens with the first item ("1 port") chosen.
    InputComDialog(const DialogContext& context, const std::string& language);

    QLineEdit* AddressEdit() const { return edit_; }
    QComboBox* PortCountBox() const { return ports_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

signals:
    // A new entry is at the back of the COM mappings, its numbers pending: the COM list is to show
    // it and the apply step to create its COM ports. Sent before the dialog closes.
    void ComMappingsAdded();

private:
    void Accept();

    const DialogContext& context_;
    const LanguageTexts texts_;
    QLineEdit* edit_;
    QComboBox* ports_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

} // namespace zgui
