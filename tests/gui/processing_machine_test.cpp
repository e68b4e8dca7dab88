// The processing dialog's job driver with fake jobs: every mode's path from start to close, the
// watchdog (paused while a request waits, armed by progress, expiring on a stall), the reader
// restarted while the box does not answer, stale job ids, failed jobs (no final step, no save),
// and the reboot and upload countdowns.
#include "fake_channel.h"
#include "gui_fakes.h"
#include "processing_machine.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using guiwire::DeviceKey;
using guiwire::DEVICE_KEY_SIZE;

namespace {

// The bench gives this address to its one device and to the setup, so it is what links a machine
// to its device; the expected messages are built from it too.
const std::string kMac = "00:90:E8:00:00:02";

// Stands in for the dialog window: texts and the progress line keep only their latest value, while
// Finish and Close are logged in order, so a test can check both that they came and which came
// first.
class FakeView : public IProcessingView {
public:
    void ShowTexts(const std::string& c, const std::string& m, const std::string& p) override
    {
        caption = c;
        message = m;
        please_wait = p;
    }
    // The two numbers are dropped; tests compare the formatted line alone, such as "30 / 82, 36%".
    void ShowProgress(int32_t, int32_t, const std::string& line) override { percentage = line; }
    void Finish() override { events.push_back("finish"); }
    void Close() override { events.push_back("close"); }

    std::string caption, message, please_wait, percentage;
    std::vector<std::string> events;
};

// Runs nothing by itself. Reads and writes are only recorded, and the test plays the worker by
// calling OnWaiting, OnStep and OnEnded on the machine with the id handed out here. Box requests
// are kept until RunRequests.
class FakeLauncher : public IJobLauncher {
public:
    uint64_t StartRead(ReadJobInput input) override
    {
        reads.push_back(std::move(input));
        // One counter serves reads, writes and requests, so the first job is 101, the next 102,
        // and no two jobs of a bench share an id. Starting above 0 keeps 0 free for the machine's
        // "no job" value.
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
    // Only notes the id. A test can still report steps or an end for a stopped job, which is how
    // late worker reports are imitated.
    void StopJob(uint64_t id) override { stopped.push_back(id); }

    // The box requests started so far, over `channel`; a stopped one's finish is dropped.
    void RunRequests(IRequestChannel& channel)
    {
        // The list is taken out before anything runs, so a finish that starts another request adds
        // it to the fresh list and not to the one being walked; that new request waits for the
        // next call.
        std::vector<Request> now = std::move(requests);
        requests.clear();
        for (Request& r : now) {
            // Looked up before the work runs. A stopped request still does its work, but with the
            // stop flag already set, and its finish is withheld.
            const bool dropped = std::find(stopped.begin(), stopped.end(), r.id) != stopped.end();
            std::atomic<bool> stop { dropped };
            r.work(channel, stop);
            if (!dropped)
                r.finish();
        }
    }

    // Keeps the two halves of a request apart: work talks to the channel, finish hands the result
    // back to the machine.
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

// Writes each call as one string, so a single comparison checks which follow-up came, with which
// arguments, and that no other did.
class FakeFollowUp : public IJobFollowUp {
public:
    void OpenSettingsDialog(CDeviceInfo& device, const std::string& language) override
    {
        calls.push_back("settings " + device.Mac + " " + language);
    }
    void SettingsWritten(bool completed) override { calls.push_back(completed ? "written" : "not written"); }
    void ExportFinished(bool written) override { calls.push_back(written ? "exported" : "not exported"); }
    void ExportFileFailed() override { calls.push_back("export file failed"); }
    void ImportReadFinished(bool complete) override { calls.push_back(complete ? "import read" : "import not read"); }

    std::vector<std::string> calls;
};

// A machine on one device with every fake around it.
struct Bench {
    // The two countdowns are in seconds and matter only to the UploadWait and RebootWait modes;
    // the read and write tests leave them at 0.
    explicit Bench(JobMode mode, uint8_t upload = 0, uint8_t reboot = 0)
    {
        // The expected strings in the tests are put together from these texts, for example "Read
        // failed:" followed by "NV540-2 (" and the MAC. Changing a text here changes what those
        // tests must expect.
        texts.LoadText("[English]\nID_PROCESSING=Processing\nID_PLEASE_WAIT=Please wait\n"
                       "ID_READ_CONFIGURATION_FAIL=Read failed:\nID_WRITE_CONFIGURATION_FAIL=Write failed:\n"
                       "ID_IS_REBOOTING=-restarts\nID_CONFIGURATION_APPLIED_OK=Applied\n"
                       "ID_UPLOADING_FW_TO=Uploading to:\nID_EXPORT_CONFIG_OK=Exported\nID_OPEN=Opening\n"
                       "ID_FAILED=failed\nID_PROCESS_ABORT=No restart\n");
        auto device = std::make_unique<CDeviceInfo>();
        device->Mac = kMac;
        device->ModelName = "NV540-2";
        device->IPv4 = "192.168.1.11";
        // Both addresses are set and differ, so the address found in a sent device key tells which
        // family the machine chose.
        device->IPv6 = "fe80::11";
        device->PortCount = 1;
        device->UploadCountdown = upload;
        device->RebootCountdown = reboot;
        state.DeviceList.push_back(std::move(device));
        ProcessingSetup setup;
        setup.mode = mode;
        setup.mac = kMac;
        setup.language = "English";
        setup.export_path = "/tmp/box.ini";
        machine = std::make_unique<ProcessingMachine>(
            setup, ProcessingContext { state, texts, view_context, dialogs, log, messages, jobs, &follow_up },
            view);
    }
    CDeviceInfo& device() { return *state.DeviceList[0]; }
    // Drives the machine's timer by hand; no clock runs, so a test decides exactly how many ticks
    // pass between two job reports.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            machine->OnTick();
    }
    // Puts the kind in front of each text so both are compared at once; a kind other than Error
    // reads as "info: ".
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const auto& [kind, text] : messages.messages)
            out.push_back((kind == MessageKind::Error ? "error: " : "info: ") + text);
        return out;
    }

