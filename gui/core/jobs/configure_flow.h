// One run of a settings command of the device page on one box, from the command to its end:
// Configure (read, edit, write, save and reboot), the settings export and import, the firmware
// update, and a lone reboot or upload wait (a box that restarts after a new address). The flow
// holds the run's state, drives the processing dialog's model of each step (processing_machine.h)
// and starts the box requests of its steps on workers. The Qt layer tells it what happens (a
// tick, a job's step or end, a dialog's OK or close) and it answers every event with what the
// widgets are to do, in order, as data (FlowOutcome): open, show and close the processing
// dialog, the wait, the settings dialog and the file chooser, show a message, write a log row,
// start the device page's countdown. It opens no window and drives no timer. A flow is known by
// its device's MAC; GUI thread only.
//
// States and their legal transitions (any state may be abandoned, which ends it quietly):
//
//   ChoosingFile      the file chooser is up (export, import, firmware)
//                     -> Reading (export: a file chosen), Editing (import: the file's values
//                        taken), StartingFirmware (firmware: a file chosen), Ended (it closed)
//   Reading           the settings reader runs under the processing dialog
//                     -> Editing (configure), ChoosingFile (import; an export file that cannot
//                        be made), Ended (exported; the device is gone), Failed
//   Editing           the settings dialog is up and the box's configuration is held for it
//                     -> Writing (its OK), Ended (closed without OK); an OK while the engine
//                        is away, or once an engine came back that does not know the login
//                        (it went with the engine before), stays Editing: the dialog shows
//                        again with what the user typed and says why, and for the login the
//                        login dialog opens over it; the next OK asks for the hold again and
//                        writes
//   Writing           the settings writer runs under the processing dialog
//                     -> Saving (it changed the box), Ended (nothing changed), Failed
//   Saving            the box saves and restarts; the processing dialog stays up
//                     -> WaitingForReboot (both done), Ended (both done after the user closed
//                        the processing dialog: no wait opens), Failed (not saved or not
//                        restarted)
//   StartingFirmware  the firmware start waits for the box; the chooser says so
//                     -> WaitingForUpload or WaitingForReboot (started; the wait opens),
//                        ChoosingFile (refused), Ended (started or refused after the chooser
//                        was closed: the device still follows the box)
//   WaitingForUpload  the upload wait counts down -> WaitingForReboot
//   WaitingForReboot  the reboot wait counts down -> Ended (counted down, or closed by the user)
//   Ended, Failed     over: nothing more happens (a box request of the flow that is still out,
//                     the hold or its release, runs on unheard)
//
// A step that fails is reported once, in the information log and in a message, and nothing of
// it follows: no settings dialog, no export message, no save, no reboot.
//
// The user may close the processing dialog of a step at any time (a dialog that waits on a box
// stays closable): a read or a write stops there, its job's later reports are dropped, and
// nothing of it follows (a stopped write is logged as not saved, and nothing is saved or
// restarted). The save and restart that a write asked for is in the engine already and cannot be
// called back: its answer still reaches the device (its log row, the device page's countdown, or
// the message that it failed), but no reboot wait opens.
#pragma once

#include "files/language_texts.h"
#include "jobs/job_launcher.h"
#include "jobs/job_mode.h"
#include "jobs/processing_machine.h"
#include "jobs/save_reboot.h"
#include "jobs/settings_job.h"
#include "jobs/write_job.h"
#include "model/gui_state.h"
#include "settings/config_auth.h"
#include "settings/firmware_start.h"
#include "settings/settings_import.h"
#include "window/dialog_answer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zgui {

enum class FlowKind {
    Configure,      // read, edit, write, save and reboot
    ExportSettings, // choose a file, read the settings into it
    ImportSettings, // read, choose a file, edit its values, write, save and reboot
    UpdateFirmware, // choose a file, start the update, wait for the upload and the reboot
    Wait,           // only a reboot or upload wait
};

enum class FlowState {
    ChoosingFile,
    Reading,
    Editing,
    Writing,
    Saving,
    StartingFirmware,
    WaitingForUpload,
    WaitingForReboot,
    Ended,
    Failed,
};

// What the widgets are to do.
enum class FlowStep {
    OpenJob,        // the processing dialog of the flow's job opens (`mode`; the settings read holds the main window)
    FinishJob,      // it stops, hides and gives its opener back: the job is over
    CloseJob,       // it closes
    OpenWait,       // the reboot or upload wait opens beside the main window (`mode`)
    CloseWait,      // it counted down: it closes
    OpenSettings,   // the settings dialog opens on the device, showing `imported` values when set
    ShowHint,       // the settings dialog's hint shows (`on`) or hides: the configuration is held elsewhere
    CloseSettings,  // the write is over: the settings dialog closes
    BackToSettings, // the settings dialog shows again as the user left it, with `text` over it; then,
                    // when `on`, the login dialog of the device opens over it
    OpenChooser,    // the file chooser of the flow's command opens, shown (`on`) or waiting hidden
    ShowChooser,    // it shows again (the import's read completed; an export file could not be made)
    ChooserWaits,   // it waits for the box (`on`) or no longer
    ChooserDone,    // the firmware update started: it stops waiting and closes as having done its work
    CloseChooser,   // it closes
    Message,        // a message box (`kind`, `text`)
    LogRow,         // a row of the information log (`text`)
    StartCountdown, // the device page's countdown starts; the device counts `seconds` down
};

