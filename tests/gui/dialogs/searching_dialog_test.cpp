// The searching dialog, offscreen, against a scripted engine: its rows follow the boxes found, and
// the hand-over adds them to the device page unless their addresses clash.
#include "searching_dialog.h"
#include "dialog_harness.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Follows one broadcast search from start to hand-over, with two scripted polls that overlap in
// one box. The dialog keeps one row for each box and updates it when the box is seen again.
// Cancelling is the normal end of a search: it sends the stop request, adds what was found to the
// device list and reports the number. The device listed beforehand must stay in front and must not
// be counted as found.
TEST(SearchingDialog, RowsFollowTheBoxesAndTheHandOverAddsThem)
{
    Harness h;
    h.state.DeviceList.push_back(Device(9, "192.168.1.99"));
    // Box 1 comes back in the second poll with a new IPv4 address and an added IPv6 one, while box
    // 2 is missing from it. Three rows are expected, so a box that misses a poll keeps its row.
    h.engine.polls = { { Record(1, "192.168.1.10"), Record(2, "192.168.1.11") },
                       { Record(1, "192.168.1.20", "fe80::1"), Record(3, "192.168.1.12") } };
    QSignalSpy searching(&h.manager, &DialogManager::SearchingChanged);
    QSignalSpy added(&h.manager, &DialogManager::DevicesAdded);

    ASSERT_TRUE(h.manager.StartBroadcastSearch("English"));
    EXPECT_EQ(DecodeSearch(h.Sent(GUI_REQ_SEARCH).at(0)).mode, SEARCH_BROADCAST);
    ASSERT_TRUE(h.manager.IsSearching());
    auto* dialog = qobject_cast<SearchingDialog*>(h.manager.OpenDialogs().at(0));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(h.main.isEnabled()) << "a search from the main window leaves it usable";
    EXPECT_EQ(searching.count(), 1);
    QTreeWidget* list = dialog->List();
    ASSERT_EQ(list->topLevelItemCount(), 2) << "the first poll runs at once";
    EXPECT_TRUE(dialog->windowTitle().startsWith(QString::fromStdString(h.Text("ID_SEARCHING"))));

    // Called directly, so the second poll runs at a known moment and the test need not wait for
    // it.
    dialog->Poll();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "1");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "00:90:E8:00:00:01");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "192.168.1.20") << "updated in place";
    EXPECT_EQ(list->topLevelItem(0)->text(4), "fe80::1");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "3");

    EXPECT_FALSE(h.manager.StartBroadcastSearch("English")) << "one search at a time";
    EXPECT_EQ(h.manager.OpenSearchByAddress("English"), nullptr);
    // Still one request: both refused starts were stopped before anything reached the engine.
    EXPECT_EQ(h.Sent(GUI_REQ_SEARCH).size(), 1u);

    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    Settle();
    ASSERT_EQ(h.Sent(GUI_REQ_SEARCH).size(), 2u);
    EXPECT_EQ(DecodeSearch(h.Sent(GUI_REQ_SEARCH).at(1)).mode, SEARCH_STOP);
    // One device from before plus three found makes four. The found ones follow the old one, so
    // box 1 is at index 1, with its address from the second poll.
    ASSERT_EQ(h.state.DeviceList.size(), 4u);
    EXPECT_EQ(h.state.DeviceList[1]->IPv4, "192.168.1.20");
    // One signal for the whole hand-over, not one for each device.
    EXPECT_EQ(added.count(), 1);
    EXPECT_FALSE(h.manager.IsSearching());
    ASSERT_EQ(searching.count(), 2);
    EXPECT_FALSE(searching.at(1).at(0).toBool());
    EXPECT_EQ(h.log.lines, (std::vector<std::string> { "Found Device(s): 3" }));
}

// Two different boxes report the same IPv4 address. Neither is added, not even the first, because
// the hand-over takes all or nothing.
TEST(SearchingDialog, AnAddressClashAddsNothingAndSaysWhy)
{
    Harness h;
    h.engine.polls = { { Record(1, "192.168.1.10"), Record(2, "192.168.1.10") } };
    ASSERT_TRUE(h.manager.StartBroadcastSearch("English"));
    QTest::keyClick(h.manager.OpenDialogs().at(0), Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(h.state.DeviceList.empty());
    EXPECT_EQ(h.Messages(),
              (std::vector<std::string> { "error: " + h.Text("ID_DUPLICATE_IP") + "\n" + h.Text("ID_UNIQUE_IP") }));
    EXPECT_TRUE(h.main.isEnabled());
}
