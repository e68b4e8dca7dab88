// The worker runner as the flows see it: the settings reader and writer, and the box requests
// (box_request.h), each started on a worker thread and known by its id. What a job finds comes
// back on the GUI thread as events with that id (its steps, alive answer, waits and end), which
// the Qt layer hands to the flow that started it; its patches reach the device before.
#pragma once

#include "jobs/box_request.h"
#include "jobs/read_job.h"
#include "jobs/write_job.h"

#include <cstdint>

namespace zgui {

class IJobLauncher : public IBoxRequests {
public:
    virtual uint64_t StartRead(ReadJobInput input) = 0;
    virtual uint64_t StartWrite(WriteJobInput input) = 0;
};

} // namespace zgui
