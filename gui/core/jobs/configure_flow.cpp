// A settings command's run on one box (see configure_flow.h).
#include "jobs/configure_flow.h"

#include "pipe/gui_request.h"
#include "files/language_texts.h"
#include "model/model_lookups.h"

#include "gui_codes.h"

#include <atomic>
#include <utility>

namespace zgui {

namespace {

FlowOutcome Step(FlowStep step) { return { step }; }

FlowOutcome Shown(FlowStep step, bool on)
{
    FlowOutcome outcome { step };
    outcome.on = on;
    return outcome;
}

FlowOutcome Dialog(FlowStep step, JobMode mode)
{
    FlowOutcome outcome { step };
    outcome.mode = mode;
    return outcome;
}

FlowOutcome Message(MessageKind kind, std::string text)
{
    FlowOutcome outcome { FlowStep::Message, std::move(text) };
    outcome.kind = kind;
    return outcome;
}

FlowOutcome LogRow(std::string text) { return { FlowStep::LogRow, std::move(text) }; }

FlowOutcome BackToSettings(std::string text, bool login)
{
    FlowOutcome outcome { FlowStep::BackToSettings, std::move(text) };
    outcome.on = login;
    return outcome;
}

// The countdown the device page starts for the device: its upload, or else its reboot.
FlowOutcome Countdown(const CDeviceInfo* device)
{
    FlowOutcome outcome { FlowStep::StartCountdown };
    if (device)
        outcome.seconds = device->UploadCountdown != 0 ? device->UploadCountdown : device->RebootCountdown;
    return outcome;
}

void Append(FlowOutcomes& to, FlowOutcomes more)
{
    for (FlowOutcome& outcome : more)
        to.push_back(std::move(outcome));
}

// The setting a failed write names: "Time server", or "Port description (Port 2)" for a serial
// port's; "" when it named none.
std::string FailedSettingText(const LanguageTexts& texts, const JobResult& result)
{
    if (result.failed_setting.empty())
        return "";
    std::string text = texts(result.failed_setting);
    if (result.failed_port != 0)
        text += " (" + texts("ID_PORT") + " " + std::to_string(result.failed_port) + ")";
    return text;
}

} // namespace

ConfigureFlow::ConfigureFlow(FlowSetup setup, const FlowContext& context)
    : setup_(std::move(setup)), context_(context), texts_(context_.language_file, setup_.language)
{}

ConfigureFlow::~ConfigureFlow() { Abandon(); }

CDeviceInfo* ConfigureFlow::Device() const { return FindDeviceByMac(context_.state, setup_.mac); }

bool ConfigureFlow::ShowsJob() const
{
    return state_ == FlowState::Reading || state_ == FlowState::Writing || state_ == FlowState::Saving;
}

bool ConfigureFlow::ShowsWait() const
{
    return state_ == FlowState::WaitingForUpload || state_ == FlowState::WaitingForReboot;
}

FlowOutcomes ConfigureFlow::Start()
{
    switch (setup_.kind) {
    case FlowKind::Configure: return Read(JobMode::ReadForSettings);
    case FlowKind::ImportSettings: {
        // The chooser waits hidden, holding the main window, until the box's settings are read:
        // the file's values are compared with them.
        chooser_open_ = true;
        FlowOutcomes outcomes { Shown(FlowStep::OpenChooser, false) };
        Append(outcomes, Read(JobMode::ReadForImport));
        return outcomes;
    }
    case FlowKind::ExportSettings:
    case FlowKind::UpdateFirmware:
        chooser_open_ = true;
        state_ = FlowState::ChoosingFile;
        return { Shown(FlowStep::OpenChooser, true) };
    case FlowKind::Wait: return Wait(setup_.wait_mode);
    }
    return {};
}

FlowOutcomes ConfigureFlow::StartEditing(const SettingsImport* imported) { return Edit(imported); }

void ConfigureFlow::StartStep(JobMode mode)
{
    job_shown_ = true;
    ProcessingSetup setup;
    setup.mode = mode;
    setup.mac = setup_.mac;
    setup.language = setup_.language;
    setup.use_ipv6 = setup_.use_ipv6;
    setup.export_path = export_path_;
    setup.write = write_;
    machine_
        = std::make_unique<ProcessingMachine>(std::move(setup), context_.state, context_.language_file, context_.jobs);
    machine_->Start();
}

FlowOutcomes ConfigureFlow::Read(JobMode mode)
{
    state_ = FlowState::Reading;
    StartStep(mode);
    FlowOutcomes outcomes { Dialog(FlowStep::OpenJob, mode) };
    Append(outcomes, StepOver()); // a device gone before its job could start
    return outcomes;
}

FlowOutcomes ConfigureFlow::Wait(JobMode mode)
{
    state_ = mode == JobMode::UploadWait ? FlowState::WaitingForUpload : FlowState::WaitingForReboot;
    StartStep(mode);
    FlowOutcomes outcomes { Dialog(FlowStep::OpenWait, mode) };
    Append(outcomes, StepOver()); // nothing to wait for
    return outcomes;
}

FlowOutcomes ConfigureFlow::Edit(const SettingsImport* imported)
{
    state_ = FlowState::Editing;
    FlowOutcome open { FlowStep::OpenSettings };
    if (imported)
        open.imported = *imported;
    HoldConfiguration(false);
    return { std::move(open) };
}

// Asked for as the settings dialog opens (the engine refuses it while the box's web console is in
// use); its answer shows or hides the dialog's hint. It waits on the box: a box request.
void ConfigureFlow::HoldConfiguration(bool alive_first)
{
    const CDeviceInfo* device = Device();
    if (!device)
        return;
    auto snapshot = std::make_shared<const CDeviceInfo>(*device);
    auto hold = std::make_shared<ConfigAuth>(ConfigAuth::NoAnswer);
    const bool use_ipv6 = setup_.use_ipv6;
    hold_ = hold;
    hold_job_ = context_.jobs.StartRequest(
        setup_.mac,
        [snapshot, hold, use_ipv6, alive_first](IRequestChannel& channel, const std::atomic<bool>&) {
            if (alive_first
                && Exchange(channel, guiwire::GUI_REQ_DEVICE_ALIVE_QUERY, KeyPayload(KeyOf(*snapshot, use_ipv6))).kind
                    != ReplyKind::Accepted)
                return; // the write that follows fails on its own
            *hold = RequestConfigAuth(channel, *snapshot, use_ipv6);
        },
        {});
}

FlowOutcomes ConfigureFlow::OnTick()
{
    if (!ShowsWait() && state_ != FlowState::Reading && state_ != FlowState::Writing)
        return {}; // while the box saves, the watchdog waits for the engine's answer
    machine_->OnTick();
    return StepOver();
}

FlowOutcomes ConfigureFlow::OnJobStep(uint64_t job, int count)
{
    if (machine_)
        machine_->OnStep(job, count);
    return {};
}

FlowOutcomes ConfigureFlow::OnAliveAnswered(uint64_t job)
{
    if (machine_)
        machine_->OnAliveAnswered(job);
    return {};
}

FlowOutcomes ConfigureFlow::OnJobWaiting(uint64_t job, bool waiting)
{
    if (machine_)
        machine_->OnWaiting(job, waiting);
    return {};
}

FlowOutcomes ConfigureFlow::OnJobEnded(uint64_t job, const JobResult& result)
{
    if (job == 0 || Over())
        return {};
    if (job == hold_job_) {
        hold_job_ = 0;
        if (*hold_ == ConfigAuth::NoAnswer)
            return {};
        return { Shown(FlowStep::ShowHint, *hold_ == ConfigAuth::Refused) }; // the user may still press OK
    }
    if (job == save_job_) {
        save_job_ = 0;
        return SaveAnswered();
    }
    if (job == firmware_job_) {
        firmware_job_ = 0;
        return FirmwareAnswered();
    }
    if (!machine_)
        return {};
    machine_->OnEnded(job, result);
    return StepOver();
}

// What the end of the running step means; nothing while it runs on.
FlowOutcomes ConfigureFlow::StepOver()
{
    if (!machine_ || machine_->End() == ProcessingEnd::Running) {
        if (state_ == FlowState::WaitingForUpload && machine_ && machine_->Mode() == JobMode::RebootWait)
            state_ = FlowState::WaitingForReboot;
        return {};
    }
    switch (state_) {
    case FlowState::Reading: return ReadOver();
    case FlowState::Writing: return WriteOver();
    case FlowState::WaitingForUpload:
    case FlowState::WaitingForReboot: state_ = FlowState::Ended; return { Step(FlowStep::CloseWait) };
    default: return {};
    }
}

FlowOutcomes ConfigureFlow::ReadOver()
{
    switch (machine_->End()) {
    case ProcessingEnd::Completed: break;
    case ProcessingEnd::ExportFileFailed:
        // Another file may do.
        state_ = FlowState::ChoosingFile;
        return { Step(FlowStep::FinishJob),
                 Message(MessageKind::Error, texts_("ID_OPEN") + " " + export_path_ + " " + texts_("ID_FAILED")),
                 Step(FlowStep::ShowChooser), Step(FlowStep::CloseJob) };
    default: return StepFailed();
    }
    switch (setup_.kind) {
    case FlowKind::ImportSettings:
        state_ = FlowState::ChoosingFile; // the user picks the file to import
        return { Step(FlowStep::FinishJob), Step(FlowStep::ShowChooser), Step(FlowStep::CloseJob) };
    case FlowKind::ExportSettings:
        state_ = FlowState::Ended;
        return { Step(FlowStep::FinishJob), Message(MessageKind::Information, texts_("ID_EXPORT_CONFIG_OK")),
                 Step(FlowStep::CloseChooser), Step(FlowStep::CloseJob) };
    default: break;
    }
    if (!Device()) { // removed while it was read
        state_ = FlowState::Ended;
        return { Step(FlowStep::FinishJob), Step(FlowStep::CloseJob) };
    }
    FlowOutcomes outcomes { Step(FlowStep::FinishJob) };
    Append(outcomes, Edit(nullptr));
    outcomes.push_back(Step(FlowStep::CloseJob));
    return outcomes;
}

FlowOutcomes ConfigureFlow::WriteOver()
{
    if (machine_->End() != ProcessingEnd::Completed)
        return StepFailed();
    if (const CDeviceInfo* device = Device(); device && device->SettingsChanged) {
        // The processing dialog stays up while the box saves and restarts.
        const guiwire::DeviceKey key = KeyOf(*device, setup_.use_ipv6);
        auto save = std::make_shared<SaveRebootReplies>();
        save_ = save;
        state_ = FlowState::Saving;
        save_job_ = context_.jobs.StartRequest(setup_.mac,
                                               [key, save](IRequestChannel& channel, const std::atomic<bool>&) {
                                                   *save = SendSaveAndReboot(channel, key);
                                               },
                                               {});
        return {};
    }
    state_ = FlowState::Ended;
    return { Step(FlowStep::FinishJob), Step(FlowStep::CloseSettings), Step(FlowStep::CloseJob) };
}

FlowOutcomes ConfigureFlow::StepFailed()
{
    const bool write = state_ == FlowState::Writing;
    state_ = FlowState::Failed;
    const std::string text
        = texts_(write ? "ID_WRITE_CONFIGURATION_FAIL" : "ID_READ_CONFIGURATION_FAIL") + machine_->Identity();
    // A write that failed part way names the setting it failed on.
    const std::string setting = write ? FailedSettingText(texts_, machine_->Result()) : "";
    const std::string refused = setting.empty() ? "" : texts_("ID_SETTING_NOT_TAKEN") + setting;
    FlowOutcomes outcomes { Step(FlowStep::FinishJob), LogRow(refused.empty() ? text : text + " - " + refused),
                            Message(MessageKind::Error, refused.empty() ? text : text + "\n" + refused) };
    if (write) {
        // What the box took stays unsaved: it is not saved, and no restart follows.
        if (CDeviceInfo* device = Device())
            device->SettingsChanged = 0;
        outcomes.push_back(Step(FlowStep::CloseSettings));
    } else if (setup_.kind == FlowKind::ExportSettings || setup_.kind == FlowKind::ImportSettings) {
        outcomes.push_back(Step(FlowStep::CloseChooser)); // nothing to export, or to import into
    }
    outcomes.push_back(Step(FlowStep::CloseJob));
    return outcomes;
}

FlowOutcomes ConfigureFlow::SaveAnswered()
{
    const std::string identity = machine_->Identity();
    FlowOutcomes outcomes { Step(FlowStep::FinishJob) };
    FlowOutcomes wait;
    if (CDeviceInfo* device = Device(); device && ApplySaveAndReboot(*device, *save_)) {
        outcomes.push_back(LogRow("Configuration Changed: " + identity));
        device->SettingsChanged = 0;
        if (job_shown_) {
            wait = Wait(JobMode::RebootWait);
            outcomes.push_back(wait.front());
            wait.erase(wait.begin());
        } else { // the user closed the processing dialog: the device page alone counts down
            state_ = FlowState::Ended;
            outcomes.push_back(Countdown(device));
        }
    } else {
        state_ = FlowState::Failed;
        outcomes.push_back(Message(MessageKind::Error, texts_("ID_PROCESS_ABORT")));
    }
    outcomes.push_back(Step(FlowStep::CloseSettings));
    outcomes.push_back(Step(FlowStep::CloseJob));
    Append(outcomes, std::move(wait)); // a reboot wait with nothing to count closes at once
    return outcomes;
}

FlowOutcomes ConfigureFlow::OnSettingsOk(WriteJobInput input)
{
    if (state_ != FlowState::Editing)
        return {};
    // The box would take nothing now: the dialog keeps what the user typed for a later OK.
    if (engine_away_)
        return { BackToSettings(texts_("ID_ENGINE_GONE"), false) };
    if (const CDeviceInfo* device = Device(); device && device->LoginState == LOGIN_REQUIRED)
        return { BackToSettings(texts_("ID_LOGIN_AGAIN"), true) }; // the login went with the engine
    if (std::exchange(hold_lost_, false))
        HoldConfiguration(true); // the engine that serves now holds nothing for the box
    write_ = std::move(input);
    state_ = FlowState::Writing;
    StartStep(JobMode::Write);
    FlowOutcomes outcomes { Dialog(FlowStep::OpenJob, JobMode::Write) };
    Append(outcomes, StepOver()); // a device gone before its job could start
    return outcomes;
}

FlowOutcomes ConfigureFlow::OnSettingsClosed()
{
    // The hold goes back, unless the box restarts (ReleaseConfigAuth looks), and the device page
    // counts down whatever counts.
    const CDeviceInfo* device = Device();
    if (device) {
        auto snapshot = std::make_shared<const CDeviceInfo>(*device);
        const bool use_ipv6 = setup_.use_ipv6;
        context_.jobs.StartRequest(setup_.mac,
                                   [snapshot, use_ipv6](IRequestChannel& channel, const std::atomic<bool>&) {
                                       ReleaseConfigAuth(channel, *snapshot, use_ipv6);
                                   },
                                   {});
    }
    if (state_ == FlowState::Editing)
        state_ = FlowState::Ended;
    return { Countdown(device) };
}

FlowOutcomes ConfigureFlow::OnExportFile(const std::string& path)
{
    if (state_ != FlowState::ChoosingFile || setup_.kind != FlowKind::ExportSettings)
        return {};
    export_path_ = path;
    return Read(JobMode::ReadAndExport);
}

FlowOutcomes ConfigureFlow::OnImportFile(SettingsImport imported)
{
    if (state_ != FlowState::ChoosingFile || setup_.kind != FlowKind::ImportSettings)
        return {};
    return Edit(&imported);
}

FlowOutcomes ConfigureFlow::OnFirmwareFile(const std::string& path)
{
    if (state_ != FlowState::ChoosingFile || setup_.kind != FlowKind::UpdateFirmware)
        return {};
    const CDeviceInfo* device = Device();
    if (!device) { // removed meanwhile
        state_ = FlowState::Ended;
        return { Step(FlowStep::CloseChooser) };
    }
    auto snapshot = std::make_shared<const CDeviceInfo>(*device);
    auto firmware = std::make_shared<FirmwareReplies>();
    const bool use_ipv6 = setup_.use_ipv6;
    firmware_ = firmware;
    state_ = FlowState::StartingFirmware;
    firmware_job_ = context_.jobs.StartRequest(
        setup_.mac,
        [snapshot, firmware, use_ipv6, path](IRequestChannel& channel, const std::atomic<bool>&) {
            *firmware = SendFirmwareStart(channel, *snapshot, use_ipv6, path);
        },
        {});
    return { Shown(FlowStep::ChooserWaits, true) };
}

// The device follows the box whether or not the chooser still waits; the message and the wait
// are for a chooser the user left open.
FlowOutcomes ConfigureFlow::FirmwareAnswered()
{
    const FirmwareStart start = ApplyFirmwareStart(context_.state, setup_.mac, *firmware_, texts_);
    if (!start.started) {
        if (!chooser_open_) {
            state_ = FlowState::Ended;
            return {};
        }
        state_ = FlowState::ChoosingFile; // another file may do
        FlowOutcomes outcomes { Shown(FlowStep::ChooserWaits, false) };
        if (!start.message.empty())
            outcomes.push_back(Message(MessageKind::Error, start.message));
        return outcomes;
    }
    FlowOutcomes outcomes;
    FlowOutcomes wait;
    if (chooser_open_ && start.wait) { // its wait opens on the whole countdown
        wait = Wait(start.wait_mode);
        outcomes.push_back(wait.front());
        wait.erase(wait.begin());
    } else {
        state_ = FlowState::Ended;
    }
    outcomes.push_back(Countdown(Device()));
    if (chooser_open_)
        outcomes.push_back(Step(FlowStep::ChooserDone));
    Append(outcomes, std::move(wait)); // a wait with nothing to count closes at once
    return outcomes;
}

FlowOutcomes ConfigureFlow::OnChooserClosed()
{
    chooser_open_ = false;
    if (state_ == FlowState::ChoosingFile)
        state_ = FlowState::Ended;
    return {};
}

FlowOutcomes ConfigureFlow::OnWaitClosed()
{
    if (ShowsWait()) { // the user closed it: the device list counts on
        machine_->Abandon();
        state_ = FlowState::Ended;
    }
    return {};
}

FlowOutcomes ConfigureFlow::OnJobClosed()
{
    if (!ShowsJob() || !job_shown_)
        return {}; // the flow closed it itself: its step was over
    job_shown_ = false;
    switch (state_) {
    case FlowState::Reading:
        machine_->Abandon();
        state_ = FlowState::Ended;
        if (chooser_open_) // the export's or the import's chooser waits hidden for the read
            return { Step(FlowStep::CloseChooser) };
        return {};
    case FlowState::Writing: {
        machine_->Abandon();
        state_ = FlowState::Ended;
        // What the box took so far stays unsaved: nothing is saved, and no restart follows.
        if (CDeviceInfo* device = Device())
            device->SettingsChanged = 0;
        return { LogRow(texts_("ID_WRITE_CONFIGURATION_STOPPED") + machine_->Identity()),
                 Step(FlowStep::CloseSettings) };
    }
    case FlowState::Saving:
        // The save is in the engine: its answer still comes (SaveAnswered); the main window
        // need not wait for it under the hidden settings dialog.
        return { Step(FlowStep::CloseSettings) };
    default: return {};
    }
}

FlowOutcomes ConfigureFlow::OnEngineGone()
{
    engine_away_ = true;
    hold_lost_ = true;
    switch (state_) {
    case FlowState::Reading:
    case FlowState::Writing:
    case FlowState::Saving: {
        const bool reading = state_ == FlowState::Reading;
        Abandon();
        FlowOutcomes outcomes { Step(FlowStep::FinishJob) };
        if (!reading) {
            // What the box took stays unsaved, as after a failed write.
            if (CDeviceInfo* device = Device())
                device->SettingsChanged = 0;
            outcomes.push_back(Step(FlowStep::CloseSettings));
        } else if (setup_.kind == FlowKind::ExportSettings || setup_.kind == FlowKind::ImportSettings) {
            outcomes.push_back(Step(FlowStep::CloseChooser));
        }
        outcomes.push_back(Step(FlowStep::CloseJob));
        return outcomes;
    }
    case FlowState::StartingFirmware:
        context_.jobs.StopJob(std::exchange(firmware_job_, 0));
        if (!chooser_open_) {
            state_ = FlowState::Ended;
            return {};
        }
        state_ = FlowState::ChoosingFile; // the user may start it again once an engine runs
        return { Shown(FlowStep::ChooserWaits, false) };
    case FlowState::WaitingForUpload:
    case FlowState::WaitingForReboot:
        machine_->Abandon();
        state_ = FlowState::Ended;
        return { Step(FlowStep::CloseWait) };
    default: return {};
    }
}

FlowOutcomes ConfigureFlow::OnEngineBack()
{
    engine_away_ = false;
    return {};
}

void ConfigureFlow::Abandon()
{
    if (machine_)
        machine_->Abandon();
    if (save_job_ != 0)
        context_.jobs.StopJob(std::exchange(save_job_, 0));
    if (!Over())
        state_ = FlowState::Ended;
}

} // namespace zgui
