// The dialogs' owner (see dialog_manager.h).
#include "dialog_manager.h"

#include "about_dialog.h"
#include "assign_ipv4_dialog.h"
#include "com_number_dialog.h"
#include "device_settings_dialog.h"
#include "dialog_frame.h"
#include "dialog_texts.h"
#include "qt_text.h"
#include "flow_views.h"
#include "input_com_dialog.h"
#include "login_dialog.h"
#include "model/model_lookups.h"
#include "processing_dialog.h"
#include "search_address_dialog.h"
#include "select_file_dialog.h"
#include "serial_settings_dialog.h"
#include "window_gate.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <memory>
#include <utility>

namespace zgui {

// Members are built in declaration order, and flows_ is declared last, so context_ and the dialog
// pointers already exist when FlowViews receives them.
DialogManager::DialogManager(const DialogContext& context, QWidget* main_window, QObject* parent)
    : QObject(parent), context_(context), main_window_(main_window),
      flows_(std::make_unique<FlowViews>(context_, *this))
{}

// Closing here, in the destructor's body, matters: the searching dialog's destroyed handler still
// reads add_device_ and emits a signal, so the members must be alive.
DialogManager::~DialogManager() { CloseAll(); }

bool DialogManager::BringUp(QDialog* dialog)
{
    if (!dialog)
        return false;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return true;
}

// The values are read when a searching or processing dialog is made, so set them before opening
// the dialogs they are meant for.
void DialogManager::SetIntervals(int poll_ms, int tick_ms)
{
    poll_ms_ = poll_ms;
    tick_ms_ = tick_ms;
}

AboutDialog* DialogManager::OpenAbout(const std::string& language, const QString& product_version)
{
    // When the dialog is already open, the arguments of this call are dropped and the open one
    // keeps its language. The other functions that begin with Raise work the same way.
    if (Raise(about_))
        return about_;
    about_ = new AboutDialog(LanguageTexts(context_.language_file, language), product_version);
    AttachDialogFrame(about_, main_window_, OpenerBlock::Disable);
    about_->show();
    return about_;
}

AddDeviceDialog* DialogManager::OpenAddDevice(const std::string& language, AddDeviceMode mode)
{
    if (Raise(add_device_))
        return add_device_;
    add_device_ = new AddDeviceDialog(context_, language, mode);
    // A broadcast search leaves the main window usable, so this dialog can open while one runs;
    // its search command then starts out disabled until the searching dialog is destroyed.
    add_device_->AllowSearch(!IsSearching());
    connect(add_device_, &AddDeviceDialog::SearchRequested, this, &DialogManager::StartSearchFromAddDevice);
    connect(add_device_, &AddDeviceDialog::DevicesAdded, this, [this](int added) {
        if (added > 0)
            emit DevicesAdded();
    });
    connect(add_device_, &AddDeviceDialog::ComMappingsAdded, this, &DialogManager::ComMappingsAdded);
    AttachDialogFrame(add_device_, main_window_, OpenerBlock::Disable);
    connect(add_device_, &AddDeviceDialog::MonitorTargetsAdded, this, &DialogManager::MonitorTargetsAdded);
    // Slots run in the order they were connected. The frame connects its guard's release inside
    // AttachDialogFrame, so a focus signal connected afterwards reaches an enabled window.
    if (mode == AddDeviceMode::Com) // after the frame, which enables the main window first
        connect(add_device_, &QDialog::finished, this, &DialogManager::ComListFocusWanted);
    if (mode == AddDeviceMode::Monitor)
        connect(add_device_, &QDialog::finished, this, &DialogManager::MonitorListFocusWanted);
    add_device_->show();
    return add_device_;
}

SearchAddressDialog* DialogManager::OpenSearchByAddress(const std::string& language)
{
    if (IsSearching())
        return nullptr;
    if (Raise(search_address_))
        return search_address_;
    auto* dialog = new SearchAddressDialog(context_, language);
    search_address_ = dialog;
    // No StartSearch call is made here, unlike in the broadcast paths: the handler only opens the
    // searching dialog, in the language of the dialog that sent the signal.
    connect(dialog, &SearchAddressDialog::SearchStarted, this, [this, dialog](SearchKind kind) {
        OpenSearching(dialog->Language(), kind, SearchOrigin::MainWindow, main_window_);
    });
    AttachDialogFrame(dialog, main_window_, OpenerBlock::Disable);
    dialog->show();
    return dialog;
}

bool DialogManager::StartBroadcastSearch(const std::string& language)
{
    if (IsSearching())
        return false;
    // The gate may run the lambda after this function has returned, so the flag is shared instead
    // of being a captured local.
    auto started = std::make_shared<bool>(false); // outlives this call when the start waits
    // IsSearching is asked again inside the lambda because another search may have begun while
    // this one waited at the gate.
    const auto start = [this, language, started] {
        *started = !IsSearching() && StartSearch(context_.channel, SearchKind::Broadcast, "", "Act_SearchExecute");
        if (*started)
            OpenSearching(language, SearchKind::Broadcast, SearchOrigin::MainWindow, main_window_);
    };
    // A waiting start counts as success, although the engine may still refuse it later. For any
    // other answer the result is what the lambda recorded, which stays false if it did not run.
    return context_.gate.Run(GateWork::Request, start) == GateAnswer::Waits || *started;
}

void DialogManager::StartSearchFromAddDevice()
{
    if (IsSearching() || !add_device_)
        return;
    AddDeviceDialog* from = add_device_;
    const auto start = [this, from] {
        // Clearing the waiting state comes first, so that both early returns below also leave the
        // add-device dialog out of it.
        from->SetWaiting(false);
        if (IsSearching()) // another began while this one waited
            return;
        if (!StartSearch(context_.channel, SearchKind::Broadcast, "", "Act_SearchExecute"))
            return;
        OpenSearching(from->Language(), SearchKind::Broadcast, SearchOrigin::AddDeviceDialog, from);
    };
    // If the start runs at once, the answer is not Waits and the dialog is not put into the
    // waiting state; otherwise the lambda clears that state when its turn comes.
    if (context_.gate.Run(GateWork::Request, start, from) == GateAnswer::Waits)
        from->SetWaiting(true);
}

// Callers must have started the search and checked IsSearching, since searching_ is overwritten
// without a look at its old value. From here until the dialog is destroyed, IsSearching is true
// and the search commands are refused.
SearchingDialog* DialogManager::OpenSearching(const std::string& language, SearchKind kind, SearchOrigin origin,
                                              QWidget* opener)
{
    auto* dialog = new SearchingDialog(context_, language, kind, origin, search_dots_, poll_ms_);
    searching_ = dialog;
    // The origin decides who shows the results: the main window rebuilds its list, while the
    // add-device dialog, if it is still open, fills itself again.
    connect(dialog, &SearchingDialog::SearchEnded, this, [this](SearchOrigin from, int added) {
        if (from == SearchOrigin::MainWindow)
            emit DevicesAdded(); // the list is rebuilt even when nothing joined
        else if (add_device_)
            add_device_->Fill();
        (void)added;
    });
    // Once it is gone, searches may start again.
    connect(dialog, &QObject::destroyed, this, [this] {
        if (add_device_)
            add_device_->AllowSearch(true);
        emit SearchingChanged(false);
    });
    if (add_device_)
        add_device_->AllowSearch(false);
    // Only a search begun in the add-device dialog blocks its opener; one begun from the main
    // window leaves it usable.
    AttachDialogFrame(dialog, opener,
                      origin == SearchOrigin::AddDeviceDialog ? OpenerBlock::Disable : OpenerBlock::None);
    dialog->show();
    emit SearchingChanged(true);
    return dialog;
}

LoginDialog* DialogManager::OpenLogin(const std::string& language, const std::string& mac, QWidget* opener)
{
    if (Raise(login_))
        return login_;
    login_ = new LoginDialog(context_, language, mac);
    // Held as a QPointer because the opener may be gone by the time the login ends. The raw opener
    // captured below is only compared with null, to tell which case this was.
    QPointer<QWidget> over = opener ? opener : main_window_.data();
    AttachDialogFrame(login_, over, OpenerBlock::Disable);
    // Connected after the frame, whose handler enables its opener first: a disabled list takes
    // no focus.
    connect(login_, &QDialog::finished, this, [this, over, opener](int result) {
        if (result == QDialog::Accepted)
            emit DevicesChanged();
        // Without an explicit opener the login came from the main window, so its device list gets
        // the focus; otherwise the opener itself is brought back to the front.
        if (!opener) {
            emit DeviceListFocusWanted();
        } else if (over) {
            over->raise();
            over->activateWindow();
        }
    });
    login_->show();
    return login_;
}

AssignIPv4Dialog* DialogManager::OpenAssignIPv4(const std::string& language, const std::string& mac)
{
    if (Raise(assign_))
        return assign_;
    auto* dialog = new AssignIPv4Dialog(context_, language, mac);
    assign_ = dialog;
    connect(dialog, &AssignIPv4Dialog::AddressChanged, this, &DialogManager::DevicesChanged);
    // The wait opens as a separate dialog that does not block the main window, and it takes
    // language and MAC from this dialog at the moment of the signal.
    connect(dialog, &AssignIPv4Dialog::Restarting, this,
            [this, dialog] { OpenWait(JobMode::RebootWait, dialog->Language(), dialog->Mac()); });
    AttachDialogFrame(assign_, main_window_, OpenerBlock::Disable);
    connect(assign_, &QDialog::finished, this, &DialogManager::DeviceListFocusWanted); // after the frame
    assign_->show();
    return assign_;
}

InputComDialog* DialogManager::OpenInputCom(const std::string& language)
{
    if (Raise(input_com_))
        return input_com_;
    input_com_ = new InputComDialog(context_, language);
    connect(input_com_, &InputComDialog::ComMappingsAdded, this, &DialogManager::ComMappingsAdded);
    AttachDialogFrame(input_com_, main_window_, OpenerBlock::Disable);
    connect(input_com_, &QDialog::finished, this, &DialogManager::ComListFocusWanted); // after the frame
    input_com_->show();
    return input_com_;
}

// The rows are moved into a new dialog. If one is already open it keeps its own rows, and those
// passed here are dropped.
ComNumberDialog* DialogManager::OpenComNumber(const std::string& language, std::vector<ComRowKey> rows)
{
    if (Raise(com_number_))
        return com_number_;
    com_number_ = new ComNumberDialog(context_, language, std::move(rows));
    connect(com_number_, &ComNumberDialog::ComNumbersChanged, this, &DialogManager::ComNumbersChanged);
    AttachDialogFrame(com_number_, main_window_, OpenerBlock::Disable);
    connect(com_number_, &QDialog::finished, this, &DialogManager::ComListFocusWanted); // after the frame
    com_number_->show();
    return com_number_;
}

SelectFileDialog* DialogManager::OpenSelectFile(const std::string& language, SelectFileMode mode,
                                                const QString& caption, const LogBook* log)
{
    if (Raise(select_file_))
        return select_file_;
    auto* dialog = new SelectFileDialog(context_, language, mode, caption, log);
    select_file_ = dialog;
    connect(dialog, &SelectFileDialog::ComMappingsChanged, this, &DialogManager::ComMappingsChanged);
    AttachDialogFrame(dialog, main_window_, OpenerBlock::Disable);
    // After the frame, which gives the main window back first.
    connect(dialog, &QDialog::finished, this, [this, dialog, mode] {
        if (mode == SelectFileMode::SaveInfoLog || mode == SelectFileMode::SaveMonitorLog)
            emit LogSaveEnded(dialog->Succeeded());
        if (mode == SelectFileMode::ExportComList || mode == SelectFileMode::ImportComList)
            emit ComListFocusWanted();
    });
    dialog->show();
    return dialog;
}

// This is more than a query: a visible chooser is also brought to the front. A hidden one must not
// go through Raise, which would show it while its job is still running.
bool DialogManager::FileCommandBlocked()
{
    if (select_file_) { // one file command at a time: the open one comes up, unless it waits hidden for its job
        if (select_file_->isVisible())
            Raise(select_file_);
        return true;
    }
    return !settings_.isNull(); // none beside the settings dialog
}

SelectFileDialog* DialogManager::OpenSettingsExport(const std::string& language, const std::string& mac)
{
    // When blocked, the result is the chooser already open, whatever its mode, or null if it is
    // the settings dialog that blocks. Import and firmware update return the same.
    if (FileCommandBlocked())
        return select_file_;
    return flows_->StartExport(language, mac);
}

SelectFileDialog* DialogManager::OpenSettingsImport(const std::string& language, const std::string& mac)
{
    if (FileCommandBlocked())
        return select_file_;
    return flows_->StartImport(language, mac);
}

SelectFileDialog* DialogManager::OpenFirmwareUpdate(const std::string& language, const std::string& mac)
{
    if (FileCommandBlocked())
        return select_file_;
    return flows_->StartFirmware(language, mac);
}

ProcessingDialog* DialogManager::OpenSettingsRead(const std::string& language, const std::string& mac)
{
    // Here the open settings dialog is not raised; the caller just gets null.
    if (settings_) // one settings dialog at a time
        return nullptr;
    return flows_->StartConfigure(language, mac);
}

DeviceSettingsDialog* DialogManager::OpenDeviceSettings(const std::string& language, const std::string& mac,
                                                        const SettingsImport* imported)
{
    if (Raise(settings_))
        return settings_;
    return flows_->StartEditing(language, mac, imported);
}

ProcessingDialog* DialogManager::OpenWait(JobMode mode, const std::string& language, const std::string& mac)
{
    // The device may have left the list since the caller took its MAC, and then no wait is
    // started.
    if (!FindDeviceByMac(context_.state, mac))
        return nullptr;
    return flows_->StartWait(mode, language, mac);
}

// Makes the chooser without checking for an open one, so FileCommandBlocked has to be asked first,
// as the three file commands do. Any mode other than the two settings modes gets the firmware
// caption.
SelectFileDialog* DialogManager::OpenChooserView(const std::string& language, SelectFileMode mode,
                                                 const std::string& mac, bool shown)
{
    const char* caption_key = mode == SelectFileMode::ExportSettings ? "ID_EXPORT_SETTINGS"
        : mode == SelectFileMode::ImportSettings                     ? "ID_IMPORT_SETTINGS"
                                                                     : "ID_FIRMWARE_UPDATE";
    auto* dialog = new SelectFileDialog(context_, language, mode,
                                        ToQString(LanguageTexts(context_.language_file, language)(caption_key)));
    dialog->SetDevice(mac);
    select_file_ = dialog;
    AttachDialogFrame(dialog, main_window_, OpenerBlock::Disable);
    connect(dialog, &QDialog::finished, this, &DialogManager::DeviceListFocusWanted); // after the frame
    // A chooser left hidden already disables the main window, since the block was taken in
    // AttachDialogFrame.
    if (shown)
        dialog->show();
    return dialog;
}

// Waits and jobs are tracked apart: several waits can be open together in waits_, while
// job_dialog_ holds a single read or write job.
ProcessingDialog* DialogManager::OpenProcessingView(JobMode mode, const std::string& language,
                                                    const ProcessingShown& shown)
{
    const bool wait = mode == JobMode::RebootWait || mode == JobMode::UploadWait;
    auto* dialog = new ProcessingDialog(LanguageTexts(context_.language_file, language), mode, tick_ms_);
    // The settings read that the main window starts keeps it disabled; the other jobs' openers
    // (the settings dialog, the file chooser) hide themselves, and a wait leaves it usable.
    AttachDialogFrame(dialog, main_window_,
                      mode == JobMode::ReadForSettings ? OpenerBlock::Disable : OpenerBlock::None);
    if (wait) {
        // Entries of waits that have closed are null by now; dropping them here keeps the list
        // from growing with each restart.
        std::erase_if(waits_, [](const QPointer<ProcessingDialog>& d) { return d.isNull(); });
        waits_.emplace_back(dialog);
    } else {
        job_dialog_ = dialog;
    }
    connect(dialog, &QDialog::finished, this, &DialogManager::DevicesChanged);
    // The contents are set before show(), so the dialog first appears filled, and Start comes
    // after both.
    dialog->Display(shown);
    dialog->show();
    dialog->Start();
    // Showing the dialog may have taken the activation, so a wait hands it back to the main window
    // and its device list.
    if (wait) {
        if (main_window_)
            main_window_->activateWindow();
        emit DeviceListFocusWanted();
    }
    return dialog;
}

DeviceSettingsDialog* DialogManager::OpenSettingsView(const std::string& language, const std::string& mac,
                                                      const SettingsImport* imported)
{
    auto* dialog = new DeviceSettingsDialog(context_, language, mac, imported);
    settings_ = dialog;
    connect(dialog, &DeviceSettingsDialog::SerialSettingsRequested, this, &DialogManager::OpenSerialSettings);
    AttachDialogFrame(dialog, main_window_, OpenerBlock::Disable);
    // Runs on OK and Cancel alike, so the device list is redrawn and focused however the dialog
    // ended.
    connect(dialog, &QDialog::finished, this, [this] { // after the frame, which gives the window back
        emit DevicesChanged();
        emit DeviceListFocusWanted();
    });
    if (main_window_)
        main_window_->raise();
    dialog->show();
    return dialog;
}

DeviceSettingsDialog* DialogManager::ShownSettingsDialog() const { return settings_; }

SerialSettingsDialog* DialogManager::OpenSerialSettings()
{
    if (Raise(serial_settings_))
        return serial_settings_;
    // Without an open settings dialog, or with no port selected in it, there is nothing to edit
    // and the result is null.
    DeviceSettingsDialog* settings = settings_;
    if (!settings || settings->SelectedPorts().empty())
        return nullptr;
    auto* dialog = new SerialSettingsDialog(LanguageTexts(context_.language_file, settings->Language()),
                                            settings->WorkingPorts(), settings->SelectedPorts(),
                                            settings->InterfaceMask(), context_.messages);
    serial_settings_ = dialog;
    connect(dialog, &SerialSettingsDialog::Chosen, settings, &DeviceSettingsDialog::ApplySerialChoice);
    // The opener is the settings dialog, not the main window, which stays disabled through the
    // settings dialog's own block.
    AttachDialogFrame(dialog, settings, OpenerBlock::Disable);
    // With settings as the context object, Qt drops this connection when that dialog is destroyed,
    // so the captured raw pointer is not used after it.
    connect(dialog, &QDialog::finished, settings, [settings] { // after the frame gave the settings dialog back
        settings->raise();
        settings->activateWindow();
        settings->PortList()->setFocus();
    });
    dialog->show();
    return dialog;
}

// Hidden dialogs are listed too, because the test is whether the object still exists, not whether
// it is visible.
std::vector<QDialog*> DialogManager::OpenDialogs() const
{
    std::vector<QDialog*> open;
    for (QDialog* d : std::initializer_list<QDialog*> { about_, add_device_, search_address_, searching_, login_,
                                                        assign_, input_com_, com_number_, select_file_, job_dialog_,
                                                        settings_, serial_settings_ })
        if (d)
            open.push_back(d);
    for (const QPointer<ProcessingDialog>& d : waits_)
        if (d)
            open.push_back(d);
    return open;
}

void DialogManager::CloseAll()
{
    // The flows are abandoned before their dialogs are deleted, so that they are no longer working
    // when their views disappear.
    flows_->AbandonAll(); // their jobs stop
    // OpenDialogs returns a separate list, so the pointers going null during the loop do not
    // disturb it. Deletion skips the finished handlers, but each frame guard still gives its
    // opener back.
    for (QDialog* dialog : OpenDialogs())
        delete dialog;
    waits_.clear();
}

// Only the configure flows are told; dialogs opened outside them, such as the login, are not
// touched here.
void DialogManager::EngineGone() { flows_->EngineGone(); }

void DialogManager::EngineBack() { flows_->EngineBack(); }

} // namespace zgui
