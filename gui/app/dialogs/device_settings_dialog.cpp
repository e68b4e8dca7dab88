// The device settings dialog (see device_settings_dialog.h).
#include "device_settings_dialog.h"

#include "window/dialog_answer.h"
#include "dialog_buttons.h"
#include "dialog_texts.h"
#include "item_key.h"
#include "qt_text.h"
#include "model/model_lookups.h"
#include "settings/serial_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace zgui {

namespace {

// The bytes an edit holds: the cached bytes while it still shows them unchanged (a box text that
// is not UTF-8 shows as Latin-1 and must not come back altered), else what the user typed.
std::string EditBytes(const QLineEdit* edit, const std::string& cached)
{
    // The comparison is between shown texts, so typing something and then restoring the old text
    // also gives back the cached bytes.
    return edit->text() == ToQString(cached) ? cached : FromQString(edit->text());
}

void SetEnabled(const std::vector<QWidget*>& widgets, std::optional<bool> enabled)
{
    if (!enabled)
        return; // no mode chosen: the fields stay as they are
    for (QWidget* w : widgets)
        w->setEnabled(*enabled);
}

} // namespace

// The order matters: loaded_ is filled before any page is built, because the builders take their
// starting values from it, and the pages exist before AddressModeChanged and FillPortList touch
// their controls. The working port list is a copy, so edits stay in the dialog until a write job
// takes them.
DeviceSettingsDialog::DeviceSettingsDialog(const DialogContext& context, const std::string& language,
                                           const std::string& mac, const SettingsImport* imported)
    : context_(context), texts_(context.language_file, language), mac_(mac)
{
    setWindowTitle(ToQString(texts_("ID_SETTINGS")));
    CDeviceInfo empty;
    // May be null when the device has gone from the state; without an import the dialog then shows
    // a default record, and Accept will reject if the device is still missing.
    const CDeviceInfo* found = FindDeviceByMac(context.state, mac);
    // An import shows the file's values; the write job still compares with the cached ones.
    const CDeviceInfo& device = imported ? imported->shown : found ? *found : empty;
    // Ports edited in an import count as changed from the start, so WriteInput reports them even
    // if the user never opens the serial settings.
    ports_edited_ = imported && imported->ports_edited;
    loaded_ = LoadSettingsForm(device);
    working_ports_ = device.Ports;
    interface_mask_ = device.InterfaceMask;

    auto* info = new QGroupBox(this);
    auto* info_form = new QFormLayout(info);
    const std::pair<const char*, const std::string*> facts[] = { { "ID_MODEL", &device.ModelName },
                                                                 { "ID_MAC_COLON", &device.Mac },
                                                                 { "ID_FIRMWARE_VERSION", &device.FirmwareVersion } };
    for (const auto& [key, value] : facts) // read-only facts: their labels name no field
        info_form->addRow(new QLabel(ToQString(texts_(key)), info), new QLabel(ToQString(*value), info));

    tabs_ = new QTabWidget(this);
    tabs_->setUsesScrollButtons(false); // every page's name shows whole
    // Pages are added in the order of the Tab enum, because Accept and the hiding of the report
    // tab use its values as tab indexes. A new page needs its place in both.
    tabs_->addTab(BuildSettingsPage(SettingsPage::Basic), WithMnemonic(ToQString(texts_("ID_BASIC")), 'B'));
    tabs_->addTab(BuildSettingsPage(SettingsPage::Network), WithMnemonic(ToQString(texts_("ID_NETWORK")), 'K'));
    tabs_->addTab(BuildSerialPage(), WithMnemonic(ToQString(texts_("ID_SERIAL")), 'L'));
    tabs_->addTab(BuildSettingsPage(SettingsPage::Snmp), WithMnemonic(ToQString(texts_("ID_SNMP")), 'M'));
    tabs_->addTab(BuildPasswordPage(), WithMnemonic(ToQString(texts_("ID_CHANGE_PASSWORD")), 'H'));
    // The address report page keeps its fixed texts and shows no tab: nobody can reach it.
    tabs_->addTab(BuildReportPage(), "IP Address Report");
    tabs_->setTabVisible(TAB_REPORT, false);

    hint_ = new QLabel(ToQString(texts_("ID_HINT")), this);
    hint_->setWordWrap(true);
    hint_->hide();

    const OkCancelButtons buttons = MakeOkCancelButtons(this, texts_, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addWidget(tabs_, 1);
    layout->addWidget(hint_);
    layout->addWidget(buttons.box);

    // Sets the first enabled state by hand: the mode lists got their starting index before their
    // signal was connected, so nothing has called this yet.
    AddressModeChanged();
    FillPortList();
    if (ports_edited_)
        RefreshPortRows(); // edited ports show the short form
    // Connected once the controls hold the cached values: only the user's changes count.
    connect(date_, &QDateEdit::dateChanged, this, [this] { date_touched_ = true; });
    connect(time_, &QTimeEdit::timeChanged, this, [this] { date_touched_ = true; });
}

// The label is made the edit's buddy so that its mnemonic moves the focus there. Label and edit
// start without a parent; adding the row to a form that is set on a widget gives them one.
QLineEdit* DeviceSettingsDialog::AddEdit(QFormLayout* form, SettingsField which, QChar mnemonic)
{
    auto* label = new QLabel(WithMnemonic(ToQString(texts_(FieldLabelKey(which))), mnemonic));
    auto* edit = BindEdit(which);
    label->setBuddy(edit);
    form->addRow(label, edit);
    return edit;
}

QLineEdit* DeviceSettingsDialog::BindEdit(SettingsField which)
{
    // No maximum length: it would cut a text silently.
    auto* edit = new QLineEdit(ToQString(*FieldText(loaded_, which)));
    // A long text shows from its beginning, not its end.
    edit->setCursorPosition(0);
    // This entry is what lets CurrentForm read the edit back and Field find it; an edit left out
    // would keep its loaded value whatever the user typed.
    fields_.emplace_back(which, edit);
    return edit;
}

// The item index is the form's own value for the setting: it is set from FormItem here and
// CurrentForm stores currentIndex() back. The items must therefore stay in the order
// ChoiceItemTexts gives. The setting is kept by address, so its table must outlive the dialog.
QComboBox* DeviceSettingsDialog::AddChoice(QFormLayout* form, const DeviceSetting& setting)
{
    auto* box = new QComboBox;
    for (const std::string& item : ChoiceItemTexts(setting, texts_))
        box->addItem(ToQString(item));
    box->setCurrentIndex(FormItem(loaded_.values, setting));
    auto* label = new QLabel(WithMnemonic(ToQString(texts_(setting.label)), setting.row->mnemonic));
    label->setBuddy(box);
    form->addRow(label, box);
    choices_.emplace_back(box, &setting);
    return box;
}

// With a bit, the check box stands for one member of the form's values, reached through the bit's
// member pointer; with null it stands for the whole setting. CurrentForm makes the same choice
// when it reads the box back. Both pointers are kept, so the table and its bits must outlive the
// dialog.
QCheckBox* DeviceSettingsDialog::AddSwitch(QFormLayout* form, const char* label_key, QChar mnemonic,
                                           const DeviceSetting& setting, const SwitchBit* bit)
{
    auto* box = new QCheckBox(WithMnemonic(ToQString(texts_(label_key)), mnemonic));
    box->setChecked(bit ? loaded_.values.*bit->form : FormSwitch(loaded_.values, setting));
    form->addRow(box);
    switches_.push_back({ box, &setting, bit });
    return box;
}

// Finds a list by its setting's name, compared as text. Null means that no page built a list for
// that name, so a renamed setting breaks the named accessors without a compile error.
QComboBox* DeviceSettingsDialog::ChoiceBox(std::string_view setting) const
{
    for (const auto& [box, s] : choices_)
        if (setting == s->name)
            return box;
    return nullptr;
}

// Check boxes are found by label key: the bit's own key for a packed switch, else the setting's.
// Null when no box has that key.
QCheckBox* DeviceSettingsDialog::SwitchBox(std::string_view label_key) const
{
    for (const BoundSwitch& b : switches_)
        if (label_key == (b.bit ? b.bit->label : b.setting->label))
            return b.box;
    return nullptr;
}

void DeviceSettingsDialog::AddDateTime(QFormLayout* form)
{
    const ConfigValues& v = loaded_.values;
    date_ = new QDateEdit;
    date_->setDisplayFormat("yyyy-MM-dd");
    date_->setDateRange(QDate(2000, 1, 1), QDate(2063, 12, 31));
    time_ = new QTimeEdit;
    time_->setDisplayFormat("HH:mm:ss");
    if (IsShowableDateTime(v)) {
        date_->setDate(QDate(v.Year, v.Month, v.Day));
        time_->setTime(QTime(v.Hour, v.Minute, v.Second));
    } // else the pickers show their earliest values; unless the user changes them, nothing is sent
    auto* date_label = new QLabel(WithMnemonic(ToQString(texts_("ID_DATE")), 'A'));
    date_label->setBuddy(date_);
    form->addRow(date_label, date_);
    auto* time_label = new QLabel(WithMnemonic(ToQString(texts_("ID_TIME")), 'T'));
    time_label->setBuddy(time_);
    form->addRow(time_label, time_);
}

// One pass over the settings table builds the page, and the table's order decides both the layout
// and the address groups. On the network page each list opens a group and later edits join the
// newest one: rows IPConfig, edit, edit, IPConfig6, edit give groups of two edits and of one. An
// edit ahead of the first list joins no group and is never disabled by a mode.
QWidget* DeviceSettingsDialog::BuildSettingsPage(SettingsPage page)
{
    auto* widget = new QWidget;
    auto* form = new QFormLayout(widget);
    for (const DeviceSetting& s : DeviceSettings()) {
        // A row gets a control only if it has a place in the form, is the date and time, or holds
        // packed switches; other rows of the table are passed over.
        const bool shown
            = !std::holds_alternative<std::monostate>(s.form) || s.kind == SettingKind::DateTime || !s.switches.empty();
        if (s.page != page || !shown)
            continue;
        switch (s.kind) {
        case SettingKind::Choice: {
            QComboBox* box = AddChoice(form, s);
            if (page == SettingsPage::Network) { // an address mode
                mode_groups_.push_back({ box, {} });
                // Connected after AddChoice has set the index, so filling the list does not run
                // the slot while the page is half built.
                connect(box, &QComboBox::currentIndexChanged, this, &DeviceSettingsDialog::AddressModeChanged);
            }
            break;
        }
        case SettingKind::Switch: AddSwitch(form, s.label, s.row->mnemonic, s, nullptr); break;
        case SettingKind::Switches:
            for (const SwitchBit& bit : s.switches)
                AddSwitch(form, bit.label, bit.mnemonic, s, &bit);
            break;
        case SettingKind::DateTime: AddDateTime(form); break;
        default:
            if (s.field != SettingsField::None) {
                QLineEdit* edit = AddEdit(form, s.field, s.row->mnemonic);
                if (!mode_groups_.empty() && page == SettingsPage::Network) {
                    mode_groups_.back().widgets.push_back(edit);
                    // The label is greyed together with its edit. labelForField finds it because
                    // AddEdit has just added the pair as a row of this form.
                    mode_groups_.back().widgets.push_back(form->labelForField(edit));
                }
            }
            break;
        }
    }
    return widget;
}

// A double click and the button lead to the same slot, which works on the whole selection. Several
// rows can be selected, so one choice can go to many ports.
QWidget* DeviceSettingsDialog::BuildSerialPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    ports_ = new QTreeWidget;
    ports_->setRootIsDecorated(false);
    ports_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ports_->setHeaderLabels(
        { ToQString(texts_("ID_PORT")), ToQString(texts_("ID_DESCRIPTION")), ToQString(texts_("ID_SETTINGS")) });
    ports_->setAccessibleName(ToQString(texts_("ID_SERIAL")));
    // Columns follow their texts, which change length when RefreshPortRows swaps the long form for
    // the short one.
    ports_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(ports_, &QTreeWidget::itemDoubleClicked, this, &DeviceSettingsDialog::OpenSerialSettings);
    port_settings_ = new QPushButton(WithMnemonic(ToQString(texts_("ID_CONFIGURE")), 'O'));
    connect(port_settings_, &QPushButton::clicked, this, &DeviceSettingsDialog::OpenSerialSettings);
    // Push buttons in a dialog are auto-default; without this, Enter could open the serial
    // settings instead of pressing OK.
    port_settings_->setAutoDefault(false);
    layout->addWidget(ports_, 1);
    layout->addWidget(port_settings_, 0, Qt::AlignRight);
    return page;
}

