// The device settings dialog, offscreen, against a scripted engine and on real worker threads: it
// opens only after a complete read, a refusal shows its page and field, OK writes what changed and
// restarts the box, a refused authorisation or write is reported.
#include "device_settings_dialog.h"
#include "dialog_harness.h"
#include "settings/serial_settings.h"
#include "settings_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// Waits until the pointer is null (a dialog freed), at most 5 s.
template <typename T>
void WaitUntilGone(const QPointer<T>& dialog)
{
    // Waiting runs the event loop, so results from worker threads can arrive and the dialog can
    // close. The loop also ends on timeout without failing, so callers must check the pointer
    // themselves.
    for (int i = 0; i < 500 && dialog; ++i) {
        QTest::qWait(10);
        Settle();
    }
}

} // namespace

// Takes one dialog through four refused edits and then a successful write. The edits build on each
// other, so the order of the table matters: later rows first undo what an earlier row typed. The
// write at the end must send only the settings that differ from those read.
TEST(DeviceSettingsDialog, ARefusalShowsItsPageAndFieldThenOkWritesWhatChangedAndRestartsTheBox)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    // Holds the address that the first refusal tries to give to the other box.
    h.state.DeviceList.push_back(Device(2, "192.168.1.30", LOGIN_LOGGED_IN));
    WithSettings(*h.state.DeviceList[0]);
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", "00:90:E8:00:00:01");
    ASSERT_TRUE(dialog);
    // Opening the dialog starts a job that asks for the authorisation, so its request can only be
    // counted after the job has ended.
    WaitForJobs(h.jobs);
    EXPECT_EQ(h.Sent(GUI_REQ_CFG_AUTH_REQUEST).size(), 1u);
    EXPECT_FALSE(h.main.isEnabled());
    EXPECT_EQ(dialog->Tabs()->currentIndex(), DeviceSettingsDialog::TAB_BASIC);
    EXPECT_EQ(dialog->TimeEdit()->time(), QTime(13, 5, 9));
    EXPECT_FALSE(dialog->TelnetBox()->isChecked());
    EXPECT_TRUE(dialog->ProtectBox()->isChecked() == false && dialog->WebBox()->isChecked() == false);
    // Row 1 is the second port; its settings are joined into a single column as text.
    EXPECT_EQ(dialog->PortList()->topLevelItem(1)->text(2), "115200, 8, Even, 1.5/2, RTS/CTS");

    // One refused edit, with the message, page and field the dialog must answer with.
    struct Refusal {
        std::function<void(DeviceSettingsDialog&)> edit;
        std::string message;
        int tab;
        SettingsField field;
    } refusals[] = {
        { [](DeviceSettingsDialog& d) { d.Field(SettingsField::IP)->setText("192.168.1.30"); },
          h.Text("ID_DUPLICATE_IP") + "\n" + h.Text("ID_UNIQUE_IP"), DeviceSettingsDialog::TAB_NETWORK,
          SettingsField::IP },
        // What the engine would refuse is refused here first.
        { [](DeviceSettingsDialog& d) {
             // Puts the box's own address back. It is in the device list too, but must not count
             // as a duplicate of itself, or this row would stop at the IPv4 message.
             d.Field(SettingsField::IP)->setText("192.168.1.10");
             d.IpConfig6Box()->setCurrentIndex(0);
             d.Field(SettingsField::IP6)->setText("fe80::5");
         },
          h.Text("ID_LINK_LOCAL_IP6"), DeviceSettingsDialog::TAB_NETWORK, SettingsField::IP6 },
        { [](DeviceSettingsDialog& d) {
             // Clears the link-local address and changes the IPv6 mode, so that the network page
             // passes and the password page is reached.
             d.Field(SettingsField::IP6)->clear();
             d.IpConfig6Box()->setCurrentIndex(2);
             d.Field(SettingsField::CurrentPWD)->setText("wrong");
         },
          h.Text("ID_INCORRECT_PWD"), DeviceSettingsDialog::TAB_PASSWORD, SettingsField::CurrentPWD },
        { [](DeviceSettingsDialog& d) { d.Field(SettingsField::CurrentPWD)->setText("secret1"); },
          h.Text("ID_PWD_INVALID_LEN"), DeviceSettingsDialog::TAB_PASSWORD, SettingsField::NewPWD },
    };
    // Stops at one message per OK: the exact comparison would fail if a second refusal were
    // reported as well.
    for (const Refusal& r : refusals) {
        h.messages.messages.clear();
        // Starts from the basic page each time, so finding the expected page afterwards proves
        // that the refusal switched to it.
        dialog->Tabs()->setCurrentIndex(DeviceSettingsDialog::TAB_BASIC);
        r.edit(*dialog);
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        EXPECT_EQ(h.Messages(), std::vector<std::string> { "error: " + r.message });
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->Tabs()->currentIndex(), r.tab);
        // The page must be shown before its field can take the focus, so this checks the last step
        // of a refusal.
        EXPECT_EQ(dialog->focusWidget(), dialog->Field(r.field));
    }
    EXPECT_TRUE(h.jobs.Busy("00:90:E8:00:00:01") == false) << "no write yet";

    // An empty current password ends the password change, so OK no longer refuses and the write
    // can start.
    dialog->Field(SettingsField::CurrentPWD)->clear();
    dialog->ServerNameEdit()->setText("LAB-7");
    // Index 1 is DHCP, stored as IPv4Config 1 once the write is done.
    dialog->IpConfigBox()->setCurrentIndex(1);
    EXPECT_FALSE(dialog->Field(SettingsField::Gateway)->isEnabled()) << "DHCP: the address fields rest";
    EXPECT_EQ(dialog->Field(SettingsField::Gateway)->text(), "192.168.1.1") << "and keep their texts";
    h.messages.messages.clear();
    // The checks pass, so OK hides the dialog and hands over to a write job with its own progress
    // dialog.
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_FALSE(dialog->isVisible()) << "hidden while the write runs";
    ASSERT_TRUE(h.manager.JobDialog());
    EXPECT_EQ(h.manager.JobDialog()->Shown().mode, JobMode::Write);
    // The write runs on a worker thread. Sent frames and device state are compared only after its
    // end has closed the dialog.
    WaitUntilGone(dialog);
    EXPECT_TRUE(dialog.isNull()) << "the write's end closes it";
    EXPECT_EQ(KeyedText(h.Sent(GUI_REQ_SERVER_NAME_ASSIGN).at(0)), "LAB-7");
    EXPECT_EQ(h.Sent(GUI_REQ_IP_CONFIG_ASSIGN).size(), 1u);
    EXPECT_TRUE(h.Sent(GUI_REQ_DATE_TIME_ASSIGN).empty()) << "the date was not touched";
    EXPECT_TRUE(h.Sent(GUI_REQ_SERIAL_SETTINGS_ASSIGN).empty()) << "the ports were not edited";
    EXPECT_EQ(h.Sent(GUI_REQ_SAVE).size(), 1u);
    EXPECT_EQ(h.Sent(GUI_REQ_REBOOT).size(), 1u);
    // A restart makes giving the authorisation back needless; a write that stops before the
    // restart does send the release.
    EXPECT_TRUE(h.Sent(GUI_REQ_CFG_AUTH_RELEASE).empty()) << "the box restarts";
    // The device list takes over the written values without a new read of the box.
    EXPECT_EQ(h.state.DeviceList[0]->ServerName, "LAB-7");
    EXPECT_EQ(h.state.DeviceList[0]->IPv4Config, 1u);
    EXPECT_TRUE(h.window.countdown_running);
    EXPECT_TRUE(h.main.isEnabled());
}

