// The configure flows' states and transitions, headless: a table of runs, each a list of events
// with the outcomes the flow reports and the state it is left in (configure, settings export and
// import, firmware update, a lone wait), then the box requests behind them (the configuration
// hold and its release, save and reboot in the address family of the command) and a flow given up
// while the box saves.
#include "fake_channel.h"
#include "fake_job_launcher.h"
#include "jobs/configure_flow.h"
#include "one_port_box.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// The lists of expected text below are built from these two names, so they must match what the
// flow writes for the bench's box. The flow puts the model name before the bracketed MAC. With the
// device out of the list the model name is empty, and the same text reads " (00:90:E8:00:00:02)"
// with its leading space.
const std::string kMac = "00:90:E8:00:00:02";
const std::string kBox = "NV540-2 (" + kMac + ")";

// Short names for the job modes, so that a row of the table can tell an export read from a plain
// read. A mode without a case here becomes "?", which matches no expected row and so shows up as a
// failed comparison.
std::string ModeName(JobMode mode)
{
    switch (mode) {
    case JobMode::ReadForSettings: return "read";
    case JobMode::ReadAndExport: return "export read";
    case JobMode::ReadForImport: return "import read";
    case JobMode::Write: return "write";
    case JobMode::RebootWait: return "reboot";
    case JobMode::UploadWait: return "upload";
    default: return "?";
    }
}

// An outcome as a line of the table.
std::string Describe(const FlowOutcome& o)
{
    // Each step prints only the fields that carry meaning for it, so a row checks those fields and
    // leaves the others of the outcome unchecked. There is no default case, which lets a compiler
    // that checks enum switches point at a step that has no row text.
    switch (o.step) {
    case FlowStep::OpenJob: return "open job " + ModeName(o.mode);
    case FlowStep::FinishJob: return "finish job";
    case FlowStep::CloseJob: return "close job";
    case FlowStep::OpenWait: return "open wait " + ModeName(o.mode);
    case FlowStep::CloseWait: return "close wait";
    case FlowStep::OpenSettings:
        // The imported values are set only when the dialog opens from a settings file. Printing
        // the server name out of them proves that the file's values travel with the outcome; after
        // a plain read the row is just "open settings".
        return o.imported ? "open settings with " + o.imported->shown.ServerName : "open settings";
    case FlowStep::ShowHint: return o.on ? "hint on" : "hint off";
    case FlowStep::CloseSettings: return "close settings";
    // Here the on flag means that the user has to log in again before the settings can be written,
    // so the two reasons for sending the user back give different rows: "back to settings: Engine
    // gone" and "back to settings, log in: Log in again".
    case FlowStep::BackToSettings: return (o.on ? "back to settings, log in: " : "back to settings: ") + o.text;
    case FlowStep::OpenChooser: return o.on ? "open chooser" : "open chooser hidden";
    case FlowStep::ShowChooser: return "show chooser";
    case FlowStep::ChooserWaits: return o.on ? "chooser waits" : "chooser waits no more";
    case FlowStep::ChooserDone: return "chooser done";
    case FlowStep::CloseChooser: return "close chooser";
    // Any kind other than Error prints as "info", so a row tells an error box from the rest but
    // not the other kinds from each other.
    case FlowStep::Message: return (o.kind == MessageKind::Error ? "error: " : "info: ") + o.text;
    case FlowStep::LogRow: return "log: " + o.text;
    case FlowStep::StartCountdown: return "countdown " + std::to_string(o.seconds);
    }
    // Reached when the value matches none of the cases above; the function still has to return a
    // string then.
    return "?";
}

