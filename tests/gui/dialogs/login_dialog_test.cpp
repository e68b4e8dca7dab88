// The login dialog, offscreen, against a scripted engine: the password is kept on the dialog's own
// device.
#include "login_dialog.h"
#include "dialog_harness.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Logs in to the second of two listed devices, first with a refused password and then with an
// accepted one. The engine's two scripted replies are used in order, so the sequence of attempts
// matters. Each attempt runs as a job, and its outcome may be checked only after WaitForJobs().
// The first device stays untouched throughout, which shows that the MAC address picks the target
// and not the list position.
TEST(LoginDialog, AWrongThenTheRightPasswordIsKeptOnItsOwnDevice)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10"));
    h.state.DeviceList.push_back(Device(2, "192.168.1.11"));
    // One reply for each attempt: 0 refuses the first login, 1 accepts the second.
    h.engine.replies[GUI_REQ_LOGIN] = { { 0 }, { 1 } };
    QSignalSpy changed(&h.manager, &DialogManager::DevicesChanged);
    QPointer<LoginDialog> dialog = h.manager.OpenLogin("English", "00:90:E8:00:00:02");
    EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->PasswordEdit()->maxLength(), 15);
    QTest::keyClicks(dialog->PasswordEdit(), "wrong");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->PasswordEdit()->text(), "wrong") << "kept for another try";
    EXPECT_EQ(h.state.DeviceList[1]->LoginState, LOGIN_REQUIRED);

    dialog->PasswordEdit()->setText("right_one");
    QTest::keyClick(dialog->PasswordEdit(), Qt::Key_Return);
    WaitForJobs(h.jobs);
    // The QPointer turns null once the dialog is destroyed, so this checks more than hiding.
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(h.state.DeviceList[1]->LoginState, LOGIN_LOGGED_IN);
    EXPECT_EQ(h.state.DeviceList[1]->Password, "right_one");
    EXPECT_EQ(h.state.DeviceList[0]->LoginState, LOGIN_REQUIRED);
    EXPECT_EQ(h.state.DeviceList[0]->Password, "");
    EXPECT_EQ(
        h.Messages(),
        (std::vector<std::string> { "error: " + h.Text("ID_LOGIN_ERROR_MSG"), "info: " + h.Text("ID_LOGGED_IN_MSG") }));
    // One signal for two attempts: the refused login announces no change.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(h.main.isEnabled());
    const std::vector<SentFrame> logins = h.Sent(GUI_REQ_LOGIN);
    ASSERT_EQ(logins.size(), 2u);
    LoginRequest request;
    // The second frame is decoded, since the first carries the wrong password. ASSERT stops here
    // on failure because the fields are read next.
    ASSERT_TRUE(decode_login(logins[1].payload.data(), logins[1].payload.size(), &request));
    EXPECT_EQ(request.key.mac, "00:90:E8:00:00:02");
    EXPECT_EQ(request.password, "right_one");
}