// A refused authorisation does not close the dialog or disable OK; it only shows a hint. Cancel
// must then drop the edit and send nothing but the release.
TEST(DeviceSettingsDialog, ARefusedAuthorisationShowsTheHintAndCancelOnlyGivesItBack)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    WithSettings(*h.state.DeviceList[0]);
    // Only the authorisation request is scripted to fail.
    h.engine.replies[GUI_REQ_CFG_AUTH_REQUEST] = { { STATUS_FAIL } };
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", "00:90:E8:00:00:01");
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog->HintLabel()->isVisible());
    EXPECT_EQ(dialog->HintLabel()->text().toStdString(), h.Text("ID_HINT"));
    EXPECT_TRUE(dialog->OkButton()->isEnabled());
    // An edit that Cancel must discard: the name in the device list is still BOX-1 at the end.
    dialog->ServerNameEdit()->setText("LAB-7");
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    // The release is sent by a job too, so the frames are complete only after this wait.
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog.isNull());
    std::vector<int> codes;
    for (const SentFrame& f : h.channel.sent())
        codes.push_back(f.code);
    // The whole exchange in order: even a refused request is followed by a release, and no setting
    // is written.
    EXPECT_EQ(codes, (std::vector<int> { GUI_REQ_CFG_AUTH_REQUEST, GUI_REQ_CFG_AUTH_RELEASE }));
    EXPECT_EQ(h.state.DeviceList[0]->ServerName, "BOX-1");
    EXPECT_TRUE(h.window.countdown_running) << "the countdown starts however it ends";
}

