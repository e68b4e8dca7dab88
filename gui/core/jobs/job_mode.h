// The kinds of job the processing dialog runs on one box, and the length of its progress bar.
#pragma once

#include <cstdint>

namespace zgui {

enum class JobMode : int32_t {
    ExportOpenFailed = 0, // the settings export file could not be made; set by the reader
    ReadForSettings = 1,  // read, then open the settings dialog
    Write = 2,            // write the settings dialog's changes
    ReadAndExport = 3,    // read, then write the settings export file
    ReadForImport = 4,    // read before a settings import
    RebootWait = 5,       // follow the box's reboot countdown
    UploadWait = 6,       // follow a firmware upload's countdown
};

// The most requests a read job makes: 23 for the box and 7 for each of up to 8 ports is 79; the
// bar leaves a little room.
constexpr int32_t CONFIG_JOB_STEPS = 82;

// The progress maximum of a job: CONFIG_JOB_STEPS for the read and write jobs (modes 1 to 4), 0
// for any other mode (the waits follow their countdowns).
constexpr int32_t ConfigJobStepCount(int32_t mode)
{
    return mode >= int32_t(JobMode::ReadForSettings) && mode <= int32_t(JobMode::ReadForImport) ? CONFIG_JOB_STEPS : 0;
}

} // namespace zgui
