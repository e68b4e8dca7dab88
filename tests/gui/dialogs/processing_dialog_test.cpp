// The processing dialog, offscreen, with a settings read on a real worker thread: a replaced job
// counts for nothing, a box that stops answering is reported, and the user who closes the dialog
// of a read or a write while the box is asked stops it, and nothing of it follows.
#include "answer_hold.h"
#include "processing_dialog.h"
#include "device_settings_dialog.h"
#include "dialog_harness.h"
#include "select_file_dialog.h"
#include "test_env.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// The box for a whole read: every request accepted with zero values.
std::vector<ReplyFrame> ZeroValues(const SentFrame& f)
{
    // One status byte followed by 256 zero bytes, used as the answer whatever the request code is.
    Bytes payload(1 + 256, 0);
    payload[0] = STATUS_OK;
    return { ReplyTo(f.code, payload) };
}

} // namespace

// Runs four flows with three ways of closing, twelve rounds in all, each with its own harness and
// folder. Every round holds the engine's answer back, closes the dialog, and only then lets the
// answer through, so the late reply meets a job whose dialog is already gone.
TEST(ProcessingDialog, AJobsDialogClosedByTheUserStopsTheJobAndNothingOfItFollows)
{
    const std::string mac = "00:90:E8:00:00:01";
    struct Flow {
        const char* name;
        // Brings the flow to the point where its job is running and returns that job's dialog.
        std::function<ProcessingDialog*(Harness&, const std::string& file)> start;
        std::vector<std::string> log; // what the information log tells afterwards
    } flows[] = {
        { "settings read",
          [&](Harness& h, const std::string&) { return h.manager.OpenSettingsRead("English", mac); },
          {} },
        { "export read",
          [&](Harness& h, const std::string& file) {
              // An export asks for the file first; the read starts at the chooser's OK, so the job
              // dialog has to be fetched from the manager afterwards.
              SelectFileDialog* chooser = h.manager.OpenSettingsExport("English", mac);
              chooser->PathChosen(QString::fromStdString(file));
              QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
              return h.manager.JobDialog();
          },
          {} },
        { "import read",
          [&](Harness& h, const std::string&) {
              // An import shows its job dialog straight away, with no file chosen before it.
              h.manager.OpenSettingsImport("English", mac);
              return h.manager.JobDialog();
          },
          {} },
        { "write",
          [&](Harness& h, const std::string&) {
              DeviceSettingsDialog* settings = h.manager.OpenDeviceSettings("English", mac);
              // The name is changed so that OK has something to write; the job then runs with the
              // settings dialog still open behind it.
              settings->ServerNameEdit()->setText("LAB");
              QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
              // Only the write leaves a log line, because the user must learn that the edits did
              // not reach the device. The expected text has a no-break space before the model
              // name.
              return h.manager.JobDialog();
          },
          { "Stopped, so the settings were not saved to\u00a0NV540-2 (" + mac + ")" } },
    };
    enum class Way { Cancel, Escape, CloseBox };
    for (const Flow& flow : flows) {
        for (Way way : { Way::Cancel, Way::Escape, Way::CloseBox }) {
            SCOPED_TRACE(std::string(flow.name) + ", way " + std::to_string(int(way)));
            // A fresh folder for each round, so a file left by one round cannot upset the check
            // for a missing export file in the next.
            ztest::TestEnv env;
            const std::string file = env.root() + "/box.ini";
            Harness h;
            h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
            WithSettings(*h.state.DeviceList[0]);
            fakes::AnswerHold engine; // the box is asked and has not answered yet
            h.channel.script = [&engine](const SentFrame& f) {
                // Blocks the thread that asks the engine until Open() is called. The test goes on
                // past flow.start() meanwhile, which works only because the job asks from a worker
                // and not from the GUI thread.
                engine.Wait();
                return ZeroValues(f);
            };
            // Held in a QPointer because the dialog is destroyed during the round and is tested
            // for null afterwards.
            QPointer<ProcessingDialog> dialog = flow.start(h, file);
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_FALSE(h.main.isEnabled());
            ASSERT_NE(dialog->CancelButton(), nullptr);

            if (way == Way::Cancel)
                QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
            else if (way == Way::Escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
            Settle();
            EXPECT_TRUE(dialog.isNull());
            EXPECT_TRUE(h.manager.OpenDialogs().empty()) << "a chooser or settings dialog waiting behind it goes too";
            EXPECT_TRUE(h.main.isEnabled());

            // The box answers after all: its answers count for nothing.
            engine.Open();
            WaitForJobs(h.jobs);
            EXPECT_TRUE(h.manager.OpenDialogs().empty());
            EXPECT_TRUE(h.messages.messages.empty());
            EXPECT_EQ(h.log.lines, flow.log);
            // The device has to be released as well, or a later job for the same MAC address would
            // find it busy.
            EXPECT_FALSE(h.jobs.Busy(mac));
            EXPECT_EQ(h.state.DeviceList[0]->SettingsChanged, 0) << "nothing to save";
            EXPECT_TRUE(h.Sent(GUI_REQ_SAVE).empty());
            EXPECT_FALSE(std::filesystem::exists(file)) << "no export file";
        }
    }
}

// Starts two reads for the same device, one right after the other, and checks that only the second
// has any effect: one authentication request, one settings dialog and no message.
TEST(ProcessingDialog, AReadRunsOnAWorkerAndAReplacedJobCountsForNothing)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    h.channel.script = ZeroValues;
    QPointer<ProcessingDialog> first = h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01");
    ASSERT_TRUE(first);
    EXPECT_FALSE(h.main.isEnabled()) << "the settings read holds the main window";

    // Same MAC address as before, so this request takes the place of the running job instead of
    // joining it.
    QPointer<ProcessingDialog> second = h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01");
    ASSERT_TRUE(second);
    WaitUntilFinished(second);
    WaitForJobs(h.jobs);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    ASSERT_NE(h.manager.ShownSettingsDialog(), nullptr) << "the second read opened the settings dialog";
    EXPECT_EQ(h.Sent(GUI_REQ_CFG_AUTH_REQUEST).size(), 1u) << "once: the first job was dropped";
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_FALSE(h.jobs.Running());
    EXPECT_FALSE(h.jobs.Busy("00:90:E8:00:00:01"));
    // The settings dialog opened by the read keeps the main window disabled, so it has to be
    // closed before that window can be checked as usable.
    h.manager.ShownSettingsDialog()->reject();
    Settle();
    EXPECT_TRUE(h.main.isEnabled());
}

// Lets a read begin normally and then fall silent, to show that a partly finished read opens no
// settings dialog and ends in one message and one log line.
TEST(ProcessingDialog, ABoxThatStopsAnsweringIsReportedAndNothingFollows)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    int answered = 0;
    h.channel.script = [&answered](const SentFrame& f) {
        // The counter rises before the comparison, so requests 1 to 3 are answered and the fourth
        // and later ones get an empty list, meaning no reply at all.
        return ++answered <= 3 ? ZeroValues(f) : std::vector<ReplyFrame> {}; // then silence
    };
    QPointer<ProcessingDialog> dialog = h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01");
    WaitUntilFinished(dialog);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(h.manager.ShownSettingsDialog(), nullptr);
    EXPECT_EQ(h.Messages(),
              (std::vector<std::string> { "error: " + h.Text("ID_READ_CONFIGURATION_FAIL")
                                          + "NV540-2 (00:90:E8:00:00:01)" }));
    EXPECT_EQ(h.log.lines.size(), 1u);
    EXPECT_TRUE(h.main.isEnabled());
}