// The three password edits are bound like any other field, so CurrentForm reads them and the
// checks in Accept see them. Only their echo mode differs.
QWidget* DeviceSettingsDialog::BuildPasswordPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    const std::pair<SettingsField, QChar> rows[]
        = { { SettingsField::CurrentPWD, 'U' }, { SettingsField::NewPWD, 'N' }, { SettingsField::ConfirmPWD, 'F' } };
    for (const auto& [which, mnemonic] : rows)
        AddEdit(form, which, mnemonic)->setEchoMode(QLineEdit::Password);
    return page;
}

QWidget* DeviceSettingsDialog::BuildReportPage()
{
    // Its texts are fixed, as no language ever reaches this page; its fields rest until "Modify"
    // is checked.
    auto* page = new QWidget;
    auto* group = new QGroupBox;
    auto* grid = new QGridLayout(group);
    report_modify_ = new QCheckBox("&Modify");
    grid->addWidget(report_modify_, 0, 0, 1, 4);
    // Puts the label in the given column and its edit in the next, so the second pair of row 1
    // starts at column 2. BindEdit registers the edit, which brings these fields into CurrentForm
    // although the tab is hidden.
    auto add = [&](SettingsField which, const char* label_text, int row, int column) {
        auto* label = new QLabel(label_text);
        QLineEdit* edit = BindEdit(which);
        label->setBuddy(edit);
        grid->addWidget(label, row, column);
        grid->addWidget(edit, row, column + 1);
        report_widgets_.push_back(label);
        report_widgets_.push_back(edit);
    };
    add(SettingsField::ReportServer, "Auto Report &To", 1, 0);
    add(SettingsField::ReportPort, "&:", 1, 2);
    add(SettingsField::ReportPeriod, "Auto Report &Period", 2, 0);
    auto* hint = new QLabel("(0-99 sec)");
    grid->addWidget(hint, 2, 2, 1, 2);
    report_widgets_.push_back(hint);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch(1);
    connect(report_modify_, &QCheckBox::toggled, this, &DeviceSettingsDialog::ReportModifyChanged);
    // The box starts unchecked and toggled has not fired, so this call is what disables the fields
    // at first.
    ReportModifyChanged();
    return page;
}

