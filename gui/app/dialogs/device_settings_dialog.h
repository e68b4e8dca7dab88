// The device settings dialog: every setting of one box as its last read left them in the
// device's record, on five pages (basic, network, serial ports, SNMP, password), and a sixth, the
// IP address report, whose tab is hidden (its values are loaded and checked, never sent). While it
// is open its configure flow (configure_flow.h) holds the box's configuration authorisation; the
// hint shows when the engine refuses it (ShowHint). OK runs the core's checks
// (device_settings.h); a refusal names the field, shows its page and puts the focus on it; when
// all pass the dialog hides and hands a snapshot of its values and working port list to its flow
// (WriteRequested), whose write ends by closing it. The edits limit no length in characters: a
// text longer than the box's field (counted in bytes) is refused at OK, never cut. Cancel, Esc
// and the close box close it without writing. However it ends, it says so first (Closing), before
// it gives its opener back: the flow gives the authorisation back and the device page counts down.
#pragma once

#include "dialog_context.h"
#include "jobs/write_job.h"
#include "settings/box_settings.h"
#include "settings/device_settings.h"
#include "settings/settings_import.h"

#include <QDialog>

#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;

namespace zgui {

struct SerialChoice;

class DeviceSettingsDialog final : public QDialog {
    Q_OBJECT

public:
    // The tabs, in order (the report tab is hidden).
    enum Tab { TAB_BASIC, TAB_NETWORK, TAB_SERIAL, TAB_SNMP, TAB_PASSWORD, TAB_REPORT };

    // `mac`: the device of the device page, whose settings were just read. `imported` (may be
    // null): a settings file's values, shown in place of the cached ones.
    DeviceSettingsDialog(const DialogContext& context, const std::string& language, const std::string& mac,
                         const SettingsImport* imported = nullptr);

    // The engine's answer to the configuration authorisation: the hint shows when it was refused
    // (the user may still press OK).
    void ShowHint(bool refused);
    // The serial settings dialog's choice for the selected ports: into the working port list,
    // whose rows then show the short form.
    void ApplySerialChoice(const SerialChoice& choice);
    // Port numbers of the selected rows of the port list, in row order.
    std::vector<int> SelectedPorts() const;
    // The values the controls hold now.
    SettingsForm CurrentForm() const;
    // The write job's input: the values the controls hold and the working port list, marked
    // edited when the serial settings dialog changed it (the device snapshot is taken when the job
    // starts).
    WriteJobInput WriteInput() const;

    const std::string& Language() const { return texts_.Language(); }
    const std::string& Mac() const { return mac_; }
    uint32_t InterfaceMask() const { return interface_mask_; }
    const std::vector<CPortInfo>& WorkingPorts() const { return working_ports_; }
    bool PortsEdited() const { return ports_edited_; }

    QTabWidget* Tabs() const { return tabs_; }
    QLabel* HintLabel() const { return hint_; }
    QLineEdit* Field(SettingsField which) const;
    QLineEdit* ServerNameEdit() const { return Field(SettingsField::ServerName); }
    QLineEdit* TimeServerEdit() const { return Field(SettingsField::TimeServer); }
    QComboBox* ZoneBox() const { return ChoiceBox("TimeZone"); }
    QDateEdit* DateEdit() const { return date_; }
    QTimeEdit* TimeEdit() const { return time_; }
    QComboBox* IpConfigBox() const { return ChoiceBox("IPConfig"); }
    QComboBox* IpConfig6Box() const { return ChoiceBox("IPConfig6"); }
    QCheckBox* WebBox() const { return SwitchBox("ID_ENABLE_WEB"); }
    QCheckBox* TelnetBox() const { return SwitchBox("ID_ENABLE_TELNET"); }
    QCheckBox* ProtectBox() const { return SwitchBox("ID_ENABLE_PROTECT"); }
    QCheckBox* ReportModifyBox() const { return report_modify_; }
    QTreeWidget* PortList() const { return ports_; }
    QPushButton* PortSettingsButton() const { return port_settings_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

    void done(int result) override;

signals:
    // OK's checks passed; the dialog is hidden: WriteInput() is what the write job takes.
    void WriteRequested();
    // The user asks for the serial settings of the selected ports.
    void SerialSettingsRequested();
    // It ends, by any path; sent once, before its opener comes back.
    void Closing();

private:
    // A page of settings: a control for every row of the settings table shown on `page`, in
    // the rows' order. On the network page each address mode's list enables the edits below it,
    // up to the next list.
    QWidget* BuildSettingsPage(SettingsPage page);
    QWidget* BuildSerialPage();
    QWidget* BuildPasswordPage();
    QWidget* BuildReportPage();
    // The date and time pickers of the packed date and time.
    void AddDateTime(QFormLayout* form);
    // A control bound to its value in the form: filled from the loaded form, read back by
    // CurrentForm. An edit is bound by its field, with a label of the field's own text.
    QLineEdit* AddEdit(QFormLayout* form, SettingsField which, QChar mnemonic);
    QLineEdit* BindEdit(SettingsField which);
    QComboBox* AddChoice(QFormLayout* form, const DeviceSetting& setting);
    QCheckBox* AddSwitch(QFormLayout* form, const char* label_key, QChar mnemonic, const DeviceSetting& setting,
                         const SwitchBit* bit);
    QComboBox* ChoiceBox(std::string_view setting) const;
    QCheckBox* SwitchBox(std::string_view label_key) const;
    void FillPortList();
    void RefreshPortRows();
    void AddressModeChanged();
    void ReportModifyChanged();
    void OpenSerialSettings();
    void Accept();

    const DialogContext& context_;
    const LanguageTexts texts_;
    const std::string mac_;
    SettingsForm loaded_; // what the controls were filled with
    std::vector<CPortInfo> working_ports_;
    bool ports_edited_ = false;
    bool date_touched_ = false; // the user changed the date or time pickers
    uint32_t interface_mask_ = 0;
    bool ended_ = false;

    QTabWidget* tabs_;
    QLabel* hint_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QDateEdit* date_ = nullptr;
    QTimeEdit* time_ = nullptr;
    // The bound controls: every edit by the field it holds, the lists and check boxes by their
    // setting (a check box of packed switches by its bit too).
    struct BoundSwitch {
        QCheckBox* box;
        const DeviceSetting* setting;
        const SwitchBit* bit; // null: the setting is one check box
    };
    std::vector<std::pair<SettingsField, QLineEdit*>> fields_;
    std::vector<std::pair<QComboBox*, const DeviceSetting*>> choices_;
    std::vector<BoundSwitch> switches_;
    // The address mode lists, each with the address fields and their labels it enables.
    struct ModeGroup {
        QComboBox* mode;
        std::vector<QWidget*> widgets;
    };
    std::vector<ModeGroup> mode_groups_;
    QTreeWidget* ports_ = nullptr;
    QPushButton* port_settings_ = nullptr;
    QCheckBox* report_modify_ = nullptr;
    std::vector<QWidget*> report_widgets_; // the report fields and their labels that "Modify" enables
};

} // namespace zgui