// A flow on one logged-in one-port box, with fake jobs and a scripted engine for its box requests.
struct Bench {
    // Builds the box, the scripted engine and then the flow. The flow is made but not started, so
    // a run can still change the device list or the replies before its first event. The wait mode
    // matters to a flow of kind Wait; the others can keep the default.
    explicit Bench(FlowKind kind, JobMode wait_mode = JobMode::RebootWait)
    {
        // These short texts are what the expected rows are put together from. A refused port
        // setting, for example, takes ID_SETTING_NOT_TAKEN, ID_PORT_DESCRIPTION and ID_PORT and
        // becomes "Not taken:Port description (Port 2)". The colons belong to the texts, and no
        // space follows them, so changing a text here means changing the rows that use it.
        texts.LoadText(
            "[English]\nID_PROCESSING=Processing\nID_PLEASE_WAIT=Please wait\n"
            "ID_READ_CONFIGURATION_FAIL=Read failed:\nID_WRITE_CONFIGURATION_FAIL=Write failed:\n"
            "ID_EXPORT_CONFIG_OK=Exported\nID_OPEN=Opening\nID_FAILED=failed\nID_PROCESS_ABORT=No restart\n"
            "ID_FW_UPDATE_REFUSED=Refused\nID_SETTING_NOT_TAKEN=Not taken:\nID_TIME_SERVER=Time server\n"
            "ID_PORT_DESCRIPTION=Port description\nID_PORT=Port\nID_WRITE_CONFIGURATION_STOPPED=Write stopped:\n"
            "ID_ENGINE_GONE=Engine gone\nID_LOGIN_AGAIN=Log in again\n");
        // The box has to count as logged in from the start: with LOGIN_REQUIRED the flow answers
        // an OK in the settings dialog by sending the user back to log in, and no write job would
        // open.
        auto device = OnePortBox(kMac);
        device->LoginState = LOGIN_LOGGED_IN;
        state.DeviceList.push_back(std::move(device));
        // The replies are looked up when a frame is sent, not when the bench is built, which is
        // why a run's setup can fill them in afterwards. The lambda keeps a pointer to this bench,
        // so the bench must stay where it was built.
        channel.script = [this](const SentFrame& f) {
            auto it = replies.find(f.code);
            // A request with no entry succeeds with a bare status byte, so a run lists just the
            // answers that should differ. For the reboot request the bare status also means that
            // no time is given, and the flow then counts 30 seconds.
            if (it == replies.end())
                return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_OK }) };
            if (it->second.empty())
                return std::vector<ReplyFrame> {};
            return std::vector<ReplyFrame> { ReplyTo(f.code, it->second) };
        };
        // The fourth value of the setup selects the IPv6 address of the box; the bench uses IPv4,
        // and the address family test below replaces the flow to get the other. The flow works on
        // the bench's own state and jobs, so changes made by a run are seen by it.
        flow = std::make_unique<ConfigureFlow>(FlowSetup { kind, kMac, "English", false, wait_mode },
                                               FlowContext { state, texts, jobs });
    }
    // Needs the box to be in the list. The run that clears the list must therefore not use events
    // that go through here.
    CDeviceInfo& device() { return *state.DeviceList[0]; }
    // The id is read from the flow when an event runs, so an event that ends a job late hands over
    // whatever id the flow holds by then. Those late rows expect no outcome and an unchanged
    // state.
    uint64_t Job() const { return flow->Processing()->Job(); }
    // The current job of the step ends.
    FlowOutcomes JobEnds(JobOutcome outcome) { return flow->OnJobEnded(Job(), { outcome, 0 }); }
    // The write job fails on a setting, after the box took others.
    FlowOutcomes WriteFailsOn(const char* label, int port)
    {
        // The change flag is set although the job fails, to show that a half-done write goes to
        // Failed with its message and is not followed by a save.
        device().SettingsChanged = 1;
        JobResult result { JobOutcome::Failed };
        result.failed_setting = label;
        result.failed_port = port;
        return flow->OnJobEnded(Job(), result);
    }
    // The box requests started so far run, and their ends reach the flow.
    FlowOutcomes Answer()
    {
        // Runs the pending requests first and only then tells the flow of their ends, in the order
        // the launcher gives the ids. A request that the flow starts while it hears of an end
        // therefore waits for the next Answer.
        FlowOutcomes all;
        // The end is Completed even when the box refused: a refusal is carried by the reply's
        // status byte, which the request has already read from the channel. That is how a
        // STATUS_FAIL for the hold turns into "hint on" without any failed job.
        for (uint64_t id : jobs.RunRequests(channel))
            for (FlowOutcome& o : flow->OnJobEnded(id, { JobOutcome::Completed, 0 }))
                all.push_back(std::move(o));
        return all;
    }
    FlowOutcomes Ticks(int n)
    {
        // Outcomes of the n ticks are joined, so a row shows what was reported within them but not
        // on which tick. To pin a step to one tick, a run splits the count, as with the 28 ticks
        // and the last tick of the reboot wait.
        FlowOutcomes all;
        for (int i = 0; i < n; ++i)
            for (FlowOutcome& o : flow->OnTick())
                all.push_back(std::move(o));
        return all;
    }

    // The flow refers to the state and the jobs declared here. Members are destroyed in reverse
    // order, so with the flow declared last it goes first, while what it refers to is still alive;
    // keep it last when adding members.
    GuiState state;
    LanguageFile texts;
    std::map<int, Bytes> replies; // by request code; an empty payload goes unanswered
    FakeChannel channel;
    FakeJobLauncher jobs;
    std::unique_ptr<ConfigureFlow> flow;
};

// One row of a run: a label for the failure trace, the call that makes the event happen, and what
// must hold after it. The outcomes are compared whole and in order, so an empty list is a check
// too: it says that the event reports nothing.
struct Event {
    const char* what;
    std::function<FlowOutcomes(Bench&)> run;
    std::vector<std::string> outcomes;
    FlowState after;
};