    GuiState state;
    LanguageFile texts;
    FakeChannel channel;
    // Selects IPv6 for the device page; the read's use_ipv6 and the address in the save request's
    // key follow from it.
    FakeViewContext view_context { VIEW_DEVICE_IPV6 };
    FakeProcessingDialogOpener dialogs;
    FakeInfoLog log;
    FakeMessageDisplay messages;
    FakeLauncher jobs;
    FakeFollowUp follow_up;
    FakeView view;
    // Declared last so that it is destroyed first, while the state and fakes it was given still
    // exist.
    std::unique_ptr<ProcessingMachine> machine;
};

} // namespace

TEST(ProcessingMachine, PercentageLine)
{
    EXPECT_EQ(PercentageLine(0, 82), "0 / 82, 0%");
    EXPECT_EQ(PercentageLine(41, 82), "41 / 82, 50%");
    // The percentage is cut, not rounded: 30 * 100 / 82 is 36.58 and shows as 36%.
    EXPECT_EQ(PercentageLine(30, 82), "30 / 82, 36%");
    EXPECT_EQ(PercentageLine(0, 0), "0 / 0, 0%") << "no division by zero";
}

TEST(ProcessingMachine, AReadForTheSettingsDialogEndsAtItsLastStepAndOpensIt)
{
    Bench b(JobMode::ReadForSettings);
    b.machine->Start();
    EXPECT_EQ(b.view.caption, "Processing");
    EXPECT_EQ(b.view.please_wait, "Please wait");
    EXPECT_EQ(b.view.percentage, "0 / 82, 0%");
    ASSERT_EQ(b.jobs.reads.size(), 1u);
    EXPECT_EQ(b.jobs.reads[0].device.Mac, kMac);
    EXPECT_TRUE(b.jobs.reads[0].use_ipv6) << "the device page shows it by IPv6";
    EXPECT_FALSE(b.jobs.reads[0].export_to_file);
    const uint64_t job = b.machine->job();

    b.machine->OnWaiting(job, true);
    b.machine->OnAliveAnswered(job);
    for (int i = 0; i < 30; ++i)
        b.machine->OnStep(job, 1);
    EXPECT_EQ(b.view.percentage, "30 / 82, 36%");
    // Only 30 of the 82 steps were reported. The job's end comes from OnEnded, not from the
    // position reaching the total.
    b.machine->OnEnded(job, { JobOutcome::Completed, 0 });
    EXPECT_EQ(b.follow_up.calls, (std::vector<std::string> { "settings " + kMac + " English" }));
    EXPECT_EQ(b.view.events, (std::vector<std::string> { "finish", "close" }));
    EXPECT_TRUE(b.messages.messages.empty());
    EXPECT_TRUE(b.log.lines.empty());
}

