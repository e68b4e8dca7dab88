// The serial settings dialog over the device settings dialog, offscreen: it edits the selected
// ports of the working list, only at OK.
#include "serial_settings_dialog.h"
#include "device_settings_dialog.h"
#include "dialog_harness.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Selects two ports, opens the serial dialog over the settings dialog, cancels once and confirms
// once. The values pass through three stages: the serial dialog's fields, the working list of the
// settings dialog, and the device's own ports. Cancel leaves the working list alone, and OK
// changes only that list, so the device's ports still hold the old values at the end. The same
// selection serves both openings, so it has to survive the first one.
TEST(SerialSettingsDialog, EditsTheSelectedPortsOfTheWorkingListOnlyAtOk)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    WithSettings(*h.state.DeviceList[0]);
    h.state.DeviceList[0]->Ports.push_back({ 3, "line 3", 12, 0, 3, 0, 0, 2 });
    // Four bits for each port, lowest port first. Port 1 has 1; port 2 has 5, which is bits 0 and
    // 2, so interface codes 0 and 2; port 3 has 0, which counts as all four. Ports 2 and 3
    // therefore share codes 0 and 2.
    h.state.DeviceList[0]->InterfaceMask = 0x051; // port 3: no bits, all four
    QPointer<DeviceSettingsDialog> settings = h.manager.OpenDeviceSettings("English", "00:90:E8:00:00:01");
    settings->Tabs()->setCurrentIndex(DeviceSettingsDialog::TAB_SERIAL);
    QTreeWidget* list = settings->PortList();
    EXPECT_EQ(h.manager.OpenSerialSettings(), nullptr) << "no row selected";

    // Port 2 and 3 together: only RS-232 and two-wire RS-485 are common to both.
    list->topLevelItem(1)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    QPointer<SerialSettingsDialog> serial = h.manager.OpenSerialSettings();
    ASSERT_TRUE(serial);
    EXPECT_FALSE(settings->isEnabled()) << "the settings dialog waits";
    // The window must belong to the settings dialog and not to the main window, so that it stays
    // above the dialog it edits.
    EXPECT_EQ(serial->windowHandle()->transientParent(), settings->windowHandle());
    EXPECT_EQ(serial->DescriptionEdit()->text(), "line 2") << "the first selected port shows";
    ASSERT_EQ(serial->InterfaceBox()->count(), 2);
    EXPECT_EQ(serial->InterfaceBox()->itemText(1).toStdString(), "RS-485, 2 " + h.Text("ID_WIRE"));
    // List position and interface code differ once codes are left out: the offered codes are 0 and
    // 2, so code 2 sits at index 1.
    EXPECT_EQ(serial->InterfaceBox()->currentIndex(), 1) << "code 2 is the second item offered";
    EXPECT_EQ(serial->BaudBox()->currentText(), "115200");
    EXPECT_EQ(serial->ParityBox()->currentText().toStdString(), h.Text("ID_PARITY_EVEN"));

    // Cancel changes nothing.
    serial->BaudBox()->setCurrentIndex(0);
    QTest::keyClick(serial, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(serial.isNull());
    EXPECT_TRUE(settings->isEnabled());
    EXPECT_FALSE(settings->PortsEdited());
    EXPECT_EQ(settings->WorkingPorts()[1].Baudrate, 16u);

    serial = h.manager.OpenSerialSettings();
    serial->DescriptionEdit()->setText("shared");
    // The baud list is complete, so its index is the stored code: 13 is 19200, as 16 was 115200.
    serial->BaudBox()->setCurrentIndex(13);
    serial->InterfaceBox()->setCurrentIndex(0);
    QTest::mouseClick(serial->OkButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(serial.isNull());
    EXPECT_TRUE(settings->isEnabled());
    EXPECT_EQ(settings->focusWidget(), list);
    EXPECT_TRUE(settings->PortsEdited());
    const std::vector<CPortInfo>& ports = settings->WorkingPorts();
    // Port 1 is compared as a whole with the device's copy, so a change to any compared field
    // would show.
    EXPECT_EQ(ports[0], h.state.DeviceList[0]->Ports[0]) << "not selected";
    for (int i : { 1, 2 }) {
        EXPECT_EQ(ports[i].Description, "shared");
        EXPECT_EQ(ports[i].Baudrate, 13u);
        EXPECT_EQ(ports[i].Interface, 0u);
    }
    // OK writes every list's value to all selected ports, not only the ones touched, so what was
    // shown for port 2 counts for port 3 as well.
    EXPECT_EQ(ports[1].Parity, 2u) << "the other lists keep the first port's values";
    EXPECT_EQ(h.state.DeviceList[0]->Ports[1].Description, "line 2") << "the device's own ports wait for the write";
    // Every row now shows the short form, the unselected one too, and the selection stays.
    EXPECT_EQ(list->topLevelItem(0)->text(2), "9600,N,8,1,No flowctrl");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "19200,E,8,1.5/2,RTS/CTS");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "shared");
    EXPECT_TRUE(list->topLevelItem(2)->isSelected());
    // The write job takes its ports from the working list, together with the flag that tells it
    // the serial settings changed.
    const WriteJobInput input = settings->WriteInput();
    EXPECT_TRUE(input.serial_settings_changed);
    EXPECT_EQ(input.working_ports, ports);
}
