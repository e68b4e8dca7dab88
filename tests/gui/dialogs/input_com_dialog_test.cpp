// The Add COM by IP dialog, offscreen: refusals keep it open, OK maps the box and closes it.
#include "input_com_dialog.h"
#include "dialog_harness.h"
#include "mapping_fixtures.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Drives one dialog object through two refused addresses and one accepted one, then opens a second
// dialog to check its starting state. The steps build on each other: the mapping loaded first
// causes the duplicate refusal, and the used COM number 1 decides which numbers the new entry
// gets. Both signal spies run from before the dialog opens, so their counts cover the whole flow.
// Messages pile up in the harness and are never cleared, so the final count of two also proves
// that success was silent.
TEST(InputComDialog, RefusalsKeepItOpenAndOkAddsTheBoxThenCloses)
{
    Harness h;
    auto mapping = std::make_unique<CComInfo>();
    mapping->IP = "fe80::1";
    mapping->AddressKind = ADDRESS_KIND_IPV6;
    LoadMappings(h.state.Mappings, std::move(mapping));
    h.state.Mappings.TakeUsedComList(ListOf({ 1 }));
    QSignalSpy added(&h.manager, &DialogManager::ComMappingsAdded);
    QSignalSpy focus(&h.manager, &DialogManager::ComListFocusWanted);

    QPointer<InputComDialog> dialog = h.manager.OpenInputCom("English");
    EXPECT_FALSE(h.main.isEnabled());
    QComboBox* ports = dialog->PortCountBox();
    ASSERT_EQ(ports->count(), 4);
    EXPECT_EQ(ports->currentText(), "1 port");
    EXPECT_EQ(ports->itemText(3), "8 ports");
    // 39 characters is the longest plain IPv6 text: eight groups of four digits and seven colons.
    EXPECT_EQ(dialog->AddressEdit()->maxLength(), 39);

    ports->setCurrentIndex(2);
    // Focus is parked on the port list, so the later focus check shows that the refusal moved it
    // to the address.
    ports->setFocus();
    QTest::keyClicks(dialog->AddressEdit(), "192.168.1.010");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_INVALID_IP") }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->focusWidget(), dialog->AddressEdit());
    EXPECT_EQ(dialog->AddressEdit()->text(), "192.168.1.010") << "kept for correcting";

    // Written out in full and in capitals, this equals the loaded fe80::1 only after normalising,
    // so the duplicate check must compare normalised text.
    dialog->AddressEdit()->setText("FE80:0:0:0:0:0:0:0001");
    QTest::keyClick(dialog->AddressEdit(), Qt::Key_Return);
    EXPECT_EQ(h.Messages().back(), "error: " + h.Text("ID_SAME_IP6"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->AddressEdit()->text(), "fe80::1") << "shown normalised";
    EXPECT_EQ(h.state.Mappings.ComMappingList().size(), 1u);
    EXPECT_EQ(added.count(), 0);

    dialog->AddressEdit()->setText("2001:DB8::0001");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(dialog.isNull()) << "closed after the entry was added";
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_TRUE(h.main.isEnabled());
    EXPECT_EQ(h.messages.messages.size(), 2u) << "no message on success";
    ASSERT_EQ(h.state.Mappings.ComMappingList().size(), 2u);
    const CComInfo& entry = h.state.Mappings.ComMappingList()[1];
    EXPECT_EQ(entry.IP, "2001:db8::1");
    EXPECT_EQ(entry.AddressKind, ADDRESS_KIND_IPV6);
    EXPECT_EQ(entry.ModelName, "4 ports");
    ASSERT_EQ(entry.Ports.size(), 4u);
    // Index 2 chose 4 ports, and COM 1 is taken, so the entry gets the next free numbers, 2 to 5.
    EXPECT_EQ(entry.Ports[0].ComPort, 2);
    EXPECT_EQ(entry.Ports[3].ComPort, 5);
    EXPECT_EQ(h.state.Mappings.PendingComList().size(), 4u);
    EXPECT_TRUE(h.channel.sent().empty()) << "the dialog asks the engine nothing";

    // Opened again: the first item, whatever was chosen last time.
    dialog = h.manager.OpenInputCom("English");
    EXPECT_EQ(dialog->PortCountBox()->currentIndex(), 0);
    EXPECT_TRUE(dialog->AddressEdit()->text().isEmpty());
}