// A run starts from a fresh bench of the given kind. Its events build on each other, because each
// one finds the flow in the state the event before it left.
struct FlowRun {
    const char* name;
    FlowKind kind;
    std::function<void(Bench&)> setup;
    std::vector<Event> events;
};

// Events of the table.
FlowOutcomes Start(Bench& b) { return b.flow->Start(); }
// Also serves as the end of a write that changed nothing: SettingsChanged stays 0, and the flow
// then closes the dialogs and ends without going through Saving.
FlowOutcomes ReadCompletes(Bench& b) { return b.JobEnds(JobOutcome::Completed); }
// A failure with no setting named, so the message holds just the text and the box, without the
// "Not taken:" part.
FlowOutcomes JobFails(Bench& b) { return b.JobEnds(JobOutcome::Failed); }
// Answers whatever is pending, not one chosen request. The hold on the configuration is asked for
// when the settings dialog opens, so in a run that did not answer it earlier its "hint off" comes
// first in the row, before the outcomes of the save.
FlowOutcomes BoxAnswers(Bench& b) { return b.Answer(); }
// The settings are left empty because the write job is a fake. What follows depends on how the job
// ends and on SettingsChanged, which the event that ends the job sets itself.
FlowOutcomes SettingsOk(Bench& b) { return b.flow->OnSettingsOk({}); }
// Stands both for a cancel by the user and for the dialog going away after the flow asked for it.
// Either way the flow reports the seconds of the restart that is due, so "countdown 0" means that
// the box does not restart.
FlowOutcomes SettingsClosed(Bench& b) { return b.flow->OnSettingsClosed(); }
// What the closing means depends on the state: while choosing it ends the flow, while editing it
// is just the chooser going away behind the settings dialog, and while a firmware update starts
// the request goes on but no upload wait opens later.
FlowOutcomes ChooserClosed(Bench& b) { return b.flow->OnChooserClosed(); }
FlowOutcomes WriteChangesTheBox(Bench& b)
{
    // Has to be set before the end is reported, since the flow looks at it while it handles that
    // end and chooses between saving and closing.
    b.device().SettingsChanged = 1; // as the job's patches leave it
    return b.JobEnds(JobOutcome::Completed);
}
FlowOutcomes FirmwareChosen(Bench& b) { return b.flow->OnFirmwareFile("/tmp/image.bin"); }
// The user closes the processing dialog of the running read or write: its job is stopped.
FlowOutcomes UserClosesJob(Bench& b)
{
    // The id is taken before the dialog closes, because closing ends the step and the check on the
    // stopped job below needs the id of the job that was running.
    const uint64_t job = b.Job();
    FlowOutcomes outcomes = b.flow->OnJobClosed();
    EXPECT_NE(job, 0u);
    EXPECT_TRUE(b.jobs.Stopped(job));
    return outcomes;
}
// Unlike the event above, this one does not expect a stopped job. It is for dialogs that the flow
// closed itself, where nothing may happen, and for a dialog closed during a save, which goes on in
// the engine.
FlowOutcomes JobDialogClosed(Bench& b) { return b.flow->OnJobClosed(); }
// The outcome depends on who is at work. While the user edits or chooses a file the flow stays
// where it is; a read, a save or an upload wait ends; a firmware update that was starting falls
// back to the file chooser.
FlowOutcomes EngineGone(Bench& b) { return b.flow->OnEngineGone(); }
// An engine serves the window again; the window asked the user to log in again first.
FlowOutcomes EngineBackLoginForgotten(Bench& b)
{
    // The login is dropped before the flow hears that the engine is back. The flow reports nothing
    // at that moment; the missing login shows at the next OK, which sends the user back to the
    // settings dialog.
    b.device().LoginState = LOGIN_REQUIRED;
    return b.flow->OnEngineBack();
}

} // namespace

