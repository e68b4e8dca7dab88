// The processing dialog, offscreen, with a settings read on a real worker thread: a replaced job
// counts for nothing, a box that stops answering is reported.
#include "processing_dialog.h"
#include "device_settings_dialog.h"
#include "dialog_harness.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// The box for a whole read: every request accepted with zero values.
std::vector<ReplyFrame> ZeroValues(const SentFrame& f)
{
    Bytes payload(1 + 256, 0);
    payload[0] = STATUS_OK;
    return { ReplyTo(f.code, payload) };
}

} // namespace

TEST(ProcessingDialog, AReadRunsOnAWorkerAndAReplacedJobCountsForNothing)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    h.channel.script = ZeroValues;
    QPointer<ProcessingDialog> first = h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01");
    ASSERT_TRUE(first);
    EXPECT_FALSE(h.main.isEnabled()) << "the settings read holds the main window";
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_TRUE(first->isVisible()) << "a job's dialog cannot be closed by the user";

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
    h.manager.ShownSettingsDialog()->reject();
    Settle();
    EXPECT_TRUE(h.main.isEnabled());
}

TEST(ProcessingDialog, ABoxThatStopsAnsweringIsReportedAndNothingFollows)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    int answered = 0;
    h.channel.script = [&answered](const SentFrame& f) {
        return ++answered <= 3 ? ZeroValues(f) : std::vector<ReplyFrame> {}; // then silence
    };
    QPointer<ProcessingDialog> dialog = h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01");
    WaitUntilFinished(dialog);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(h.manager.ShownSettingsDialog(), nullptr);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_READ_CONFIGURATION_FAIL") + "NV540-2 (00:90:E8:00:00:01)" }));
    EXPECT_EQ(h.log.lines.size(), 1u);
    EXPECT_TRUE(h.main.isEnabled());
}
