// The processing dialog's model with fake jobs: every mode's path from start to its end, the
// watchdog (paused while a request waits, armed by progress, expiring on a stall), the reader
// restarted while the box does not answer, stale job ids, failed jobs, and the reboot and upload
// countdowns. What its end leads to is the flow's (configure_flow_test.cpp).
#include "fake_job_launcher.h"
#include "jobs/processing_machine.h"
#include "one_port_box.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;

namespace {

// Each test plays both the worker and the dialog's timer: it builds a Bench, calls Start, then
// feeds the model OnWaiting, OnStep and OnEnded by hand and moves time on with Ticks. No clock
// runs, so every tick count below is exact. Worker events carry the job id that Job() returned
// after the latest launch, and an event with another id changes nothing. Results are read back
// from Shown, End, Watchdog and Position, and from the launches and stops recorded in the fake
// launcher.
const std::string kMac = "00:90:E8:00:00:02";

// A model on one device with fake jobs around it.
struct Bench {
    // Builds the model without starting it, so a test can still change the state before Start; one
    // case below empties the device list in between. The countdowns are set on the device rather
    // than in the setup, because the model takes them from there, and 0 means there is nothing to
    // wait for.
    explicit Bench(JobMode mode, uint8_t upload = 0, uint8_t reboot = 0)
    {
        texts.LoadText("[English]\nID_PROCESSING=Processing\nID_PLEASE_WAIT=Please wait\n"
                       "ID_IS_REBOOTING=-restarts\nID_CONFIGURATION_APPLIED_OK=Applied\n"
                       "ID_UPLOADING_FW_TO=Uploading to:\n");
        auto device = OnePortBox(kMac);
        device->UploadCountdown = upload;
        device->RebootCountdown = reboot;
        state.DeviceList.push_back(std::move(device));
        ProcessingSetup setup;
        setup.mode = mode;
        setup.mac = kMac;
        setup.language = "English";
        // Differs from the default of ReadJobInput, so a read test can tell that the choice was
        // handed on to the job.
        setup.use_ipv6 = true;
        setup.export_path = "/tmp/box.ini";
        machine = std::make_unique<ProcessingMachine>(setup, state, texts, jobs);
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            machine->OnTick();
    }
    const ProcessingShown& Shown() const { return machine->Shown(); }

    // state, texts and jobs are declared before machine because members are destroyed in reverse
    // order: the model has to go before the objects it was built on.
    GuiState state;
    LanguageFile texts;
    FakeJobLauncher jobs;
    std::unique_ptr<ProcessingMachine> machine;
};

} // namespace

// The percentage is cut, not rounded: 30 of 82 is 36.58 and shows as 36.
TEST(ProcessingMachine, PercentageLine)
{
    EXPECT_EQ(PercentageLine(0, 82), "0 / 82, 0%");
    EXPECT_EQ(PercentageLine(41, 82), "41 / 82, 50%");
    EXPECT_EQ(PercentageLine(30, 82), "30 / 82, 36%");
    EXPECT_EQ(PercentageLine(0, 0), "0 / 0, 0%") << "no division by zero";
}

TEST(ProcessingMachine, AReadRunsItsStepsAndCompletes)
{
    Bench b(JobMode::ReadForSettings);
    b.machine->Start();
    EXPECT_EQ(b.Shown().caption, "Processing");
    EXPECT_EQ(b.Shown().please_wait, "Please wait");
    EXPECT_EQ(b.Shown().percentage, "0 / 82, 0%");
    ASSERT_EQ(b.jobs.reads.size(), 1u);
    EXPECT_EQ(b.jobs.reads[0].device.Mac, kMac);
    EXPECT_TRUE(b.jobs.reads[0].use_ipv6);
    EXPECT_FALSE(b.jobs.reads[0].export_to_file);
    // The id exists only after Start has launched the job, so it cannot be fetched earlier.
    const uint64_t job = b.machine->Job();

    b.machine->OnWaiting(job, true);
    b.machine->OnAliveAnswered(job);
    for (int i = 0; i < 30; ++i)
        b.machine->OnStep(job, 1);
    EXPECT_EQ(b.Shown().percentage, "30 / 82, 36%");
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Running);
    // The reported outcome decides the end, not the step count: 30 of 82 steps and a Completed
    // outcome still end as Completed.
    b.machine->OnEnded(job, { JobOutcome::Completed, 0 });
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Completed);
    EXPECT_EQ(b.machine->Identity(), "NV540-2 (" + kMac + ")");
}

