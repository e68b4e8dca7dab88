// The processing dialog's model: one long step on one box, with a progress bar, a percentage
// line and a watchdog. It belongs to the flow that runs the step (configure_flow.h), which decides
// what its end means; it shows nothing itself: its texts and progress are data (Shown()) that the
// dialog displays. Modes (job_mode.h):
//
//   ReadForSettings, ReadAndExport, ReadForImport: a settings reader runs on a worker thread.
//     While the box does not answer its alive query the reader ends at once and each tick
//     starts it again, until it answers or the watchdog runs out.
//   Write: the settings writer runs.
//   RebootWait: counts the device's reboot seconds down, one step a tick.
//   UploadWait: counts the upload seconds down, then the reboot seconds.
//
// End states (end()): Running until the step is over; then Completed (the job did all its work,
// or the wait counted down), Failed (a request refused, unanswered or skipped, a stall, a box
// that never answered, a device gone before its job could start), ExportFileFailed (the reader
// could not make the export file), or Abandoned (its flow gave it up; its job is stopped). Once
// over it takes no more events.
//
// Jobs are told apart by id: a step, answer or end of a job other than the current one (a job
// stopped or replaced) is ignored. The watchdog (WATCHDOG_TICKS) counts a tick only while no
// request of the job waits for its reply, so a job is never failed while the engine is still
// within its bound; any progress or alive answer arms it again.
//
// The device is looked up by MAC whenever it is needed; its model and MAC are copied at the start
// for the texts, so a device removed meanwhile cannot be touched. GUI thread only.
#pragma once

#include "files/language_texts.h"
#include "jobs/job_launcher.h"
#include "jobs/job_mode.h"
#include "jobs/settings_job.h"
#include "jobs/write_job.h"
#include "model/gui_state.h"

#include <cstdint>
#include <string>

namespace zgui {

// Ticks without progress before a read or write job counts as stalled.
constexpr int32_t WATCHDOG_TICKS = 5;

// What the processing dialog shows.
struct ProcessingShown {
    JobMode mode = JobMode::RebootWait; // an upload wait turns into the reboot wait
    std::string caption;
    std::string message; // "" hides its line
    std::string please_wait;
    int32_t position = 0;
    int32_t maximum = 0;
    std::string percentage; // PercentageLine(position, maximum)
};

struct ProcessingSetup {
    JobMode mode = JobMode::RebootWait;
    std::string mac;         // the device of DeviceList the step works on
    std::string language;    // of every text the dialog shows
    bool use_ipv6 = false;   // the jobs' requests carry the device's IPv6 address (else its IPv4 address)
    std::string export_path; // ReadAndExport
    WriteJobInput write; // Write: the settings dialog's values and ports (the device snapshot is taken at the start)
};

enum class ProcessingEnd {
    Running,
    Completed,
    Failed,
    ExportFileFailed,
    Abandoned,
};

// "position / maximum, percent%" with the percent truncated; 0% for a maximum of 0.
std::string PercentageLine(int32_t position, int32_t maximum);

class ProcessingMachine {
public:
    ProcessingMachine(ProcessingSetup setup, GuiState& state, const LanguageFile& texts, IJobLauncher& jobs);
    // Stops a job still running.
    ~ProcessingMachine();
    ProcessingMachine(const ProcessingMachine&) = delete;
    ProcessingMachine& operator=(const ProcessingMachine&) = delete;

    // Sets the first texts, then starts the job (a wait makes its first step).
    void Start();
    // One tick of the dialog's one-second timer.
    void OnTick();
    void OnStep(uint64_t job, int count);
    void OnAliveAnswered(uint64_t job);
    void OnWaiting(uint64_t job, bool waiting);
    void OnEnded(uint64_t job, const JobResult& result);
    // The step is given up: a job still running is stopped.
    void Abandon();

    ProcessingEnd End() const { return end_; }
    // What the step's job said when it ended (a failed write names its setting there).
    const JobResult& Result() const { return result_; }
    bool Finished() const { return end_ != ProcessingEnd::Running; }
    const ProcessingShown& Shown() const { return shown_; }
    // "<model> (<MAC>)" as at the start.
    const std::string& Identity() const { return identity_; }
    JobMode Mode() const { return mode_; }
    int32_t Position() const { return position_; }
    int32_t Watchdog() const { return watchdog_; }
    uint64_t Job() const { return job_; }

private:
    bool IsJobMode() const;
    void StartJob();
    void StepCountdown();
    void ShowTexts(const std::string& message, const std::string& please_wait);
    void ShowProgress();
    void Fail();
    CDeviceInfo* Device() const;

    ProcessingSetup setup_;
    GuiState& state_;
    const LanguageTexts texts_; // in setup_.language
    IJobLauncher& jobs_;
    std::string identity_;
    ProcessingShown shown_;

    JobMode mode_;
    int32_t position_ = 0;
    int32_t maximum_ = 0;
    int32_t watchdog_ = WATCHDOG_TICKS;
    int32_t reboot_seconds_ = 0;
    int32_t upload_seconds_ = 0;
    uint64_t job_ = 0;       // the current job, 0 while none runs
    bool waiting_ = false;   // a request of the current job waits for its reply
    bool not_alive_ = false; // the last reader ended because the box did not answer
    ProcessingEnd end_ = ProcessingEnd::Running;
    JobResult result_;
};

} // namespace zgui