// Plays each run against its own bench and compares, after every event, the reported steps and the
// state. The order within a row is part of the check: "open settings" before "close job", for
// instance, means that the next dialog is opened before the processing dialog goes.
TEST(ConfigureFlow, EachRunReportsItsStepsInOrder)
{
    // The same text is used for the log row and for the message box. When a setting is named the
    // two differ in the joint: the log row stays on one line with " - ", the message breaks the
    // line.
    const std::string read_failed = "Read failed:" + kBox;
    const std::string write_failed = "Write failed:" + kBox;
    // The first run shows the whole path. The write sets SettingsChanged, so its end leads to
    // Saving and reports nothing. The answer to the save brings the reboot wait, with 30 seconds
    // because the reply holds just a status. Closing the settings dialog starts the countdown; 28
    // ticks pass in silence and the 29th closes the wait. The later runs each leave this path, or
    // the shorter ones of the other kinds, at one point.
    const FlowRun runs[] = {
        { "configure: read, edit, write, save, reboot wait",
          FlowKind::Configure,
          {},
          { { "command", Start, { "open job read" }, FlowState::Reading },
            { "read completes", ReadCompletes, { "finish job", "open settings", "close job" }, FlowState::Editing },
            { "hold granted", BoxAnswers, { "hint off" }, FlowState::Editing },
            { "OK", SettingsOk, { "open job write" }, FlowState::Writing },
            { "write changed the box", WriteChangesTheBox, {}, FlowState::Saving },
            { "ticks while the box saves", [](Bench& b) { return b.Ticks(10); }, {}, FlowState::Saving },
            { "saved and restarting",
              BoxAnswers,
              { "finish job", "log: Configuration Changed: " + kBox, "open wait reboot", "close settings",
                "close job" },
              FlowState::WaitingForReboot },
            { "settings dialog closed", SettingsClosed, { "countdown 30" }, FlowState::WaitingForReboot },
            { "28 ticks", [](Bench& b) { return b.Ticks(28); }, {}, FlowState::WaitingForReboot },
            { "the last tick", [](Bench& b) { return b.Ticks(1); }, { "close wait" }, FlowState::Ended } } },
        { "configure: nothing changed, nothing saved",
          FlowKind::Configure,
          {},
          { { "command", Start, { "open job read" }, FlowState::Reading },
            { "read completes", ReadCompletes, { "finish job", "open settings", "close job" }, FlowState::Editing },
            { "OK", SettingsOk, { "open job write" }, FlowState::Writing },
            { "write completes", ReadCompletes, { "finish job", "close settings", "close job" }, FlowState::Ended },
            { "settings dialog closed", SettingsClosed, { "countdown 0" }, FlowState::Ended } } },
        { "configure: the read fails",
          FlowKind::Configure,
          {},
          { { "command", Start, { "open job read" }, FlowState::Reading },
            { "read fails",
              JobFails,
              { "finish job", "log: " + read_failed, "error: " + read_failed, "close job" },
              FlowState::Failed } } },
        { "configure: the device left before its read could start",
          FlowKind::Configure,
          [](Bench& b) { b.state.DeviceList.clear(); },
          { { "command",
              Start,
              { "open job read", "finish job", "log: Read failed: (" + kMac + ")", "error: Read failed: (" + kMac + ")",
                "close job" },
              FlowState::Failed } } },
        { "configure: the hold is refused and the dialog cancelled",
          FlowKind::Configure,
          [](Bench& b) { b.replies[GUI_REQ_CFG_AUTH_REQUEST] = { STATUS_FAIL }; },
          { { "settings dialog opened at once",
              [](Bench& b) { return b.flow->StartEditing(); },
              { "open settings" },
              FlowState::Editing },
            { "hold refused", BoxAnswers, { "hint on" }, FlowState::Editing },
            { "cancelled", SettingsClosed, { "countdown 0" }, FlowState::Ended },
            { "OK too late", SettingsOk, {}, FlowState::Ended } } },
        { "configure: the write fails",
          FlowKind::Configure,
          {},
          { { "settings dialog opened at once",
              [](Bench& b) { return b.flow->StartEditing(); },
              { "open settings" },
              FlowState::Editing },
            { "OK", SettingsOk, { "open job write" }, FlowState::Writing },
            { "a stalled write",
              [](Bench& b) {
                  // The box has taken something, yet the job never reports an end. The ticks alone
                  // must bring the flow to give the write up, with the same message as a failed
                  // write, and must not lead to a save.
                  b.device().SettingsChanged = 1;
                  return b.Ticks(WATCHDOG_TICKS);
              },
              { "finish job", "log: " + write_failed, "error: " + write_failed, "close settings", "close job" },
              FlowState::Failed } } },
        { "configure: the box refuses a setting part way, which the message names",
          FlowKind::Configure,
          {},
          { { "settings dialog opened at once",
              [](Bench& b) { return b.flow->StartEditing(); },
              { "open settings" },
              FlowState::Editing },
            { "OK", SettingsOk, { "open job write" }, FlowState::Writing },
            { "the time server is refused",
              [](Bench& b) { return b.WriteFailsOn("ID_TIME_SERVER", 0); },
              { "finish job", "log: " + write_failed + " - Not taken:Time server",
                "error: " + write_failed + "\nNot taken:Time server", "close settings", "close job" },
              FlowState::Failed } } },
        { "configure: a serial port's setting is refused",
          FlowKind::Configure,
          {},
          { { "settings dialog opened at once",
              [](Bench& b) { return b.flow->StartEditing(); },
              { "open settings" },
              FlowState::Editing },
            { "OK", SettingsOk, { "open job write" }, FlowState::Writing },
            { "port 2's description is refused",
              [](Bench& b) { return b.WriteFailsOn("ID_PORT_DESCRIPTION", 2); },
              { "finish job", "log: " + write_failed + " - Not taken:Port description (Port 2)",
                "error: " + write_failed + "\nNot taken:Port description (Port 2)", "close settings", "close job" },
              FlowState::Failed } } },
        { "configure: the box does not save",
          FlowKind::Configure,
          [](Bench& b) { b.replies[GUI_REQ_SAVE] = { STATUS_FAIL }; },
          { { "settings dialog opened at once",
              [](Bench& b) { return b.flow->StartEditing(); },
              { "open settings" },
              FlowState::Editing },
            { "OK", SettingsOk, { "open job write" }, FlowState::Writing },
            { "write changed the box", WriteChangesTheBox, {}, FlowState::Saving },
            { "hold granted, then not saved",
              BoxAnswers,
              { "hint off", "finish job", "error: No restart", "close settings", "close job" },
              FlowState::Failed } } },
        { "export: file, read, written",
          FlowKind::ExportSettings,
          {},
          { { "command", Start, { "open chooser" }, FlowState::ChoosingFile },
            { "file chosen",
              [](Bench& b) { return b.flow->OnExportFile("/tmp/box.ini"); },
              { "open job export read" },
              FlowState::Reading },
            { "read completes",
              ReadCompletes,
              { "finish job", "info: Exported", "close chooser", "close job" },
              FlowState::Ended },
            { "chooser closed", ChooserClosed, {}, FlowState::Ended } } },
        { "export: a file that cannot be made, then the chooser cancelled",
          FlowKind::ExportSettings,
          {},
          { { "command", Start, { "open chooser" }, FlowState::ChoosingFile },
            { "file chosen",
              [](Bench& b) { return b.flow->OnExportFile("/tmp/box.ini"); },
              { "open job export read" },
              FlowState::Reading },
            { "file cannot be made",
              [](Bench& b) { return b.JobEnds(JobOutcome::ExportFailed); },
              { "finish job", "error: Opening /tmp/box.ini failed", "show chooser", "close job" },
              FlowState::ChoosingFile },
            { "chooser closed", ChooserClosed, {}, FlowState::Ended } } },
        { "import: read, file, edit",
          FlowKind::ImportSettings,
          {},
          { { "command", Start, { "open chooser hidden", "open job import read" }, FlowState::Reading },
            { "read completes", ReadCompletes, { "finish job", "show chooser", "close job" }, FlowState::ChoosingFile },
            { "file's values taken",
              [](Bench& b) {
                  // This object is gone by the time the outcome is turned into text, so the row
                  // also shows that the flow keeps the imported values itself instead of referring
                  // to the caller's.
                  SettingsImport imported;
                  imported.shown.ServerName = "LAB-9";
                  return b.flow->OnImportFile(imported);
              },
              { "open settings with LAB-9" },
              FlowState::Editing },
            { "chooser closes behind it", ChooserClosed, {}, FlowState::Editing } } },
        { "import: the read fails",
          FlowKind::ImportSettings,
          {},
          { { "command", Start, { "open chooser hidden", "open job import read" }, FlowState::Reading },
            { "read fails",
              JobFails,
              { "finish job", "log: " + read_failed, "error: " + read_failed, "close chooser", "close job" },
              FlowState::Failed } } },
        { "firmware: started, upload then reboot wait",
          FlowKind::UpdateFirmware,
          [](Bench& b) { b.replies[GUI_REQ_FIRMWARE_UPDATE] = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 3, 2); },
          { { "command", Start, { "open chooser" }, FlowState::ChoosingFile },
            { "file chosen", FirmwareChosen, { "chooser waits" }, FlowState::StartingFirmware },
            { "started",
              BoxAnswers,
              { "open wait upload", "countdown 3", "chooser done" },
              FlowState::WaitingForUpload },
            { "upload counted", [](Bench& b) { return b.Ticks(2); }, {}, FlowState::WaitingForReboot },
            { "reboot counted", [](Bench& b) { return b.Ticks(2); }, { "close wait" }, FlowState::Ended } } },
        { "firmware: refused, the chooser stays",
          FlowKind::UpdateFirmware,
          [](Bench& b) { b.replies[GUI_REQ_FIRMWARE_UPDATE] = reply_firmware(STATUS_FAIL, 0, 0, 0); },
          { { "command", Start, { "open chooser" }, FlowState::ChoosingFile },
            { "file chosen", FirmwareChosen, { "chooser waits" }, FlowState::StartingFirmware },
            { "refused", BoxAnswers, { "chooser waits no more", "error: Refused" }, FlowState::ChoosingFile } } },
        { "firmware: started after the chooser was closed",
          FlowKind::UpdateFirmware,
          [](Bench& b) { b.replies[GUI_REQ_FIRMWARE_UPDATE] = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 140, 30); },
          { { "command", Start, { "open chooser" }, FlowState::ChoosingFile },
            { "file chosen", FirmwareChosen, { "chooser waits" }, FlowState::StartingFirmware },
            { "chooser closed", ChooserClosed, {}, FlowState::StartingFirmware },
            { "started: no wait, no message", BoxAnswers, { "countdown 140" }, FlowState::Ended } } },
        { "wait: a reboot wait closed by the user",
          FlowKind::Wait,
          [](Bench& b) { b.device().RebootCountdown = 30; },
          { { "opened", Start, { "open wait reboot" }, FlowState::WaitingForReboot },
            { "closed", [](Bench& b) { return b.flow->OnWaitClosed(); }, {}, FlowState::Ended },
            { "ticks after", [](Bench& b) { return b.Ticks(40); }, {}, FlowState::Ended } } },
        // The processing dialog waits on a box: the user may close it, and its step ends there.
        { "configure: the read's dialog closed by the user",
          FlowKind::Configure,
          {},
          { { "command", Start, { "open job read" }, FlowState::Reading },
            { "closed", UserClosesJob, {}, FlowState::Ended },
            { "the stopped read's end", ReadCompletes, {}, FlowState::Ended },
            { "ticks after", [](Bench& b) { return b.Ticks(10); }, {}, FlowState::Ended } } },
        { "export: the read's dialog closed by the user",
          FlowKind::ExportSettings,
          {},
          { { "command", Start, { "open chooser" }, FlowState::ChoosingFile },
            { "file chosen",
              [](Bench& b) { return b.flow->OnExportFile("/tmp/box.ini"); },
              { "open job export read" },
              FlowState::Reading },
            { "closed: the hidden chooser goes too", UserClosesJob, { "close chooser" }, FlowState::Ended },
            { "chooser closed", ChooserClosed, {}, FlowState::Ended } } },
        { "import: the read's dialog closed by the user",
          FlowKind::ImportSettings,
          {},
          { { "command", Start, { "open chooser hidden", "open job import read" }, FlowState::Reading },
            { "closed: the hidden chooser goes too", UserClosesJob, { "close chooser" }, FlowState::Ended } } },
        { "configure: the write's dialog closed by the user",
          FlowKind::Configure,
          {},
          { { "settings dialog opened at once",
              [](Bench& b) { return b.flow->StartEditing(); },
              { "open settings" },
              FlowState::Editing },
            { "OK", SettingsOk, { "open job write" }, FlowState::Writing },
            { "closed: nothing is saved",
              [](Bench& b) {
                  // Set before the dialog closes, as the flow has to deal with values that were
                  // written but will not be saved.
                  b.device().SettingsChanged = 1; // the box took some values already
                  FlowOutcomes outcomes = UserClosesJob(b);
                  // The flag must be cleared by the closing itself. It appears in no outcome, so
                  // it is checked here, before the next event sets it again through the late end
                  // of the stopped write.
                  EXPECT_EQ(b.device().SettingsChanged, 0);
                  return outcomes;
              },
              { "log: Write stopped:" + kBox, "close settings" },
              FlowState::Ended },
            { "the stopped write's end", WriteChangesTheBox, {}, FlowState::Ended },
            { "settings dialog closed", SettingsClosed, { "countdown 0" }, FlowState::Ended } } },
        { "configure: the dialog closed while the box saves",
          FlowKind::Configure,
          {},
          { { "settings dialog opened at once",
              [](Bench& b) { return b.flow->StartEditing(); },
              { "open settings" },
              FlowState::Editing },
            { "OK", SettingsOk, { "open job write" }, FlowState::Writing },
            { "write changed the box", WriteChangesTheBox, {}, FlowState::Saving },
            { "closed: the save in the engine goes on", JobDialogClosed, { "close settings" }, FlowState::Saving },
            { "settings dialog closed", SettingsClosed, { "countdown 0" }, FlowState::Saving },
            { "saved and restarting: no wait opens",
              BoxAnswers,
              { "hint off", "finish job", "log: Configuration Changed: " + kBox, "countdown 30", "close settings",
                "close job" },
              FlowState::Ended } } },
        { "configure: the dialogs the flow closes itself end nothing",
          FlowKind::Configure,
          {},
          { { "command", Start, { "open job read" }, FlowState::Reading },
            { "read completes", ReadCompletes, { "finish job", "open settings", "close job" }, FlowState::Editing },
            { "the read's dialog closes", JobDialogClosed, {}, FlowState::Editing },
            { "OK", SettingsOk, { "open job write" }, FlowState::Writing },
            { "write completes", ReadCompletes, { "finish job", "close settings", "close job" }, FlowState::Ended },
            { "the write's dialog closes", JobDialogClosed, {}, FlowState::Ended } } },
        { "wait: nothing to count",
          FlowKind::Wait,
          {},
          { { "opened", Start, { "open wait reboot", "close wait" }, FlowState::Ended } } },
        // The engine goes: what it worked on for the flow ends with it.
        { "configure: the engine goes during the read",
          FlowKind::Configure,
          {},
          { { "command", Start, { "open job read" }, FlowState::Reading },
            { "engine gone", EngineGone, { "finish job", "close job" }, FlowState::Ended },
            { "the read's end comes late", ReadCompletes, {}, FlowState::Ended } } },
        { "configure: the engine goes while the box saves",
          FlowKind::Configure,
          {},
          { { "settings dialog opened at once",
              [](Bench& b) { return b.flow->StartEditing(); },
              { "open settings" },
              FlowState::Editing },
            { "engine gone while editing: the user goes on", EngineGone, {}, FlowState::Editing },
            { "OK while it is away: the dialog keeps what was typed",
              SettingsOk,
              { "back to settings: Engine gone" },
              FlowState::Editing },
            { "back, the login forgotten", EngineBackLoginForgotten, {}, FlowState::Editing },
            { "OK without the login", SettingsOk, { "back to settings, log in: Log in again" }, FlowState::Editing },
            { "logged in again",
              [](Bench& b) {
                  // The flow is not told about the new login and reports nothing. The OK that
                  // follows opens the write job, which shows that the login is looked up at each
                  // OK and not remembered from the refusal.
                  b.device().LoginState = LOGIN_LOGGED_IN;
                  return FlowOutcomes {};
              },
              {},
              FlowState::Editing },
            { "OK", SettingsOk, { "open job write" }, FlowState::Writing },
            { "write changed the box", WriteChangesTheBox, {}, FlowState::Saving },
            { "engine gone", EngineGone, { "finish job", "close settings", "close job" }, FlowState::Ended },
            { "the save's answer is dropped", BoxAnswers, {}, FlowState::Ended } } },
        { "export: the engine goes during the read",
          FlowKind::ExportSettings,
          {},
          { { "command", Start, { "open chooser" }, FlowState::ChoosingFile },
            { "engine gone while choosing: the user goes on", EngineGone, {}, FlowState::ChoosingFile },
            { "file chosen",
              [](Bench& b) { return b.flow->OnExportFile("/tmp/box.ini"); },
              { "open job export read" },
              FlowState::Reading },
            { "engine gone", EngineGone, { "finish job", "close chooser", "close job" }, FlowState::Ended } } },
        { "firmware: the engine goes while the update starts",
          FlowKind::UpdateFirmware,
          [](Bench& b) { b.replies[GUI_REQ_FIRMWARE_UPDATE] = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 3, 2); },
          { { "command", Start, { "open chooser" }, FlowState::ChoosingFile },
            { "file chosen", FirmwareChosen, { "chooser waits" }, FlowState::StartingFirmware },
            { "engine gone", EngineGone, { "chooser waits no more" }, FlowState::ChoosingFile },
            { "its answer is dropped", BoxAnswers, {}, FlowState::ChoosingFile } } },
        { "firmware: the engine goes during the upload wait",
          FlowKind::UpdateFirmware,
          [](Bench& b) { b.replies[GUI_REQ_FIRMWARE_UPDATE] = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 3, 2); },
          { { "command", Start, { "open chooser" }, FlowState::ChoosingFile },
            { "file chosen", FirmwareChosen, { "chooser waits" }, FlowState::StartingFirmware },
            { "started",
              BoxAnswers,
              { "open wait upload", "countdown 3", "chooser done" },
              FlowState::WaitingForUpload },
            { "engine gone", EngineGone, { "close wait" }, FlowState::Ended },
            { "ticks after", [](Bench& b) { return b.Ticks(10); }, {}, FlowState::Ended } } },
    };
    // Checks are EXPECTs, so a run goes on after a mismatch and its later events may fail as a
    // result. The first failure in a run is the one to look at.
    for (const FlowRun& run : runs) {
        SCOPED_TRACE(run.name);
        Bench b(run.kind);
        // A run written with {} holds an empty std::function, and calling one throws, so it has to
        // be tested first. The setup comes after the flow was built and before its first event.
        if (run.setup)
            run.setup(b);
        for (const Event& event : run.events) {
            SCOPED_TRACE(event.what);
            std::vector<std::string> reported;
            // The event is run once, here, and the returned list lives until the loop is done. The
            // texts must be made before the next event, which may change the state they came from.
            for (const FlowOutcome& o : event.run(b))
                reported.push_back(Describe(o));
            EXPECT_EQ(reported, event.outcomes);
            // Cast to int so that a failure prints readable numbers for the scoped enum.
            EXPECT_EQ(int(b.flow->State()), int(event.after));
        }
    }
}