// Guards against finding a port by its displayed text. With both rows reading "1", a lookup by
// text would choose port 1 and change the wrong line.
TEST(DeviceSettingsDialog, APortRowActsOnItsOwnPortWhateverItsNumberTextShows)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    WithSettings(*h.state.DeviceList[0]);
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", "00:90:E8:00:00:01");
    ASSERT_TRUE(dialog);
    WaitForJobs(h.jobs);
    QTreeWidget* rows = dialog->PortList();
    rows->topLevelItem(1)->setText(0, "1"); // both rows now read "1"
    rows->topLevelItem(1)->setSelected(true);
    // Ports are numbered from 1 while rows and the working list start at 0, so row 1 is port 2 and
    // entry 1.
    EXPECT_EQ(dialog->SelectedPorts(), std::vector<int> { 2 });

    // Only the description is filled in, and it must reach the selected port alone, in the working
    // copy as well as in the row.
    SerialChoice choice;
    choice.Description = "printer";
    dialog->ApplySerialChoice(choice);
    EXPECT_EQ(dialog->WorkingPorts()[0].Description, "line 1");
    EXPECT_EQ(dialog->WorkingPorts()[1].Description, "printer");
    EXPECT_EQ(rows->topLevelItem(0)->text(1), "line 1");
    EXPECT_EQ(rows->topLevelItem(1)->text(1), "printer");
}

// Runs the same opening twice, once with a query refused and once with every reply scripted. The
// settings dialog may appear only after the read has finished without a refusal, since it would
// otherwise show incomplete values.
TEST(DeviceSettingsDialog, OpensOnlyAfterACompleteReadOfTheBox)
{
    for (bool refused : { true, false }) {
        SCOPED_TRACE(refused ? "a refused read" : "a complete read");
        // A new harness per pass keeps the first pass's messages and dialogs out of the second.
        Harness h;
        h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
        h.channel.script = [refused](const SentFrame& f) {
            // A single refused query among otherwise good replies is enough to make the read fail.
            if (refused && f.code == GUI_REQ_SNMP_STATE_QUERY)
                return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) };
            return SettingsBoxReply(f);
        };
        QPointer<ProcessingDialog> read = h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->Shown().mode, JobMode::ReadForSettings);
        // The progress dialog frees itself at the end of the read, and the settings dialog or the
        // error message has to be there by then.
        WaitUntilFinished(read);
        EXPECT_TRUE(read.isNull());
        if (refused) {
            EXPECT_EQ(h.manager.ShownSettingsDialog(), nullptr);
            // The message names the box by model and MAC, so the user can tell which read failed.
            EXPECT_EQ(h.Messages(),
                      (std::vector<std::string> { "error: " + h.Text("ID_READ_CONFIGURATION_FAIL")
                                                  + "NV540-2 (00:90:E8:00:00:01)" }));
            EXPECT_TRUE(h.main.isEnabled());
            continue;
        }
        DeviceSettingsDialog* dialog = h.manager.ShownSettingsDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(h.messages.messages.empty());
        EXPECT_EQ(dialog->ZoneBox()->currentText(), "UTC+08:00") << "the values read, applied before it opened";
        // One port comes from the scripted replies; the list is built from the values read.
        EXPECT_EQ(dialog->PortList()->topLevelItemCount(), 1);
        EXPECT_FALSE(h.main.isEnabled());
        // A second request is refused with a null pointer while the first dialog is open, so
        // callers must check the result.
        EXPECT_EQ(h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01"), nullptr)
            << "one settings dialog at a time";
    }
}

// Makes a write fail halfway, after one setting has been accepted. The job must stop there,
// without saving or restarting, and the message has to name the refused setting.
TEST(DeviceSettingsDialog, ARefusedWriteIsReportedClosesTheDialogAndNeitherSavesNorRestarts)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    WithSettings(*h.state.DeviceList[0]);
    // Refuses the time server only; the server name, which goes out earlier, is accepted.
    h.engine.replies[GUI_REQ_TIME_SERVER_ASSIGN] = { { STATUS_FAIL } };
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", "00:90:E8:00:00:01");
    dialog->ServerNameEdit()->setText("LAB-7");
    // Changing two settings is what gives the write a part that succeeds before the part that
    // fails.
    dialog->TimeServerEdit()->setText("ntp.example");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    WaitUntilGone(dialog);
    // The dialog can be gone while a job is still running, and the release counted below must have
    // been sent.
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(
        h.Messages(),
        (std::vector<std::string> { "error: " + h.Text("ID_WRITE_CONFIGURATION_FAIL") + "NV540-2 (00:90:E8:00:00:01)\n"
                                    + h.Text("ID_SETTING_NOT_TAKEN") + h.Text("ID_TIME_SERVER") }))
        << "the refused setting is named";
    EXPECT_EQ(h.Sent(GUI_REQ_SERVER_NAME_ASSIGN).size(), 1u) << "the name went before the refusal";
    EXPECT_TRUE(h.Sent(GUI_REQ_SAVE).empty());
    EXPECT_TRUE(h.Sent(GUI_REQ_REBOOT).empty());
    // Without a restart the box would keep the authorisation, so it is released explicitly.
    EXPECT_EQ(h.Sent(GUI_REQ_CFG_AUTH_RELEASE).size(), 1u) << "no restart: the authorisation goes back";
    // The changed mark is down after the failed write too.
    EXPECT_EQ(h.state.DeviceList[0]->SettingsChanged, 0);
    EXPECT_TRUE(h.main.isEnabled());
}