TEST(ProcessingMachine, TheWatchdogWaitsForTheEngineAndEndsAStalledJob)
{
    Bench b(JobMode::ReadForSettings);
    b.machine->Start();
    const uint64_t job = b.machine->job();
    b.machine->OnWaiting(job, true);
    b.Ticks(40); // a request inside the engine's bound: never failed
    EXPECT_EQ(b.machine->watchdog(), WATCHDOG_TICKS);
    b.machine->OnWaiting(job, false);
    // Four ticks take the watchdog from full to 1, so a full watchdog is 5 ticks; the 40 ticks
    // before took nothing because a request was waiting.
    b.Ticks(4);
    EXPECT_EQ(b.machine->watchdog(), 1);
    b.machine->OnStep(job, 1); // progress arms it again
    EXPECT_EQ(b.machine->watchdog(), WATCHDOG_TICKS);
    b.Ticks(4);
    EXPECT_TRUE(b.view.events.empty());
    // The fifth tick since the last step brings the watchdog to 0. The machine then stops the job
    // itself, and reports the failure once in a message and once in the log.
    b.Ticks(1);
    EXPECT_EQ(b.view.events, (std::vector<std::string> { "finish", "close" }));
    EXPECT_EQ(b.jobs.stopped, (std::vector<uint64_t> { job }));
    EXPECT_EQ(b.Messages(), (std::vector<std::string> { "error: Read failed:NV540-2 (" + kMac + ")" }));
    EXPECT_EQ(b.log.lines, (std::vector<std::string> { "Read failed:NV540-2 (" + kMac + ")" }));
    EXPECT_TRUE(b.follow_up.calls.empty()) << "no settings dialog after a stall";

    // The worker may still report after it was told to stop; these calls must neither reopen the
    // dialog's end nor open the settings.
    b.machine->OnStep(job, 1);
    b.machine->OnEnded(job, { JobOutcome::Completed, 0 });
    b.Ticks(10);
    EXPECT_EQ(b.view.events.size(), 2u) << "nothing after the end";
}

TEST(ProcessingMachine, TheReaderIsStartedAgainEachTickUntilTheBoxAnswers)
{
    Bench b(JobMode::ReadAndExport);
    b.machine->Start();
    uint64_t job = b.machine->job();
    EXPECT_TRUE(b.jobs.reads[0].export_to_file);
    EXPECT_EQ(b.jobs.reads[0].export_path, "/tmp/box.ini");
    // Each round is a reader that asks, gets no answer and ends with NotAlive. The machine then
    // has no job until the next tick, which starts a new reader under a new id and also costs one
    // watchdog tick.
    for (int attempt = 0; attempt < 2; ++attempt) {
        b.machine->OnWaiting(job, true);
        b.machine->OnWaiting(job, false);
        b.machine->OnEnded(job, { JobOutcome::NotAlive, 0 });
        EXPECT_EQ(b.machine->job(), 0u) << "no reader runs until the next tick";
        b.Ticks(1);
        ASSERT_EQ(b.jobs.reads.size(), size_t(attempt + 2));
        EXPECT_NE(b.machine->job(), job);
        job = b.machine->job();
    }
    EXPECT_EQ(b.jobs.reads.back().export_path, "/tmp/box.ini") << "the same job again";
    // The restarts do not refill the watchdog: two ticks have left 3 of 5. Otherwise a silent box
    // would be retried without end.
    EXPECT_EQ(b.machine->watchdog(), WATCHDOG_TICKS - 2);

    // The box answers on the third attempt; a late step of an earlier reader counts for nothing.
    b.machine->OnStep(job - 1, 5);
    // Ids run in sequence, so job - 1 is the second reader (102) while the third (103) is current.
    // Its five steps must not move the position.
    EXPECT_EQ(b.machine->position(), 0);
    // The answer to the alive query counts as progress and brings the watchdog from 3 back to 5.
    b.machine->OnAliveAnswered(job);
    EXPECT_EQ(b.machine->watchdog(), WATCHDOG_TICKS);
    b.machine->OnStep(job, 30);
    b.machine->OnEnded(job - 1, { JobOutcome::Failed, 0 }); // stale: ignored
    EXPECT_TRUE(b.view.events.empty());
    b.machine->OnEnded(job, { JobOutcome::Completed, 0 });
    EXPECT_EQ(b.Messages(), (std::vector<std::string> { "info: Exported" }));
    EXPECT_EQ(b.follow_up.calls, (std::vector<std::string> { "exported" }));
}

