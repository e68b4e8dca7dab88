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

// The progress maximum of a job: 82 for the read and write jobs (modes 1 to 4), 0 for any other
// mode (the waits follow their countdowns).
int32_t ConfigJobStepCount(int32_t mode);

} // namespace zgui
