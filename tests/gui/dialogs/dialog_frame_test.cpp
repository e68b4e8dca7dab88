// The frame of every dialog, offscreen, against a scripted engine: every way out gives the opener
// back, a list takes the focus only once the main window is back, and an opener comes back only
// when its last blocking dialog ends.
#include "dialog_frame.h"
#include "about_dialog.h"
#include "add_device_dialog.h"
#include "assign_ipv4_dialog.h"
#include "com_number_dialog.h"
#include "device_settings_dialog.h"
#include "input_com_dialog.h"
#include "login_dialog.h"
#include "search_address_dialog.h"
#include "select_file_dialog.h"
#include "dialog_harness.h"
#include "mapping_fixtures.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// Opens the manager's dialogs in turn and checks the frame they share. An open dialog disables the
// main window, is a separate window tied to it, and on closing frees itself and enables it again.
// Focus requests must wait until the main window is enabled, because a disabled one cannot take
// the focus. With several blocking dialogs the window stays disabled until the last has ended.
TEST(DialogFrame, EveryWayOutGivesTheOpenerBack)
{
    enum class Way { Cancel, Escape, CloseBox };
    // The open function is called twice on the same harness, so any preparation in it must do no
    // harm the second time. The ways list leaves out Cancel for the about dialog.
    struct Case {
        const char* name;
        std::function<QDialog*(Harness&)> open;
        std::vector<Way> ways;
    } cases[] = {
        { "about",
          [](Harness& h) -> QDialog* { return h.manager.OpenAbout("English", "Ver:3.9.1"); },
          { Way::Escape, Way::CloseBox } },
        { "add device",
          [](Harness& h) -> QDialog* { return h.manager.OpenAddDevice("English", AddDeviceMode::Device); },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "add COM from found boxes",
          [](Harness& h) -> QDialog* {
              // Adds the box only once, since the second call would otherwise put a duplicate into
              // the found list.
              if (h.state.FoundDeviceList.empty()) // a box checked, never confirmed
                  h.state.FoundDeviceList.push_back(Device(2, "192.168.1.11"));
              return h.manager.OpenAddDevice("English", AddDeviceMode::Com);
          },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "add monitor targets from found boxes",
          [](Harness& h) -> QDialog* {
              // The same guard for monitor mode: the box is added on the first call only.
              if (h.state.FoundDeviceList.empty())
                  h.state.FoundDeviceList.push_back(Device(2, "192.168.1.11"));
              return h.manager.OpenAddDevice("English", AddDeviceMode::Monitor);
          },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "search by address",
          [](Harness& h) -> QDialog* { return h.manager.OpenSearchByAddress("English"); },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "login",
          [](Harness& h) -> QDialog* { return h.manager.OpenLogin("English", "00:90:E8:00:00:01"); },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "assign address",
          [](Harness& h) -> QDialog* { return h.manager.OpenAssignIPv4("English", "00:90:E8:00:00:01"); },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "add COM by IP",
          [](Harness& h) -> QDialog* {
              InputComDialog* dialog = h.manager.OpenInputCom("English");
              dialog->AddressEdit()->setText("192.168.1.10"); // typed, never confirmed
              return dialog;
          },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "device settings",
          [](Harness& h) -> QDialog* {
              DeviceSettingsDialog* dialog = h.manager.OpenDeviceSettings("English", "00:90:E8:00:00:01");
              // Leaves an unsaved edit behind, so the check below that no server name was sent has
              // something to catch.
              dialog->ServerNameEdit()->setText("typed, never written");
              return dialog;
          },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "COM number",
          [](Harness& h) -> QDialog* {
              // Without this guard the second call would append another mapping, and the size
              // check at the end would fail.
              if (h.state.Mappings.ComMappingList().empty())
                  AppendMapping(h.state.Mappings, MappingBox("10.0.0.1", { MappingPort(1, 5, 0, 0) }));
              ComNumberDialog* dialog = h.manager.OpenComNumber("English", { { "10.0.0.1", 1 } });
              // Index 20 is COM21; the port must still have COM5 after the dialog is left.
              dialog->NumberBox()->setCurrentIndex(20); // chosen, never confirmed
              return dialog;
          },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "select file",
          [](Harness& h) -> QDialog* {
              return h.manager.OpenSelectFile("English", SelectFileMode::ImportComList, "Import COM List");
          },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "firmware update",
          [](Harness& h) -> QDialog* { return h.manager.OpenFirmwareUpdate("English", "00:90:E8:00:00:01"); },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "settings export",
          [](Harness& h) -> QDialog* { return h.manager.OpenSettingsExport("English", "00:90:E8:00:00:01"); },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
    };
    for (const Case& c : cases) {
        for (Way way : c.ways) {
            SCOPED_TRACE(std::string(c.name) + " way " + std::to_string(int(way)));
            // Each way out gets its own harness, so a window left disabled by one case cannot
            // affect the next.
            Harness h;
            h.state.DeviceList.push_back(Device(1, "192.168.1.10"));
            // The dialog deletes itself on closing; the guarded pointer turns null then, and that
            // is how the test sees it.
            QPointer<QDialog> dialog = c.open(h);
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->parent(), nullptr) << "a top-level window, not a child of the opener";
            // The transient parent is kept on the native window, so the handle must exist before
            // it can be compared.
            ASSERT_TRUE(dialog->windowHandle());
            // Ties the window to its opener without a widget parent. As a child it would be
            // disabled together with the main window.
            EXPECT_EQ(dialog->windowHandle()->transientParent(), h.main.windowHandle());
            EXPECT_FALSE(h.main.isEnabled());
            EXPECT_TRUE(dialog->isEnabled());
            // A second request must return the same dialog, not a new one that would block the
            // main window once more.
            EXPECT_EQ(c.open(h), dialog.data()) << "asking again brings the open one up";

            if (way == Way::Cancel) {
                QPushButton* cancel = nullptr;
                // The button is found by its translated text, because the dialogs in the table
                // share no common type with a Cancel accessor.
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->text() == QString::fromStdString(h.Text("ID_CANCEL")))
                        cancel = b;
                ASSERT_NE(cancel, nullptr);
                QTest::mouseClick(cancel, Qt::LeftButton);
            } else if (way == Way::Escape) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                dialog->close();
            }
            // Closing only schedules the deletion, so pending events have to be handled before the
            // pointer is checked.
            Settle();
            EXPECT_TRUE(dialog.isNull()) << "freed once closed";
            EXPECT_TRUE(h.main.isEnabled());
            // The frame's own record must be clear as well, not just the window's enabled state.
            EXPECT_FALSE(IsBlockedByDialogs(&h.main));
            EXPECT_TRUE(h.Sent(GUI_REQ_LOGIN).empty());
            EXPECT_TRUE(h.Sent(GUI_REQ_SERVER_NAME_ASSIGN).empty());
            for (const CComInfo& entry : h.state.Mappings.ComMappingList())
                EXPECT_EQ(entry.Ports[0].ComPort, 5) << "nothing renumbered";
            // The comparison turns into 1 for the COM number case, which seeds one mapping itself,
            // and 0 for the others, so no way out may add a mapping.
            EXPECT_LE(h.state.Mappings.ComMappingList().size(), size_t(std::string(c.name) == "COM number"));
            EXPECT_TRUE(h.state.Mappings.PendingComList().empty());
        }
    }
}

