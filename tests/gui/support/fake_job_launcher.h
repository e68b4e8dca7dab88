// The worker runner for core tests of the flows and the processing model, without threads: the
// settings jobs it is asked for are only recorded (the test plays their steps and ends), and the
// box requests run when the test says, over the channel it names, each giving the id whose end
// the test then hands on. A stopped request runs its work but counts for nothing, as the real
// runner drops a stopped job's end.
#pragma once

#include "jobs/job_launcher.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace zgui::fakes {

class FakeJobLauncher : public IJobLauncher {
public:
    uint64_t StartRead(ReadJobInput input) override
    {
        reads.push_back(std::move(input));
        return ++last;
    }
    uint64_t StartWrite(WriteJobInput input) override
    {
        writes.push_back(std::move(input));
        return ++last;
    }
    uint64_t StartRequest(const std::string& mac, RequestWork work, RequestFinish finish) override
    {
        requests.push_back({ ++last, mac, std::move(work), std::move(finish) });
        return last;
    }
    void StopJob(uint64_t id) override { stopped.push_back(id); }
    bool Stopped(uint64_t id) const { return std::find(stopped.begin(), stopped.end(), id) != stopped.end(); }

    // Runs the box requests started so far over `channel`, in order; returns the ids of those
    // whose end counts (not stopped), for the test to hand on.
    std::vector<uint64_t> RunRequests(IRequestChannel& channel)
    {
        std::vector<Request> now = std::move(requests);
        requests.clear();
        std::vector<uint64_t> ended;
        for (Request& r : now) {
            std::atomic<bool> stop { Stopped(r.id) };
            r.work(channel, stop);
            if (stop)
                continue;
            if (r.finish)
                r.finish();
            ended.push_back(r.id);
        }
        return ended;
    }

    struct Request {
        uint64_t id;
        std::string mac;
        RequestWork work;
        RequestFinish finish;
    };
    uint64_t last = 100;
    std::vector<ReadJobInput> reads;
    std::vector<WriteJobInput> writes;
    std::vector<Request> requests;
    std::vector<uint64_t> stopped;
};

} // namespace zgui::fakes
