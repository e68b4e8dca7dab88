// The dialogs' owner: the one place that opens the dialogs of the device and COM pages, knows which are
// open (QPointers, null once a dialog is gone) and carries their results to the main window by
// signals. The main window makes one, with its own services in the context, and calls the Open
// functions from its commands; it passes its current language, which the dialog keeps. The
// settings commands run as configure flows (flow_views.h), whose dialogs open here too.
//
// At most one dialog of each kind is open (asking again brings the open one to the front), and
// at most one search runs: while one does, the search commands are refused (SearchingChanged
// tells the main window to disable them). A new read or write job's processing dialog replaces a
// leftover one (its job is stopped); reboot and upload waits may be open beside it, one per box.
#pragma once

#include "add_device_dialog.h"
#include "com/com_mappings.h"
#include "dialog_context.h"
#include "processing_dialog.h"
#include "jobs/processing_machine.h"
#include "settings/settings_import.h"
#include "device/search_session.h"
#include "searching_dialog.h"
#include "files/select_file.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace zgui {

class AboutDialog;
class AssignIPv4Dialog;
class ComNumberDialog;
class DeviceSettingsDialog;
class FlowViews;
class InputComDialog;
class LoginDialog;
class SearchAddressDialog;
class SelectFileDialog;
class SerialSettingsDialog;

class DialogManager final : public QObject {
    Q_OBJECT

public:
    // `main_window` opens the dialogs and is disabled while most are open.
    DialogManager(const DialogContext& context, QWidget* main_window, QObject* parent = nullptr);
    // Closes every dialog still open (their jobs stop).
    ~DialogManager() override;

    // About: `product_version` is the engine's version text (may be empty).
    AboutDialog* OpenAbout(const std::string& language, const QString& product_version);
    // The add-device dialog over the last search's results; `mode` says where the chosen boxes go.
    AddDeviceDialog* OpenAddDevice(const std::string& language, AddDeviceMode mode);
    // The search-by-address dialog; null while a search runs.
    SearchAddressDialog* OpenSearchByAddress(const std::string& language);
    // Starts a broadcast search whose results join the device page; false while a search runs or
    // when the engine refused. While the engine works for a box, the start waits for it (true).
    bool StartBroadcastSearch(const std::string& language);
    // The login dialog for the device with this MAC (the caller checked that it needs a login),
    // over `opener` (null: the main window), which it holds while it is open and gives the focus
    // back to.
    LoginDialog* OpenLogin(const std::string& language, const std::string& mac, QWidget* opener = nullptr);
    // The assign-address dialog for the device with this MAC (the caller checked that it is
    // logged in or needs no login, and not busy).
    AssignIPv4Dialog* OpenAssignIPv4(const std::string& language, const std::string& mac);
    // The Add COM by IP dialog.
    InputComDialog* OpenInputCom(const std::string& language);
    // The COM number dialog on these rows of the COM list (the Modify command's checks passed).
    ComNumberDialog* OpenComNumber(const std::string& language, std::vector<ComRowKey> rows);
    // The select-file dialog in `mode` with the command's caption; `log` is the log a log-saving
    // mode writes (it must outlive the dialog), else null.
    SelectFileDialog* OpenSelectFile(const std::string& language, SelectFileMode mode, const QString& caption,
                                     const LogBook* log = nullptr);
    // The settings export's flow on the device with this MAC: its select-file dialog; OK hides
    // it while the read job writes the file, whose end closes it (or shows it again when the file
    // cannot be made).
    SelectFileDialog* OpenSettingsExport(const std::string& language, const std::string& mac);
    // The settings import's flow: the device's settings are read first (the select-file dialog
    // waits hidden); a complete read shows the select-file dialog, a failed one closes it. Its OK
    // opens the settings dialog with the file's values.
    SelectFileDialog* OpenSettingsImport(const std::string& language, const std::string& mac);
    // The firmware update's flow: its select-file dialog; OK starts the update and its upload wait.
    SelectFileDialog* OpenFirmwareUpdate(const std::string& language, const std::string& mac);

    // The settings command's flow: reads the device's settings under the processing dialog; when
    // the read completes, the settings dialog opens on the values read (a failed read opens
    // nothing). Returns the processing dialog.
    ProcessingDialog* OpenSettingsRead(const std::string& language, const std::string& mac);
    // The settings dialog on the device with this MAC, whose settings were just read, showing
    // them or, after an import, the file's values: a configure flow that begins at it. Its OK
    // starts the write job; the job's end closes it.
    DeviceSettingsDialog* OpenDeviceSettings(const std::string& language, const std::string& mac,
                                             const SettingsImport* imported = nullptr);
    // A reboot or upload wait of the device with this MAC beside the main window (a box that
    // restarts after a new address); nothing opens for a device no longer listed.
    ProcessingDialog* OpenWait(JobMode mode, const std::string& language, const std::string& mac);
    // The serial settings dialog for the ports selected in the open settings dialog.
    SerialSettingsDialog* OpenSerialSettings();
    DeviceSettingsDialog* ShownSettingsDialog() const;

