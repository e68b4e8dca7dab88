// The new IPv4 address dialog, offscreen, against a scripted engine: the address is sent and the
// reboot wait opens; the device page counts down however the dialog ends.
#include "assign_ipv4_dialog.h"
#include "dialog_harness.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Sends a new IPv4 address to one box and follows what comes after it. A duplicate address stops
// at the dialog; an accepted one is sent by a job as assign, save and reboot, in that order, after
// which the dialog is gone and a reboot wait is open. The device page's countdown must be running
// after success and after Cancel alike.
TEST(AssignIPv4Dialog, SendsTheNewAddressAndOpensTheRebootWait)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    // The second box is the one being changed; the first only holds the address that will be
    // refused as a duplicate.
    h.state.DeviceList.push_back(Device(2, "192.168.1.11", LOGIN_LOGGED_IN));
    // The reboot reply carries step 1 of 30, which the wait dialog later shows as "1 / 30, 3%"
    // (100 / 30, rounded down).
    h.engine.replies[GUI_REQ_REBOOT] = { { 1, 30 } };
    QPointer<AssignIPv4Dialog> dialog = h.manager.OpenAssignIPv4("English", "00:90:E8:00:00:02");
    QTest::keyClicks(dialog->AddressEdit(), "192.168.1.10");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages().at(0), "error: " + h.Text("ID_DUPLICATE_IP") + "\n" + h.Text("ID_UNIQUE_IP"));
    EXPECT_TRUE(h.channel.sent().empty()) << "refused before any request";

    dialog->AddressEdit()->setText("192.168.1.50");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    // The requests go out from a job, so the sent frames and the device list may only be read once
    // it has ended.
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(h.channel.codes(), (std::vector<int> { GUI_REQ_IP_ASSIGN, GUI_REQ_SAVE, GUI_REQ_REBOOT }));
    DeviceKey key;
    std::string sent;
    // The payload holds the box's key followed by the address text, so decoding it proves both
    // which box was addressed and what it was told.
    const SentFrame assign = h.Sent(GUI_REQ_IP_ASSIGN).at(0);
    ASSERT_TRUE(decode_key_text(assign.payload.data(), assign.payload.size(), 16, &key, &sent));
    EXPECT_EQ(sent, "192.168.1.50");
    EXPECT_EQ(key.mac, "00:90:E8:00:00:02");
    EXPECT_EQ(h.state.DeviceList[1]->IPv4, "192.168.1.50");
    EXPECT_TRUE(h.window.countdown_running) << "the device page counts down";
    // The main window is usable although the reboot wait is still open: that dialog does not block
    // it.
    EXPECT_TRUE(h.main.isEnabled());

    ASSERT_EQ(h.manager.OpenDialogs().size(), 1u);
    auto* wait = qobject_cast<ProcessingDialog*>(h.manager.OpenDialogs()[0]);
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->Shown().mode, JobMode::RebootWait);
    EXPECT_EQ(wait->PercentageLabel()->text(), "1 / 30, 3%");
    EXPECT_TRUE(wait->windowFlags() & Qt::WindowCloseButtonHint);
    wait->close(); // its close box: the device list counts on
    Settle();
    EXPECT_TRUE(h.manager.OpenDialogs().empty());
}

// Leaving without an address sends nothing, yet the countdown must still start, so it cannot
// depend on a successful assignment.
TEST(AssignIPv4Dialog, CancelStartsTheCountdownToo)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    AssignIPv4Dialog* dialog = h.manager.OpenAssignIPv4("English", "00:90:E8:00:00:01");
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(h.window.countdown_running);
    EXPECT_TRUE(h.channel.sent().empty());
}
