// Progress maximum of the processing dialog's jobs (see job_mode.h).
#include "jobs/job_mode.h"

namespace zgui {

// The most requests a read job makes: 23 for the box and 7 for each of up to 8 ports is 79; the
// bar leaves a little room.
constexpr int32_t CONFIG_JOB_STEPS = 82;

int32_t ConfigJobStepCount(int32_t mode)
{
    return mode >= int32_t(JobMode::ReadForSettings) && mode <= int32_t(JobMode::ReadForImport) ? CONFIG_JOB_STEPS : 0;
}

} // namespace zgui
