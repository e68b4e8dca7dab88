// Box requests for core tests, without threads: each request's work runs over the given channel
// and its finish follows at once, or, while `hold` is set, only when the test calls RunHeld()
// (the answer comes later). A stopped request's finish is dropped, as the real runner drops it.
#pragma once

#include "box_request.h"

#include <atomic>
#include <deque>
#include <string>
#include <vector>

namespace zgui::fakes {

class FakeBoxRequests : public IBoxRequests {
public:
    explicit FakeBoxRequests(IRequestChannel& channel) : channel_(channel) {}

    bool hold = false;
    std::vector<std::string> macs; // of every request started, in order

    uint64_t StartRequest(const std::string& mac, RequestWork work, RequestFinish finish) override
    {
        macs.push_back(mac);
        held_.push_back({ ++last_, std::move(work), std::move(finish), false });
        const uint64_t id = last_;
        if (!hold)
            RunHeld();
        return id;
    }
    void StopJob(uint64_t id) override
    {
        for (Held& h : held_)
            if (h.id == id)
                h.stopped = true;
    }

    // Runs the held requests in order, each one's work then its finish.
    void RunHeld()
    {
        while (!held_.empty()) {
            Held h = std::move(held_.front());
            held_.pop_front();
            std::atomic<bool> stop { h.stopped };
            h.work(channel_, stop);
            if (!h.stopped && h.finish)
                h.finish();
        }
    }
    size_t Waiting() const { return held_.size(); }

private:
    struct Held {
        uint64_t id;
        RequestWork work;
        RequestFinish finish;
        bool stopped;
    };
    IRequestChannel& channel_;
    std::deque<Held> held_;
    uint64_t last_ = 0;
};

} // namespace zgui::fakes
