// The processing dialog's job driver (see processing_machine.h).
#include "processing_machine.h"

#include "diag.h"
#include "model_helpers.h"
#include "model_lookups.h"

#include <utility>

namespace zgui {

// Drives one configuration job or one countdown and shows its progress in a view. Start either
// hands a job to the job runner or takes the first countdown step; after that OnTick moves
// countdowns, retries and the watchdog, while the job's reports arrive through the other On
// methods. Those reports count only while their id equals job_, and 0 there means that no job
// runs. An ended job leads to success, failure or another try, and a successful write may first go
// through a save and restart request. Once finished_ is set, ticks and reports do nothing.
std::string PercentageLine(int32_t position, int32_t maximum)
{
    // Widened to 64 bits before multiplying, so a large position cannot overflow; 3 of 8 gives 37,
    // as the division truncates, and a maximum of 0 gives 0.
    const int64_t percent = maximum != 0 ? int64_t(position) * 100 / maximum : 0;
    return std::to_string(position) + " / " + std::to_string(maximum) + ", " + std::to_string(percent) + "%";
}

ProcessingMachine::ProcessingMachine(ProcessingSetup setup, const ProcessingContext& context, IProcessingView& view)
    : setup_(std::move(setup)),
      context_(context),
      view_(view),
      use_ipv6_(context.view.ViewContext() == VIEW_DEVICE_IPV6),
      mode_(setup_.mode)
{
    // The identity text and both countdowns are copied here, so they stay usable if the device is
    // removed later; without a device the text falls back to the MAC.
    if (const CDeviceInfo* device = Device()) {
        identity_ = DeviceIdentity(*device);
        reboot_seconds_ = device->RebootCountdown;
        upload_seconds_ = device->UploadCountdown;
    } else {
        identity_ = " (" + setup_.mac + ")";
    }
}

ProcessingMachine::~ProcessingMachine() { Abandon(); }

bool ProcessingMachine::IsJobMode() const
{
    return mode_ == JobMode::ReadForSettings || mode_ == JobMode::Write || mode_ == JobMode::ReadAndExport
           || mode_ == JobMode::ReadForImport;
}

// Looks the device up afresh on each call and gives null once it is gone, so callers check the
// result.
CDeviceInfo* ProcessingMachine::Device() const { return FindDeviceByMac(context_.state, setup_.mac); }

std::string ProcessingMachine::Text(const char* key) const { return context_.texts.Text(setup_.language, key); }

void ProcessingMachine::Start()
{
    std::string message;
    std::string please_wait = Text("ID_PLEASE_WAIT");
    maximum_ = ConfigJobStepCount(int32_t(mode_));
    // In the two countdown modes the maximum is a number of seconds and replaces the job's step
    // count.
    if (mode_ == JobMode::UploadWait) {
        maximum_ = upload_seconds_;
        message = Text("ID_UPLOADING_FW_TO") + identity_;
    } else if (mode_ == JobMode::RebootWait) {
        maximum_ = reboot_seconds_;
        message = Text("ID_CONFIGURATION_APPLIED_OK");
        please_wait = identity_ + Text("ID_IS_REBOOTING");
    }
    view_.ShowTexts(Text("ID_PROCESSING"), message, please_wait);
    ShowProgress();

    if (IsJobMode())
        StartJob();
    else if (mode_ == JobMode::RebootWait || mode_ == JobMode::UploadWait)
        StepCountdown();
    else
        Close(); // no job to run
}

// Runs from Start and again from OnTick after a box was not alive. It does not refill the
// watchdog, so tries that bring no answer still run out.
void ProcessingMachine::StartJob()
{
    CDeviceInfo* device = Device();
    if (!device) { // removed before its job could start
        Fail();
        return;
    }
    not_alive_ = false;
    waiting_ = false;
    if (mode_ == JobMode::Write) {
        // A copy is filled and moved away, which leaves setup_.write intact for another try.
        WriteJobInput input = setup_.write;
        input.device = *device;
        input.use_ipv6 = use_ipv6_;
        job_ = context_.jobs.StartWrite(std::move(input));
    } else {
        ReadJobInput input;
        input.device = *device;
        input.use_ipv6 = use_ipv6_;
        input.export_to_file = mode_ == JobMode::ReadAndExport;
        input.export_path = input.export_to_file ? setup_.export_path : std::string();
        job_ = context_.jobs.StartRead(std::move(input));
    }
}

void ProcessingMachine::ShowProgress() { view_.ShowProgress(position_, maximum_, PercentageLine(position_, maximum_)); }

void ProcessingMachine::StepCountdown()
{
    ++position_;
    if (mode_ == JobMode::UploadWait) {
        // When the upload time is used up, the same dialog goes on as a restart wait with its own
        // maximum and a position back at 0. With 3 upload seconds, Start leaves 2 and the second
        // tick makes the change.
        if (--upload_seconds_ <= 0) {
            mode_ = JobMode::RebootWait;
            maximum_ = reboot_seconds_;
            position_ = 0;
            view_.ShowTexts(Text("ID_PROCESSING"), identity_ + Text("ID_IS_REBOOTING"), Text("ID_PLEASE_WAIT"));
            ShowProgress();
            if (reboot_seconds_ <= 0) // nothing left to wait for
                Close();
            return;
        }
    } else if (--reboot_seconds_ <= 0) {
        // Shows the last step before closing, so a wait of 3 seconds ends on 3 / 3, 100%.
        ShowProgress();
        Close();
        return;
    }
    ShowProgress();
}

void ProcessingMachine::OnTick()
{
    if (finished_)
        return;
    if (mode_ == JobMode::RebootWait || mode_ == JobMode::UploadWait) {
        StepCountdown();
        return;
    }
    // The watchdog stands still during such a wait: it is neither counted down nor refilled.
    if (job_ != 0 && waiting_)
        return; // the engine is still within its bound
    // Counts ticks since the last step or alive answer, also between two tries, when no job runs.
    if (--watchdog_ <= 0) {
        Fail();
        return;
    }
    if (job_ == 0 && not_alive_) {
        DiagLine("Alive Check polling");
        StartJob();
    }
}

void ProcessingMachine::OnStep(uint64_t job, int count)
{
    // Drops reports of an earlier job and those that come after the end; the test for 0 keeps an
    // id of 0 from matching an idle job_.
    if (finished_ || job == 0 || job != job_)
        return;
    position_ += count;
    watchdog_ = WATCHDOG_TICKS;
    ShowProgress();
}

void ProcessingMachine::OnAliveAnswered(uint64_t job)
{
    if (finished_ || job == 0 || job != job_)
        return;
    // An alive answer is no progress step, but it proves that the box responds, so the full
    // watchdog time starts again.
    watchdog_ = WATCHDOG_TICKS;
}

void ProcessingMachine::OnWaiting(uint64_t job, bool waiting)
{
    if (finished_ || job == 0 || job != job_)
        return;
    waiting_ = waiting;
}

void ProcessingMachine::OnEnded(uint64_t job, const JobResult& result)
{
    if (finished_ || job == 0 || job != job_)
        return;
    // Cleared before the outcome is handled, so Fail does not stop a job that has already ended
    // and the next tick may start a new one.
    job_ = 0;
    waiting_ = false;
    switch (result.outcome) {
    case JobOutcome::Completed:
        Succeed();
        break;
    case JobOutcome::NotAlive:
        not_alive_ = true; // the next tick tries again
        break;
    case JobOutcome::ExportFailed:
        ExportFileFailed(); // the reader wrote the reason
        break;
    case JobOutcome::Failed:
    case JobOutcome::Stopped: // stopped by someone else: it did not do its work
        Fail();
        break;
    }
}

// Tests the mode the dialog was opened with, not mode_: an upload wait that has moved on to the
// restart wait still cannot be closed by the user before it finishes.
bool ProcessingMachine::UserMayClose() const { return setup_.mode == JobMode::RebootWait || finished_; }

void ProcessingMachine::Abandon()
{
    // job_ is already 0 when StopJob runs, so a report made from inside that call is ignored.
    if (job_ != 0)
        context_.jobs.StopJob(std::exchange(job_, 0));
    finished_ = true;
}

void ProcessingMachine::Succeed()
{
    if (mode_ == JobMode::Write) {
        // Changed settings still have to be saved on the box, so the dialog does not finish yet;
        // SaveRebootAnswered ends it instead.
        if (CDeviceInfo* device = Device(); device && device->SettingsChanged) {
            StartSaveAndReboot(*device);
            return;
        }
    }
    // Set before any message or follow-up runs, so a tick arriving meanwhile cannot fail or
    // restart the job.
    finished_ = true;
    view_.Finish();
    IJobFollowUp* follow_up = context_.follow_up;
    switch (mode_) {
    case JobMode::ReadForSettings:
        if (CDeviceInfo* device = Device(); device && follow_up)
            follow_up->OpenSettingsDialog(*device, setup_.language);
        break;
    case JobMode::Write:
        if (follow_up)
            follow_up->SettingsWritten(true);
        break;
    case JobMode::ReadAndExport:
        context_.messages.ShowMessage(MessageKind::Information, Text("ID_EXPORT_CONFIG_OK"));
        if (follow_up)
            follow_up->ExportFinished(true);
        break;
    case JobMode::ReadForImport:
        if (follow_up)
            follow_up->ImportReadFinished(true);
        break;
    default:
        break;
    }
    Close();
}

// The dialog stays up while the box saves and restarts; the watchdog waits for the engine's
// answer as it does for a request of the job.
void ProcessingMachine::StartSaveAndReboot(const CDeviceInfo& device)
{
    // The key is captured by value, so sending does not depend on the device record still
    // existing.
    const guiwire::DeviceKey key = KeyOf(device, use_ipv6_);
    waiting_ = true;
    // The id goes into job_ so that Abandon can stop this request too, which matters because the
    // reply handler captures this object.
    job_ = StartBoxRequest<SaveRebootReplies>(
        context_.jobs, setup_.mac, [key](IRequestChannel& channel) { return SendSaveAndReboot(channel, key); },
        [this](const SaveRebootReplies& replies) { SaveRebootAnswered(replies); });
}

void ProcessingMachine::SaveRebootAnswered(const SaveRebootReplies& replies)
{
    job_ = 0;
    waiting_ = false;
    finished_ = true;
    view_.Finish();
    CDeviceInfo* device = Device();
    // The device may have been removed during the wait; that is reported like a refused save.
    if (device && ApplySaveAndReboot(*device, replies)) {
        context_.log.AddInfoLog("Configuration Changed: " + identity_);
        device->SettingsChanged = 0;
        context_.dialogs.OpenProcessingDialog(JobMode::RebootWait, *device, setup_.language, "");
    } else {
        context_.messages.ShowMessage(MessageKind::Error, Text("ID_PROCESS_ABORT"));
    }
    if (context_.follow_up)
        context_.follow_up->SettingsWritten(true);
    Close();
}

void ProcessingMachine::Fail()
{
    // A job still runs here only when the watchdog ran out; after an ended job or a missing device
    // job_ is 0.
    if (job_ != 0)
        context_.jobs.StopJob(std::exchange(job_, 0));
    finished_ = true;
    view_.Finish();
    const bool write = mode_ == JobMode::Write;
    const std::string text = Text(write ? "ID_WRITE_CONFIGURATION_FAIL" : "ID_READ_CONFIGURATION_FAIL") + identity_;
    context_.log.AddInfoLog(text);
    context_.messages.ShowMessage(MessageKind::Error, text);
    IJobFollowUp* follow_up = context_.follow_up;
    if (write) {
        // What the box took stays unsaved: it is not saved, and no restart follows.
        if (CDeviceInfo* device = Device())
            device->SettingsChanged = 0;
        if (follow_up)
            follow_up->SettingsWritten(false);
    } else if (mode_ == JobMode::ReadAndExport && follow_up) {
        follow_up->ExportFinished(false);
    } else if (mode_ == JobMode::ReadForImport && follow_up) {
        follow_up->ImportReadFinished(false);
    }
    Close();
}

void ProcessingMachine::ExportFileFailed()
{
    // Leaves the job modes, so IsJobMode is false from here on.
    mode_ = JobMode::ExportOpenFailed;
    finished_ = true;
    view_.Finish();
    context_.messages.ShowMessage(MessageKind::Error,
                                  Text("ID_OPEN") + " " + setup_.export_path + " " + Text("ID_FAILED"));
    if (context_.follow_up)
        context_.follow_up->ExportFileFailed();
    Close();
}

void ProcessingMachine::Close()
{
    // Countdowns and a start without a job come here directly, so the flag is set here as well.
    finished_ = true;
    view_.Close();
}

} // namespace zgui
