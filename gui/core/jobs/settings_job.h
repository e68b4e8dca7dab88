// What the settings reader and writer have in common: they run on a worker thread over a
// snapshot of one device taken on the GUI thread at the job's start, and hand back everything
// they find through a sink, in order: changes to the device as patches, progress steps, and the
// moments the job waits for the engine. The GUI thread applies the patches (JobRegistry); no
// worker touches a live list or a widget.
#pragma once

#include "model/datainfo.h"

#include <functional>
#include <string>

namespace zgui {

enum class JobOutcome {
    Completed,    // every request of the job was accepted
    Failed,       // a request was refused, went unanswered or was not answered in kind, a device
                  // port was missing, or a value could not be sent; nothing more is to follow
                  // (no settings dialog, no export, no save, no reboot)
    NotAlive,     // reader: the box did not answer the alive query (the processing dialog tries again)
    ExportFailed, // reader: the settings export file could not be made or written
    Stopped,      // asked to stop
};

struct JobResult {
    JobResult(JobOutcome how = JobOutcome::Failed, int error = 0) : outcome(how), error_number(error) {}

    JobOutcome outcome;
    int error_number; // ExportFailed: the errno
    // Failed (writer): the setting the engine or the box did not take, or that could not be sent,
    // as the language key of its label ("" when no one setting failed), and for a serial port's
    // setting the port's number (else 0).
    std::string failed_setting;
    int failed_port = 0;
};

// One change to the job's device, and to the search result with the same MAC (when there is one).
struct JobPatch {
    std::function<void(CDeviceInfo&)> device;
    std::function<void(CDeviceInfo&)> found_device; // may be empty
};

// Called on the job's thread, in the order things happen. The GUI-side implementation hands each
// call to the GUI thread (in order) with the job's id.
class IJobSink {
public:
    virtual ~IJobSink() = default;
    virtual void Patch(JobPatch patch) = 0;
    // `count` steps of the processing dialog's progress bar.
    virtual void Step(int count) = 0;
    // The box answered the alive query: the processing dialog's watchdog starts again.
    virtual void AliveAnswered() = 0;
    // A request waits for its reply (true) or has it (false). The watchdog counts only while no
    // request waits, so a job is never failed while the engine is still within its bound.
    virtual void Waiting(bool waiting) = 0;
    // A diagnostic line (never with a password in it).
    virtual void Diagnostic(const std::string& line) = 0;
};

} // namespace zgui
