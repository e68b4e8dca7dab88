// A settings job's sink that keeps everything the job hands back, in order, and applies its
// patches to a device (as the GUI thread will) when asked.
#pragma once

#include "jobs/settings_job.h"

#include <mutex>
#include <string>
#include <vector>

namespace zgui::fakes {

class RecordingSink : public IJobSink {
public:
    void Patch(JobPatch patch) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        patches.push_back(std::move(patch));
        events.push_back("patch");
    }
    void Step(int count) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        steps += count;
        events.push_back("step " + std::to_string(count));
    }
    void AliveAnswered() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++alive_answers;
        events.push_back("alive");
    }
    void Waiting(bool waiting) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_now = waiting;
        events.push_back(waiting ? "wait" : "replied");
    }
    void Diagnostic(const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        diagnostics.push_back(line);
    }

    // The device (and search result) after every patch so far.
    void ApplyTo(CDeviceInfo& device, CDeviceInfo* found = nullptr) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const JobPatch& p : patches) {
            if (p.device)
                p.device(device);
            if (p.found_device && found)
                p.found_device(*found);
        }
    }

    mutable std::mutex mutex_;
    std::vector<JobPatch> patches;
    std::vector<std::string> events;
    std::vector<std::string> diagnostics;
    int steps = 0;
    int alive_answers = 0;
    bool waiting_now = false;
};

} // namespace zgui::fakes