// Records the main window's state at the moment a list is asked to take the focus. If the request
// came before the window was enabled again, it would be lost without a sign, so the order is
// checked directly.
TEST(DialogFrame, AListIsGivenTheFocusOnlyOnceTheMainWindowIsBack)
{
    struct Case {
        const char* name;
        std::function<QDialog*(Harness&)> open;
    } cases[] = {
        { "login", [](Harness& h) -> QDialog* { return h.manager.OpenLogin("English", "00:90:E8:00:00:01"); } },
        { "assign address",
          [](Harness& h) -> QDialog* { return h.manager.OpenAssignIPv4("English", "00:90:E8:00:00:01"); } },
        { "add COM by IP", [](Harness& h) -> QDialog* { return h.manager.OpenInputCom("English"); } },
        { "device settings",
          [](Harness& h) -> QDialog* { return h.manager.OpenDeviceSettings("English", "00:90:E8:00:00:01"); } },
        { "COM number", [](Harness& h) -> QDialog* { return h.manager.OpenComNumber("English", {}); } },
        { "select file",
          [](Harness& h) -> QDialog* {
              return h.manager.OpenSelectFile("English", SelectFileMode::ExportComList, "Export COM List");
          } },
        { "add COM from found boxes",
          [](Harness& h) -> QDialog* { return h.manager.OpenAddDevice("English", AddDeviceMode::Com); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
        std::vector<bool> enabled_when_asked; // a disabled widget takes no focus
        // Both focus signals share one recorder, so a case passes whichever list it asks for, but
        // only if it asks exactly once.
        auto record = [&h, &enabled_when_asked] { enabled_when_asked.push_back(h.main.isEnabled()); };
        QObject::connect(&h.manager, &DialogManager::DeviceListFocusWanted, record);
        QObject::connect(&h.manager, &DialogManager::ComListFocusWanted, record);
        // Rejecting ends the dialog directly; the separate ways out are covered by the test above.
        c.open(h)->reject();
        Settle();
        // One entry, true: no request while disabled, none missing and none repeated.
        EXPECT_EQ(enabled_when_asked, std::vector<bool> { true });
    }
}

// Two dialogs block the same window and the older one ends first. Enabling the window at any
// dialog's end would free it too early, so the frame has to track whether another blocker remains.
TEST(DialogFrame, AnOpenerComesBackWhenItsLastBlockingDialogEnds)
{
    Harness h;
    auto* other = new QDialog; // frees itself when it ends
    // Attached by hand, without the manager, which shows that the blocking is tracked per opener
    // and not by the manager's own list of dialogs.
    AttachDialogFrame(other, &h.main, OpenerBlock::Disable);
    QPointer<QDialog> login = h.manager.OpenLogin("English", "00:90:E8:00:00:01");
    EXPECT_FALSE(h.main.isEnabled());
    other->reject();
    Settle();
    EXPECT_FALSE(h.main.isEnabled()) << "the login dialog still blocks it";
    // Ends the last blocker, and only now may the window come back.
    login->reject();
    Settle();
    EXPECT_TRUE(h.main.isEnabled());
}
