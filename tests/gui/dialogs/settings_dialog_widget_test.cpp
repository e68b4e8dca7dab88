// The device settings dialog and its serial settings dialog, offscreen, against a scripted
// engine, with the shipped texts: texts too long for the box's fields refused with the field
// named and focused (never cut), the prefix read from its leading digits, and the hidden IP
// address report page whose fields OK checks.
#include "device_settings_dialog.h"
#include "serial_settings_dialog.h"

#include "dialog_harness.h"
#include "offscreen_app.h"
#include "settings_box.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Checks the settings dialogs from typed text to the frames sent, using one prepared device and an
// engine that accepts everything. The tests follow one pattern: enter a value that must be
// refused, press OK, check message and focus, then enter a good value and check what was written
// or kept. Refusals happen before any job starts, so they can be checked at once, while an
// accepted OK needs a wait until the dialog is gone. The environment is registered during static
// initialisation, before the tests run, and googletest owns and deletes it.
static auto* const offscreen_app = ::testing::AddGlobalTestEnvironment(new OffscreenApp);

namespace {

const std::string kMac = "00:90:E8:00:00:01";
// The escape \xBC ends before the r because r is no hex digit; a letter from a to f there would be
// taken into the escape.
const QString kBuero12 = QString::fromUtf8("B\xC3\xBCro-Server-12");   // 14 letters, 15 bytes: fits
// One byte too many for a 16-byte field, yet only 15 letters, so a limit counted in letters would
// let it through.
const QString kBuero123 = QString::fromUtf8("B\xC3\xBCro-Server-123"); // 15 letters, 16 bytes: does not

// A logged-in two-port box whose cached settings pass every check; the engine accepts every request.
struct SettingsHarness : Harness {
    SettingsHarness()
    {
        // Echoes the request's code with a lone status byte, which is enough for writes since they
        // read no values back.
        channel.script = [](const SentFrame& f) { return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_OK }) }; };
        DiscoveryRecord r;
        r.more = MORE_RECORD;
        r.mac = kMac;
        r.ipv4 = "192.168.1.10";
        r.model = "NV540-2";
        r.login_state = 1;
        r.port_count = 2;
        auto d = std::make_unique<CDeviceInfo>(r, uint16_t(1));
        d->LoginState = LOGIN_LOGGED_IN;
        d->ServerName = "BOX-1";
        d->TimeZone = 21;
        // Six numbers packed into one word, each small enough for the bits before the next shift:
        // 2 fits in 4 bits, 29 and 13 in 5 bits each, 5 and 9 in 6 bits each. None of them
        // overlap.
        d->DateTime = (24u << 26) | (2u << 22) | (29u << 17) | (13u << 12) | (5u << 6) | 9u;
        d->SubMask = "255.255.255.0";
        d->Gatewayv4 = "192.168.1.1";
        d->IPv6Config = 2;
        d->Prefix = 64;
        // The second value of each port is its description and the last its interface code. Port 2
        // differs from port 1 in nearly every field, so mixing up the two would show.
        d->Ports = { { 1, "line 1", 12, 0, 3, 0, 0, 0 }, { 2, "line 2", 16, 2, 3, 1, 1, 2 } };
        d->ReportTo = "10.0.0.7";
        // The page's check refuses port 0, so this device can be saved only while that check is
        // not applied.
        d->ReportPort = 0; // a box that reports nowhere
        d->ReportPeriod = 30;
        d->Password = "secret1";
        state.DeviceList.push_back(std::move(d));
    }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> out;
        // Keeps only the errors, in the order shown, so that messages of other kinds do not
        // disturb the comparisons.
        for (const auto& [kind, text] : messages.messages)
            if (kind == MessageKind::Error)
                out.push_back(text);
        return out;
    }
    // The refusal of a text too long for a field of `size` bytes, as the user reads it.
    std::string TooLong(const char* label_key, int size) const
    {
        // The user is told the usable length, one less than the field size: a 16-byte field is
        // reported as 15 bytes.
        return Text(label_key) + Text("ID_TEXT_TOO_LONG") + std::to_string(size - 1) + Text("ID_TEXT_BYTES");
    }
    // Presses OK and waits until the write's end has closed the dialog.
    void OkAndWaitForTheWrite(QPointer<DeviceSettingsDialog>& dialog)
    {
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        for (int i = 0; i < 500 && dialog; ++i) {
            QTest::qWait(10);
            // deleteLater() only posts an event, and that event can stay queued when no event loop
            // is running. Sending it here lets the dialog really be destroyed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

} // namespace

TEST(DeviceSettingsDialogTexts, ATextLongerThanTheBoxKeepsIsRefusedWithItsFieldFocusedThenOneThatFitsIsWrittenWhole)
{
    SettingsHarness h;
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", kMac);
    ASSERT_TRUE(dialog);

    struct Refusal {
        SettingsField field;
        QString text;
        const char* label_key;
        // The whole field size in bytes; the longest accepted text is one byte shorter.
        int size;
        int tab;
    } refusals[] = {
        { SettingsField::ServerName, kBuero123, "ID_SERVER_NAME", 16, DeviceSettingsDialog::TAB_BASIC },
        { SettingsField::TimeServer, QString(64, 't'), "ID_TIME_SERVER", 64, DeviceSettingsDialog::TAB_BASIC },
        { SettingsField::Contact, QString(86, QChar(0x4E2D)), "ID_CONTACT", 256,
          DeviceSettingsDialog::TAB_SNMP }, // 中 x 86
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.label_key);
        QLineEdit* edit = dialog->Field(r.field);
        // The old text is put back at the end of the round, so each OK meets one bad field only
        // and the expected message is certain.
        const QString was = edit->text();
        edit->setText(r.text);
        EXPECT_EQ(edit->text(), r.text) << "the edit takes the whole text: no length in characters cuts it";
        // Starts from a tab that holds none of the three fields, so the later check proves that
        // the refusal switched tabs.
        dialog->Tabs()->setCurrentIndex(DeviceSettingsDialog::TAB_PASSWORD);
        h.messages.messages.clear();
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        EXPECT_EQ(h.Errors(), std::vector<std::string> { h.TooLong(r.label_key, r.size) });
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->Tabs()->currentIndex(), r.tab);
        EXPECT_EQ(dialog->focusWidget(), edit);
        EXPECT_EQ(edit->text(), r.text) << "nothing is cut";
        edit->setText(was);
    }
    // Checked after all three refusals, before the good name is sent, so that the count of one
    // further down belongs to that write alone.
    EXPECT_TRUE(h.Sent(GUI_REQ_SERVER_NAME_ASSIGN).empty());
    EXPECT_FALSE(h.manager.JobDialog()) << "no write started";

    dialog->ServerNameEdit()->setText(kBuero12);
    h.messages.messages.clear();
    h.OkAndWaitForTheWrite(dialog);
    EXPECT_TRUE(h.Errors().empty());
    EXPECT_TRUE(dialog.isNull()) << "the write's end closes it";
    ASSERT_EQ(h.Sent(GUI_REQ_SERVER_NAME_ASSIGN).size(), 1u);
    EXPECT_EQ(KeyedText(h.Sent(GUI_REQ_SERVER_NAME_ASSIGN)[0]), kBuero12.toStdString());
    // The device's own copy takes the new name as well once the write has succeeded.
    EXPECT_EQ(h.state.DeviceList[0]->ServerName, kBuero12.toStdString());
}

