// The processing dialog's model (see processing_machine.h).
#include "jobs/processing_machine.h"

#include "model/diag.h"
#include "model/model_lookups.h"

#include <utility>

namespace zgui {

// Runs one processing step as a state machine that its owner drives from outside. Start() either
// launches a reader or writer through the job launcher or takes the first countdown step; OnTick()
// then advances the wait, retries a reader or runs the watchdog down, while the job's events
// arrive through the On... handlers. All of them share job_, waiting_, watchdog_ and end_, and
// refresh shown_ for display. Once end_ leaves Running, ticks and job events have no effect.
std::string PercentageLine(int32_t position, int32_t maximum)
{
    // Widened before multiplying, since position * 100 would overflow 32 bits above 21,474,836.
    // The division truncates: 2 of 3 gives 66.
    const int64_t percent = maximum != 0 ? int64_t(position) * 100 / maximum : 0;
    return std::to_string(position) + " / " + std::to_string(maximum) + ", " + std::to_string(percent) + "%";
}

ProcessingMachine::ProcessingMachine(ProcessingSetup setup, GuiState& state, const LanguageFile& texts,
                                     IJobLauncher& jobs)
    : setup_(std::move(setup)), state_(state), texts_(texts, setup_.language), jobs_(jobs), mode_(setup_.mode)
{
    if (const CDeviceInfo* device = Device()) {
        identity_ = DeviceIdentity(*device);
        reboot_seconds_ = device->RebootCountdown;
        upload_seconds_ = device->UploadCountdown;
    } else {
        // With no device both countdowns stay 0, so a reboot wait completes on its first step.
        identity_ = " (" + setup_.mac + ")";
    }
    shown_.mode = mode_;
}

ProcessingMachine::~ProcessingMachine() { Abandon(); }

bool ProcessingMachine::IsJobMode() const
{
    return mode_ == JobMode::ReadForSettings || mode_ == JobMode::Write || mode_ == JobMode::ReadAndExport
        || mode_ == JobMode::ReadForImport;
}

CDeviceInfo* ProcessingMachine::Device() const { return FindDeviceByMac(state_, setup_.mac); }

void ProcessingMachine::Start()
{
    std::string message;
    std::string please_wait = texts_("ID_PLEASE_WAIT");
    // The waits below replace this with their seconds; only the job modes keep the step count.
    maximum_ = ConfigJobStepCount(int32_t(mode_));
    if (mode_ == JobMode::UploadWait) {
        maximum_ = upload_seconds_;
        message = texts_("ID_UPLOADING_FW_TO") + identity_;
    } else if (mode_ == JobMode::RebootWait) {
        maximum_ = reboot_seconds_;
        message = texts_("ID_CONFIGURATION_APPLIED_OK");
        please_wait = identity_ + texts_("ID_IS_REBOOTING");
    }
    ShowTexts(message, please_wait);
    ShowProgress();

    if (IsJobMode())
        StartJob();
    else if (mode_ == JobMode::RebootWait || mode_ == JobMode::UploadWait)
        StepCountdown();
    else
        end_ = ProcessingEnd::Completed; // no job to run
}

// Also called by OnTick() to retry a reader. It leaves watchdog_ alone, so repeated retries still
// run out of ticks.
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
        WriteJobInput input = setup_.write;
        // Each start takes a fresh snapshot, so a retry carries the device as it is now, not as it
        // was at the first attempt.
        input.device = *device;
        input.use_ipv6 = setup_.use_ipv6;
        job_ = jobs_.StartWrite(std::move(input));
    } else {
        ReadJobInput input;
        input.device = *device;
        input.use_ipv6 = setup_.use_ipv6;
        input.export_to_file = mode_ == JobMode::ReadAndExport;
        input.export_path = input.export_to_file ? setup_.export_path : std::string();
        job_ = jobs_.StartRead(std::move(input));
    }
}

