// Every dialog of the device page, offscreen, in English and in Chinese: every control is named and
// reached by keyboard in reading order, and at their smallest size no text is cut.
#include "about_dialog.h"
#include "add_device_dialog.h"
#include "assign_ipv4_dialog.h"
#include "com_number_dialog.h"
#include "device_settings_dialog.h"
#include "dialog_texts.h"
#include "qt_text.h"
#include "input_com_dialog.h"
#include "login_dialog.h"
#include "search_address_dialog.h"
#include "searching_dialog.h"
#include "select_file_dialog.h"
#include "serial_settings_dialog.h"
#include "dialog_harness.h"
#include "mapping_fixtures.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// Every dialog of the device page as a user meets it, opened in `language`.
struct OpenCase {
    // Put into the trace of ForEveryDialog, so a failed expectation says which dialog it came
    // from.
    const char* name;
    // Prepares the harness's state first and opens the dialog last; the pointer it returns must
    // not be null, since ForEveryDialog asserts that before any check.
    std::function<QDialog*(Harness&, const std::string&)> open;
};

// The openers count on ForEveryDialog having put one logged-in device in the list already: several
// of them change DeviceList[0] without looking whether it exists. An entry added here is run by
// both tests below, in both languages.
std::vector<OpenCase> EveryDialog()
{
    return {
        { "about", [](Harness& h, const std::string& l) -> QDialog* { return h.manager.OpenAbout(l, "Ver:3.9.1"); } },
        { "searching",
          [](Harness& h, const std::string& l) -> QDialog* {
              // The poll's result is scripted before the search starts. The dialog is then fetched
              // from the manager's open dialogs; it is the first one, because the harness is new
              // and nothing else has been opened.
              h.engine.polls = { { Record(1, "192.168.1.10", "fe80::290:e8ff:fe00:1") } };
              h.manager.StartBroadcastSearch(l);
              return h.manager.OpenDialogs().at(0);
          } },
        { "add device",
          [](Harness& h, const std::string& l) -> QDialog* {
              h.state.FoundDeviceList.push_back(Device(1, "192.168.1.10"));
              return h.manager.OpenAddDevice(l, AddDeviceMode::Device);
          } },
        { "search by address",
          [](Harness& h, const std::string& l) -> QDialog* { return h.manager.OpenSearchByAddress(l); } },
        { "login",
          [](Harness& h, const std::string& l) -> QDialog* { return h.manager.OpenLogin(l, "00:90:E8:00:00:01"); } },
        { "assign address",
          [](Harness& h, const std::string& l) -> QDialog* {
              return h.manager.OpenAssignIPv4(l, "00:90:E8:00:00:01");
          } },
        { "add COM by IP", [](Harness& h, const std::string& l) -> QDialog* { return h.manager.OpenInputCom(l); } },
        { "COM number",
          [](Harness& h, const std::string& l) -> QDialog* {
              AppendMapping(h.state.Mappings, MappingBox("10.0.0.1", { MappingPort(1, 5, 1, 1) }));
              AppendMapping(h.state.Mappings, MappingBox("10.0.0.2", { MappingPort(1, 9) })); // COM9 to make
              return h.manager.OpenComNumber(l, { { "10.0.0.1", 1 } });
          } },
        { "select file",
          [](Harness& h, const std::string& l) -> QDialog* {
              // The title is looked up in the texts of the case's own language, so the title
              // checks see a translated text here too.
              SelectFileDialog* dialog = h.manager.OpenSelectFile(
                  l, SelectFileMode::ExportComList, ToQString(LanguageTexts(h.texts, l)("ID_EXPORT_COM_LIST")));
              // A long path with spaces is chosen before the checks, so the layout is measured
              // with a filled dialog and not only with an empty one.
              dialog->PathChosen("/home/user/Documents/com ports of the second floor.ini");
              return dialog;
          } },
        { "firmware update",
          [](Harness& h, const std::string& l) -> QDialog* {
              return h.manager.OpenFirmwareUpdate(l, "00:90:E8:00:00:01");
          } },
        { "add COM from found boxes",
          [](Harness& h, const std::string& l) -> QDialog* {
              h.state.FoundDeviceList.push_back(Device(1, "192.168.1.10"));
              return h.manager.OpenAddDevice(l, AddDeviceMode::Com);
          } },
        { "reboot wait",
          [](Harness& h, const std::string& l) -> QDialog* {
              h.state.DeviceList[0]->RebootCountdown = 30;
              return h.manager.OpenWait(JobMode::RebootWait, l, "00:90:E8:00:00:01");
          } },
        { "device settings",
          [](Harness& h, const std::string& l) -> QDialog* {
              WithSettings(*h.state.DeviceList[0]);
              return h.manager.OpenDeviceSettings(l, "00:90:E8:00:00:01");
          } },
        { "serial settings",
          [](Harness& h, const std::string& l) -> QDialog* {
              WithSettings(*h.state.DeviceList[0]);
              // OpenSerialSettings is given neither a box nor a language. The settings dialog is
              // therefore opened first and its first port selected; the dialog under test is the
              // second one, which is what gets returned.
              DeviceSettingsDialog* settings = h.manager.OpenDeviceSettings(l, "00:90:E8:00:00:01");
              settings->PortList()->topLevelItem(0)->setSelected(true);
              return h.manager.OpenSerialSettings();
          } },
        { "upload wait",
          [](Harness& h, const std::string& l) -> QDialog* {
              // Both countdowns are set before the dialog opens, so it is laid out with real
              // numbers in it.
              h.state.DeviceList[0]->UploadCountdown = 140;
              h.state.DeviceList[0]->RebootCountdown = 30;
              return h.manager.OpenWait(JobMode::UploadWait, l, "00:90:E8:00:00:01");
          } },
    };
}