// The numbers here fix the watchdog at 5 ticks: four ticks without progress leave 1, and the fifth
// ends the job. Waiting only holds the count still, so the 40 ticks of the open request cost
// nothing.
TEST(ProcessingMachine, TheWatchdogWaitsForTheEngineAndEndsAStalledJob)
{
    Bench b(JobMode::ReadForSettings);
    b.machine->Start();
    const uint64_t job = b.machine->Job();
    b.machine->OnWaiting(job, true);
    b.Ticks(40); // a request inside the engine's bound: never failed
    EXPECT_EQ(b.machine->Watchdog(), WATCHDOG_TICKS);
    b.machine->OnWaiting(job, false);
    b.Ticks(4);
    EXPECT_EQ(b.machine->Watchdog(), 1);
    b.machine->OnStep(job, 1); // progress arms it again
    EXPECT_EQ(b.machine->Watchdog(), WATCHDOG_TICKS);
    b.Ticks(4);
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Running);
    b.Ticks(1);
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Failed);
    // The model itself asks the launcher to stop the stalled job, since its worker may still be
    // running.
    EXPECT_EQ(b.jobs.stopped, (std::vector<uint64_t> { job }));

    b.machine->OnStep(job, 1);
    b.machine->OnEnded(job, { JobOutcome::Completed, 0 });
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Failed) << "nothing after the end";
    // Still the one step from before the end; the late one was not counted.
    EXPECT_EQ(b.machine->Position(), 1);
}

// A NotAlive outcome does not end the model. It clears the job id, and the next tick launches a
// new reader with the same input under a new id, which is why the id has to be fetched again on
// each round.
TEST(ProcessingMachine, TheReaderIsStartedAgainEachTickUntilTheBoxAnswers)
{
    Bench b(JobMode::ReadAndExport);
    b.machine->Start();
    uint64_t job = b.machine->Job();
    EXPECT_TRUE(b.jobs.reads[0].export_to_file);
    EXPECT_EQ(b.jobs.reads[0].export_path, "/tmp/box.ini");
    for (int attempt = 0; attempt < 2; ++attempt) {
        b.machine->OnWaiting(job, true);
        b.machine->OnWaiting(job, false);
        b.machine->OnEnded(job, { JobOutcome::NotAlive, 0 });
        EXPECT_EQ(b.machine->Job(), 0u) << "no reader runs until the next tick";
        b.Ticks(1);
        ASSERT_EQ(b.jobs.reads.size(), size_t(attempt + 2));
        EXPECT_NE(b.machine->Job(), job);
        job = b.machine->Job();
    }
    EXPECT_EQ(b.jobs.reads.back().export_path, "/tmp/box.ini") << "the same job again";
    // Each retry costs one tick, and neither the waiting pair nor the new launch arms the
    // watchdog: two rounds leave 3 of 5. If a launch did arm it, a box that is switched off would
    // be retried without end.
    EXPECT_EQ(b.machine->Watchdog(), WATCHDOG_TICKS - 2);

    // The box answers on the third attempt; a late step of an earlier reader counts for nothing.
    b.machine->OnStep(job - 1, 5);
    EXPECT_EQ(b.machine->Position(), 0);
    b.machine->OnAliveAnswered(job);
    EXPECT_EQ(b.machine->Watchdog(), WATCHDOG_TICKS);
    b.machine->OnStep(job, 30);
    b.machine->OnEnded(job - 1, { JobOutcome::Failed, 0 }); // stale: ignored
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Running);
    b.machine->OnEnded(job, { JobOutcome::Completed, 0 });
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Completed);
}

TEST(ProcessingMachine, ABoxThatNeverAnswersFailsTheJobAfterTheWatchdog)
{
    Bench b(JobMode::ReadForImport);
    b.machine->Start();
    // The bound of 10 keeps the test from hanging should the model fail to finish. Ticks one to
    // four each launch another reader, and the fifth uses up the watchdog and fails instead, which
    // makes five readers in all.
    for (int tick = 0; tick < 10 && !b.machine->Finished(); ++tick) {
        if (b.machine->Job() != 0)
            b.machine->OnEnded(b.machine->Job(), { JobOutcome::NotAlive, 0 });
        b.machine->OnTick();
    }
    EXPECT_EQ(b.jobs.reads.size(), 5u) << "the first reader and four more";
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Failed);
}

