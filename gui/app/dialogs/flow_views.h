// The configure flows of the device page as the user sees them (configure_flow.h): one flow per
// command and device, fed with the job runner's events and its dialogs' answers. What a flow
// reports is carried out here, in order: its processing dialog, wait, settings dialog and file
// chooser open (through the dialogs' owner, which knows every open dialog), show and close; its
// messages and log rows show; the main window hears of its countdowns. A new job's processing
// dialog replaces a leftover one: the flow that still runs that job is given up. GUI thread only.
#pragma once

#include "dialog_context.h"
#include "jobs/configure_flow.h"
#include "settings/settings_import.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zgui {

class DeviceSettingsDialog;
class DialogManager;
class ProcessingDialog;
class SelectFileDialog;

class FlowViews final : public QObject {
    Q_OBJECT

public:
    FlowViews(const DialogContext& context, DialogManager& dialogs);
    // Gives up every flow still running.
    ~FlowViews() override;

    // A flow on the device with this MAC, in `language`; each returns the dialog it opens first
    // (null when none is open by the time it returns).
    ProcessingDialog* StartConfigure(const std::string& language, const std::string& mac);
    DeviceSettingsDialog* StartEditing(const std::string& language, const std::string& mac,
                                       const SettingsImport* imported);
    SelectFileDialog* StartExport(const std::string& language, const std::string& mac);
    SelectFileDialog* StartImport(const std::string& language, const std::string& mac);
    SelectFileDialog* StartFirmware(const std::string& language, const std::string& mac);
    ProcessingDialog* StartWait(JobMode mode, const std::string& language, const std::string& mac);
    // The engine has gone: every flow ends the step the engine worked on (ConfigureFlow::OnEngineGone).
    void EngineGone();
    // An engine serves the window again (ConfigureFlow::OnEngineBack).
    void EngineBack();
    // Gives up every flow without a word (the dialogs close at exit).
    void AbandonAll();

private:
    struct Run;
    class Hold;

    Run& Add(FlowKind kind, const std::string& language, const std::string& mac,
             JobMode wait_mode = JobMode::RebootWait);
    Run* Find(uint64_t id) const;
    // Hands `event` to the run's flow and carries out what it answers.
    template <typename Event>
    void Feed(uint64_t id, Event event);
    // The same event for every run (the job runner's: each flow takes its own jobs').
    template <typename Event>
    void FeedAll(Event event);
    void Carry(Run& run, const FlowOutcome& outcome);
    void OpenJob(Run& run, JobMode mode);
    void OpenWait(Run& run, JobMode mode);
    void OpenSettings(Run& run, const SettingsImport* imported);
    void OpenChooser(Run& run, bool shown);
    // The settings dialog shows again with `text` over it, then the device's login dialog over
    // it when `login`.
    void BackToSettings(Run& run, const std::string& text, bool login);
    // The processing dialog that shows the flow's step takes its texts and progress.
    void Refresh(Run& run);
    void Abandon(Run& run);
    // Forgets the runs that are over, unless an event is being handled.
    void Purge();

    const DialogContext context_;
    DialogManager& dialogs_;
    std::vector<std::unique_ptr<Run>> runs_;
    uint64_t next_id_ = 0;
    int depth_ = 0; // events being handled, one inside another
};

} // namespace zgui
