// Runs the jobs that wait on a box on worker threads: the GUI core's settings jobs (reader and
// writer) for the configure flows, and the box requests of the flows, the dialogs and the main
// window (box_request.h). A settings job's sink calls are carried to the GUI thread as queued
// calls with the job's id, in order; there its patches are applied to the device (JobRegistry)
// and its steps, alive answers, waits and end are given out as signals. A box request's finish runs on
// the GUI thread once its work has returned. Whatever a stopped or replaced job still hands back
// is dropped, its signals and its finish included.
//
// One job runs at a time: a job started while another's worker is still running (one that was
// asked to stop may still wait for a reply) waits until that worker has returned, and is
// reported as waiting for the engine meanwhile, so two jobs never wait for replies under the same
// request codes. No worker touches a widget or a live list.
//
// The destructor stops every job and joins the workers: close the request channel first, so that
// a worker waiting for a reply returns at once.
#pragma once

#include "model/gui_state.h"
#include "jobs/job_registry.h"
#include "jobs/job_launcher.h"
#include "pipe/request_channel.h"

#include "joinable_thread.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace zgui {

class SettingsJobRunner final : public QObject, public IJobLauncher {
    Q_OBJECT

public:
    SettingsJobRunner(GuiState& state, IRequestChannel& channel, QObject* parent = nullptr);
    ~SettingsJobRunner() override;

    uint64_t StartRead(ReadJobInput input) override;
    uint64_t StartWrite(WriteJobInput input) override;
    uint64_t StartRequest(const std::string& mac, RequestWork work, RequestFinish finish) override;
    void StopJob(uint64_t id) override;
    // Asks every job to stop (at exit, before the lists go).
    void StopAll();

    // Whether a job of the device with this MAC has not ended yet (such a device cannot be
    // removed).
    bool Busy(const std::string& mac) const { return registry_.Busy(mac); }
    // Whether any job has not ended yet (its worker runs, or waits for its turn).
    bool Running() const { return current_ != nullptr || !pending_.empty(); }
    // The MAC of the device whose job the engine works on now (the first waiting one's while no
    // worker runs); "" when no job runs.
    std::string WaitedMac() const;

signals:
    void JobStepped(quint64 id, int count);
    void JobAliveAnswered(quint64 id);
    void JobWaiting(quint64 id, bool waiting);
    void JobEnded(quint64 id, zgui::JobResult result);
    // Every job has ended: the engine is free for the window's own requests. Sent from the event
    // loop after the last job's end (its finish and JobEnded) has been handled.
    void Idle();

private:
    using Body = std::function<JobResult(IRequestChannel&, const std::atomic<bool>&, IJobSink&)>;
    struct Job;
    class QueuedSink;

    uint64_t Start(const std::string& mac, bool settings_job, Body body, RequestFinish finish = {});
    void RunNext();
    void Ended(uint64_t id, JobResult result);

    GuiState& state_;
    IRequestChannel& channel_;
    JobRegistry registry_;
    std::unique_ptr<Job> current_;             // the job whose worker runs
    std::deque<std::unique_ptr<Job>> pending_; // waiting for the current worker to return
};

} // namespace zgui

Q_DECLARE_METATYPE(zgui::JobResult)
