// The add-device dialog: the boxes of the last search with check boxes, those not yet added in
// its mode checked; "select all", the IPv6 view (addresses shown and used by IPv6), a new search,
// OK and Cancel. Its mode says where the boxes go: the device page, the COM page (each box a
// COM mapping), or the port monitor (each box a monitor target). OK checks the whole choice
// first and adds every checked box, or refuses with a message and adds nothing. Rows are tied to
// boxes by MAC. In the COM and monitor modes OK asks the engine; while the engine works for a box
// (window_gate.h), it waits, says so and stays closable, then adds what is checked by then.
#pragma once

#include "com/add_com_choice.h"
#include "device/add_device_choice.h"
#include "dialog_context.h"
#include "monitor/add_monitor_choice.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace zgui {

class AddDeviceDialog final : public QDialog {
    Q_OBJECT

public:
    AddDeviceDialog(const DialogContext& context, const std::string& language, AddDeviceMode mode);

    const std::string& Language() const { return texts_.Language(); }
    AddDeviceMode Mode() const { return mode_; }
    QTreeWidget* List() const { return list_; }
    QCheckBox* AllBox() const { return all_; }
    QCheckBox* Ipv6Box() const { return ipv6_; }
    QPushButton* SearchButton() const { return search_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* WaitingLabel() const { return waiting_label_; }

    // Rebuilds the rows from the search results (after a search, or a switch of the IPv6 view;
    // the user's own checks are dropped).
    void Fill();
    // Says that OK or a search waits for the engine (OK and Search disabled), or no longer waits.
    void SetWaiting(bool waiting);
    // Whether a new search may start from here (not while one runs).
    void AllowSearch(bool allowed);

signals:
    // The user asks for a new broadcast search from this dialog.
    void SearchRequested();
    // Boxes joined the device page.
    void DevicesAdded(int count);
    // COM mode: the boxes became COM mappings (show them, then apply them); sent before the
    // dialog closes.
    void ComMappingsAdded();
    // Monitor mode: the boxes became monitor targets; sent before the dialog closes.
    void MonitorTargetsAdded();

private:
    void Accept();
    // Adds the checked boxes, or refuses.
    void AddChecked();
    std::vector<AddDeviceRow> Rows() const;

    const DialogContext& context_;
    const LanguageTexts texts_;
    const AddDeviceMode mode_;
    QCheckBox* all_;
    QTreeWidget* list_;
    QPushButton* search_;
    QCheckBox* ipv6_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QLabel* waiting_label_;
    bool waiting_ = false;
    bool search_allowed_ = true;
};

} // namespace zgui
