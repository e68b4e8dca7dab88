// The add-device dialog, offscreen, against a scripted engine: a new search over it, then the
// checked boxes join the device page; in COM mode the checked boxes become COM mappings.
#include "add_device_dialog.h"
#include "dialog_harness.h"
#include "mapping_fixtures.h"
#include "com_set.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Drives the add-device dialog in its two modes and checks where the confirmed boxes end up. In
// device mode a search fills the list and OK moves the checked rows to the device page; in COM
// mode the rows come from boxes already found and OK turns them into mappings. Both modes check
// the whole choice before changing anything, so one refused row keeps the others out as well. The
// shared state is read after each refusal to prove that, and again after the OK that succeeds.
TEST(AddDeviceDialog, ANewSearchOverItThenTheCheckedBoxesJoin)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10"));
    // One poll answers with three boxes, the first of which is already on the device page, so the
    // list gets both a known row and new ones.
    h.engine.polls = { { Record(1, "192.168.1.10"), Record(2, "192.168.1.11"), Record(3, "192.168.1.12") } };
    QSignalSpy added(&h.manager, &DialogManager::DevicesAdded);
    AddDeviceDialog* dialog = h.manager.OpenAddDevice("English", AddDeviceMode::Device);
    EXPECT_EQ(dialog->List()->topLevelItemCount(), 0) << "no search yet";
    // OK with nothing checked must report an error and leave the dialog open, so that a search can
    // still follow.
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_NO_DEVICE_SELECTED") }));
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(dialog->SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(h.manager.IsSearching());
    EXPECT_FALSE(dialog->isEnabled()) << "the searching dialog holds it";
    EXPECT_FALSE(dialog->SearchButton()->isEnabled());
    // The manager lists open dialogs in opening order: index 0 is the add-device dialog, index 1
    // the searching dialog on top of it.
    QDialog* searching = h.manager.OpenDialogs().at(1);
    EXPECT_EQ(searching->windowHandle()->transientParent(), dialog->windowHandle());
    // Escape ends the search but keeps what it found: the three rows are checked below.
    QTest::keyClick(searching, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_TRUE(dialog->SearchButton()->isEnabled());
    EXPECT_EQ(h.state.DeviceList.size(), 1u) << "results wait for this dialog's OK";

    QTreeWidget* list = dialog->List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked) << "already on the device page";
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);
    // With one row unchecked the all box must be unchecked too; the key press below therefore
    // checks every row instead of clearing them.
    EXPECT_FALSE(dialog->AllBox()->isChecked());

    QTest::keyClick(dialog->AllBox(), Qt::Key_Space); // by keyboard
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages().back(), "error: " + h.Text("ID_SAME_IP4")) << "the whole choice is refused";
    EXPECT_EQ(h.state.DeviceList.size(), 1u);

    // Leaves only the third row checked, so the box that joins must be the one whose MAC ends in
    // 03.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    ASSERT_EQ(h.state.DeviceList.size(), 2u);
    EXPECT_EQ(h.state.DeviceList[1]->Mac, "00:90:E8:00:00:03");
    // One signal for the one successful OK; the two refused attempts must not have emitted it.
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(h.main.isEnabled());
    EXPECT_TRUE(h.manager.OpenDialogs().empty());
}

// Runs one dialog through two refusals, a missing IPv6 address and an address already mapped,
// before an OK that succeeds. Each refusal must leave the mappings as they were, because the final
// counts and COM numbers depend on it.
TEST(AddDeviceDialog, InComModeTheCheckedBoxesBecomeMappingsThenItCloses)
{
    Harness h;
    for (int n : { 1, 2, 3 }) {
        h.state.FoundDeviceList.push_back(Device(n, "192.168.1.1" + std::to_string(n)));
        h.state.FoundDeviceList.back()->PortCount = 2;
    }
    h.state.FoundDeviceList[0]->IPv6 = "fe80::1";
    // The mapping has no ports, so the row can only be recognised as mapped by its address, and it
    // takes no COM number of its own.
    LoadMappings(h.state.Mappings, MappingBox("192.168.1.11", {})); // the first box's, already mapped
    com::ComSet in_use;
    in_use.add(1);
    in_use.add(2);
    // Two replies are queued, so a second query would be answered too; the count at the end is
    // what proves there was only one.
    h.engine.replies[GUI_REQ_COM_MAP_QUERY] = { reply_com_map(STATUS_OK, in_use), reply_com_map(STATUS_OK, in_use) };
    QSignalSpy added(&h.manager, &DialogManager::ComMappingsAdded);
    QSignalSpy devices(&h.manager, &DialogManager::DevicesAdded);
    QSignalSpy focus(&h.manager, &DialogManager::ComListFocusWanted);

    QPointer<AddDeviceDialog> dialog = h.manager.OpenAddDevice("English", AddDeviceMode::Com);
    EXPECT_EQ(dialog->windowTitle().toStdString(), h.Text("ID_ADD_DEVICE"));
    QTreeWidget* list = dialog->List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked) << "its address is mapped";
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);

    // Switching the address family works out the check marks anew: the first row becomes checked
    // and the rows without an IPv6 address lose their mark.
    QTest::mouseClick(dialog->Ipv6Box(), Qt::LeftButton);
    EXPECT_EQ(list->topLevelItem(0)->text(3), "fe80::1");
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked) << "its IPv6 address is not mapped";
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked) << "no IPv6 address";
    // Checking a row by hand is allowed even without an IPv6 address; the refusal comes at OK.
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_NULL_IP6") }));
    EXPECT_TRUE(dialog->isVisible());

    // Back to IPv4, where the first row's address counts as mapped again.
    QTest::mouseClick(dialog->Ipv6Box(), Qt::LeftButton);
    QTest::keyClick(dialog->AllBox(), Qt::Key_Space); // every row checked, the mapped one too
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages().back(), "error: " + h.Text("ID_SAME_IP4")) << "the whole choice is refused";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(h.state.Mappings.ComMappingList().size(), 1u);
    EXPECT_TRUE(h.state.Mappings.PendingComList().empty());
    EXPECT_EQ(added.count(), 0);

    // Without the mapped row the same choice goes through.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(dialog.isNull()) << "closed after the boxes were mapped";
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(devices.count(), 0) << "the device page is not touched";
    EXPECT_EQ(focus.count(), 1) << "the COM list takes the focus";
    EXPECT_TRUE(h.main.isEnabled());
    EXPECT_TRUE(h.state.DeviceList.empty());
    // The existing mapping stays first and the two new ones follow in list order.
    ASSERT_EQ(h.state.Mappings.ComMappingList().size(), 3u);
    EXPECT_EQ(h.state.Mappings.ComMappingList()[1].IP, "192.168.1.12");
    EXPECT_EQ(h.state.Mappings.ComMappingList()[1].Ports[0].ComPort, 3) << "COM1 and COM2 are in use";
    EXPECT_EQ(h.state.Mappings.ComMappingList()[2].IP, "192.168.1.13");
    // Numbers run on across boxes: with 1 and 2 taken, the second box gets 3 and 4 and the third
    // gets 5 and 6.
    EXPECT_EQ(h.state.Mappings.ComMappingList()[2].Ports[1].ComPort, 6);
    EXPECT_EQ(h.Sent(GUI_REQ_COM_MAP_QUERY).size(), 1u) << "asked once, by the OK that went through";
    EXPECT_TRUE(h.Sent(GUI_REQ_COM_CREATE).empty()) << "creating is the main window's apply";
}