// Widgets may sit in different parents, such as group boxes or tab pages, and their own geometry
// is relative to those. Mapping to the dialog makes the rectangles comparable.
QRect InDialog(const QWidget* w, const QDialog* dialog) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); }

// The widgets Tab visits, in the order it visits them (a widget that hands its focus to a proxy,
// as a tab widget to its tab bar, is passed over: Tab stops at the proxy).
std::vector<QWidget*> TabChain(QDialog* dialog)
{
    std::vector<QWidget*> chain;
    // The focus chain is a ring that includes the dialog itself, so the walk ends when it comes
    // round to it. isVisibleTo asks whether a widget would show if the dialog did, which leaves
    // out the pages of a tab widget that are not in front. isAncestorOf leaves out widgets that
    // belong to another window.
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(dialog) && w->isEnabled()
            && dialog->isAncestorOf(w))
            chain.push_back(w);
    return chain;
}

// Runs `check` on every dialog, opened anew in each language.
void ForEveryDialog(const std::function<void(QDialog*)>& check)
{
    for (const OpenCase& c : EveryDialog()) {
        for (const std::string language : { "English", "ChineseS" }) {
            // The trace lasts until the end of the loop's body and so covers failures inside
            // `check` as well.
            SCOPED_TRACE(std::string(c.name) + " in " + language);
            // A new harness for each run keeps devices, mappings and open dialogs of one case out
            // of the next.
            Harness h;
            // Must come before c.open, because the openers use DeviceList[0].
            h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
            QDialog* dialog = c.open(h, language);
            // A fatal failure here leaves ForEveryDialog, so the remaining dialogs are not run. A
            // fatal failure inside `check` only leaves that callback, and the loop goes on to the
            // next dialog.
            ASSERT_NE(dialog, nullptr);
            check(dialog);
        }
    }
}

} // namespace