TEST(DeviceSettingsDialogTexts, APrefixIsReadFromItsLeadingDigitsByTheCheckAndTheWrite)
{
    SettingsHarness h;
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", kMac);
    ASSERT_TRUE(dialog);
    dialog->IpConfig6Box()->setCurrentIndex(0); // static
    // The prefix has no leading digit, so there is no number to read and OK refuses it, although
    // digits follow later.
    dialog->Field(SettingsField::Prefix)->setText("x64");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Errors(), std::vector<std::string> { h.Text("ID_INVALID_PREFIX") });
    EXPECT_EQ(dialog->focusWidget(), dialog->Field(SettingsField::Prefix));

    // Reading stops at the x and gives 48. The check and the write must read the text the same
    // way, or a value that passed could still fail halfway through the write.
    dialog->Field(SettingsField::Prefix)->setText("48x");
    dialog->ServerNameEdit()->setText("LAB-7"); // written along with it
    h.messages.messages.clear();
    h.OkAndWaitForTheWrite(dialog);
    EXPECT_TRUE(h.Errors().empty()) << "the write does not fail on what the check let pass";
    ASSERT_EQ(h.Sent(GUI_REQ_PREFIX_ASSIGN).size(), 1u);
    // The value follows the device key as one binary byte. Sent as text, the first byte would be
    // the digit 4, which is 52.
    EXPECT_EQ(h.Sent(GUI_REQ_PREFIX_ASSIGN)[0].payload.at(KEY_VALUE_OFFSET), 48);
    EXPECT_EQ(h.Sent(GUI_REQ_SERVER_NAME_ASSIGN).size(), 1u);
    EXPECT_EQ(h.state.DeviceList[0]->Prefix, 48);
    // Two settings were written but saved with a single request at the end.
    EXPECT_EQ(h.Sent(GUI_REQ_SAVE).size(), 1u);
}

