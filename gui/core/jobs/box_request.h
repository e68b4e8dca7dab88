// Requests that wait on a box (login, logout, alive check, address, configuration hold, save and
// reboot, firmware start) run as jobs on a worker thread, never on the GUI thread: the engine may
// take seconds to answer them (a refused login costs it three). A job's work only carries the
// requests over the channel and collects the replies; the GUI thread then runs its finish with
// them, which decides what they mean. Jobs are known by id and by the MAC of their box; a device
// with a job that has not ended cannot be removed.
#pragma once

#include "pipe/request_channel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace zgui {

// Runs on the worker: the requests, over the channel. `stop` is set when the program ends.
using RequestWork = std::function<void(IRequestChannel& channel, const std::atomic<bool>& stop)>;
// Runs on the GUI thread once the work has returned.
using RequestFinish = std::function<void()>;

class IBoxRequests {
public:
    virtual ~IBoxRequests() = default;
    // Runs `work` on a worker, then `finish` on the GUI thread, unless the job was stopped
    // before its end. Jobs run one after another in the order they were started, so that two
    // of them never wait for a reply under the same request code. Returns the job's id.
    virtual uint64_t StartRequest(const std::string& mac, RequestWork work, RequestFinish finish) = 0;
    // Asks the job to stop: its finish (and anything else it would hand back) is dropped.
    virtual void StopJob(uint64_t id) = 0;
};

// StartRequest with a result: `work(channel)` gives a Result on the worker, which
// `finish(result)` takes on the GUI thread.
template <typename Result, typename Work, typename Finish>
uint64_t StartBoxRequest(IBoxRequests& requests, const std::string& mac, Work work, Finish finish)
{
    auto result = std::make_shared<Result>();
    return requests.StartRequest(
        mac,
        [result, work = std::move(work)](IRequestChannel& channel, const std::atomic<bool>&) {
            *result = work(channel);
        },
        [result, finish = std::move(finish)]() mutable { finish(*result); });
}

} // namespace zgui