TEST(ProcessingMachine, EachEndOfAJob)
{
    struct Case {
        JobMode mode;
        JobOutcome outcome;
        ProcessingEnd end;
    } cases[] = {
        { JobMode::ReadForSettings, JobOutcome::Failed, ProcessingEnd::Failed },
        { JobMode::Write, JobOutcome::Completed, ProcessingEnd::Completed },
        { JobMode::Write, JobOutcome::Failed, ProcessingEnd::Failed },
        { JobMode::Write, JobOutcome::Stopped, ProcessingEnd::Failed }, // stopped by someone else: not done
        { JobMode::ReadAndExport, JobOutcome::ExportFailed, ProcessingEnd::ExportFileFailed },
    };
    // Each case gets a fresh Bench, because a model that has reached its end ignores further
    // events. The steps and the error number 13 are passed along only to show that they do not
    // change which end is reached.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        Bench b(c.mode);
        b.machine->Start();
        EXPECT_EQ((c.mode == JobMode::Write ? b.jobs.writes.size() : b.jobs.reads.size()), 1u);
        b.machine->OnStep(b.machine->Job(), 3);
        b.machine->OnEnded(b.machine->Job(), { c.outcome, 13 });
        EXPECT_EQ(b.machine->End(), c.end);
        EXPECT_TRUE(b.jobs.requests.empty()) << "no save, no reboot: those are its flow's";
    }

    Bench gone(JobMode::Write); // the device left the list before its job could start
    // The list is emptied after the model was built, so it is Start that has to look the device up
    // and fail without launching a write.
    gone.state.DeviceList.clear();
    gone.machine->Start();
    EXPECT_TRUE(gone.jobs.writes.empty());
    EXPECT_EQ(gone.machine->End(), ProcessingEnd::Failed);
}

// Start already shows second 1, so a wait of 30 needs 29 ticks: 28 reach 29 / 30 and are still
// running, and one more completes it.
TEST(ProcessingMachine, ARebootWaitCountsItsSecondsDown)
{
    Bench b(JobMode::RebootWait, 0, 30);
    b.machine->Start();
    EXPECT_EQ(b.Shown().message, "Applied");
    EXPECT_EQ(b.Shown().please_wait, "NV540-2 (" + kMac + ")-restarts");
    EXPECT_EQ(b.Shown().percentage, "1 / 30, 3%");
    EXPECT_TRUE(b.jobs.reads.empty());
    b.Ticks(28);
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Running);
    b.Ticks(1);
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Completed);
    EXPECT_EQ(b.Shown().percentage, "30 / 30, 100%");
}

// The upload count starts at 1 and turns over after 139 ticks. The reboot count that follows
// starts at 0, not 1, so it takes the full 30 ticks where a reboot wait started directly takes 29.
TEST(ProcessingMachine, AnUploadWaitTurnsIntoTheRebootWait)
{
    Bench b(JobMode::UploadWait, 140, 30);
    b.machine->Start();
    EXPECT_EQ(b.Shown().message, "Uploading to:NV540-2 (" + kMac + ")");
    EXPECT_EQ(b.Shown().percentage, "1 / 140, 0%");
    b.state.DeviceList[0]->ModelName = "renamed"; // the texts keep what they started with
    b.Ticks(138);
    EXPECT_EQ(b.machine->Mode(), JobMode::UploadWait);
    b.Ticks(1);
    EXPECT_EQ(b.machine->Mode(), JobMode::RebootWait);
    EXPECT_EQ(b.Shown().mode, JobMode::RebootWait);
    EXPECT_EQ(b.Shown().percentage, "0 / 30, 0%");
    EXPECT_EQ(b.Shown().message, "NV540-2 (" + kMac + ")-restarts");
    b.Ticks(29);
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Running);
    b.Ticks(1);
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Completed);

    // With a count of 1 the upload is over within Start itself, and a reboot count of 0 then ends
    // the wait without a single tick.
    Bench quick(JobMode::UploadWait, 1, 0); // no reboot seconds: nothing left to wait for
    quick.machine->Start();
    EXPECT_EQ(quick.Shown().percentage, "0 / 0, 0%");
    EXPECT_EQ(quick.machine->End(), ProcessingEnd::Completed);
}

// Abandoned is final. The worker still reports Stopped later, which would otherwise end the job as
// Failed, and the ticks that follow must not let the watchdog fail it either.
TEST(ProcessingMachine, AnAbandonedStepStopsItsJob)
{
    Bench b(JobMode::ReadForImport);
    b.machine->Start();
    const uint64_t job = b.machine->Job();
    b.machine->Abandon();
    EXPECT_EQ(b.jobs.stopped, (std::vector<uint64_t> { job }));
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Abandoned);
    b.machine->OnEnded(job, { JobOutcome::Stopped, 0 });
    b.Ticks(10);
    EXPECT_EQ(b.machine->End(), ProcessingEnd::Abandoned);
}
