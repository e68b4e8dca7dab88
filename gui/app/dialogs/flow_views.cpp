// The configure flows as the user sees them (see flow_views.h).
#include "flow_views.h"

#include "device_settings_dialog.h"
#include "dialog_manager.h"
#include "processing_dialog.h"
#include "select_file_dialog.h"
#include "settings_job_runner.h"
#include "window_notices.h"

#include <algorithm>

namespace zgui {

// A flow and the dialogs that show it.
struct FlowViews::Run {
    // The signal handlers below capture this number and not a pointer to the run: a signal that
    // arrives after the run was erased finds nothing in Feed and is dropped.
    uint64_t id = 0;
    std::unique_ptr<ConfigureFlow> flow;
    std::string language;
    QPointer<ProcessingDialog> job;  // the processing dialog of its job
    QPointer<ProcessingDialog> wait; // its reboot or upload wait
    QPointer<DeviceSettingsDialog> settings;
    QPointer<SelectFileDialog> chooser;
    // Once set, Feed hands the flow no more events and carries out no more outcomes; Purge erases
    // the run when no event is being handled.
    bool abandoned = false;
};

// Keeps every run while an event is handled (a dialog's signal may hand another event in the
// middle of it), then forgets those that are over.
class FlowViews::Hold {
public:
    explicit Hold(FlowViews& views) : views_(views) { ++views_.depth_; }
    ~Hold()
    {
        // The count must drop before the purge. Only the outermost Hold then gets past the check
        // in Purge, so a nested one erases no run that a caller further up still refers to.
        --views_.depth_;
        views_.Purge();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    FlowViews& views_;
};

FlowViews::FlowViews(const DialogContext& context, DialogManager& dialogs) : context_(context), dialogs_(dialogs)
{
    SettingsJobRunner* jobs = &context.jobs;
    connect(jobs, &SettingsJobRunner::JobStepped, this, [this](quint64 job, int count) {
        FeedAll([job, count](ConfigureFlow& flow) { return flow.OnJobStep(job, count); });
    });
    connect(jobs, &SettingsJobRunner::JobAliveAnswered, this,
            [this](quint64 job) { FeedAll([job](ConfigureFlow& flow) { return flow.OnAliveAnswered(job); }); });
    connect(jobs, &SettingsJobRunner::JobWaiting, this, [this](quint64 job, bool waiting) {
        FeedAll([job, waiting](ConfigureFlow& flow) { return flow.OnJobWaiting(job, waiting); });
    });
    connect(jobs, &SettingsJobRunner::JobEnded, this, [this](quint64 job, const JobResult& result) {
        FeedAll([job, result](ConfigureFlow& flow) { return flow.OnJobEnded(job, result); });
    });
}

FlowViews::~FlowViews() { AbandonAll(); }

FlowViews::Run& FlowViews::Add(FlowKind kind, const std::string& language, const std::string& mac, JobMode wait_mode)
{
    auto run = std::make_unique<Run>();
    // The first id is 1 and none is used twice, so a late signal of an erased run can't reach a
    // newer one.
    run->id = ++next_id_;
    run->language = language;
    const FlowSetup setup { kind, mac, language, context_.UseIPv6(), wait_mode };
    run->flow
        = std::make_unique<ConfigureFlow>(setup, FlowContext { context_.state, context_.language_file, context_.jobs });
    runs_.push_back(std::move(run));
    // The reference is to the heap object, not to the vector's element, so it stays good when
    // runs_ grows.
    return *runs_.back();
}

FlowViews::Run* FlowViews::Find(uint64_t id) const
{
    for (const auto& run : runs_)
        if (run->id == id)
            return run.get();
    return nullptr;
}

ProcessingDialog* FlowViews::StartConfigure(const std::string& language, const std::string& mac)
{
    // Keeps the run until the result has been read from it. Feed may leave the flow over or
    // abandoned, and without this outer Hold the one inside Feed would erase the run and leave
    // `run` dangling. The other Start methods hold for the same reason.
    Hold hold(*this);
    Run& run = Add(FlowKind::Configure, language, mac);
    Feed(run.id, [](ConfigureFlow& flow) { return flow.Start(); });
    return run.job;
}

DeviceSettingsDialog* FlowViews::StartEditing(const std::string& language, const std::string& mac,
                                              const SettingsImport* imported)
{
    Hold hold(*this);
    Run& run = Add(FlowKind::Configure, language, mac);
    Feed(run.id, [imported](ConfigureFlow& flow) { return flow.StartEditing(imported); });
    return run.settings;
}

SelectFileDialog* FlowViews::StartExport(const std::string& language, const std::string& mac)
{
    Hold hold(*this);
    Run& run = Add(FlowKind::ExportSettings, language, mac);
    Feed(run.id, [](ConfigureFlow& flow) { return flow.Start(); });
    return run.chooser;
}

SelectFileDialog* FlowViews::StartImport(const std::string& language, const std::string& mac)
{
    Hold hold(*this);
    Run& run = Add(FlowKind::ImportSettings, language, mac);
    Feed(run.id, [](ConfigureFlow& flow) { return flow.Start(); });
    return run.chooser;
}

SelectFileDialog* FlowViews::StartFirmware(const std::string& language, const std::string& mac)
{
    Hold hold(*this);
    Run& run = Add(FlowKind::UpdateFirmware, language, mac);
    Feed(run.id, [](ConfigureFlow& flow) { return flow.Start(); });
    return run.chooser;
}

ProcessingDialog* FlowViews::StartWait(JobMode mode, const std::string& language, const std::string& mac)
{
    Hold hold(*this);
    Run& run = Add(FlowKind::Wait, language, mac, mode);
    Feed(run.id, [](ConfigureFlow& flow) { return flow.Start(); });
    return run.wait;
}

void FlowViews::EngineGone()
{
    FeedAll([](ConfigureFlow& flow) { return flow.OnEngineGone(); });
}

void FlowViews::EngineBack()
{
    FeedAll([](ConfigureFlow& flow) { return flow.OnEngineBack(); });
}

void FlowViews::AbandonAll()
{
    for (const auto& run : runs_) {
        run->flow->Abandon();
        run->abandoned = true;
    }
    // Inside an event this erases nothing yet: the flags stop the Feed loops, and the outermost
    // Hold erases the runs. With no event in hand it empties runs_ at once.
    Purge();
}

template <typename Event>
void FlowViews::Feed(uint64_t id, Event event)
{
    Run* run = Find(id);
    if (!run || run->abandoned)
        return;
    Hold hold(*this);
    // The list is local to this call. Carrying out an outcome can make a dialog emit a signal that
    // feeds the same run again; that inner call works through its own list before this loop goes
    // on.
    const FlowOutcomes outcomes = event(*run->flow);
    for (const FlowOutcome& outcome : outcomes) {
        if (run->abandoned) // given up by what an outcome before this one set off
            return;
        Carry(*run, outcome);
    }
    Refresh(*run);
}

template <typename Event>
void FlowViews::FeedAll(Event event)
{
    Hold hold(*this);
    // The ids are gathered first because an event may start another flow, and adding to runs_
    // would invalidate the iterators of a loop over it. A run added meanwhile doesn't get this
    // event; one abandoned meanwhile is skipped by Feed.
    std::vector<uint64_t> ids;
    for (const auto& run : runs_)
        ids.push_back(run->id);
    for (uint64_t id : ids)
        Feed(id, event);
}

void FlowViews::Carry(Run& run, const FlowOutcome& outcome)
{
    switch (outcome.step) {
    case FlowStep::OpenJob: OpenJob(run, outcome.mode); break;
    // Finish only hides the dialog, and hiding emits no finished signal, so OnJobClosed isn't fed.
    // Close, in the next case, goes through QDialog::reject, whose finished signal feeds
    // OnJobClosed before Close returns.
    case FlowStep::FinishJob:
        if (run.job)
            run.job->Finish();
        break;
    case FlowStep::CloseJob:
        if (run.job)
            run.job->Close();
        break;
    case FlowStep::OpenWait: OpenWait(run, outcome.mode); break;
    case FlowStep::CloseWait:
        if (run.wait)
            run.wait->Close();
        break;
    case FlowStep::OpenSettings: OpenSettings(run, outcome.imported ? &*outcome.imported : nullptr); break;
    case FlowStep::ShowHint:
        if (run.settings)
            run.settings->ShowHint(outcome.on);
        break;
    case FlowStep::CloseSettings:
        if (run.settings)
            run.settings->accept();
        break;
    case FlowStep::BackToSettings: BackToSettings(run, outcome.text, outcome.on); break;
    case FlowStep::OpenChooser: OpenChooser(run, outcome.on); break;
    case FlowStep::ShowChooser: DialogManager::BringUp(run.chooser); break;
    case FlowStep::ChooserWaits:
        if (run.chooser)
            run.chooser->SetWaiting(outcome.on);
        break;
    case FlowStep::ChooserDone:
        if (run.chooser)
            run.chooser->FirmwareStarted();
        break;
    case FlowStep::CloseChooser:
        if (run.chooser)
            run.chooser->reject();
        break;
    case FlowStep::Message:
        // Over the main window: the flow's dialogs may close under it.
        context_.messages.ShowMessage(nullptr, outcome.kind, outcome.text);
        break;
    case FlowStep::LogRow: context_.log.AddInfoLog(outcome.text); break;
    case FlowStep::StartCountdown: context_.notices.TellCountdownStarted(); break;
    }
}

void FlowViews::OpenJob(Run& run, JobMode mode)
{
    // A job's dialog can still exist after Finish has hidden it, so a non-null pointer isn't
    // enough and ShowsJob is asked too. Abandon marks the other run without erasing it, so the
    // loop can go on.
    for (const auto& other : runs_)
        if (other.get() != &run && !other->abandoned && other->job && other->flow->ShowsJob())
            Abandon(*other);
    // Processing() is dereferenced unchecked here and in OpenWait, unlike in Refresh: a flow must
    // have its step in place when it reports either outcome.
    run.job = dialogs_.OpenProcessingView(mode, run.language, run.flow->Processing()->Shown());
    const uint64_t id = run.id;
    connect(run.job, &ProcessingDialog::Ticked, this,
            [this, id] { Feed(id, [](ConfigureFlow& flow) { return flow.OnTick(); }); });
    // Closed by the user, its step stops (a close by the flow itself is over already).
    connect(run.job, &QDialog::finished, this,
            [this, id] { Feed(id, [](ConfigureFlow& flow) { return flow.OnJobClosed(); }); });
}

void FlowViews::OpenWait(Run& run, JobMode mode)
{
    run.wait = dialogs_.OpenProcessingView(mode, run.language, run.flow->Processing()->Shown());
    const uint64_t id = run.id;
    connect(run.wait, &ProcessingDialog::Ticked, this,
            [this, id] { Feed(id, [](ConfigureFlow& flow) { return flow.OnTick(); }); });
    connect(run.wait, &QDialog::finished, this,
            [this, id] { Feed(id, [](ConfigureFlow& flow) { return flow.OnWaitClosed(); }); });
}

void FlowViews::OpenSettings(Run& run, const SettingsImport* imported)
{
    if (DeviceSettingsDialog* open = dialogs_.ShownSettingsDialog()) { // one settings dialog at a time
        DialogManager::BringUp(open);
        // The new run gives way to the dialog already open. Feed stops before its next outcome,
        // and as this branch sets no run.settings, StartEditing has no dialog of its own to
        // return.
        Abandon(run);
        return;
    }
    DeviceSettingsDialog* dialog = dialogs_.OpenSettingsView(run.language, run.flow->Mac(), imported);
    run.settings = dialog;
    const uint64_t id = run.id;
    connect(dialog, &DeviceSettingsDialog::WriteRequested, this, [this, id, dialog] {
        // The plain pointer can be captured because the connection ends with the dialog that sends
        // the signal. WriteInput is called only when Feed runs the event, so an abandoned run
        // never reads the fields.
        Feed(id, [dialog](ConfigureFlow& flow) { return flow.OnSettingsOk(dialog->WriteInput()); });
    });
    connect(dialog, &DeviceSettingsDialog::Closing, this,
            [this, id] { Feed(id, [](ConfigureFlow& flow) { return flow.OnSettingsClosed(); }); });
}

void FlowViews::BackToSettings(Run& run, const std::string& text, bool login)
{
    QPointer<DeviceSettingsDialog> settings = run.settings;
    if (!DialogManager::BringUp(settings))
        return;
    // Copied out of the run, as the callback runs only when the user has closed the box, and the
    // run may be erased by then.
    const std::string language = run.language;
    const std::string mac = run.flow->Mac();
    context_.messages.ShowMessage(settings, MessageKind::Error, text, [this, settings, login, language, mac] {
        if (login && settings)
            dialogs_.OpenLogin(language, mac, settings);
    });
}

void FlowViews::OpenChooser(Run& run, bool shown)
{
    // Firmware is the fallback for every kind not tested below, so a new kind of flow with a
    // chooser needs its own branch here.
    SelectFileMode mode = SelectFileMode::UpdateFirmware;
    if (run.flow->Kind() == FlowKind::ExportSettings)
        mode = SelectFileMode::ExportSettings;
    else if (run.flow->Kind() == FlowKind::ImportSettings)
        mode = SelectFileMode::ImportSettings;
    SelectFileDialog* dialog = dialogs_.OpenChooserView(run.language, mode, run.flow->Mac(), shown);
    run.chooser = dialog;
    const uint64_t id = run.id;
    connect(dialog, &SelectFileDialog::ExportRequested, this, [this, id](const std::string& path) {
        Feed(id, [path](ConfigureFlow& flow) { return flow.OnExportFile(path); });
    });
    connect(dialog, &SelectFileDialog::SettingsImported, this, [this, id](const SettingsImport& imported) {
        Feed(id, [&imported](ConfigureFlow& flow) { return flow.OnImportFile(imported); });
    });
    connect(dialog, &SelectFileDialog::FirmwareRequested, this, [this, id](const std::string& path) {
        Feed(id, [path](ConfigureFlow& flow) { return flow.OnFirmwareFile(path); });
    });
    connect(dialog, &QDialog::finished, this,
            [this, id] { Feed(id, [](ConfigureFlow& flow) { return flow.OnChooserClosed(); }); });
}

// Runs at the end of a Feed that wasn't cut short, so new progress reaches the bar without an
// outcome of its own. Each dialog is updated only while the flow says it shows that kind of step.
void FlowViews::Refresh(Run& run)
{
    const ProcessingMachine* step = run.flow->Processing();
    if (!step)
        return;
    if (run.job && run.flow->ShowsJob())
        run.job->Display(step->Shown());
    if (run.wait && run.flow->ShowsWait())
        run.wait->Display(step->Shown());
}

void FlowViews::Abandon(Run& run)
{
    // Only marks the run and leaves the erasing to Purge, since OpenJob and Feed still hold
    // references into runs_ when this is called.
    run.flow->Abandon();
    run.abandoned = true;
    if (run.job) // it may be on the call stack still
        run.job->Discard();
}

void FlowViews::Purge()
{
    // For example, FeedAll raises the count to 1 and each Feed inside it to 2. When a Feed ends,
    // the count is 1 and nothing is erased; when FeedAll ends, it is 0 and the finished runs go.
    if (depth_ > 0)
        return;
    std::erase_if(runs_, [](const std::unique_ptr<Run>& run) { return run->abandoned || run->flow->Over(); });
}

} // namespace zgui