// Looks at the requests themselves, which the table above does not see: the first part leaves the
// settings dialog without an OK and expects the hold to be released, the second saves and expects
// no release, with the save addressed by IPv6.
TEST(ConfigureFlow, TheHoldGoesBackUnlessTheBoxRestartsAndTheSaveTakesTheCommandsAddressFamily)
{
    {
        Bench b(FlowKind::Configure);
        // Opening the dialog starts the request for the hold and closing it starts the release.
        // Neither has been sent when Answer runs, so one call sends both, and the exact list
        // proves their order.
        b.flow->StartEditing();
        b.flow->OnSettingsClosed();
        b.Answer();
        EXPECT_EQ(b.channel.codes(), (std::vector<int> { GUI_REQ_CFG_AUTH_REQUEST, GUI_REQ_CFG_AUTH_RELEASE }));
    }
    Bench b(FlowKind::Configure);
    // The command's device is listed by IPv6.
    const FlowSetup by_ipv6 { FlowKind::Configure, kMac, "English", true, JobMode::RebootWait };
    // Replaces the flow the bench made, which asks for IPv4. That one was never started, so it has
    // left no requests behind that could appear in the list of codes checked below.
    b.flow = std::make_unique<ConfigureFlow>(by_ipv6, FlowContext { b.state, b.texts, b.jobs });
    // The second byte is the box's own restart time in seconds. A value other than the 30 used for
    // a bare status shows that the reply is read and not the fallback.
    b.replies[GUI_REQ_REBOOT] = { STATUS_OK, 45 };
    b.flow->StartEditing();
    b.flow->OnSettingsOk({});
    // An ASSERT, because the next line indexes the list and must not run when no write was
    // started.
    ASSERT_EQ(b.jobs.writes.size(), 1u);
    EXPECT_TRUE(b.jobs.writes[0].use_ipv6);
    WriteChangesTheBox(b);
    // Runs the hold request and the save together. The save request also sends the reboot, so
    // after this one call the device holds the 45 seconds and its change flag is back at 0.
    b.Answer();
    EXPECT_EQ(b.device().RebootCountdown, 45);
    EXPECT_EQ(b.device().SettingsChanged, 0);
    // The number comes from the device, where the answer to the reboot left it. Using at(0) makes
    // an empty list throw instead of reading past its end.
    EXPECT_EQ(Describe(b.flow->OnSettingsClosed().at(0)), "countdown 45");
    // Gives a release, if closing the dialog had started one, the chance to be sent; without this
    // call the list below could not show it.
    b.Answer();
    EXPECT_EQ(b.channel.codes(), (std::vector<int> { GUI_REQ_CFG_AUTH_REQUEST, GUI_REQ_SAVE, GUI_REQ_REBOOT }))
        << "no release while the box restarts";
    DeviceKey key;
    // Index 1 is the save, after the hold request at index 0. Its payload begins with the device
    // key, so decoding the first DEVICE_KEY_SIZE bytes gives the address the box was reached by.
    ASSERT_TRUE(decode_device_key(b.channel.sent()[1].payload.data(), DEVICE_KEY_SIZE, &key));
    EXPECT_EQ(key.address, "fe80::11");
}

