// The jobs that run, as the GUI thread keeps them (settings jobs and box requests): each has an
// id, the MAC of its device and a stop flag its worker reads. A job's results count only while it is the current
// job of its device and has not been asked to stop; those of a stopped or replaced job are
// dropped. GUI thread only.
#pragma once

#include "jobs/settings_job.h"
#include "model/gui_state.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zgui {

struct JobTicket {
    uint64_t id = 0;
    std::shared_ptr<std::atomic<bool>> stop; // handed to the worker
};

class JobRegistry {
public:
    // Registers a new job for the device with this MAC. With `replace` (a settings job), a
    // settings job of the device that still runs is stopped: from now on only the new one's
    // results count. (Its worker may still wait for a reply: start the next job of a device once
    // Busy() says the last one has ended, so that two jobs never wait for replies under the same
    // request codes.) A box request (`replace` false) stops nothing, and no settings job stops it.
    JobTicket Begin(const std::string& mac, bool replace = true);
    // Asks the job to stop; its results no longer count.
    void Stop(uint64_t id);
    // Asks every job to stop (at exit, before the lists go; the caller then joins the workers).
    void StopAll();
    // The job's worker has returned: the job is forgotten.
    void End(uint64_t id);

    // Whether the job's results and signals still count.
    bool Accepts(uint64_t id) const;
    // Whether a job of this device has not ended yet (such a device cannot be removed).
    bool Busy(const std::string& mac) const;

    // Applies a patch of the job to its device in DeviceList (and to the search result with the
    // same MAC). False, and nothing changes, when the job's results no longer count or the device
    // is not in the list.
    bool Apply(GuiState& state, uint64_t id, const JobPatch& patch) const;

private:
    struct Job {
        std::string mac;
        std::shared_ptr<std::atomic<bool>> stop;
        bool current = true;
        bool replaceable = true; // a settings job: the device's next settings job replaces it
    };
    std::map<uint64_t, Job> jobs_;
    uint64_t next_id_ = 0;
};

} // namespace zgui