// Null when no edit is bound to the field, which includes a check that names no field; callers
// that cannot rule this out must test the result.
QLineEdit* DeviceSettingsDialog::Field(SettingsField which) const
{
    for (const auto& [name, edit] : fields_)
        if (name == which)
            return edit;
    return nullptr;
}

// Goes over every group whichever list changed, so one call also sets the starting state. The list
// found as IPConfig follows the IPv4 rule and any other the IPv6 rule. An empty answer from the
// rule leaves that group's widgets as they were.
void DeviceSettingsDialog::AddressModeChanged()
{
    for (const ModeGroup& group : mode_groups_) {
        const int item = group.mode->currentIndex();
        SetEnabled(group.widgets, group.mode == IpConfigBox() ? IPv4FieldsEnabled(item) : IPv6FieldsEnabled(item));
    }
}

void DeviceSettingsDialog::ReportModifyChanged() { SetEnabled(report_widgets_, report_modify_->isChecked()); }

// Each row carries its port number as its key, so later lookups do not depend on the row's
// position. This writes the long settings text; RefreshPortRows then replaces it with the short
// form.
void DeviceSettingsDialog::FillPortList()
{
    ports_->clear();
    for (const CPortInfo& port : working_ports_) {
        auto* row = new QTreeWidgetItem(ports_);
        SetItemKey(*row, { {}, port.PortNumber });
        row->setText(0, QString::number(port.PortNumber));
        row->setText(1, ToQString(port.Description));
        row->setText(2, ToQString(LongSettingsText(port, texts_)));
    }
}