void ProcessingMachine::ShowTexts(const std::string& message, const std::string& please_wait)
{
    shown_.caption = texts_("ID_PROCESSING");
    shown_.message = message;
    shown_.please_wait = please_wait;
}

void ProcessingMachine::ShowProgress()
{
    shown_.mode = mode_;
    shown_.position = position_;
    shown_.maximum = maximum_;
    shown_.percentage = PercentageLine(position_, maximum_);
}

// With 2 upload and 3 reboot seconds, Start() shows 1 / 2, the first tick switches to the reboot
// wait at 0 / 3, and three more ticks reach 3 / 3 and complete.
void ProcessingMachine::StepCountdown()
{
    ++position_;
    if (mode_ == JobMode::UploadWait) {
        if (--upload_seconds_ <= 0) {
            mode_ = JobMode::RebootWait;
            maximum_ = reboot_seconds_;
            position_ = 0;
            ShowTexts(identity_ + texts_("ID_IS_REBOOTING"), texts_("ID_PLEASE_WAIT"));
            ShowProgress();
            if (reboot_seconds_ <= 0) // nothing left to wait for
                end_ = ProcessingEnd::Completed;
            return;
        }
    } else if (--reboot_seconds_ <= 0) {
        ShowProgress();
        end_ = ProcessingEnd::Completed;
        return;
    }
    ShowProgress();
}

void ProcessingMachine::OnTick()
{
    if (Finished())
        return;
    if (mode_ == JobMode::RebootWait || mode_ == JobMode::UploadWait) {
        StepCountdown();
        return;
    }
    if (job_ != 0 && waiting_)
        return; // the engine is still within its bound
    // Reached while a job has no request waiting, and also between retries. Starting from 5, four
    // such ticks pass and the fifth fails the step; because this comes before the retry, that tick
    // starts no new reader.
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
    // The zero check matters between retries: job_ is 0 then, and an event with id 0 would
    // otherwise match it.
    if (Finished() || job == 0 || job != job_)
        return;
    position_ += count;
    watchdog_ = WATCHDOG_TICKS;
    ShowProgress();
}

void ProcessingMachine::OnAliveAnswered(uint64_t job)
{
    if (Finished() || job == 0 || job != job_)
        return;
    watchdog_ = WATCHDOG_TICKS;
}

void ProcessingMachine::OnWaiting(uint64_t job, bool waiting)
{
    if (Finished() || job == 0 || job != job_)
        return;
    waiting_ = waiting;
}

void ProcessingMachine::OnEnded(uint64_t job, const JobResult& result)
{
    if (Finished() || job == 0 || job != job_)
        return;
    // Cleared before the outcome is handled, so Fail() does not ask the launcher to stop a job
    // that has already ended.
    job_ = 0;
    waiting_ = false;
    result_ = result;
    switch (result.outcome) {
    case JobOutcome::Completed: end_ = ProcessingEnd::Completed; break;
    case JobOutcome::NotAlive:
        // end_ stays Running here, which is what lets OnTick() start the reader again.
        not_alive_ = true; // the next tick tries again
        break;
    case JobOutcome::ExportFailed:
        mode_ = JobMode::ExportOpenFailed; // the reader wrote the reason
        end_ = ProcessingEnd::ExportFileFailed;
        break;
    case JobOutcome::Failed:
    case JobOutcome::Stopped: // stopped by someone else: it did not do its work
        Fail();
        break;
    }
}

void ProcessingMachine::Abandon()
{
    // The exchange zeroes job_ before StopJob runs, so an event the stop raises for that job no
    // longer matches.
    if (job_ != 0)
        jobs_.StopJob(std::exchange(job_, 0));
    // An end already reached is kept, so destroying a completed step does not turn it into an
    // abandoned one.
    if (!Finished())
        end_ = ProcessingEnd::Abandoned;
}

void ProcessingMachine::Fail()
{
    if (job_ != 0)
        jobs_.StopJob(std::exchange(job_, 0));
    end_ = ProcessingEnd::Failed;
}

} // namespace zgui