// The IP address report page: built and filled, its tab hidden, its fields resting until "Modify"
// is checked; OK checks them only then, and writes the normalised server back into its field.
TEST(DeviceSettingsDialogReport, TheHiddenPageHoldsTheReportValuesAndOkChecksThemWhileModifyIsChecked)
{
    SettingsHarness h;
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", kMac);
    ASSERT_TRUE(dialog);
    // The count includes the hidden page: hiding a tab keeps its index, so the TAB_ constants stay
    // valid.
    EXPECT_EQ(dialog->Tabs()->count(), 6);
    EXPECT_FALSE(dialog->Tabs()->isTabVisible(DeviceSettingsDialog::TAB_REPORT));
    QLineEdit* server = dialog->Field(SettingsField::ReportServer);
    QLineEdit* port = dialog->Field(SettingsField::ReportPort);
    QLineEdit* period = dialog->Field(SettingsField::ReportPeriod);
    // All four pointers are asserted together because each is used without a further check.
    ASSERT_TRUE(server && port && period && dialog->ReportModifyBox());
    EXPECT_EQ(server->text(), "10.0.0.7");
    EXPECT_EQ(port->text(), "0");
    EXPECT_EQ(period->text(), "30");
    EXPECT_FALSE(dialog->ReportModifyBox()->isChecked());
    for (QLineEdit* edit : { server, port, period })
        EXPECT_FALSE(edit->isEnabled());

    dialog->ReportModifyBox()->setChecked(true);
    for (QLineEdit* edit : { server, port, period })
        EXPECT_TRUE(edit->isEnabled());
    // Each row fails on one field: first the server, then the port below its range, then the port
    // one above 65535. In the last two the server is valid, so the check gets as far as the port.
    struct Refusal {
        QString server;
        QString port;
        const char* key;
    } refusals[] = {
        { "letters", "4001", "ID_INVALID_REPORT_IP" },
        { "2001:0DB8:0:0::77", "0", "ID_INVALID_PORT" },
        { "10.0.0.8", "65536", "ID_INVALID_PORT" },
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.key);
        server->setText(r.server);
        port->setText(r.port);
        // A visible page is chosen first; a refusal that jumped to the hidden report page would
        // change this index.
        dialog->Tabs()->setCurrentIndex(DeviceSettingsDialog::TAB_SNMP);
        h.messages.messages.clear();
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        EXPECT_EQ(h.Errors(), std::vector<std::string> { h.Text(r.key) });
        EXPECT_EQ(dialog->Tabs()->currentIndex(), DeviceSettingsDialog::TAB_SNMP)
            << "the page without a tab stays away";
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(server->text(), "10.0.0.8");
    // The port still holds 65536 from the last round, so OK is refused again and the dialog stays
    // open, which lets the rewritten server text be read.
    server->setText("2001:0DB8:0:0::77");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(server->text(), "2001:db8::77") << "normalised when it passed, before the port was refused";

    // Unchecked, the fields rest again and a box that reports to port 0 stays configurable.
    dialog->ReportModifyBox()->setChecked(false);
    EXPECT_FALSE(port->isEnabled());
    h.messages.messages.clear();
    // The same OK that was just refused now passes, and unchecking the box is the only step in
    // between.
    h.OkAndWaitForTheWrite(dialog);
    EXPECT_TRUE(h.Errors().empty());
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(h.Sent(GUI_REQ_REPORT_SERVER_ASSIGN).empty() && h.Sent(GUI_REQ_REPORT_PORT_ASSIGN).empty())
        << "the report page is never written";
}

// The serial dialog applies the same byte limit as the settings dialog, but its OK writes only to
// the working list, so nothing here waits for an engine job.
TEST(SerialSettingsDialogTexts, ADescriptionLongerThanTheBoxKeepsIsRefusedWithItsFieldFocused)
{
    SettingsHarness h;
    QPointer<DeviceSettingsDialog> settings = h.manager.OpenDeviceSettings("English", kMac);
    ASSERT_TRUE(settings);
    settings->Tabs()->setCurrentIndex(DeviceSettingsDialog::TAB_SERIAL);
    settings->PortList()->topLevelItem(1)->setSelected(true);
    QPointer<SerialSettingsDialog> serial = h.manager.OpenSerialSettings();
    ASSERT_TRUE(serial);

    // Five letters of 3 bytes each fill the 15 usable bytes exactly, so the one added letter makes
    // 16 and is refused.
    const QString beijing
        = QString::fromUtf8("\xE5\x8C\x97\xE4\xBA\xAC\xE5\x8A\x9E\xE5\x85\xAC\xE5\xAE\xA4"); // 15 bytes
    serial->DescriptionEdit()->setText(beijing + "a");
    EXPECT_EQ(serial->DescriptionEdit()->text(), beijing + "a") << "six letters: no length in characters cuts them";
    QTest::mouseClick(serial->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Errors(), std::vector<std::string> { h.TooLong("ID_PORT_DESCRIPTION", 16) });
    EXPECT_TRUE(serial->isVisible());
    EXPECT_EQ(serial->focusWidget(), serial->DescriptionEdit());
    // The check runs before anything is copied, so a refused OK leaves no half-made edit in the
    // working list.
    EXPECT_FALSE(settings->PortsEdited());
    EXPECT_EQ(settings->WorkingPorts()[1].Description, "line 2");

    serial->DescriptionEdit()->setText(beijing);
    QTest::mouseClick(serial->OkButton(), Qt::LeftButton);
    // Waits for the dialog's own deletion, at most 100 rounds of 10 ms; the loop ends early once
    // the pointer is null.
    for (int i = 0; i < 100 && serial; ++i) {
        QTest::qWait(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(settings->PortsEdited());
    EXPECT_EQ(settings->WorkingPorts()[1].Description, beijing.toStdString()) << "whole";
    // The row is refreshed from the working list, so the user sees the new description before
    // anything is written to the device.
    EXPECT_EQ(settings->PortList()->topLevelItem(1)->text(1), beijing);
}