// Updates the texts in place instead of refilling, which keeps the selection, so the user can go
// on with the same ports.
void DeviceSettingsDialog::RefreshPortRows()
{
    for (int i = 0; i < ports_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ports_->topLevelItem(i);
        const CPortInfo* port = FindPortByNumber(working_ports_, ItemKey(*row).port);
        // A row whose port is not in the working list keeps its old texts.
        if (!port)
            continue;
        row->setText(1, ToQString(port->Description));
        row->setText(2, QString::fromStdString(ShortSettingsText(*port)));
    }
}

// Walks the rows from top to bottom, so the numbers come in list order and not in the order the
// user clicked them.
std::vector<int> DeviceSettingsDialog::SelectedPorts() const
{
    std::vector<int> selected;
    for (int i = 0; i < ports_->topLevelItemCount(); ++i)
        if (ports_->topLevelItem(i)->isSelected())
            selected.push_back(ItemKey(*ports_->topLevelItem(i)).port);
    return selected;
}

// With nothing selected the button does nothing. The dialog only signals the request; the answer
// comes back through ApplySerialChoice.
void DeviceSettingsDialog::OpenSerialSettings()
{
    if (!SelectedPorts().empty())
        emit SerialSettingsRequested();
}

void DeviceSettingsDialog::ApplySerialChoice(const SerialChoice& choice)
{
    // The zgui:: prefix is needed, since this method's own name hides the free function. The flag
    // is only ever raised here: a later choice that changes nothing does not undo an earlier edit.
    if (zgui::ApplySerialChoice(working_ports_, SelectedPorts(), choice))
        ports_edited_ = true;
    // Refreshes every row, so after the first choice the unselected ports show the short form too.
    RefreshPortRows();
}

