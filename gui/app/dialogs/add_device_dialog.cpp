// The add-device dialog (see add_device_dialog.h).
#include "add_device_dialog.h"

#include "box_list_style.h"
#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "item_key.h"
#include "qt_text.h"
#include "window/dialog_answer.h"
#include "window_gate.h"

#include <QDialogButtonBox>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zgui {

namespace {

// Turns rows computed from the shared state into a checkable list, and the checked rows back into
// devices, monitor targets or COM mappings. Fill builds the list and Rows reads it back. Accept
// adds at once in device mode and otherwise goes through the gate, whose callback ends the wait
// before AddChecked does the work. AddChecked announces additions by signal, then either shows the
// refusal and leaves the dialog open, or closes it. The waiting and search-allowed flags together
// decide whether Search is enabled.
enum Column { NUMBER, MODEL, MAC, ADDRESS, COLUMN_COUNT };

} // namespace

AddDeviceDialog::AddDeviceDialog(const DialogContext& context, const std::string& language, AddDeviceMode mode)
    : context_(context), texts_(context.language_file, language), mode_(mode)
{
    setWindowTitle(ToQString(texts_("ID_ADD_DEVICE")));

    all_ = new QCheckBox(WithMnemonic(ToQString(texts_("ID_ALL")), 'A'), this);
    list_ = new QTreeWidget(this);
    // Columns count from NUMBER = 0, so COLUMN_COUNT is 4; the header labels and the widths below
    // must keep the enum's order.
    list_->setColumnCount(COLUMN_COUNT);
    list_->setHeaderLabels({ ToQString(texts_("ID_NO")), ToQString(texts_("ID_TYPE")), ToQString(texts_("ID_MAC")),
                             ToQString(texts_("ID_IP")) });
    StyleBoxList(list_, { 70, 80, 130, 200 });
    list_->setAccessibleName(ToQString(texts_("ID_ADD_DEVICE")));
    search_ = new QPushButton(WithMnemonic(ToQString(texts_("ID_SEARCH")), 'S'), this);
    // Push buttons in a QDialog are auto-default, so without this Enter could start a search
    // instead of pressing the dialog's default button.
    search_->setAutoDefault(false);
    ipv6_ = new QCheckBox(WithMnemonic(ToQString(texts_("ID_CHECK_IPV6")), '6'), this);
    waiting_label_ = new QLabel(ToQString(texts_("ID_WAITING_FOR_DEVICE")), this);
    waiting_label_->setVisible(false);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, texts_, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(search_);
    bottom->addWidget(ipv6_);
    bottom->addStretch(1);
    bottom->addWidget(buttons.box);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(all_);
    layout->addWidget(list_);
    layout->addWidget(waiting_label_);
    layout->addLayout(bottom);

    // setChecked does not emit clicked, so Fill can tick this box without overwriting the check
    // states of the rows.
    connect(all_, &QCheckBox::clicked, this, [this](bool checked) {
        for (int i = 0; i < list_->topLevelItemCount(); ++i)
            list_->topLevelItem(i)->setCheckState(NUMBER, checked ? Qt::Checked : Qt::Unchecked);
    });
    connect(ipv6_, &QCheckBox::toggled, this, &AddDeviceDialog::Fill);
    connect(search_, &QPushButton::clicked, this, &AddDeviceDialog::SearchRequested);
    Fill();
}

void AddDeviceDialog::Fill()
{
    list_->clear();
    const std::vector<AddDeviceRow> rows = AddDeviceRows(context_.state, mode_, ipv6_->isChecked());
    for (const AddDeviceRow& r : rows) {
        auto* item = new QTreeWidgetItem(list_);
        SetItemKey(*item, { r.mac });
        item->setText(NUMBER, QString::fromStdString(r.number));
        item->setText(MODEL, ToQString(r.model));
        item->setText(MAC, ToQString(r.mac));
        item->setText(ADDRESS, ToQString(r.address));
        item->setCheckState(NUMBER, r.checked ? Qt::Checked : Qt::Unchecked);
    }
    if (AllRowsPrechecked(rows))
        all_->setChecked(true);
    if (list_->topLevelItemCount() > 0 && !list_->currentItem())
        list_->setCurrentItem(list_->topLevelItem(0));
}

std::vector<AddDeviceRow> AddDeviceDialog::Rows() const
{
    std::vector<AddDeviceRow> rows;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        AddDeviceRow row;
        // Only the MAC and the check state are read back; the row's other fields keep their
        // defaults.
        row.mac = ItemKey(*item).id;
        row.checked = item->checkState(NUMBER) == Qt::Checked;
        rows.push_back(std::move(row));
    }
    return rows;
}

void AddDeviceDialog::SetWaiting(bool waiting)
{
    waiting_ = waiting;
    ok_->setEnabled(!waiting);
    // Ending a wait does not by itself enable Search: after AllowSearch(false) it stays disabled
    // until AllowSearch(true).
    search_->setEnabled(!waiting && search_allowed_);
    waiting_label_->setVisible(waiting);
}

void AddDeviceDialog::AllowSearch(bool allowed)
{
    search_allowed_ = allowed;
    search_->setEnabled(!waiting_ && search_allowed_);
}

void AddDeviceDialog::Accept()
{
    if (waiting_)
        return;
    if (mode_ == AddDeviceMode::Device) { // asks the engine nothing
        AddChecked();
        return;
    }
    const auto add = [this] {
        SetWaiting(false);
        AddChecked();
    };
    // Only a Waits answer puts the dialog in its waiting state; the flag then makes further Accept
    // calls return early, so they hand the gate no second request.
    if (context_.gate.Run(GateWork::Request, add, this) == GateAnswer::Waits)
        SetWaiting(true);
}

void AddDeviceDialog::AddChecked()
{
    const std::vector<AddDeviceRow> rows = Rows();
    const bool use_ipv6 = ipv6_->isChecked();
    std::string refusal;
    if (mode_ == AddDeviceMode::Device) {
        refusal = CheckAddDevices(context_.state, rows, use_ipv6);
        if (refusal.empty())
            emit DevicesAdded(AddCheckedDevices(context_.state, rows, use_ipv6));
    } else if (mode_ == AddDeviceMode::Monitor) {
        const AddMonitorAnswer answer = AddCheckedMonitors(context_.state, context_.channel, rows, use_ipv6);
        refusal = answer.message_key;
        // The count and the message are tested separately: with added at 2 the signal goes out
        // even if a message key is also set, and before that message shows.
        if (answer.added > 0)
            emit MonitorTargetsAdded();
    } else {
        const AddComAnswer answer = AddCheckedComs(context_.state, context_.channel, rows, use_ipv6);
        refusal = answer.message_key;
        if (answer.added > 0)
            emit ComMappingsAdded();
    }
    // Returning before accept() keeps the dialog open with its checks as they were, so the user
    // can change the choice and press OK again.
    if (!refusal.empty()) {
        list_->setFocus();
        context_.messages.ShowMessage(this, MessageKind::Error, MessageText(texts_, refusal));
        return;
    }
    accept();
}

} // namespace zgui