TEST(DialogLayout, EveryControlIsNamedAndReachedByKeyboardInReadingOrder)
{
    ForEveryDialog([](QDialog* dialog) {
        EXPECT_FALSE(dialog->windowTitle().isEmpty());
        EXPECT_FALSE(dialog->windowTitle().contains("Error")) << "a text missing from the language file";

        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            EXPECT_FALSE(label->text().contains("Error")) << label->text().toStdString();
            // A label without a buddy is plain text: it needs no mnemonic, as there is no field to
            // jump to.
            if (!label->buddy())
                continue;
            EXPECT_TRUE(label->text().contains(QRegularExpression("&[^&]")))
                << "no mnemonic: " << label->text().toStdString();
            // The mnemonic moves the focus to the buddy, so the buddy has to be a widget that Tab
            // can reach as well.
            EXPECT_TRUE(label->buddy()->focusPolicy() & Qt::TabFocus);
        }
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
            bool labelled = false;
            // Composite fields such as a date edit hold a line edit inside them, while the label's
            // buddy is the outer widget. The edit therefore counts as labelled when either it or
            // its parent is the buddy.
            for (QLabel* label : dialog->findChildren<QLabel*>()) // a date field's edit is its own proxy
                labelled = labelled || label->buddy() == edit || label->buddy() == edit->parentWidget();
            EXPECT_TRUE(labelled) << "every field has a label that is its buddy";
        }
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            // The accessible name normally comes from the button's text; a button that shows only
            // an icon passes only if it was given a name explicitly.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        }
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
            // Only lists placed directly in the dialog are asked for a name. The popup list of a
            // combo box is an item view among the descendants too, and is passed over here.
            if (view->isVisibleTo(dialog) && view->parentWidget() == dialog) {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
                EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << "a list says what it lists";
            }
        }

        const std::vector<QWidget*> chain = TabChain(dialog);
        // Each stop is compared with the one before it, so a chain of no or one widget passes
        // without a comparison.
        for (size_t i = 1; i < chain.size(); ++i) {
            const QRect a = InDialog(chain[i - 1], dialog);
            const QRect b = InDialog(chain[i], dialog);
            // With `a` at y 10 to 29 its centre is 19; a `b` at y 36 to 55 has its top past 19 and
            // its centre 45 past 29, so it is below. The horizontal position is left open, because
            // a new row starts again at the left.
            const bool below = b.top() >= a.center().y() && b.center().y() > a.bottom();
            // The same row means that the vertical extents overlap, not that they are equal: `a`
            // at y 10 to 29 and `b` at y 12 to 31 share a row, and `b` must then start at or after
            // the right edge of `a`.
            const bool right_on_same_row = b.left() >= a.right() && b.top() < a.bottom() && b.bottom() > a.top();
            EXPECT_TRUE(below || right_on_same_row)
                << "Tab goes from " << chain[i - 1]->metaObject()->className() << " to "
                << chain[i]->metaObject()->className() << " against the reading order";
        }
    });
}

TEST(DialogLayout, AtTheirSmallestSizeNoTextIsCut)
{
    ForEveryDialog([](QDialog* dialog) {
        // A dialog without an explicit minimum reports 0 by 0; expandedTo turns that into 1 by 1
        // and leaves larger minimums as they are.
        dialog->resize(dialog->minimumSize().expandedTo(QSize(1, 1)));
        // Applies the layout now instead of on a later event, so the child sizes read below belong
        // to the new dialog size.
        dialog->layout()->activate();
        // Shows that the dialog really shrank; in a dialog that stayed wide the checks below would
        // pass without proving anything.
        EXPECT_LE(dialog->width(), dialog->minimumSizeHint().width() + 1);

        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(dialog) || !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)))
                continue;
            auto* label = qobject_cast<QLabel*>(w);
            // A wrapped label has no single size it needs: the narrower it is, the more lines it
            // takes. Its height is checked against the width it actually got, and the width itself
            // is not checked.
            if (label && label->wordWrap()) {
                EXPECT_GE(w->height(), w->heightForWidth(w->width())) << label->text().toStdString();
                continue;
            }
            // For a label or button the minimum size hint follows from its text and font, so a
            // widget smaller than this would cut its text.
            const QSize need = w->minimumSizeHint();
            EXPECT_GE(w->width(), need.width())
                << w->metaObject()->className() << " " << w->property("text").toString().toStdString();
            EXPECT_GE(w->height(), need.height());
        }
    });
}
