// The search by address, offscreen, against a scripted engine: the normalised address is sent
// and the search takes over; a refused search closes the dialog.
#include "search_address_dialog.h"
#include "dialog_harness.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Enters a host name, which is refused, and then an IPv6 address, which starts a search for that
// one host. The refusal must send nothing, so the single request counted later belongs to the
// second attempt. Control then passes from this dialog to the search dialog, and closing that one
// puts the found box into the device list.
TEST(SearchAddressDialog, SendsTheNormalisedAddressAndHandsOverToTheSearch)
{
    Harness h;
    SearchAddressDialog* dialog = h.manager.OpenSearchByAddress("English");
    QTest::keyClicks(dialog->AddressEdit(), "localhost");
    QTest::keyClick(dialog->AddressEdit(), Qt::Key_Return);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_INVALID_IP") }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(h.Sent(GUI_REQ_SEARCH).empty());

    // Set before OK, so the record is ready when the search begins to poll.
    h.engine.polls = { { Record(1, "192.168.1.10", "fe80::1") } };
    dialog->AddressEdit()->setText("FE80:0000::0001");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    ASSERT_EQ(h.Sent(GUI_REQ_SEARCH).size(), 1u);
    SearchRequest request = DecodeSearch(h.Sent(GUI_REQ_SEARCH)[0]);
    // The mode follows from the kind of address typed: an IPv6 text selects the IPv6 host search.
    EXPECT_EQ(request.mode, SEARCH_HOST_V6);
    EXPECT_EQ(request.address, "fe80::1");
    ASSERT_TRUE(h.manager.IsSearching());
    // The size is asserted because the Escape below goes to the first open dialog, which must be
    // the search.
    ASSERT_EQ(h.manager.OpenDialogs().size(), 1u) << "this dialog closed, the search shows";
    EXPECT_TRUE(h.main.isEnabled());

    QTest::keyClick(h.manager.OpenDialogs()[0], Qt::Key_Escape);
    Settle();
    ASSERT_EQ(h.state.DeviceList.size(), 1u);
    EXPECT_EQ(h.state.DeviceList[0]->ListedByIPv6, 1u) << "found by its IPv6 address";
}

// The address itself is valid here, so the dialog does not stay open for correcting as it does
// after a bad one; the refusal comes from the engine's reply.
TEST(SearchAddressDialog, ARefusedSearchClosesTheDialogWithoutASearch)
{
    Harness h;
    h.engine.replies[GUI_REQ_SEARCH] = { { 0 } };
    SearchAddressDialog* dialog = h.manager.OpenSearchByAddress("English");
    dialog->AddressEdit()->setText("192.168.1.10");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(h.manager.IsSearching());
    EXPECT_TRUE(h.manager.OpenDialogs().empty());
    EXPECT_TRUE(h.main.isEnabled());
}