struct FlowOutcome {
    FlowStep step;
    std::string text {};
    MessageKind kind = MessageKind::Error;
    JobMode mode = JobMode::RebootWait;
    bool on = true;
    int32_t seconds = 0;
    std::optional<SettingsImport> imported {};
};

using FlowOutcomes = std::vector<FlowOutcome>;

struct FlowSetup {
    FlowKind kind = FlowKind::Configure;
    std::string mac;                         // the device of DeviceList
    std::string language;                    // of every text the flow shows
    bool use_ipv6 = false;                   // its requests carry the device's IPv6 address
    JobMode wait_mode = JobMode::RebootWait; // Wait: which wait
};

struct FlowContext {
    GuiState& state;
    const LanguageFile& language_file;
    IJobLauncher& jobs; // the settings jobs, and the box requests of the hold, the save and the firmware start
};

class ConfigureFlow {
public:
    ConfigureFlow(FlowSetup setup, const FlowContext& context);
    // Abandons what still runs.
    ~ConfigureFlow();
    ConfigureFlow(const ConfigureFlow&) = delete;
    ConfigureFlow& operator=(const ConfigureFlow&) = delete;

    // The command: Configure and ImportSettings read the box, ExportSettings and UpdateFirmware
    // open the file chooser, Wait opens its wait.
    FlowOutcomes Start();
    // A Configure flow that begins at the settings dialog (the settings are read already),
    // showing `imported` values when given.
    FlowOutcomes StartEditing(const SettingsImport* imported = nullptr);

    // A tick of the one-second timer of the dialog that shows the flow's step.
    FlowOutcomes OnTick();
    // The worker runner's events, for any job: each flow takes those of its own jobs.
    FlowOutcomes OnJobStep(uint64_t job, int count);
    FlowOutcomes OnAliveAnswered(uint64_t job);
    FlowOutcomes OnJobWaiting(uint64_t job, bool waiting);
    FlowOutcomes OnJobEnded(uint64_t job, const JobResult& result);
    // The settings dialog's OK passed its checks; `input` is what it holds.
    FlowOutcomes OnSettingsOk(WriteJobInput input);
    // The settings dialog closes, by any path (its Cancel, or the flow's CloseSettings).
    FlowOutcomes OnSettingsClosed();
    // The chooser's OK passed its checks: the export's file, the import's values, the firmware's file.
    FlowOutcomes OnExportFile(const std::string& path);
    FlowOutcomes OnImportFile(SettingsImport imported);
    FlowOutcomes OnFirmwareFile(const std::string& path);
    // The chooser closes, by any path.
    FlowOutcomes OnChooserClosed();
    // The wait closes, by any path (its close box, or the flow's CloseWait).
    FlowOutcomes OnWaitClosed();
    // The processing dialog of the flow's job closes, by any path (the user, or the flow's CloseJob).
    FlowOutcomes OnJobClosed();
    // The engine has gone, and the step it worked on for the flow with it (the user is told once,
    // by the window): a read, write or save stops and its processing dialog closes (with the
    // settings dialog, whose changes the box was not sent whole), a firmware start stops and its
    // chooser no longer waits, a wait closes (the box no longer counts on the device page either).
    // Choosing a file and editing the settings go on; the box's hold went with the engine.
    FlowOutcomes OnEngineGone();
    // An engine serves the window again (the window asked the user to log in again first).
    FlowOutcomes OnEngineBack();
    // Gives the flow up without a word: its job, or the save it waits for, is stopped.
    void Abandon();

    FlowKind Kind() const { return setup_.kind; }
    FlowState State() const { return state_; }
    const std::string& Mac() const { return setup_.mac; }
    bool Over() const { return state_ == FlowState::Ended || state_ == FlowState::Failed; }
    // Whether the processing dialog of its job, or its wait, shows the step now.
    bool ShowsJob() const;
    bool ShowsWait() const;
    // The model of the step it runs or ran last (null before the first).
    const ProcessingMachine* Processing() const { return machine_.get(); }

private:
    void StartStep(JobMode mode);
    FlowOutcomes Read(JobMode mode);
    FlowOutcomes Wait(JobMode mode);
    FlowOutcomes Edit(const SettingsImport* imported);
    FlowOutcomes StepOver();
    FlowOutcomes ReadOver();
    FlowOutcomes WriteOver();
    FlowOutcomes StepFailed();
    FlowOutcomes SaveAnswered();
    FlowOutcomes FirmwareAnswered();
    // Asks for the box's hold; after an engine's return the box is asked whether it lives first,
    // which starts the engine's manager of it again.
    void HoldConfiguration(bool alive_first);
    CDeviceInfo* Device() const;

    FlowSetup setup_;
    FlowContext context_;
    const LanguageTexts texts_; // in setup_.language
    FlowState state_ = FlowState::Ended;
    std::unique_ptr<ProcessingMachine> machine_;
    std::string export_path_;
    WriteJobInput write_;
    bool chooser_open_ = false;
    bool job_shown_ = true;    // the processing dialog of the running step is still open
    bool engine_away_ = false; // the engine went, and none serves the window yet
    bool hold_lost_ = false;   // the engine went since the hold was asked for
    // The box requests it waits for, by job id (0: none), and where their workers put the replies.
    uint64_t hold_job_ = 0;
    uint64_t save_job_ = 0;
    uint64_t firmware_job_ = 0;
    std::shared_ptr<ConfigAuth> hold_;
    std::shared_ptr<SaveRebootReplies> save_;
    std::shared_ptr<FirmwareReplies> firmware_;
};

} // namespace zgui