TEST(ProcessingMachine, ABoxThatNeverAnswersFailsTheJobAfterTheWatchdog)
{
    for (JobMode mode : { JobMode::ReadForSettings, JobMode::ReadAndExport, JobMode::ReadForImport }) {
        SCOPED_TRACE(int(mode));
        Bench b(mode);
        b.machine->Start();
        // Ten ticks are twice what the watchdog allows, so the loop ends even when the machine
        // fails to close.
        for (int tick = 0; tick < 10 && b.view.events.empty(); ++tick) {
            if (b.machine->job() != 0)
                b.machine->OnEnded(b.machine->job(), { JobOutcome::NotAlive, 0 });
            b.machine->OnTick();
        }
        // Start makes the first reader and ticks 1 to 4 one more each, while the watchdog falls
        // from 5 to 1. Tick 5 brings it to 0 and ends the job instead of starting a sixth.
        EXPECT_EQ(b.jobs.reads.size(), 5u) << "the first reader and four more";
        EXPECT_EQ(b.view.events, (std::vector<std::string> { "finish", "close" }));
        EXPECT_EQ(b.Messages(), (std::vector<std::string> { "error: Read failed:NV540-2 (" + kMac + ")" }));
        // An export and an import have a follow-up that must hear of the failure; a read for the
        // settings dialog has none, as that dialog is simply not opened.
        const std::vector<std::string> follow = mode == JobMode::ReadAndExport ? std::vector<std::string> { "not exported" }
                                                : mode == JobMode::ReadForImport ? std::vector<std::string> { "import not read" }
                                                                                 : std::vector<std::string> {};
        EXPECT_EQ(b.follow_up.calls, follow);
    }
}

