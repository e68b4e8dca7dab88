// The serial settings dialog (see serial_settings_dialog.h).
#include "serial_settings_dialog.h"

#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "model/text_codec.h"
#include "qt_text.h"
#include "window/dialog_answer.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zgui {

// The first entry of the selection decides what the controls show. When it is missing from the
// port list, or nothing is selected, the description and the interface list stay empty, the other
// lists have no choice, and OK closes without handing anything over.
SerialSettingsDialog::SerialSettingsDialog(const LanguageTexts& texts, const std::vector<CPortInfo>& ports,
                                           std::vector<int> selected, uint32_t interface_mask,
                                           IMessageDisplay& messages)
    : texts_(texts), messages_(messages)
{
    setWindowTitle(ToQString(texts_("ID_SERIAL_SETTINGS")));
    auto* form = new QFormLayout;
    auto add_row = [&](const char* key, QChar mnemonic, QWidget* field) {
        auto* label = new QLabel(WithMnemonic(ToQString(texts_(key)), mnemonic), this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    description_ = new QLineEdit(this); // no length in characters: OK checks the bytes the box keeps
    add_row("ID_PORT_DESCRIPTION", 'D', description_);
    auto add_list = [&](const char* key, QChar mnemonic, const auto& items) {
        auto* box = new QComboBox(this);
        for (const QString& item : items)
            box->addItem(item);
        add_row(key, mnemonic, box);
        return box;
    };
    // The position of an item in these five lists is the value kept in the port, so the order of
    // the text tables must not change on its own. A Baudrate of 2 selects the third item, and
    // Choice gives 2 back.
    QStringList baud, data, stop, parity, flow;
    for (const char* t : BAUD_RATE_TEXTS)
        baud << t;
    for (const char* t : DATA_BITS_TEXTS)
        data << t;
    for (const char* t : STOP_BITS_TEXTS)
        stop << t;
    for (const char* k : PARITY_KEYS)
        parity << ToQString(texts_(k));
    for (const char* k : FLOW_ITEM_KEYS)
        flow << ToQString(texts_(k));
    baud_ = add_list("ID_BAUD_RATE", 'B', baud);
    data_bits_ = add_list("ID_DATA_BITS", 'A', data);
    stop_bits_ = add_list("ID_STOP_BITS", 'S', stop);
    parity_ = add_list("ID_PARITY", 'P', parity);
    flow_ = add_list("ID_FLOW_CONTROL", 'F', flow);
    interface_ = new QComboBox(this);
    add_row("ID_INTERFACE", 'I', interface_);

    // The test for an empty selection must come first, since selected[0] does not exist without
    // it.
    auto first_it = std::find_if(ports.begin(), ports.end(), [&selected](const CPortInfo& p) {
        return !selected.empty() && p.PortNumber == selected[0];
    });
    const CPortInfo* first = first_it == ports.end() ? nullptr : &*first_it;
    found_ = first != nullptr;
    // A combo box selects its first item when items are added to an empty one. Without this reset,
    // a port that was not found would seem to have settings.
    for (QComboBox* box : { baud_, data_bits_, stop_bits_, parity_, flow_ })
        box->setCurrentIndex(-1);
    if (first) {
        // Items are added in the order of interfaces_, so an item's position finds its code again
        // in Choice.
        interfaces_ = CommonInterfaces(interface_mask, selected);
        for (uint32_t code : interfaces_)
            interface_->addItem(ToQString(InterfaceText(code, texts_)));
        description_->setText(ToQString(first->Description));
        shown_description_ = first->Description;
        // An index that names no item leaves its list without a choice.
        auto show = [](QComboBox* box, uint32_t index) {
            // The comparison is made unsigned, before the cast, so a huge stored value cannot turn
            // into a negative index. With 5 items, 4 selects the last one, while 5 or 0xFFFFFFFF
            // selects nothing.
            box->setCurrentIndex(index < uint32_t(box->count()) ? int(index) : -1);
        };
        show(baud_, first->Baudrate);
        show(data_bits_, first->DataBits);
        show(stop_bits_, first->StopBits);
        show(parity_, first->Parity);
        show(flow_, first->FlowControl);
        // Unlike the other settings, the interface is stored as a code and not as a list position.
        // If the list offers the codes 2 and 5, a port with 5 shows item 1, and Choice turns item
        // 1 back into 5. A code that is not offered leaves the list without a choice.
        auto it = std::find(interfaces_.begin(), interfaces_.end(), first->Interface);
        interface_->setCurrentIndex(it == interfaces_.end() ? -1 : int(it - interfaces_.begin()));
    }

    const OkCancelButtons buttons = MakeOkCancelButtons(this, texts_, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons.box);
}

// Reads the controls afresh on each call and changes nothing, so Accept can use it both for its
// check and for the signal.
SerialChoice SerialSettingsDialog::Choice() const
{
    SerialChoice choice;
    // Unchanged, the first port's description keeps its bytes (a text that is not UTF-8 shows as Latin-1).
    choice.Description = description_->text() == ToQString(shown_description_) ? shown_description_
                                                                               : FromQString(description_->text());
    // A list without a choice has index -1, and this is passed on as it is. The receiver must take
    // -1 as no value chosen.
    choice.Baudrate = baud_->currentIndex();
    choice.DataBits = data_bits_->currentIndex();
    choice.StopBits = stop_bits_->currentIndex();
    choice.Parity = parity_->currentIndex();
    choice.FlowControl = flow_->currentIndex();
    const int item = interface_->currentIndex();
    // Interface follows the same rule as the lists above: no choice gives -1, never a code.
    choice.Interface = item >= 0 && item < int(interfaces_.size()) ? int32_t(interfaces_[item]) : -1;
    return choice;
}

// A refusal returns before anything is hidden or sent, so the user's entries stay as they are.
void SerialSettingsDialog::Accept()
{
    // The size is compared with the text as bytes, not as characters: ten typed letters é count as
    // 20, since each takes two bytes in UTF-8. An unchanged description is checked with its
    // original bytes.
    if (found_ && !FitsField(Choice().Description, boxtext::PORT_DESCRIPTION_SIZE)) {
        const std::string label = texts_("ID_PORT_DESCRIPTION");
        // Focus and selection are set before the message, so the user can type a new text as soon
        // as it closes.
        description_->setFocus();
        description_->selectAll();
        messages_.ShowMessage(this, MessageKind::Error, TooLongText(texts_, label, boxtext::PORT_DESCRIPTION_SIZE));
        return;
    }
    // The dialog is hidden before Chosen, so it is off the screen while receivers work, and accept
    // then ends it with its result.
    hide();
    if (found_)
        emit Chosen(Choice());
    accept();
}

} // namespace zgui