// Giving a flow up differs from closing its dialog: a closed dialog lets the save run to its end,
// while Abandon stops it and leaves no outcome to act on.
TEST(ConfigureFlow, AFlowGivenUpWhileTheBoxSavesStopsTheSaveAndReportsNothingMore)
{
    Bench b(FlowKind::Configure);
    b.flow->StartEditing();
    // The hold has not been answered yet at this point, so it is still pending together with the
    // save when the flow is given up; both late answers are covered by the checks at the end.
    b.flow->OnSettingsOk({});
    WriteChangesTheBox(b);
    ASSERT_EQ(b.flow->State(), FlowState::Saving);
    // The save is the newest request, the hold being older. The id is read before Abandon so that
    // it surely names the save, whatever the giving up itself does to the list.
    const uint64_t save = b.jobs.requests.back().id;
    b.flow->Abandon();
    EXPECT_TRUE(b.jobs.Stopped(save));
    EXPECT_EQ(b.flow->State(), FlowState::Ended);
    EXPECT_TRUE(b.Answer().empty()) << "the hold's answer reaches no dialog any more";
    // Had the answer to the save been taken, the bare status for the reboot would have set 30
    // here, as it does in the table's first run.
    EXPECT_EQ(b.device().RebootCountdown, 0) << "the save's answer is dropped";
}
