// The COM number dialog, offscreen, against a scripted engine: the numbers offered, a taken one
// refused, OK renumbers the selected ports.
#include "com_number_dialog.h"
#include "dialog_harness.h"
#include "mapping_fixtures.h"
#include "com_set.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Renumbers two ports of one mapped box through the COM number dialog. The manager first asks the
// engine which numbers are in use, and the dialog marks those in its list. OK refuses a number
// held by a port outside the selection; otherwise it changes the mappings in memory and records
// the pending work, leaving the engine to a later apply.
TEST(ComNumberDialog, OffersTheNumbersRefusesATakenOneAndOkRenumbersThenCloses)
{
    Harness h;
    AppendMapping(h.state.Mappings, MappingBox("10.0.0.1", { MappingPort(1, 5, 1, 1), MappingPort(2, 6, 1, 1) }));
    // COM7 belongs to another box, so it is not freed by renumbering the two selected ports.
    AppendMapping(h.state.Mappings, MappingBox("10.0.0.2", { MappingPort(1, 7, 1, 1) }));
    com::ComSet used;
    for (int n : { 5, 6, 7 })
        used.add(n);
    h.engine.replies[GUI_REQ_COM_MAP_QUERY] = { reply_com_map(STATUS_OK, used) };
    QSignalSpy changed(&h.manager, &DialogManager::ComNumbersChanged);
    QSignalSpy focus(&h.manager, &DialogManager::ComListFocusWanted);

    QPointer<ComNumberDialog> dialog = h.manager.OpenComNumber("English", { { "10.0.0.1", 1 }, { "10.0.0.1", 2 } });
    EXPECT_EQ(h.Sent(GUI_REQ_COM_MAP_QUERY).size(), 1u) << "the numbers in use are asked first";
    EXPECT_FALSE(h.main.isEnabled());
    QComboBox* numbers = dialog->NumberBox();
    // The list runs from COM1 to COM256, so an index is the number less one: index 4 is COM5, the
    // first selected port's present number.
    ASSERT_EQ(numbers->count(), 256);
    EXPECT_EQ(numbers->currentIndex(), 4);
    EXPECT_EQ(numbers->itemText(6).toStdString(), "COM7 " + h.Text("ID_IN_USE"));
    EXPECT_EQ(numbers->itemText(7), "COM8");
    EXPECT_EQ(dialog->focusWidget(), numbers);

    // Index 6 is COM7, taken by the other box. The refusal must leave the dialog open and the
    // ports unchanged.
    numbers->setCurrentIndex(6);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_PORT_USED") }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(h.state.Mappings.ComMappingList()[0].Ports[0].ComPort, 5);

    // Index 9 is COM10. It goes to the first selected port and the second gets the next number,
    // COM11.
    numbers->setCurrentIndex(9);
    // Return pressed in the number list must act as OK, so the keyboard alone is enough.
    QTest::keyClick(numbers, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(dialog.isNull()) << "closed once renumbered";
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_TRUE(h.main.isEnabled());
    EXPECT_EQ(h.state.Mappings.ComMappingList()[0].Ports[0].ComPort, 10);
    EXPECT_EQ(h.state.Mappings.ComMappingList()[0].Ports[1].ComPort, 11);
    // The old numbers stay pending beside the new ones, because 5 and 6 have to be removed and 10
    // and 11 created.
    EXPECT_EQ(Numbers(h.state.Mappings.PendingComList()), (std::vector<uint32_t> { 5, 6, 10, 11 }));
    EXPECT_EQ(h.state.Mappings.PendingDeletions().size(), 2u);
    EXPECT_EQ(h.channel.sent().size(), 1u) << "only the numbers in use were asked; the apply does the rest";
}
