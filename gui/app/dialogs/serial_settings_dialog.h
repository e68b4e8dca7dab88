// The serial settings dialog: the description and serial settings of the ports selected in the
// device settings dialog's port list, showing those of the first of them. Its interface list
// offers only the types every selected port supports. OK hands the choice over (Chosen), which
// the device settings dialog writes into its working port list; nothing is sent to the box here.
// A description longer than the box keeps (counted in bytes) is refused at OK with the field
// focused. Cancel, Esc and the close box change nothing.
#pragma once

#include "model/datainfo.h"
#include "message_display.h"
#include "files/language_texts.h"
#include "settings/serial_settings.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zgui {

class SerialSettingsDialog final : public QDialog {
    Q_OBJECT

public:
    // `ports`: the working port list; `selected`: the port numbers of the selected rows, in row
    // order; `interface_mask`: the device's capability mask; `messages`: where a refusal shows.
    SerialSettingsDialog(const LanguageTexts& texts, const std::vector<CPortInfo>& ports, std::vector<int> selected,
                         uint32_t interface_mask, IMessageDisplay& messages);

    QLineEdit* DescriptionEdit() const { return description_; }
    QComboBox* BaudBox() const { return baud_; }
    QComboBox* ParityBox() const { return parity_; }
    QComboBox* InterfaceBox() const { return interface_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

signals:
    void Chosen(const zgui::SerialChoice& choice);

private:
    void Accept();
    // What OK hands over for the controls as they are now.
    SerialChoice Choice() const;

    const LanguageTexts texts_;
    IMessageDisplay& messages_;
    bool found_ = false; // the first selected port is in the working list
    std::string shown_description_;
    std::vector<uint32_t> interfaces_; // the codes the interface list offers, in its order
    QLineEdit* description_;
    QComboBox* baud_;
    QComboBox* data_bits_;
    QComboBox* stop_bits_;
    QComboBox* parity_;
    QComboBox* flow_;
    QComboBox* interface_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

} // namespace zgui