TEST(ProcessingMachine, AFailedJobIsShownAtOnceAndHasNoFinalStep)
{
    // Each row pairs a mode and an outcome with the message and follow-up it must give. A failed
    // export names the file, "Opening /tmp/box.ini failed", and not the device, because the box
    // was read but the file was not written.
    struct Case {
        JobMode mode;
        JobOutcome outcome;
        std::vector<std::string> messages;
        std::vector<std::string> follow_up;
    } cases[] = {
        { JobMode::ReadForSettings, JobOutcome::Failed, { "error: Read failed:NV540-2 (" + kMac + ")" }, {} },
        { JobMode::ReadForImport, JobOutcome::Failed, { "error: Read failed:NV540-2 (" + kMac + ")" }, { "import not read" } },
        { JobMode::Write, JobOutcome::Failed, { "error: Write failed:NV540-2 (" + kMac + ")" }, { "not written" } },
        { JobMode::Write, JobOutcome::Stopped, { "error: Write failed:NV540-2 (" + kMac + ")" }, { "not written" } },
        { JobMode::ReadAndExport, JobOutcome::ExportFailed, { "error: Opening /tmp/box.ini failed" },
          { "export file failed" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        Bench b(c.mode);
        b.device().SettingsChanged = 1; // a write had changed something before it failed
        b.machine->Start();
        b.machine->OnStep(b.machine->job(), 3);
        // The 13 goes along with each outcome, and the expected messages show that it does not
        // reach the user.
        b.machine->OnEnded(b.machine->job(), { c.outcome, 13 });
        EXPECT_EQ(b.Messages(), c.messages);
        EXPECT_EQ(b.follow_up.calls, c.follow_up);
        EXPECT_EQ(b.view.events, (std::vector<std::string> { "finish", "close" }));
        EXPECT_TRUE(b.channel.sent().empty()) << "no save, no reboot";
        EXPECT_TRUE(b.dialogs.opened.empty());
        // A failed write clears the flag without saving.
        if (c.mode == JobMode::Write) {
            EXPECT_EQ(b.device().SettingsChanged, 0);
        }
    }
}

TEST(ProcessingMachine, ACompletedWriteThatChangedTheBoxSavesAndRestartsIt)
{
    {
        Bench b(JobMode::Write);
        b.machine->Start();
        ASSERT_EQ(b.jobs.writes.size(), 1u);
        EXPECT_EQ(b.jobs.writes[0].device.Mac, kMac);
        // The machine reads this flag when the write completes: set, it asks the box to save and
        // restart; clear, it closes at once.
        b.device().SettingsChanged = 1; // as the job's patches left it
        b.machine->OnEnded(b.machine->job(), { JobOutcome::Completed, 0 });
        // The box saves and restarts on a worker; the dialog waits, its watchdog with it.
        ASSERT_EQ(b.jobs.requests.size(), 1u);
        EXPECT_EQ(b.jobs.requests[0].mac, kMac);
        // Two ticks more than a full watchdog: if it were running during the save, the dialog
        // would have failed by now.
        b.Ticks(WATCHDOG_TICKS + 2);
        EXPECT_TRUE(b.view.events.empty());
        EXPECT_TRUE(b.log.lines.empty());
        b.jobs.RunRequests(b.channel);
        // The save has to come before the reboot, or the box would restart without the new
        // settings stored.
        EXPECT_EQ(b.channel.codes(), (std::vector<int> { guiwire::GUI_REQ_SAVE, guiwire::GUI_REQ_REBOOT }));
        DeviceKey key;
        ASSERT_TRUE(decode_device_key(b.channel.sent()[0].payload.data(), DEVICE_KEY_SIZE, &key));
        EXPECT_EQ(key.address, "fe80::11") << "the address family the job started with";
        EXPECT_EQ(b.view.events, (std::vector<std::string> { "finish", "close" }));
        // The write's dialog closes and a separate one is opened to count down the restart.
        ASSERT_EQ(b.dialogs.opened.size(), 1u);
        EXPECT_EQ(b.dialogs.opened[0].mode, JobMode::RebootWait);
        EXPECT_EQ(b.log.lines, (std::vector<std::string> { "Configuration Changed: NV540-2 (" + kMac + ")" }));
        EXPECT_EQ(b.device().SettingsChanged, 0);
        EXPECT_EQ(b.follow_up.calls, (std::vector<std::string> { "written" }));
    }
    {
        Bench b(JobMode::Write); // nothing changed: nothing saved
        b.machine->Start();
        b.machine->OnEnded(b.machine->job(), { JobOutcome::Completed, 0 });
        EXPECT_TRUE(b.channel.sent().empty());
        EXPECT_EQ(b.follow_up.calls, (std::vector<std::string> { "written" }));
        // Reached inside OnEnded, with no request run in between.
        EXPECT_EQ(b.view.events, (std::vector<std::string> { "finish", "close" }));
    }
    {
        Bench b(JobMode::Write); // the save is refused
        // Answers each frame with the single byte 0, which the machine takes as a refusal of the
        // save.
        b.channel.script = [](const SentFrame& f) { return std::vector<ReplyFrame> { ReplyTo(f.code, { 0 }) }; };
        b.machine->Start();
        b.device().SettingsChanged = 1;
        b.machine->OnEnded(b.machine->job(), { JobOutcome::Completed, 0 });
        b.jobs.RunRequests(b.channel);
        EXPECT_EQ(b.Messages(), (std::vector<std::string> { "error: No restart" }));
        // The flag stays set after a refused save, unlike after a successful one, since the change
        // is still not stored.
        EXPECT_EQ(b.device().SettingsChanged, 1);
        EXPECT_TRUE(b.dialogs.opened.empty());
    }
}

TEST(ProcessingMachine, ARebootWaitCountsItsSecondsDownAndMayBeClosed)
{
    Bench b(JobMode::RebootWait, 0, 30);
    EXPECT_TRUE(b.machine->UserMayClose());
    b.machine->Start();
    EXPECT_EQ(b.view.message, "Applied");
    EXPECT_EQ(b.view.please_wait, "NV540-2 (" + kMac + ")-restarts");
    // Start already counts the first second, so the line opens at 1 of 30, and 3.33 is cut to 3%.
    EXPECT_EQ(b.view.percentage, "1 / 30, 3%");
    EXPECT_TRUE(b.jobs.reads.empty());
    // 1 + 28 makes 29 of 30, one second short of the end; the next tick closes the dialog. A
    // countdown closes without the Finish call that jobs make.
    b.Ticks(28);
    EXPECT_TRUE(b.view.events.empty());
    b.Ticks(1);
    EXPECT_EQ(b.view.events, (std::vector<std::string> { "close" }));
    EXPECT_EQ(b.view.percentage, "30 / 30, 100%");
}

TEST(ProcessingMachine, AnUploadWaitTurnsIntoTheRebootWait)
{
    Bench b(JobMode::UploadWait, 140, 30);
    EXPECT_FALSE(b.machine->UserMayClose());
    b.machine->Start();
    EXPECT_EQ(b.view.message, "Uploading to:NV540-2 (" + kMac + ")");
    EXPECT_EQ(b.view.percentage, "1 / 140, 0%");
    b.device().ModelName = "renamed"; // the texts keep what they started with
    // 1 + 138 makes 139 of 140, so the upload wait is still on; the next tick switches the same
    // machine to the reboot wait.
    b.Ticks(138);
    EXPECT_EQ(b.machine->mode(), JobMode::UploadWait);
    b.Ticks(1);
    EXPECT_EQ(b.machine->mode(), JobMode::RebootWait);
    EXPECT_EQ(b.view.percentage, "0 / 30, 0%");
    EXPECT_EQ(b.view.message, "NV540-2 (" + kMac + ")-restarts");
    EXPECT_FALSE(b.machine->UserMayClose()) << "the firmware wait keeps having no close box";
    // The second countdown starts at 0, not at 1 as after Start, so it takes the full 30 ticks: 29
    // leave it open and one more closes it.
    b.Ticks(29);
    EXPECT_TRUE(b.view.events.empty());
    b.Ticks(1);
    EXPECT_EQ(b.view.events, (std::vector<std::string> { "close" }));

    // Start counts the only upload second, switches to the reboot wait and finds 0 seconds there,
    // so the dialog closes within Start and no tick is needed.
    Bench quick(JobMode::UploadWait, 1, 0); // no reboot seconds: nothing left to wait for
    quick.machine->Start();
    EXPECT_EQ(quick.view.percentage, "0 / 0, 0%");
    EXPECT_EQ(quick.view.events, (std::vector<std::string> { "close" }));
}

TEST(ProcessingMachine, ADialogAbandonedWhileTheBoxSavesDropsTheAnswer)
{
    Bench b(JobMode::Write);
    b.machine->Start();
    b.device().SettingsChanged = 1;
    b.machine->OnEnded(b.machine->job(), { JobOutcome::Completed, 0 });
    // By now job() is the id of the save request and no longer that of the write, so Abandon has
    // to stop the request.
    const uint64_t saving = b.machine->job();
    b.machine->Abandon();
    EXPECT_EQ(b.jobs.stopped, (std::vector<uint64_t> { saving }));
    // The request's work runs with its stop flag set and its finish is dropped, so the machine
    // hears nothing and neither closes the view nor opens the reboot wait.
    b.jobs.RunRequests(b.channel);
    EXPECT_TRUE(b.view.events.empty());
    EXPECT_TRUE(b.dialogs.opened.empty());
    EXPECT_TRUE(b.follow_up.calls.empty());
}

TEST(ProcessingMachine, AnAbandonedDialogStopsItsJob)
{
    Bench b(JobMode::ReadForImport);
    b.machine->Start();
    const uint64_t job = b.machine->job();
    b.machine->Abandon();
    EXPECT_EQ(b.jobs.stopped, (std::vector<uint64_t> { job }));
    // The stopped worker still reports its end. In an open dialog a stopped job can give an error
    // message, as the write case above shows; after Abandon it gives no message, follow-up or view
    // call.
    b.machine->OnEnded(job, { JobOutcome::Stopped, 0 });
    b.Ticks(10);
    EXPECT_TRUE(b.view.events.empty());
    EXPECT_TRUE(b.messages.messages.empty());
    EXPECT_TRUE(b.follow_up.calls.empty());
}
