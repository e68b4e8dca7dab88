// The processing dialog's job driver: one long job on one box, with a progress bar, a percentage
// line and a watchdog. Six modes (job_mode.h):
//
//   ReadForSettings, ReadAndExport, ReadForImport: a settings reader runs on a worker thread.
//     While the box does not answer its alive query the reader ends at once and each tick
//     starts it again, until it answers or the watchdog runs out.
//   Write: the settings writer runs; when it completed and changed the box, the box saves and
//     restarts (a box request the dialog waits for; then a reboot wait opens).
//   RebootWait: counts the device's reboot seconds down, one step a tick, then closes. The user
//     may close it at any time (the device list counts on).
//   UploadWait: counts the upload seconds down, then the reboot seconds, then closes.
//   ExportOpenFailed: the reader could not make the export file: the path is reported.
//
// Jobs are told apart by id: a step, answer or end of a job other than the current one (a job
// stopped or replaced) is ignored. The watchdog (WATCHDOG_TICKS) counts a tick only while no
// request of the job waits for its reply, so a job is never failed while the engine is still
// within its bound; any progress or alive answer arms it again. A job that completes runs its
// final step; one that failed (a request refused, unanswered or skipped), stalled, or never found
// the box alive is reported to the user and in the information log, and has no final step: no
// settings dialog, no export message, no save, no reboot.
//
// The device is looked up by MAC whenever it is needed; its model and MAC are copied at the start
// for the texts, so a device removed meanwhile cannot be touched. GUI thread only.
#pragma once

#include "box_request.h"
#include "gui_interfaces.h"
#include "gui_state.h"
#include "job_mode.h"
#include "language_file.h"
#include "read_job.h"
#include "request_channel.h"
#include "save_reboot.h"
#include "settings_job.h"
#include "write_job.h"

#include <cstdint>
#include <string>

namespace zgui {

// Ticks without progress before a read or write job counts as stalled.
constexpr int32_t WATCHDOG_TICKS = 5;

// What the dialog shows; the widget implements it.
class IProcessingView {
public:
    virtual ~IProcessingView() = default;
    virtual void ShowTexts(const std::string& caption, const std::string& message, const std::string& please_wait) = 0;
    virtual void ShowProgress(int32_t position, int32_t maximum, const std::string& percentage) = 0;
    // The job is over: stop the timer, hide, and give the opener back (before any message).
    virtual void Finish() = 0;
    // Close and free the dialog. Nothing of the machine is used after this call.
    virtual void Close() = 0;
};

// Runs settings jobs on worker threads; their steps, alive answers, waits and ends come back to
// the machine on the GUI thread with the job's id, their patches applied to the device before.
// The save and reboot after a write runs through it as a box request.
class IJobLauncher : public IBoxRequests {
public:
    virtual uint64_t StartRead(ReadJobInput input) = 0;
    virtual uint64_t StartWrite(WriteJobInput input) = 0;
};

// The steps after a read or write job that belong to other dialogs (the settings dialog, the
// settings file chooser).
class IJobFollowUp {
public:
    virtual ~IJobFollowUp() = default;
    // ReadForSettings completed: open the settings dialog on the device.
    virtual void OpenSettingsDialog(CDeviceInfo& device, const std::string& language) = 0;
    // Write ended (after its save and reboot, when it completed and changed the box).
    virtual void SettingsWritten(bool completed) = 0;
    // ReadAndExport ended; `written` when the export file is in place.
    virtual void ExportFinished(bool written) = 0;
    // ReadAndExport could not make its file: let the user choose another.
    virtual void ExportFileFailed() = 0;
    // ReadForImport ended; `complete` when every setting was read (the import may go on).
    virtual void ImportReadFinished(bool complete) = 0;
};

struct ProcessingSetup {
    JobMode mode = JobMode::RebootWait;
    std::string mac;         // the device of DeviceList the job works on
    std::string language;    // of every text the dialog shows
    std::string export_path; // ReadAndExport
    WriteJobInput write;     // Write: the settings dialog's values and ports (the device snapshot is taken at the start)
};

struct ProcessingContext {
    GuiState& state;
    const LanguageFile& texts;
    IViewContext& view;             // which address family the requests carry
    IProcessingDialogOpener& dialogs; // the reboot wait after a write
    IInfoLog& log;
    IMessageDisplay& messages;
    IJobLauncher& jobs;             // the read and write jobs, and the save and reboot after a write
    IJobFollowUp* follow_up = nullptr; // none: the read and write jobs end with their reports only
};

// "position / maximum, percent%" with the percent truncated; 0% for a maximum of 0.
std::string PercentageLine(int32_t position, int32_t maximum);

class ProcessingMachine {
public:
    ProcessingMachine(ProcessingSetup setup, const ProcessingContext& context, IProcessingView& view);
    // Stops a job still running.
    ~ProcessingMachine();
    ProcessingMachine(const ProcessingMachine&) = delete;
    ProcessingMachine& operator=(const ProcessingMachine&) = delete;

    // Shows the first texts, then starts the job (a wait makes its first step).
    void Start();
    // One tick of the dialog's one-second timer.
    void OnTick();
    void OnStep(uint64_t job, int count);
    void OnAliveAnswered(uint64_t job);
    void OnWaiting(uint64_t job, bool waiting);
    void OnEnded(uint64_t job, const JobResult& result);
    // Whether the user may close the dialog (a reboot wait only).
    bool UserMayClose() const;
    // The dialog goes before its job ended (its owner replaced it, or the program ends): the job
    // is stopped, nothing more is shown.
    void Abandon();

    JobMode mode() const { return mode_; }
    int32_t position() const { return position_; }
    int32_t maximum() const { return maximum_; }
    int32_t watchdog() const { return watchdog_; }
    uint64_t job() const { return job_; }
    bool finished() const { return finished_; }

private:
    bool IsJobMode() const;
    void StartJob();
    void StepCountdown();
    void ShowProgress();
    void Succeed();
    void StartSaveAndReboot(const CDeviceInfo& device);
    void SaveRebootAnswered(const SaveRebootReplies& replies);
    void Fail();
    void ExportFileFailed();
    void Close();
    CDeviceInfo* Device() const;
    std::string Text(const char* key) const;

    ProcessingSetup setup_;
    ProcessingContext context_;
    IProcessingView& view_;
    const bool use_ipv6_;
    std::string identity_; // "<model> (<MAC>)" as at the start

    JobMode mode_;
    int32_t position_ = 0;
    int32_t maximum_ = 0;
    int32_t watchdog_ = WATCHDOG_TICKS;
    int32_t reboot_seconds_ = 0;
    int32_t upload_seconds_ = 0;
    uint64_t job_ = 0;          // the current job (or the save and reboot after a write), 0 while none runs
    bool waiting_ = false;      // a request of the current job waits for its reply
    bool not_alive_ = false;    // the last reader ended because the box did not answer
    bool finished_ = false;
};

} // namespace zgui
