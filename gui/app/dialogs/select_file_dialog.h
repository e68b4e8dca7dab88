// The select-file dialog: a read-only path field that only Browse fills (through the system's
// file picker, opened without a nested event loop), and OK, which runs the mode's action on the
// path (select_file.h). A refusal or failed write leaves the dialog open with its path; success
// shows its message and closes the dialog. The settings modes work on one device, for its
// configure flow (configure_flow.h), which takes the path or the file's values and says when the
// dialog shows, waits and closes: the export hides the dialog while its read job writes the
// file; the import closes it once the settings dialog takes the file's values; the firmware mode
// waits while the box is asked (OK and Browse are off, Cancel, Esc and the close box still close
// it) and closes once the update started. The COM list import asks the engine for the COM numbers
// in use: while the engine works for a box (window_gate.h), its OK waits in the same way, and
// runs once the engine is free.
#pragma once

#include "dialog_context.h"
#include "files/select_file.h"
#include "window/log_book.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zgui {

class SelectFileDialog final : public QDialog {
    Q_OBJECT

public:
    // `caption` is the command's own; `log` is the log a log-saving mode writes (else null; it
    // must outlive the dialog).
    SelectFileDialog(const DialogContext& context, const std::string& language, SelectFileMode mode,
                     const QString& caption, const LogBook* log = nullptr);

    // The device of the settings and firmware modes.
    void SetDevice(const std::string& mac) { mac_ = mac; }

    SelectFileMode Mode() const { return mode_; }
    const std::string& Mac() const { return mac_; }
    const std::string& Language() const { return texts_.Language(); }
    // Whether OK did the mode's work (a log mode's file was written).
    bool Succeeded() const { return succeeded_; }
    QLineEdit* PathField() const { return path_; }
    QPushButton* BrowseButton() const { return browse_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* WaitingLabel() const { return waiting_label_; }
    // Whether the firmware start, or the COM list import, waits for the engine.
    bool Waiting() const { return waiting_; }
    // The picker while Browse has it open, and the replace question while it is asked.
    QFileDialog* Picker() const { return picker_; }
    QMessageBox* ReplaceQuestion() const { return question_; }

    // The picker's answer: the path is checked and, when it names a file a saving mode would
    // replace, the user is asked first; a refused path leaves the field as it was.
    void PathChosen(const QString& path);
    // It waits for the box or the engine (true), or no longer: it says so, OK and Browse are off.
    void SetWaiting(bool waiting);
    // The firmware update started: it stops waiting and closes, having done its work.
    void FirmwareStarted();

signals:
    // The COM mappings changed (an import): the COM list is to show them and the apply step to
    // run. Sent before the dialog closes.
    void ComMappingsChanged();
    // The settings export's path passed: the dialog is hidden; the read job is to write the file.
    void ExportRequested(const std::string& path);
    // The settings import's file passed its checks: the settings dialog is to open with its
    // values. Sent before the dialog closes.
    void SettingsImported(const zgui::SettingsImport& imported);
    // The firmware file can serve: the update is to start (the dialog stays until told).
    void FirmwareRequested(const std::string& path);

private:
    void Browse();
    void SetPath(const QString& path);
    void Accept();
    // OK's work on the chosen path.
    void RunMode();
    void Show(QWidget* over, const SelectFileOutcome& outcome);
    void BackToFront();

    const DialogContext& context_;
    const LanguageTexts texts_;
    const SelectFileMode mode_;
    const LogBook* log_;
    std::string mac_;
    bool succeeded_ = false;
    bool waiting_ = false;
    QLineEdit* path_;
    QLabel* waiting_label_;
    QPushButton* browse_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QPointer<QFileDialog> picker_;
    QPointer<QMessageBox> question_;
};

} // namespace zgui
