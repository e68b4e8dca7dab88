// The running jobs (see job_registry.h).
#include "jobs/job_registry.h"

#include "model/model_lookups.h"

namespace zgui {

JobTicket JobRegistry::Begin(const std::string& mac, bool replace)
{
    for (auto& [id, job] : jobs_) {
        // The replaced job keeps its entry until End, so Busy still reports the device while the
        // old worker finishes.
        if (replace && job.replaceable && job.mac == mac && job.current) {
            job.stop->store(true);
            job.current = false;
        }
    }
    // Ids are counted up before use, so the first is 1 and 0 stays free to mean no job, as
    // ConfigureFlow uses it.
    JobTicket ticket { ++next_id_, std::make_shared<std::atomic<bool>>(false) };
    jobs_[ticket.id] = Job { mac, ticket.stop, true, replace };
    return ticket;
}

void JobRegistry::Stop(uint64_t id)
{
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return;
    it->second.stop->store(true);
    it->second.current = false;
}

void JobRegistry::StopAll()
{
    for (auto& [id, job] : jobs_) {
        job.stop->store(true);
        job.current = false;
    }
}

// The ticket shares ownership of the stop flag, so a worker still holding it can read it after the
// erase.
void JobRegistry::End(uint64_t id) { jobs_.erase(id); }

bool JobRegistry::Accepts(uint64_t id) const
{
    auto it = jobs_.find(id);
    return it != jobs_.end() && it->second.current;
}

bool JobRegistry::Busy(const std::string& mac) const
{
    // Stopped jobs count too, whatever their `current` says.
    for (const auto& [id, job] : jobs_)
        if (job.mac == mac)
            return true;
    return false;
}

bool JobRegistry::Apply(GuiState& state, uint64_t id, const JobPatch& patch) const
{
    // This check also guarantees the entry that at() needs below.
    if (!Accepts(id))
        return false;
    const std::string& mac = jobs_.at(id).mac;
    CDeviceInfo* device = FindDeviceByMac(state, mac);
    if (!device)
        return false;
    if (patch.device)
        patch.device(*device);
    // A missing search result is no failure: the patch still counts as applied.
    if (patch.found_device)
        if (CDeviceInfo* found = FindFoundDeviceByMac(state, mac))
            patch.found_device(*found);
    return true;
}

} // namespace zgui