void DeviceSettingsDialog::ShowHint(bool refused) { hint_->setVisible(refused); }

// Starts from a copy of what was loaded, so values without a control pass through unchanged, and
// then lays each bound control over it. It alters no control and can be called at any time once
// the dialog is built.
SettingsForm DeviceSettingsDialog::CurrentForm() const
{
    SettingsForm form = loaded_;
    // The cached bytes come from loaded_, never from the form being filled, so repeated calls give
    // the same result.
    for (const auto& [which, edit] : fields_)
        *FieldText(form, which) = EditBytes(edit, *FieldText(loaded_, which));
    for (const auto& [box, setting] : choices_)
        FormItem(form.values, *setting) = box->currentIndex();
    for (const BoundSwitch& b : switches_) {
        if (b.bit)
            form.values.*b.bit->form = b.box->isChecked();
        else
            FormSwitch(form.values, *b.setting) = b.box->isChecked();
    }
    // The date and time count only once the user changed them (the pickers cannot show every
    // word a box may hold).
    if (date_touched_) {
        ConfigValues& v = form.values;
        const QDate d = date_->date();
        const QTime t = time_->time();
        // The casts lose nothing: the date picker is limited to the years 2000 to 2063, and the
        // other parts all fit in a byte.
        v.Year = uint16_t(d.year());
        v.Month = uint8_t(d.month());
        v.Day = uint8_t(d.day());
        v.Hour = uint8_t(t.hour());
        v.Minute = uint8_t(t.minute());
        v.Second = uint8_t(t.second());
    }
    form.ReportModify = report_modify_->isChecked();
    return form;
}

// Reads the controls afresh and takes only the form's values member. ReportServer and ReportModify
// sit beside it in the form, so they do not reach the job.
WriteJobInput DeviceSettingsDialog::WriteInput() const
{
    WriteJobInput input;
    input.values = CurrentForm().values;
    input.working_ports = working_ports_;
    input.serial_settings_changed = ports_edited_;
    return input;
}

// Checks a snapshot of the controls against the device's present record. A refusal keeps the
// dialog open at the field concerned; a pass hides it and asks for the write, without calling
// accept(), so the dialog still exists to supply WriteInput and Closing has not been sent.
void DeviceSettingsDialog::Accept()
{
    // Looked up again by its address, because the record may have been removed while the dialog
    // was open; the constructor keeps no pointer to it.
    const CDeviceInfo* device = FindDeviceByMac(context_.state, mac_);
    if (!device) { // removed meanwhile
        reject();
        return;
    }
    // Not const, because CheckSettings may rewrite the report server; the typed text is kept
    // beside it to notice that.
    SettingsForm form = CurrentForm();
    const std::string typed_report_server = form.ReportServer;
    const SettingsCheck check = CheckSettings(form, context_.state, *device);
    if (form.ReportServer != typed_report_server) // normalised by the checks
        Field(SettingsField::ReportServer)->setText(ToQString(form.ReportServer));
    if (!check.passed) {
        // The report page has no tab: its refusals (only while its "Modify" box is checked) stay
        // where the user is.
        static const std::pair<SettingsPage, Tab> tabs[] = { { SettingsPage::Basic, TAB_BASIC },
                                                             { SettingsPage::Network, TAB_NETWORK },
                                                             { SettingsPage::Serial, TAB_SERIAL },
                                                             { SettingsPage::Snmp, TAB_SNMP },
                                                             { SettingsPage::Password, TAB_PASSWORD } };
        for (const auto& [page, tab] : tabs)
            if (page == check.page)
                tabs_->setCurrentIndex(tab);
        // The page is switched first, so that the edit is visible when it takes the focus. A
        // disabled edit cannot take it and is skipped, as is a check with no bound field.
        if (QLineEdit* edit = Field(check.field); edit && edit->isEnabled()) {
            edit->setFocus();
            edit->selectAll();
        }
        context_.messages.ShowMessage(this, MessageKind::Error, SettingsCheckText(texts_, check));
        return;
    }
    // Hidden before the signal, so whatever answers it finds the dialog already off the screen.
    hide();
    emit WriteRequested();
}

// accept() and reject() both end here, which makes it the one place to announce the end. The flag
// is set before the signal, so a slot that closes the dialog again does not cause a second
// Closing.
void DeviceSettingsDialog::done(int result)
{
    if (!ended_) {
        ended_ = true;
        emit Closing();
    }
    // Comes last, since the base class hides the dialog and reports the result, and Closing must
    // be out before that.
    QDialog::done(result);
}

} // namespace zgui