    bool IsSearching() const { return !searching_.isNull(); }
    // The read or write job's dialog, while one is open.
    ProcessingDialog* JobDialog() const { return job_dialog_; }
    // Every dialog still open, for a test or the pictures.
    std::vector<QDialog*> OpenDialogs() const;
    // Closes every dialog at once (at exit).
    void CloseAll();
    // The engine has gone: the processing dialogs and waits of the work it did close (the
    // configure flows end their steps).
    void EngineGone();
    // An engine serves the window again: a settings dialog's OK may write once the box is logged in to.
    void EngineBack();

    // How often the searching dialog polls and the processing dialog ticks (tests shorten them).
    void SetIntervals(int poll_ms, int tick_ms);

signals:
    // Devices joined the device page (rebuild its list).
    void DevicesAdded();
    // A device's state or address changed (redraw the device list).
    void DevicesChanged();
    // A search began (true) or ended (false): the search commands follow.
    void SearchingChanged(bool searching);
    // The device list should take the focus (a login or address dialog closed, a wait opened).
    void DeviceListFocusWanted();
    // A COM mapping entry was added (show it in the COM list, then apply the mappings); sent while
    // its dialog is still open.
    void ComMappingsAdded();
    // The COM list should take the focus (a COM dialog closed).
    void ComListFocusWanted();
    // Monitor targets were added (rebuild the port-monitor list); sent while the dialog is open.
    void MonitorTargetsAdded();
    // The port-monitor list should take the focus (the add-device dialog in monitor mode closed).
    void MonitorListFocusWanted();
    // The COM number dialog gave mappings new numbers (refresh the COM list, then apply the
    // mappings); sent while it is still open.
    void ComNumbersChanged();
    // An import changed the COM mappings (show them in the COM list, then apply the mappings);
    // sent while its dialog is still open.
    void ComMappingsChanged();
    // A log-saving select-file dialog closed: `saved` tells whether it wrote the log.
    void LogSaveEnded(bool saved);

private:
    friend class FlowViews;

    // The dialogs of the configure flows, opened for FlowViews. A processing dialog shows
    // `shown`, ticks and, as a wait, leaves the main window usable; the file chooser opens shown
    // or waiting hidden.
    ProcessingDialog* OpenProcessingView(JobMode mode, const std::string& language, const ProcessingShown& shown);
    DeviceSettingsDialog* OpenSettingsView(const std::string& language, const std::string& mac,
                                           const SettingsImport* imported);
    SelectFileDialog* OpenChooserView(const std::string& language, SelectFileMode mode, const std::string& mac,
                                      bool shown);

    SearchingDialog* OpenSearching(const std::string& language, SearchKind kind, SearchOrigin origin, QWidget* opener);
    void StartSearchFromAddDevice();
    // Shows an open dialog and brings it to the front; false for none.
    static bool BringUp(QDialog* dialog);
    template <typename Dialog>
    bool Raise(const QPointer<Dialog>& dialog)
    {
        return BringUp(dialog.data());
    }
    // Whether a file command must not open its dialog now (one is open, or the settings dialog).
    bool FileCommandBlocked();

    const DialogContext context_;
    QPointer<QWidget> main_window_;
    int search_dots_ = 1; // the searching dialog's caption cycle, continued by the next one
    int poll_ms_ = 1000;
    int tick_ms_ = 1000;

    QPointer<AboutDialog> about_;
    QPointer<AddDeviceDialog> add_device_;
    QPointer<SearchAddressDialog> search_address_;
    QPointer<SearchingDialog> searching_;
    QPointer<LoginDialog> login_;
    QPointer<AssignIPv4Dialog> assign_;
    QPointer<InputComDialog> input_com_;
    QPointer<ComNumberDialog> com_number_;
    QPointer<SelectFileDialog> select_file_;
    QPointer<ProcessingDialog> job_dialog_;
    QPointer<DeviceSettingsDialog> settings_;
    QPointer<SerialSettingsDialog> serial_settings_;
    std::vector<QPointer<ProcessingDialog>> waits_;
    std::unique_ptr<FlowViews> flows_; // the configure flows; made last, gone first
};

} // namespace zgui
