// Settings jobs on worker threads (see settings_job_runner.h).
#include "settings_job_runner.h"

#include "jobs/read_job.h"
#include "jobs/write_job.h"
#include "model/diag.h"

#include <QMetaObject>

#include <utility>

namespace zgui {

struct SettingsJobRunner::Job {
    uint64_t id = 0;
    std::string mac;
    std::shared_ptr<std::atomic<bool>> stop;
    Body body;
    RequestFinish finish; // a box request's
    std::unique_ptr<QueuedSink> sink;
    plat::JoinableThread thread;
};

// Hands every sink call of a worker to the runner on the GUI thread, with the job's id.
class SettingsJobRunner::QueuedSink final : public IJobSink {
public:
    QueuedSink(SettingsJobRunner* runner, uint64_t id) : runner_(runner), id_(id) {}

    void Patch(JobPatch patch) override
    {
        Post([patch = std::move(patch)](SettingsJobRunner* r, uint64_t id) {
            r->registry_.Apply(r->state_, id, patch);
        });
    }
    void Step(int count) override
    {
        Post([count](SettingsJobRunner* r, uint64_t id) { emit r->JobStepped(id, count); });
    }
    void AliveAnswered() override
    {
        Post([](SettingsJobRunner* r, uint64_t id) { emit r->JobAliveAnswered(id); });
    }
    void Waiting(bool waiting) override
    {
        Post([waiting](SettingsJobRunner* r, uint64_t id) { emit r->JobWaiting(id, waiting); });
    }
    void Diagnostic(const std::string& line) override { DiagLine(line); }

private:
    // Runs `call` on the GUI thread while the job's results count. The runner outlives every
    // worker (its destructor joins them), so it may be named from here.
    template <typename Call>
    void Post(Call call)
    {
        SettingsJobRunner* runner = runner_;
        const uint64_t id = id_;
        QMetaObject::invokeMethod(
            runner,
            [runner, id, call = std::move(call)]() mutable {
                if (runner->registry_.Accepts(id))
                    call(runner, id);
            },
            Qt::QueuedConnection);
    }

    SettingsJobRunner* runner_;
    uint64_t id_;
};

SettingsJobRunner::SettingsJobRunner(GuiState& state, IRequestChannel& channel, QObject* parent)
    : QObject(parent), state_(state), channel_(channel)
{
    qRegisterMetaType<zgui::JobResult>();
}

SettingsJobRunner::~SettingsJobRunner()
{
    StopAll();
    pending_.clear();
    if (current_)
        current_->thread.join();
}

uint64_t SettingsJobRunner::StartRead(ReadJobInput input)
{
    const std::string mac = input.device.Mac;
    return Start(mac, true,
                 [input = std::move(input)](IRequestChannel& channel, const std::atomic<bool>& stop, IJobSink& sink) {
                     return RunReadJob(input, channel, stop, sink);
                 });
}

uint64_t SettingsJobRunner::StartWrite(WriteJobInput input)
{
    const std::string mac = input.device.Mac;
    return Start(mac, true,
                 [input = std::move(input)](IRequestChannel& channel, const std::atomic<bool>& stop, IJobSink& sink) {
                     return RunWriteJob(input, channel, stop, sink);
                 });
}

uint64_t SettingsJobRunner::StartRequest(const std::string& mac, RequestWork work, RequestFinish finish)
{
    return Start(
        mac, false,
        [work = std::move(work)](IRequestChannel& channel, const std::atomic<bool>& stop, IJobSink&) {
            work(channel, stop);
            return JobResult { stop.load() ? JobOutcome::Stopped : JobOutcome::Completed, 0 };
        },
        std::move(finish));
}

uint64_t SettingsJobRunner::Start(const std::string& mac, bool settings_job, Body body, RequestFinish finish)
{
    JobTicket ticket = registry_.Begin(mac, settings_job);
    auto job = std::make_unique<Job>();
    job->id = ticket.id;
    job->mac = mac;
    job->stop = ticket.stop;
    job->body = std::move(body);
    job->finish = std::move(finish);
    job->sink = std::make_unique<QueuedSink>(this, job->id);
    pending_.push_back(std::move(job));
    if (current_) {
        // Told at once, so that the watchdog waits for the worker before it as for the engine.
        const uint64_t id = ticket.id;
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (registry_.Accepts(id))
                    emit JobWaiting(id, true);
            },
            Qt::QueuedConnection);
    } else {
        RunNext();
    }
    return ticket.id;
}

void SettingsJobRunner::RunNext()
{
    while (!current_ && !pending_.empty()) {
        current_ = std::move(pending_.front());
        pending_.pop_front();
        Job* job = current_.get();
        if (job->stop->load()) { // stopped before it began
            Ended(job->id, { JobOutcome::Stopped, 0 });
            continue;
        }
        std::string error;
        bool started = job->thread.start(
            [this, job] {
                JobResult result = job->body(channel_, *job->stop, *job->sink);
                const uint64_t id = job->id;
                QMetaObject::invokeMethod(
                    this, [this, id, result] { Ended(id, result); }, Qt::QueuedConnection);
            },
            0, &error);
        if (!started) {
            DiagLine("settings job: no worker thread: " + error);
            Ended(job->id, { JobOutcome::Failed, 0 });
        }
    }
}

void SettingsJobRunner::Ended(uint64_t id, JobResult result)
{
    RequestFinish finish;
    if (current_ && current_->id == id) {
        current_->thread.join(); // it returns right after handing over its end
        finish = std::move(current_->finish);
        current_.reset();
    }
    const bool counts = registry_.Accepts(id);
    registry_.End(id);
    // The next job starts before this one's end is told: what follows may show a message box.
    RunNext();
    if (!Running()) // told once this end has been handled, so that its answer comes first
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!Running())
                    emit Idle();
            },
            Qt::QueuedConnection);
    if (!counts)
        return;
    if (finish)
        finish();
    emit JobEnded(id, result);
}

void SettingsJobRunner::StopJob(uint64_t id) { registry_.Stop(id); }

void SettingsJobRunner::StopAll() { registry_.StopAll(); }

std::string SettingsJobRunner::WaitedMac() const
{
    if (current_)
        return current_->mac;
    return pending_.empty() ? std::string() : pending_.front()->mac;
}

} // namespace zgui
