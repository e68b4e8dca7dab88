// The dialogs of the device page, offscreen, clicked through against a scripted engine: the
// frame gives the opener back on every way out, the searching dialog's rows and hand-over, the
// add-device dialog with a new search over it, the search by address, login on the dialog's own
// device, the new IPv4 address with its reboot wait, a settings job on a real worker thread, the
// Add COM by IP dialog, the add-device dialog mapping found boxes to COM numbers, and the
// select-file dialog of the COM list and the log.
#include "about_dialog.h"
#include "add_device_dialog.h"
#include "assign_ipv4_dialog.h"
#include "device_settings_dialog.h"
#include "dialog_frame.h"
#include "dialog_texts.h"
#include "qt_text.h"
#include "dialog_manager.h"
#include "input_com_dialog.h"
#include "com_number_dialog.h"
#include "mapping_fixtures.h"
#include "login_dialog.h"
#include "processing_dialog.h"
#include "search_address_dialog.h"
#include "searching_dialog.h"
#include "select_file_dialog.h"
#include "serial_settings_dialog.h"
#include "settings_job_runner.h"
#include "window_gate.h"

#include "fake_channel.h"
#include "gui_fakes.h"
#include "fake_window.h"
#include "offscreen_app.h"
#include "settings_box.h"

#include "com_set.h"
#include "gui_codes.h"
#include "com_set.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimeEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// This is registered during static initialisation, so the environment is known before the tests
// start. GoogleTest takes ownership of the pointer and deletes the environment itself, so nothing
// here may free it. The variable is there to let the registration call run at namespace scope.
static auto* const offscreen_app = ::testing::AddGlobalTestEnvironment(new OffscreenApp);

namespace {

// Runs what the event loop would: queued calls, then the deletion of closed dialogs.
void Settle()
{
    // Delivering one batch can queue more: a closing dialog may post a call whose handler closes
    // or opens another. Three rounds let such short chains run out. Deferred deletions are sent by
    // name because processEvents does not deliver them when no event loop is running underneath,
    // as in a test body, and the tests' QPointers would then stay non-null.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Waits (at most 10 s) until every job's worker has returned and its answer was taken: the
// requests that wait on a box run on workers.
void WaitForJobs(const SettingsJobRunner& jobs)
{
    // qWaitFor keeps handling events between its checks, so an answer that a worker queues for
    // this thread can be taken while waiting, which a plain sleep would not allow. A timeout
    // records a failure but does not end the test. The Settle after it frees the dialogs that the
    // answer closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !jobs.Running(); }, 10000));
    Settle();
}

// The number n becomes the last digit of the MAC, so it has to be a single digit: n = 2 gives
// 00:90:E8:00:00:02. The tests pass such MACs to the dialogs to name a box, and the same n used
// with another address means the same box seen again.
DiscoveryRecord Record(int n, const std::string& ipv4, const std::string& ipv6 = "")
{
    // The more field set to MORE_RECORD marks a record that carries a box. The engine below ends
    // each poll with a default-constructed record instead, so a record without this mark would not
    // count as a result.
    DiscoveryRecord r;
    r.more = MORE_RECORD;
    r.mac = "00:90:E8:00:00:0" + std::to_string(n);
    r.ipv4 = ipv4;
    r.ipv6 = ipv6;
    r.model = "NV540-2";
    r.login_state = 1;
    r.port_count = 1;
    return r;
}

// The engine: every request accepted with a status byte (a by-code override first), and the
// search results of each poll taken from a queue.
struct Engine {
    // Each payload answers one request and is then gone. With { { 0 }, { 1 } } for the login code
    // the first attempt is refused and the second accepted; a third would fall back to the plain
    // STATUS_OK reply.
    std::map<int, std::deque<Bytes>> replies; // by request code, used up in order
    // Each entry answers one result query with all its boxes. Once the queue has run out, a poll
    // gets just the closing record, so further polls add nothing to a test's result.
    std::deque<std::vector<DiscoveryRecord>> polls;

    // The search result query is handled before the overrides are looked at, so a payload put into
    // replies for that code has no effect; use polls for it. Any other code takes its next
    // override, or a lone STATUS_OK byte when there is none.
    std::vector<ReplyFrame> operator()(const SentFrame& f)
    {
        if (f.code == GUI_REQ_SEARCH_RESULT_QUERY) {
            std::vector<ReplyFrame> out;
            if (!polls.empty()) {
                // A poll of two boxes goes out as three frames: one per record and the closing
                // default record, which is also sent when no poll is queued.
                for (const DiscoveryRecord& r : polls.front())
                    out.push_back(ReplyTo(f.code, reply_search_result(STATUS_OK, r)));
                polls.pop_front();
            }
            out.push_back(ReplyTo(f.code, reply_search_result(STATUS_OK, DiscoveryRecord {})));
            return out;
        }
        auto it = replies.find(f.code);
        // The key stays in the map after its last payload is used, so finding it is not enough:
        // front() on an empty deque is undefined behaviour.
        if (it != replies.end() && !it->second.empty()) {
            // The payload is copied out before pop_front destroys the element it came from.
            Bytes payload = it->second.front();
            it->second.pop_front();
            return { ReplyTo(f.code, payload) };
        }
        return { ReplyTo(f.code, { STATUS_OK }) };
    }
};

std::unique_ptr<CDeviceInfo> Device(int n, const std::string& ipv4, uint32_t login = LOGIN_REQUIRED)
{
    // The login state is written after construction, so the caller's value holds whatever the
    // constructor takes from the record, whose login_state is 1. Tests of dialogs that need a
    // logged-in box pass LOGIN_LOGGED_IN.
    auto d = std::make_unique<CDeviceInfo>(Record(n, ipv4), uint16_t(n));
    d->LoginState = login;
    return d;
}

// One complete device page without a real engine: a request goes from a dialog or a job through
// the fake channel into the script, which asks the engine member for the reply. The script
// captures this, so a Harness has to stay where it was built; the tests keep it as a local and
// build a new one for each case, so that no state carries over.
struct Harness {
    Harness()
    {
        // A failed load is recorded with EXPECT because GoogleTest's ASSERT macros return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(texts.Load(ZERN_LANGUAGE_FILE));
        // The engine is reached through this instead of being copied, so a test can fill replies
        // or polls after the harness is built and the next request sees them. Some tests put
        // another function into channel.script; from then on the engine member is out of play.
        channel.script = [this](const SentFrame& f) { return engine(f); };
        main.resize(800, 500);
        // Showing the main window gives it a native window handle, which the frame test compares
        // with the dialogs' transient parent.
        main.show();
        manager.SetIntervals(60000, 60000); // ticks are driven by the tests
    }
    // The prefix is "error: " for MessageKind::Error and "info: " for any other kind,
    // MessageKind::Plain included. A test that cares about the difference reads messages.messages
    // directly.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const auto& [kind, text] : messages.messages)
            out.push_back((kind == MessageKind::Error ? "error: " : "info: ") + text);
        return out;
    }
    std::string Text(const char* key) const { return LanguageTexts(texts, "English")(key); }
    // The result is a snapshot of copies in sending order, so it has to be asked for again after
    // each further action. Reading it with at(0) throws when no such request went out, which fails
    // the test instead of reading past the end.
    std::vector<SentFrame> Sent(int code) const
    {
        std::vector<SentFrame> out;
        for (const SentFrame& f : channel.sent())
            if (f.code == code)
                out.push_back(f);
        return out;
    }

    // The order of these members matters. Each initialiser uses members declared above it: the
    // window takes notices, state and view, the jobs take state and channel, the gate takes the
    // jobs, the context takes nearly everything, and the manager takes the context and the main
    // window. Destruction runs the other way, so the manager goes before anything it was given.
    GuiState state;
    Engine engine;
    FakeChannel channel;
    LanguageFile texts;
    FakeInfoLog log;
    int32_t view = VIEW_DEVICE_IPV4;
    FakeMessageDisplay messages;
    WindowNotices notices;
    FakeWindow window { notices, state, view };
    SettingsJobRunner jobs { state, channel };
    WindowGate gate { jobs };
    DialogContext context { state, channel, texts, log, view, messages, notices, jobs, gate };
    QWidget main;
    DialogManager manager { context, &main };
};

SearchRequest DecodeSearch(const SentFrame& f)
{
    // A payload that does not decode is recorded as a failure, and the default request is still
    // returned, so the caller's own checks run too.
    SearchRequest request;
    EXPECT_TRUE(decode_search(f.payload.data(), f.payload.size(), &request));
    return request;
}

} // namespace

// The rows fix how the place is chosen. The start of a word wins over an earlier match inside one:
// in "Search Again" the first a is in "Search", yet the mark goes before "Again", and upper or
// lower case makes no difference. Without such a word the letter is marked where it stands, as in
// "IPv&6". An ampersand of the text itself is doubled. A text without the letter gets "(&P)"
// appended, before a closing colon.
TEST(DialogTexts, MnemonicsGoBeforeALetterOrAreAppended)
{
    struct Case {
        QString text;
        QChar letter;
        QString expected;
    } cases[] = {
        { "New IP address:", 'N', "&New IP address:" },
        { "Device password:", 'P', "Device &password:" },
        { "Use IPv6 addresses", '6', "Use IPv&6 addresses" },
        { "Search Again", 'a', "Search &Again" },
        { "R&D box", 'B', "R&&D &box" },
        { QString::fromUtf8("设备密码："), 'P', QString::fromUtf8("设备密码 (&P)：") },
        { QString::fromUtf8("全选"), 'A', QString::fromUtf8("全选 (&A)") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithMnemonic(c.text, c.letter), c.expected) << c.text.toStdString();
}

// Each dialog is opened in a new harness for each way out, with one box on the device page. Some
// openers also type or choose something first, so that the checks at the end can prove that an
// unconfirmed entry leaves no trace in requests or mappings.
TEST(DialogFrame, EveryWayOutGivesTheOpenerBack)
{
    // Cancel clicks the button, Escape sends the key to the dialog, and CloseBox calls close(), as
    // the window's own close box does. The about dialog lists just the last two.
    enum class Way { Cancel, Escape, CloseBox };
    struct Case {
        const char* name;
        std::function<QDialog*(Harness&)> open;
        std::vector<Way> ways;
    } cases[] = {
        { "about", [](Harness& h) -> QDialog* { return h.manager.OpenAbout("English", "Ver:3.9.1"); },
          { Way::Escape, Way::CloseBox } },
        { "add device", [](Harness& h) -> QDialog* { return h.manager.OpenAddDevice("English", AddDeviceMode::Device); },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "add COM from found boxes",
          [](Harness& h) -> QDialog* {
              // The opener runs twice on the same harness, the second time to show that the open
              // dialog comes back, so the box is put in just once.
              if (h.state.FoundDeviceList.empty()) // a box checked, never confirmed
                  h.state.FoundDeviceList.push_back(Device(2, "192.168.1.11"));
              return h.manager.OpenAddDevice("English", AddDeviceMode::Com);
          },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "add monitor targets from found boxes",
          [](Harness& h) -> QDialog* {
              if (h.state.FoundDeviceList.empty())
                  h.state.FoundDeviceList.push_back(Device(2, "192.168.1.11"));
              return h.manager.OpenAddDevice("English", AddDeviceMode::Monitor);
          },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "search by address", [](Harness& h) -> QDialog* { return h.manager.OpenSearchByAddress("English"); },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "login", [](Harness& h) -> QDialog* { return h.manager.OpenLogin("English", "00:90:E8:00:00:01"); },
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
              dialog->ServerNameEdit()->setText("typed, never written");
              return dialog;
          },
          { Way::Cancel, Way::Escape, Way::CloseBox } },
        { "COM number",
          [](Harness& h) -> QDialog* {
              // The check for an empty list keeps the second run of this opener from appending
              // another mapping; the test later allows this case one entry at most.
              if (h.state.Mappings.ComMappingList().empty())
                  AppendMapping(h.state.Mappings, MappingBox("10.0.0.1", { MappingPort(1, 5, 0, 0) }));
              ComNumberDialog* dialog = h.manager.OpenComNumber("English", { { "10.0.0.1", 1 } });
              // Index 20 is COM21, since the list starts at COM1. The mapping was made with COM5,
              // and the closing checks expect it still to be 5.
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
            Harness h;
            h.state.DeviceList.push_back(Device(1, "192.168.1.10"));
            // A QPointer turns null when its object is deleted, which is how the test sees that
            // the dialog was freed; a raw pointer would be left dangling.
            QPointer<QDialog> dialog = c.open(h);
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->isVisible());
            // Qt disables a widget's children along with it, so a dialog that was a child of the
            // opener would be disabled when the opener is. The dialog therefore has no parent, and
            // the tie to the main window is made between the native windows through the transient
            // parent.
            EXPECT_EQ(dialog->parent(), nullptr) << "a top-level window, not a child of the opener";
            ASSERT_TRUE(dialog->windowHandle());
            EXPECT_EQ(dialog->windowHandle()->transientParent(), h.main.windowHandle());
            EXPECT_FALSE(h.main.isEnabled());
            EXPECT_TRUE(dialog->isEnabled());
            EXPECT_EQ(c.open(h), dialog.data()) << "asking again brings the open one up";

            if (way == Way::Cancel) {
                QPushButton* cancel = nullptr;
                // The button is found by its exact text in the language file, so this also
                // requires that Cancel carries no mnemonic mark: "&Cancel" would not match and the
                // assertion after the loop would stop the test.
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
            Settle();
            EXPECT_TRUE(dialog.isNull()) << "freed once closed";
            EXPECT_TRUE(h.main.isEnabled());
            EXPECT_FALSE(IsBlockedByDialogs(&h.main));
            // The openers above typed a server name and an address; neither a login nor a name
            // request may follow from that.
            EXPECT_TRUE(h.Sent(GUI_REQ_LOGIN).empty());
            EXPECT_TRUE(h.Sent(GUI_REQ_SERVER_NAME_ASSIGN).empty());
            for (const CComInfo& entry : h.state.Mappings.ComMappingList())
                EXPECT_EQ(entry.Ports[0].ComPort, 5) << "nothing renumbered";
            // The comparison turns into 1 for the COM number case, whose opener makes one mapping,
            // and into 0 for the others, so there the list has to be empty.
            EXPECT_LE(h.state.Mappings.ComMappingList().size(), size_t(std::string(c.name) == "COM number"));
            EXPECT_TRUE(h.state.Mappings.PendingComList().empty());
        }
    }
}

// Qt ignores setFocus on a disabled widget for the moment, so the order in which a dialog ends
// counts: the opener has to be enabled first and the focus signal sent after that. This is checked
// for each dialog that ends with such a signal, on either of the two lists.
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
        // A functor connected without a context object runs directly inside the emission, so the
        // value noted is the main window's state at that very moment.
        auto record = [&h, &enabled_when_asked] { enabled_when_asked.push_back(h.main.isEnabled()); };
        QObject::connect(&h.manager, &DialogManager::deviceListFocusWanted, record);
        // Both signals feed one recorder, so the single true expected below says three things: a
        // signal came, it came once over both lists, and the main window was already enabled. Sent
        // too early it would give { false }, sent twice { true, true }.
        QObject::connect(&h.manager, &DialogManager::comListFocusWanted, record);
        c.open(h)->reject();
        Settle();
        EXPECT_EQ(enabled_when_asked, std::vector<bool> { true });
    }
}

// Two dialogs block the same main window at once. If the block were a plain on or off state, the
// end of the first one would enable the window while the login dialog is still open; the window
// has to wait for the last of them, in whatever order they end.
TEST(DialogFrame, AnOpenerComesBackWhenItsLastBlockingDialogEnds)
{
    Harness h;
    auto* other = new QDialog; // frees itself when it ends
    AttachDialogFrame(other, &h.main, OpenerBlock::Disable);
    QPointer<QDialog> login = h.manager.OpenLogin("English", "00:90:E8:00:00:01");
    EXPECT_FALSE(h.main.isEnabled());
    other->reject();
    Settle();
    EXPECT_FALSE(h.main.isEnabled()) << "the login dialog still blocks it";
    login->reject();
    Settle();
    EXPECT_TRUE(h.main.isEnabled());
}

TEST(AboutDialog, ShowsTheEngineVersionAndNoLink)
{
    Harness h;
    AboutDialog* about = h.manager.OpenAbout("English", "Ver:3.9.1");
    EXPECT_EQ(about->windowTitle().toStdString(), h.Text("ID_ABOUT_ZERN"));
    EXPECT_EQ(about->VersionLabel()->text(), "Ver:3.9.1");
    EXPECT_EQ(about->CompanyLabel()->text().toStdString(), h.Text("ID_COMPANY"));
    EXPECT_FALSE(about->CompanyLabel()->openExternalLinks());
    // With a text format other than rich text and no external links, the company line cannot open
    // anything when it is clicked.
    EXPECT_EQ(about->CompanyLabel()->textFormat() == Qt::RichText, false);
    // This one is built directly on the stack, without the manager and without being shown,
    // because just the label's text for an empty version is of interest.
    AboutDialog empty(LanguageTexts(h.texts, "English"), "");
    EXPECT_EQ(empty.VersionLabel()->text(), "") << "no product text from the engine";
}

// The search runs through its whole life here: start, a first poll made by the start itself, a
// second poll driven by hand, then Cancel, which stops the engine's search and still hands over
// what was found.
TEST(SearchingDialog, RowsFollowTheBoxesAndTheHandOverAddsThem)
{
    Harness h;
    // A box that is on the device page already and that the search does not find. It stays at
    // index 0, so the boxes handed over start at index 1.
    h.state.DeviceList.push_back(Device(9, "192.168.1.99"));
    // Box 1 is in both polls, the second time with a new IPv4 address and an IPv6 address as well,
    // while box 3 appears just in the second. Four records therefore have to end as three rows.
    h.engine.polls = { { Record(1, "192.168.1.10"), Record(2, "192.168.1.11") },
                       { Record(1, "192.168.1.20", "fe80::1"), Record(3, "192.168.1.12") } };
    QSignalSpy searching(&h.manager, &DialogManager::searchingChanged);
    QSignalSpy added(&h.manager, &DialogManager::devicesAdded);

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

    // The manager's intervals are set to a minute, so a second poll does not come by itself during
    // the test.
    dialog->Poll();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Box 1 keeps row 1 although its address changed, so a row belongs to a MAC and not to an
    // address. The first column counts from 1.
    EXPECT_EQ(list->topLevelItem(0)->text(0), "1");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "00:90:E8:00:00:01");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "192.168.1.20") << "updated in place";
    EXPECT_EQ(list->topLevelItem(0)->text(4), "fe80::1");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "3");

    // While a search runs, a second one is refused before any request goes out, and the dialog for
    // a search by address does not open either, so the count of search requests stays at 1.
    EXPECT_FALSE(h.manager.StartBroadcastSearch("English")) << "one search at a time";
    EXPECT_EQ(h.manager.OpenSearchByAddress("English"), nullptr);
    EXPECT_EQ(h.Sent(GUI_REQ_SEARCH).size(), 1u);

    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    Settle();
    ASSERT_EQ(h.Sent(GUI_REQ_SEARCH).size(), 2u);
    EXPECT_EQ(DecodeSearch(h.Sent(GUI_REQ_SEARCH).at(1)).mode, SEARCH_STOP);
    // One box was there before and three were found, which makes 4. Box 1 arrives with the address
    // of the second poll, not with that of the first.
    ASSERT_EQ(h.state.DeviceList.size(), 4u);
    EXPECT_EQ(h.state.DeviceList[1]->IPv4, "192.168.1.20");
    EXPECT_EQ(added.count(), 1);
    EXPECT_FALSE(h.manager.IsSearching());
    // The signal comes once for the start and once for the end, with false as its argument the
    // second time. The log line below counts the boxes found, 3, and not the 4 now listed.
    ASSERT_EQ(searching.count(), 2);
    EXPECT_FALSE(searching.at(1).at(0).toBool());
    EXPECT_EQ(h.log.lines, (std::vector<std::string> { "Found Device(s): 3" }));
}

TEST(SearchingDialog, AnAddressClashAddsNothingAndSaysWhy)
{
    Harness h;
    // Two different MACs with one IPv4 address: the clash lies within the results themselves, as
    // the device page is empty. Neither of the two is added, not even the first.
    h.engine.polls = { { Record(1, "192.168.1.10"), Record(2, "192.168.1.10") } };
    ASSERT_TRUE(h.manager.StartBroadcastSearch("English"));
    QTest::keyClick(h.manager.OpenDialogs().at(0), Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(h.state.DeviceList.empty());
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_DUPLICATE_IP") + "\n" + h.Text("ID_UNIQUE_IP") }));
    EXPECT_TRUE(h.main.isEnabled());
}

// The same search as from the main window, but started from a dialog. Its results go into the
// add-device dialog's own list, and the device page changes when that dialog's OK accepts the
// choice. Each refusal in between leaves the dialog open with the device list as it was.
TEST(AddDeviceDialog, ANewSearchOverItThenTheCheckedBoxesJoin)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10"));
    // Box 1 is also on the device page, which decides its first check mark and later causes the
    // refusal.
    h.engine.polls = { { Record(1, "192.168.1.10"), Record(2, "192.168.1.11"), Record(3, "192.168.1.12") } };
    QSignalSpy added(&h.manager, &DialogManager::devicesAdded);
    AddDeviceDialog* dialog = h.manager.OpenAddDevice("English", AddDeviceMode::Device);
    EXPECT_EQ(dialog->List()->topLevelItemCount(), 0) << "no search yet";
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_NO_DEVICE_SELECTED") }));
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(dialog->SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(h.manager.IsSearching());
    EXPECT_FALSE(dialog->isEnabled()) << "the searching dialog holds it";
    EXPECT_FALSE(dialog->SearchButton()->isEnabled());
    // The open dialogs are listed in the order of opening, so the add-device dialog is at 0 and
    // the search over it at 1.
    QDialog* searching = h.manager.OpenDialogs().at(1);
    EXPECT_EQ(searching->windowHandle()->transientParent(), dialog->windowHandle());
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
    EXPECT_FALSE(dialog->AllBox()->isChecked());

    // The box for all rows was unchecked because row 0 was, so Space turns it on and checks every
    // row, box 1 among them. OK then meets an address that the device page has already, and boxes
    // 2 and 3 are not added either.
    QTest::keyClick(dialog->AllBox(), Qt::Key_Space); // by keyboard
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages().back(), "error: " + h.Text("ID_SAME_IP4")) << "the whole choice is refused";
    EXPECT_EQ(h.state.DeviceList.size(), 1u);

    // Unchecking box 1 as well as box 2 leaves box 3 as the only choice, so the device list grows
    // from 1 to 2 and its new entry has the MAC ending in 03.
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    ASSERT_EQ(h.state.DeviceList.size(), 2u);
    EXPECT_EQ(h.state.DeviceList[1]->Mac, "00:90:E8:00:00:03");
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(h.main.isEnabled());
    EXPECT_TRUE(h.manager.OpenDialogs().empty());
}

// An entry goes through a check first and is then sent in its normal form. A refused entry keeps
// the dialog open without any request; an accepted one closes it and leaves the searching dialog
// in its place.
TEST(SearchAddressDialog, SendsTheNormalisedAddressAndHandsOverToTheSearch)
{
    Harness h;
    SearchAddressDialog* dialog = h.manager.OpenSearchByAddress("English");
    QTest::keyClicks(dialog->AddressEdit(), "localhost");
    QTest::keyClick(dialog->AddressEdit(), Qt::Key_Return);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_INVALID_IP") }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(h.Sent(GUI_REQ_SEARCH).empty());

    // The poll has to be queued before OK is clicked, because starting a search polls at once. The
    // engine returns this box whatever address was asked for, so the address itself is checked in
    // the request.
    h.engine.polls = { { Record(1, "192.168.1.10", "fe80::1") } };
    // Capitals and leading zeros go in; "fe80::1" comes out, and the mode is the one for an IPv6
    // host.
    dialog->AddressEdit()->setText("FE80:0000::0001");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    ASSERT_EQ(h.Sent(GUI_REQ_SEARCH).size(), 1u);
    SearchRequest request = DecodeSearch(h.Sent(GUI_REQ_SEARCH)[0]);
    EXPECT_EQ(request.mode, SEARCH_HOST_V6);
    EXPECT_EQ(request.address, "fe80::1");
    ASSERT_TRUE(h.manager.IsSearching());
    ASSERT_EQ(h.manager.OpenDialogs().size(), 1u) << "this dialog closed, the search shows";
    EXPECT_TRUE(h.main.isEnabled());

    QTest::keyClick(h.manager.OpenDialogs()[0], Qt::Key_Escape);
    Settle();
    ASSERT_EQ(h.state.DeviceList.size(), 1u);
    EXPECT_EQ(h.state.DeviceList[0]->ListedByIPv6, 1u) << "found by its IPv6 address";
}

TEST(SearchAddressDialog, ARefusedSearchClosesTheDialogWithoutASearch)
{
    Harness h;
    // A single status byte 0 refuses the search request itself. The dialog has closed by then, no
    // searching dialog follows, and the main window has to be usable again.
    h.engine.replies[GUI_REQ_SEARCH] = { { 0 } };
    SearchAddressDialog* dialog = h.manager.OpenSearchByAddress("English");
    dialog->AddressEdit()->setText("192.168.1.10");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(h.manager.IsSearching());
    EXPECT_TRUE(h.manager.OpenDialogs().empty());
    EXPECT_TRUE(h.main.isEnabled());
}

// The dialog is opened for the second of two boxes, so a login stored by position or on the first
// box would show. The password and the logged-in state change with the accepted attempt; the
// refused one changes nothing on either box.
TEST(LoginDialog, AWrongThenTheRightPasswordIsKeptOnItsOwnDevice)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10"));
    h.state.DeviceList.push_back(Device(2, "192.168.1.11"));
    // One payload for each of the two attempts, used in this order: 0 refuses, 1 accepts.
    h.engine.replies[GUI_REQ_LOGIN] = { { 0 }, { 1 } };
    QSignalSpy changed(&h.manager, &DialogManager::devicesChanged);
    QPointer<LoginDialog> dialog = h.manager.OpenLogin("English", "00:90:E8:00:00:02");
    EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->PasswordEdit()->maxLength(), 15);
    QTest::keyClicks(dialog->PasswordEdit(), "wrong");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    // The login request runs on a worker, so the dialog's reaction cannot be checked right after
    // the click.
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->PasswordEdit()->text(), "wrong") << "kept for another try";
    EXPECT_EQ(h.state.DeviceList[1]->LoginState, LOGIN_REQUIRED);

    dialog->PasswordEdit()->setText("right_one");
    QTest::keyClick(dialog->PasswordEdit(), Qt::Key_Return);
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(h.state.DeviceList[1]->LoginState, LOGIN_LOGGED_IN);
    EXPECT_EQ(h.state.DeviceList[1]->Password, "right_one");
    EXPECT_EQ(h.state.DeviceList[0]->LoginState, LOGIN_REQUIRED);
    EXPECT_EQ(h.state.DeviceList[0]->Password, "");
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_LOGIN_ERROR_MSG"),
                                                        "info: " + h.Text("ID_LOGGED_IN_MSG") }));
    // Two attempts but one signal: a refused login does not announce a change. Both attempts did
    // reach the engine, and the second is decoded below to see that it carries this box's MAC and
    // the corrected password.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(h.main.isEnabled());
    const std::vector<SentFrame> logins = h.Sent(GUI_REQ_LOGIN);
    ASSERT_EQ(logins.size(), 2u);
    LoginRequest request;
    ASSERT_TRUE(decode_login(logins[1].payload.data(), logins[1].payload.size(), &request));
    EXPECT_EQ(request.key.mac, "00:90:E8:00:00:02");
    EXPECT_EQ(request.password, "right_one");
}

// A new address takes three requests in a fixed order: assign, save, reboot. The clash with
// another listed box is found before the first of them. After the reboot is accepted the dialog
// closes and a waiting dialog, which does not block the main window, takes its place.
TEST(AssignIPv4Dialog, SendsTheNewAddressAndOpensTheRebootWait)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    h.state.DeviceList.push_back(Device(2, "192.168.1.11", LOGIN_LOGGED_IN));
    // The status byte is followed by 30, the number the waiting dialog then counts up to. Its
    // first text is "1 / 30, 3%", since 1 * 100 / 30 is 3 after rounding down.
    h.engine.replies[GUI_REQ_REBOOT] = { { 1, 30 } };
    QPointer<AssignIPv4Dialog> dialog = h.manager.OpenAssignIPv4("English", "00:90:E8:00:00:02");
    // This is the address of box 1, typed for box 2.
    QTest::keyClicks(dialog->AddressEdit(), "192.168.1.10");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages().at(0), "error: " + h.Text("ID_DUPLICATE_IP") + "\n" + h.Text("ID_UNIQUE_IP"));
    EXPECT_TRUE(h.channel.sent().empty()) << "refused before any request";

    dialog->AddressEdit()->setText("192.168.1.50");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog.isNull());
    // The list of codes is compared as a whole, so an extra request or another order fails as
    // well.
    EXPECT_EQ(h.channel.codes(), (std::vector<int> { GUI_REQ_IP_ASSIGN, GUI_REQ_SAVE, GUI_REQ_REBOOT }));
    DeviceKey key;
    std::string sent;
    const SentFrame assign = h.Sent(GUI_REQ_IP_ASSIGN).at(0);
    ASSERT_TRUE(decode_key_text(assign.payload.data(), assign.payload.size(), 16, &key, &sent));
    EXPECT_EQ(sent, "192.168.1.50");
    EXPECT_EQ(key.mac, "00:90:E8:00:00:02");
    EXPECT_EQ(h.state.DeviceList[1]->IPv4, "192.168.1.50");
    EXPECT_TRUE(h.window.countdown_running) << "the device page counts down";
    EXPECT_TRUE(h.main.isEnabled());

    ASSERT_EQ(h.manager.OpenDialogs().size(), 1u);
    auto* wait = qobject_cast<ProcessingDialog*>(h.manager.OpenDialogs()[0]);
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->Shown().mode, JobMode::RebootWait);
    EXPECT_EQ(wait->PercentageLabel()->text(), "1 / 30, 3%");
    EXPECT_TRUE(wait->windowFlags() & Qt::WindowCloseButtonHint);
    wait->close(); // its close box: the device list counts on
    Settle();
    EXPECT_TRUE(h.manager.OpenDialogs().empty());
}

TEST(AssignIPv4Dialog, CancelStartsTheCountdownToo)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    AssignIPv4Dialog* dialog = h.manager.OpenAssignIPv4("English", "00:90:E8:00:00:01");
    // No address was sent, yet the window's countdown runs: ending this dialog starts it,
    // whichever way it ends.
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(h.window.countdown_running);
    EXPECT_TRUE(h.channel.sent().empty());
}

// Three entries in one opening of the dialog: one that is no valid address, one that is mapped
// already, and one that is accepted. The refusals leave the mappings alone; the accepted entry
// adds a box with its ports numbered from the first free COM number.
TEST(InputComDialog, RefusalsKeepItOpenAndOkAddsTheBoxThenCloses)
{
    Harness h;
    auto mapping = std::make_unique<CComInfo>();
    mapping->IP = "fe80::1";
    mapping->AddressKind = ADDRESS_KIND_IPV6;
    LoadMappings(h.state.Mappings, std::move(mapping));
    // COM1 counts as used, so the four ports added later get COM2 to COM5.
    h.state.Mappings.TakeUsedComList(ListOf({ 1 }));
    QSignalSpy added(&h.manager, &DialogManager::comMappingsAdded);
    QSignalSpy focus(&h.manager, &DialogManager::comListFocusWanted);

    QPointer<InputComDialog> dialog = h.manager.OpenInputCom("English");
    EXPECT_FALSE(h.main.isEnabled());
    QComboBox* ports = dialog->PortCountBox();
    ASSERT_EQ(ports->count(), 4);
    EXPECT_EQ(ports->currentText(), "1 port");
    EXPECT_EQ(ports->itemText(3), "8 ports");
    // The longest plain form of an IPv6 address has 8 groups of 4 digits and 7 colons, 8 * 4 + 7 =
    // 39 characters.
    EXPECT_EQ(dialog->AddressEdit()->maxLength(), 39);

    // Index 2 is the entry for 4 ports. The choice has to survive both refusals, as the accepted
    // entry at the end is expected to have 4 ports.
    ports->setCurrentIndex(2);
    // The focus is moved away on purpose, so that finding it in the address field after the
    // refusal shows that the dialog put it there.
    ports->setFocus();
    // The leading zero in the last group is enough for the address to be refused.
    QTest::keyClicks(dialog->AddressEdit(), "192.168.1.010");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_INVALID_IP") }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->focusWidget(), dialog->AddressEdit());
    EXPECT_EQ(dialog->AddressEdit()->text(), "192.168.1.010") << "kept for correcting";

    // Written out in full and in capitals, this is the fe80::1 that is mapped above. The
    // comparison has to use the normal form, since the two texts differ.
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
    // The two messages are those of the refusals above.
    EXPECT_EQ(h.messages.messages.size(), 2u) << "no message on success";
    ASSERT_EQ(h.state.Mappings.ComMappingList().size(), 2u);
    const CComInfo& entry = h.state.Mappings.ComMappingList()[1];
    EXPECT_EQ(entry.IP, "2001:db8::1");
    EXPECT_EQ(entry.AddressKind, ADDRESS_KIND_IPV6);
    EXPECT_EQ(entry.ModelName, "4 ports");
    ASSERT_EQ(entry.Ports.size(), 4u);
    EXPECT_EQ(entry.Ports[0].ComPort, 2);
    EXPECT_EQ(entry.Ports[3].ComPort, 5);
    EXPECT_EQ(h.state.Mappings.PendingComList().size(), 4u);
    EXPECT_TRUE(h.channel.sent().empty()) << "the dialog asks the engine nothing";

    // Opened again: the first item, whatever was chosen last time.
    dialog = h.manager.OpenInputCom("English");
    EXPECT_EQ(dialog->PortCountBox()->currentIndex(), 0);
    EXPECT_TRUE(dialog->AddressEdit()->text().isEmpty());
}

// The dialog asks the engine which numbers are in use, then works on the mapping list alone. Two
// ports of one box are renumbered together from one chosen number; a number held by another box is
// refused and changes nothing.
TEST(ComNumberDialog, OffersTheNumbersRefusesATakenOneAndOkRenumbersThenCloses)
{
    Harness h;
    AppendMapping(h.state.Mappings, MappingBox("10.0.0.1", { MappingPort(1, 5, 1, 1), MappingPort(2, 6, 1, 1) }));
    AppendMapping(h.state.Mappings, MappingBox("10.0.0.2", { MappingPort(1, 7, 1, 1) }));
    // The engine's set names the three numbers that the two boxes hold themselves, so the ports
    // being renumbered are among the used ones too.
    com::ComSet used;
    for (int n : { 5, 6, 7 })
        used.add(n);
    h.engine.replies[GUI_REQ_COM_MAP_QUERY] = { reply_com_map(STATUS_OK, used) };
    QSignalSpy changed(&h.manager, &DialogManager::comNumbersChanged);
    QSignalSpy focus(&h.manager, &DialogManager::comListFocusWanted);

    QPointer<ComNumberDialog> dialog = h.manager.OpenComNumber("English", { { "10.0.0.1", 1 }, { "10.0.0.1", 2 } });
    EXPECT_EQ(h.Sent(GUI_REQ_COM_MAP_QUERY).size(), 1u) << "the numbers in use are asked first";
    EXPECT_FALSE(h.main.isEnabled());
    QComboBox* numbers = dialog->NumberBox();
    ASSERT_EQ(numbers->count(), 256);
    // Item i stands for COM i + 1: the first selected port has COM5, so index 4 is current, index
    // 6 is COM7 with the in-use mark and index 7 is COM8.
    EXPECT_EQ(numbers->currentIndex(), 4);
    EXPECT_EQ(numbers->itemText(6).toStdString(), "COM7 " + h.Text("ID_IN_USE"));
    EXPECT_EQ(numbers->itemText(7), "COM8");
    EXPECT_EQ(dialog->focusWidget(), numbers);

    // COM7 belongs to the second box, which is not part of the selection.
    numbers->setCurrentIndex(6);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_PORT_USED") }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(h.state.Mappings.ComMappingList()[0].Ports[0].ComPort, 5);

    // Index 9 is COM10. The first selected port takes it and the second takes the next number,
    // COM11.
    numbers->setCurrentIndex(9);
    QTest::keyClick(numbers, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(dialog.isNull()) << "closed once renumbered";
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_TRUE(h.main.isEnabled());
    EXPECT_EQ(h.state.Mappings.ComMappingList()[0].Ports[0].ComPort, 10);
    EXPECT_EQ(h.state.Mappings.ComMappingList()[0].Ports[1].ComPort, 11);
    // Both sides of the change are pending: the old numbers 5 and 6, which also stand in the two
    // pending deletions, and the new numbers 10 and 11.
    EXPECT_EQ(Numbers(h.state.Mappings.PendingComList()), (std::vector<uint32_t> { 5, 6, 10, 11 }));
    EXPECT_EQ(h.state.Mappings.PendingDeletions().size(), 2u);
    EXPECT_EQ(h.channel.sent().size(), 1u) << "only the numbers in use were asked; the apply does the rest";
}

TEST(SelectFileDialog, BrowseFillsThePathAndAFileIsReplacedOnlyWhenTheUserSaysSo)
{
    Harness h;
    ztest::TestEnv env;
    const QString existing = QString::fromStdString(env.root() + "/old.ini");
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the dialog looks at it.
    std::ofstream(existing.toStdString()) << "old";
    QPointer<SelectFileDialog> dialog = h.manager.OpenSelectFile("English", SelectFileMode::ExportComList, "Export");
    EXPECT_EQ(dialog->windowTitle(), "Export");
    EXPECT_TRUE(dialog->PathField()->isReadOnly());
    EXPECT_TRUE(dialog->OkButton()->isDefault());
    // In Qt an auto-default button becomes the default while it has the focus, so Return on Browse
    // would press Browse instead of OK.
    EXPECT_FALSE(dialog->BrowseButton()->autoDefault());

    // Browse opens the save picker without waiting in a loop of its own; cancelling it keeps the path.
    QTest::mouseClick(dialog->BrowseButton(), Qt::LeftButton);
    QPointer<QFileDialog> picker = dialog->Picker();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(picker->defaultSuffix(), "ini");
    EXPECT_EQ(picker->nameFilters(), QStringList { "COM Settings (*.ini)" });
    picker->reject();
    Settle();
    EXPECT_TRUE(dialog->PathField()->text().isEmpty());

    // A new file is taken as it is; an existing one only after Yes.
    const QString fresh = QString::fromStdString(env.root() + "/new.ini");
    // PathChosen is called directly, as if the picker had returned this path, because the picker
    // itself is not driven here. The same call takes paths that the picker might not let through,
    // such as a folder.
    dialog->PathChosen(fresh);
    EXPECT_EQ(dialog->PathField()->text(), fresh);
    dialog->PathChosen(existing);
    ASSERT_TRUE(dialog->ReplaceQuestion());
    EXPECT_EQ(dialog->ReplaceQuestion()->text(), QString::fromStdString(h.Text("ID_REPLACE_FILE")));
    // No leaves the earlier choice in the field instead of clearing it. The second round with Yes
    // is what puts the existing path in.
    dialog->ReplaceQuestion()->button(QMessageBox::No)->click();
    Settle();
    EXPECT_EQ(dialog->PathField()->text(), fresh);
    dialog->PathChosen(existing);
    dialog->ReplaceQuestion()->button(QMessageBox::Yes)->click();
    Settle();
    EXPECT_EQ(dialog->PathField()->text(), existing);
    // A folder is no file: refused, the path stays.
    dialog->PathChosen(QString::fromStdString(env.root()));
    EXPECT_EQ(dialog->PathField()->text(), existing);
    // The number in brackets is an errno value, as in the failed export of the next test, which
    // shows ENOENT there. On Linux 21 is EISDIR, the error for opening a folder as a file.
    EXPECT_EQ(h.messages.messages.back().second, "Open " + env.root() + " failed.(21)");

    // The import's picker wants a file that exists.
    dialog->reject();
    Settle();
    dialog = h.manager.OpenSelectFile("English", SelectFileMode::ImportComList, "Import");
    QTest::mouseClick(dialog->BrowseButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog->Picker());
    EXPECT_EQ(dialog->Picker()->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->Picker()->fileMode(), QFileDialog::ExistingFile);
    dialog->Picker()->reject();
    // In import mode a path without a file is refused as soon as it is chosen, while in export
    // mode above a new name was accepted.
    dialog->PathChosen(QString::fromStdString(env.root() + "/missing.ini"));
    EXPECT_TRUE(dialog->PathField()->text().isEmpty());
    EXPECT_EQ(h.Messages().back(), "error: " + h.Text("ID_BAD_INI_FILE"));
}

// One file goes out through the export and back in through the import, so both formats are checked
// against each other. After each failure the dialog stays open with its path, and the next attempt
// is made in that same dialog.
TEST(SelectFileDialog, OkRunsTheModesWorkAndStaysOpenWhenItFails)
{
    Harness h;
    ztest::TestEnv env;
    LoadMappings(h.state.Mappings, MappingBox("10.0.0.5", { MappingPort(1, 7) }));
    QSignalSpy focus(&h.manager, &DialogManager::comListFocusWanted);
    QSignalSpy changed(&h.manager, &DialogManager::comMappingsChanged);

    // Export into a folder that is not there: the failure names the path; the dialog stays.
    QPointer<SelectFileDialog> dialog = h.manager.OpenSelectFile("English", SelectFileMode::ExportComList, "Export");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(h.messages.messages.empty()) << "nothing chosen: OK does nothing";
    // The path is accepted when chosen, as its file does not exist yet; the failure comes when OK
    // tries to open it.
    const std::string bad = env.root() + "/no/such/folder/com.ini";
    dialog->PathChosen(QString::fromStdString(bad));
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.messages.messages.back().first, MessageKind::Plain);
    EXPECT_EQ(h.messages.messages.back().second, "Open " + bad + " failed.(" + std::to_string(ENOENT) + ")");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->PathField()->text().toStdString(), bad);

    const std::string path = env.root() + "/com.ini";
    dialog->PathChosen(QString::fromStdString(path));
    // Return reaches OK here because it is the dialog's default button.
    QTest::keyClick(dialog, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(h.main.isEnabled());
    EXPECT_EQ(h.Messages().back(), "info: " + h.Text("ID_EXPORT_COM_OK"));
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(changed.count(), 0) << "an export changes no mapping";

    // The file imported back: the box is mapped already.
    dialog = h.manager.OpenSelectFile("English", SelectFileMode::ImportComList, "Import");
    dialog->PathChosen(QString::fromStdString(path));
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages().back(), "error: " + h.Text("ID_SAME_IP_ADDR"));
    EXPECT_TRUE(dialog->isVisible());
    // Into an empty list it maps the box and hands over to the apply.
    h.state.Mappings.Load({});
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(h.state.Mappings.ComMappingList().size(), 1u);
    EXPECT_EQ(h.state.Mappings.ComMappingList()[0].IP, "10.0.0.5");
    EXPECT_TRUE(h.state.Mappings.PendingComList().Contains(7));

    // A log save tells whether it wrote the log when it ends.
    LogBook log("Information Log - ", "Information Log - 0");
    log.Add("now", "one");
    QSignalSpy ended(&h.manager, &DialogManager::logSaveEnded);
    dialog = h.manager.OpenSelectFile("English", SelectFileMode::SaveInfoLog, "Save Information Log to file", &log);
    dialog->reject();
    Settle();
    dialog = h.manager.OpenSelectFile("English", SelectFileMode::SaveInfoLog, "Save Information Log to file", &log);
    dialog->PathChosen(QString::fromStdString(env.root() + "/log.txt"));
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    // One signal for each of the two dialogs: the cancelled one reports false, the one that wrote
    // the file true.
    ASSERT_EQ(ended.count(), 2);
    EXPECT_FALSE(ended[0][0].toBool());
    EXPECT_TRUE(ended[1][0].toBool());
    EXPECT_EQ(h.messages.messages.back().second, "Log saved OK.");
    // An entry is written as its number counted from 1, a tab, the time, a space and the text, one
    // to a line.
    EXPECT_EQ(ztest::read_file(env.root() + "/log.txt"), "1\tnow one\n");
}

// The add-device dialog works on boxes found earlier, with no search in this test. Which rows
// start out checked follows from the mappings and from the address family shown, and OK tests the
// whole choice before it maps a single box.
TEST(AddDeviceDialog, InComModeTheCheckedBoxesBecomeMappingsThenItCloses)
{
    Harness h;
    for (int n : { 1, 2, 3 }) {
        h.state.FoundDeviceList.push_back(Device(n, "192.168.1.1" + std::to_string(n)));
        h.state.FoundDeviceList.back()->PortCount = 2;
    }
    h.state.FoundDeviceList[0]->IPv6 = "fe80::1";
    LoadMappings(h.state.Mappings, MappingBox("192.168.1.11", {})); // the first box's, already mapped
    com::ComSet in_use;
    in_use.add(1);
    in_use.add(2);
    // Two equal replies are queued although one query is expected. A second query would get the
    // same answer, so the count at the end is what would reveal it.
    h.engine.replies[GUI_REQ_COM_MAP_QUERY] = { reply_com_map(STATUS_OK, in_use), reply_com_map(STATUS_OK, in_use) };
    QSignalSpy added(&h.manager, &DialogManager::comMappingsAdded);
    QSignalSpy devices(&h.manager, &DialogManager::devicesAdded);
    QSignalSpy focus(&h.manager, &DialogManager::comListFocusWanted);

    QPointer<AddDeviceDialog> dialog = h.manager.OpenAddDevice("English", AddDeviceMode::Com);
    EXPECT_EQ(dialog->windowTitle().toStdString(), h.Text("ID_ADD_DEVICE"));
    QTreeWidget* list = dialog->List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked) << "its address is mapped";
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);

    // Switching to IPv6 exchanges the address column and sets the check marks anew: box 1 has an
    // unmapped IPv6 address and becomes checked, the other two have none and become unchecked.
    QTest::mouseClick(dialog->Ipv6Box(), Qt::LeftButton);
    EXPECT_EQ(list->topLevelItem(0)->text(3), "fe80::1");
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked) << "its IPv6 address is not mapped";
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked) << "no IPv6 address";
    // A user may still check a row without an IPv6 address by hand; OK then refuses it.
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_NULL_IP6") }));
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(dialog->Ipv6Box(), Qt::LeftButton);
    QTest::keyClick(dialog->AllBox(), Qt::Key_Space); // every row checked, the mapped one too
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages().back(), "error: " + h.Text("ID_SAME_IP4")) << "the whole choice is refused";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(h.state.Mappings.ComMappingList().size(), 1u);
    EXPECT_TRUE(h.state.Mappings.PendingComList().empty());
    EXPECT_EQ(added.count(), 0);

    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(dialog.isNull()) << "closed after the boxes were mapped";
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(devices.count(), 0) << "the device page is not touched";
    EXPECT_EQ(focus.count(), 1) << "the COM list takes the focus";
    EXPECT_TRUE(h.main.isEnabled());
    EXPECT_TRUE(h.state.DeviceList.empty());
    // The mapping that was there before stays first, and the two new boxes follow in row order.
    ASSERT_EQ(h.state.Mappings.ComMappingList().size(), 3u);
    EXPECT_EQ(h.state.Mappings.ComMappingList()[1].IP, "192.168.1.12");
    // With COM1 and COM2 taken, the first new box gets 3 and 4 and the second 5 and 6, so its
    // second port ends at COM6.
    EXPECT_EQ(h.state.Mappings.ComMappingList()[1].Ports[0].ComPort, 3) << "COM1 and COM2 are in use";
    EXPECT_EQ(h.state.Mappings.ComMappingList()[2].IP, "192.168.1.13");
    EXPECT_EQ(h.state.Mappings.ComMappingList()[2].Ports[1].ComPort, 6);
    EXPECT_EQ(h.Sent(GUI_REQ_COM_MAP_QUERY).size(), 1u) << "asked once, by the OK that went through";
    EXPECT_TRUE(h.Sent(GUI_REQ_COM_CREATE).empty()) << "creating is the main window's apply";
}

namespace {

// The box for a whole read: every request accepted with zero values.
std::vector<ReplyFrame> ZeroValues(const SentFrame& f)
{
    // One status byte followed by 256 zero bytes. The same payload answers every query of a read,
    // so it has to be long enough for the longest value among them.
    Bytes payload(1 + 256, 0);
    payload[0] = STATUS_OK;
    return { ReplyTo(f.code, payload) };
}

// Lets the dialog's job run on its worker until the dialog has finished (at most 5 s).
void WaitUntilFinished(const QPointer<ProcessingDialog>& dialog)
{
    // The pointer is tested before Finished() is called, because the dialog may be freed during
    // one of the waits. 500 rounds of 10 ms make the 5 s; running out of them is not reported
    // here, so the caller's checks have to notice it.
    for (int i = 0; i < 500 && dialog && !dialog->Finished(); ++i)
        QTest::qWait(10);
    Settle();
}

} // namespace

// Asking for the same read again while the first runs replaces its dialog and its job. Just the
// second may count: one authorisation request, one settings dialog, no message, and no job or busy
// mark left behind.
TEST(ProcessingDialog, AReadRunsOnAWorkerAndAReplacedJobCountsForNothing)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    h.channel.script = ZeroValues;
    QPointer<ProcessingDialog> first = h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01");
    ASSERT_TRUE(first);
    EXPECT_FALSE(h.main.isEnabled()) << "the settings read holds the main window";
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_TRUE(first->isVisible()) << "a job's dialog cannot be closed by the user";

    QPointer<ProcessingDialog> second = h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01");
    ASSERT_TRUE(second);
    WaitUntilFinished(second);
    WaitForJobs(h.jobs);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    ASSERT_NE(h.manager.ShownSettingsDialog(), nullptr) << "the second read opened the settings dialog";
    EXPECT_EQ(h.Sent(GUI_REQ_CFG_AUTH_REQUEST).size(), 1u) << "once: the first job was dropped";
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_FALSE(h.jobs.Running());
    EXPECT_FALSE(h.jobs.Busy("00:90:E8:00:00:01"));
    // The settings dialog that the read opened now holds the main window, so the window comes back
    // once this dialog is closed as well.
    h.manager.ShownSettingsDialog()->reject();
    Settle();
    EXPECT_TRUE(h.main.isEnabled());
}

// Silence in the middle of a read is treated as a failed read: one message that names the box by
// model and MAC, one log line, no settings dialog, and the main window usable again.
TEST(ProcessingDialog, ABoxThatStopsAnsweringIsReportedAndNothingFollows)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    int answered = 0;
    h.channel.script = [&answered](const SentFrame& f) {
        // The first three requests get an answer and the fourth and later ones get no frame at
        // all. The empty vector has its type written out because both branches of the conditional
        // need a common type.
        return ++answered <= 3 ? ZeroValues(f) : std::vector<ReplyFrame> {}; // then silence
    };
    QPointer<ProcessingDialog> dialog = h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01");
    WaitUntilFinished(dialog);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(h.manager.ShownSettingsDialog(), nullptr);
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_READ_CONFIGURATION_FAIL") + "NV540-2 (00:90:E8:00:00:01)" }));
    EXPECT_EQ(h.log.lines.size(), 1u);
    EXPECT_TRUE(h.main.isEnabled());
}

namespace {

// The cached settings of a read two-port box: static IPv4 at its own address, IPv6 disabled,
// port 1 for RS-232 only, port 2 for RS-232 or two-wire RS-485.
void WithSettings(CDeviceInfo& d)
{
    d.ServerName = "BOX-1";
    d.FirmwareVersion = "2.7.1";
    d.TimeZone = 21;
    // The date and time are packed into 32 bits: seconds in bits 0 to 5, minutes from bit 6, hours
    // from bit 12, day from bit 17, month from bit 22 and the year from bit 26. This value reads
    // 13:05:09 on the 29th of month 2 in year 24, and the settings test expects that time in the
    // time field.
    d.DateTime = (24u << 26) | (2u << 22) | (29u << 17) | (13u << 12) | (5u << 6) | 9u;
    d.SubMask = "255.255.255.0";
    d.Gatewayv4 = "192.168.1.1";
    d.IPv6Config = 2;
    d.Prefix = 64;
    d.PortCount = 2;
    // Each port has four bits, port 1 the lowest, and bit k allows interface code k. In 0x51 port
    // 1 has 0001, code 0 alone, and port 2 has 0101, codes 0 and 2.
    d.InterfaceMask = 0x51;
    // The second port is shown in the port list as "115200, 8, Even, 1.5/2, RTS/CTS", so baud code
    // 16 is 115200 and parity code 2 is Even; the last value is the interface code, 2 here, which
    // the mask above allows. For the first port, baud code 12 is 9600.
    d.Ports = { { 1, "line 1", 12, 0, 3, 0, 0, 0 }, { 2, "line 2", 16, 2, 3, 1, 1, 2 } };
    d.Password = "secret1";
}

// Every dialog of the device page as a user meets it, opened in `language`.
struct OpenCase {
    const char* name;
    std::function<QDialog*(Harness&, const std::string&)> open;
};

// Several openers write to DeviceList[0] or name its MAC, so the caller has to put that box on the
// device page, logged in, before calling them. They also fill in lists, long paths and countdowns,
// so that the layout tests see the dialogs with content and not empty.
std::vector<OpenCase> EveryDialog()
{
    return {
        { "about", [](Harness& h, const std::string& l) -> QDialog* { return h.manager.OpenAbout(l, "Ver:3.9.1"); } },
        { "searching",
          [](Harness& h, const std::string& l) -> QDialog* {
              // The poll is queued before the search starts because the first poll runs at once.
              // The long IPv6 address puts a wide text into the list.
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
        { "login", [](Harness& h, const std::string& l) -> QDialog* { return h.manager.OpenLogin(l, "00:90:E8:00:00:01"); } },
        { "assign address",
          [](Harness& h, const std::string& l) -> QDialog* { return h.manager.OpenAssignIPv4(l, "00:90:E8:00:00:01"); } },
        { "add COM by IP", [](Harness& h, const std::string& l) -> QDialog* { return h.manager.OpenInputCom(l); } },
        { "COM number",
          [](Harness& h, const std::string& l) -> QDialog* {
              AppendMapping(h.state.Mappings, MappingBox("10.0.0.1", { MappingPort(1, 5, 1, 1) }));
              AppendMapping(h.state.Mappings, MappingBox("10.0.0.2", { MappingPort(1, 9) })); // COM9 to make
              return h.manager.OpenComNumber(l, { { "10.0.0.1", 1 } });
          } },
        { "select file",
          [](Harness& h, const std::string& l) -> QDialog* {
              SelectFileDialog* dialog = h.manager.OpenSelectFile(
                  l, SelectFileMode::ExportComList, ToQString(LanguageTexts(h.texts, l)("ID_EXPORT_COM_LIST")));
              dialog->PathChosen("/home/user/Documents/com ports of the second floor.ini");
              return dialog;
          } },
        { "firmware update",
          [](Harness& h, const std::string& l) -> QDialog* { return h.manager.OpenFirmwareUpdate(l, "00:90:E8:00:00:01"); } },
        { "add COM from found boxes",
          [](Harness& h, const std::string& l) -> QDialog* {
              h.state.FoundDeviceList.push_back(Device(1, "192.168.1.10"));
              return h.manager.OpenAddDevice(l, AddDeviceMode::Com);
          } },
        { "reboot wait",
          [](Harness& h, const std::string& l) -> QDialog* {
              // The countdown is set before the waiting dialog is opened, so that it has a
              // remaining time to show.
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
              DeviceSettingsDialog* settings = h.manager.OpenDeviceSettings(l, "00:90:E8:00:00:01");
              // A port row has to be selected first; with no selection OpenSerialSettings returns
              // null and there would be no dialog to check.
              settings->PortList()->topLevelItem(0)->setSelected(true);
              return h.manager.OpenSerialSettings();
          } },
        { "upload wait",
          [](Harness& h, const std::string& l) -> QDialog* {
              h.state.DeviceList[0]->UploadCountdown = 140;
              h.state.DeviceList[0]->RebootCountdown = 30;
              return h.manager.OpenWait(JobMode::UploadWait, l, "00:90:E8:00:00:01");
          } },
    };
}

// Positions are taken relative to the dialog, so that widgets inside different containers, such as
// a tab page and the button row, can be compared with each other.
QRect InDialog(const QWidget* w, const QDialog* dialog) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); }

// The widgets Tab visits, in the order it visits them (a widget that hands its focus to a proxy,
// as a tab widget to its tab bar, is passed over: Tab stops at the proxy).
std::vector<QWidget*> TabChain(QDialog* dialog)
{
    // Qt's focus chain is a ring that also holds widgets Tab does not stop at, so the walk ends
    // when it is back at the dialog. A widget is kept if it takes the focus by Tab, has no proxy,
    // is visible and enabled, and lies inside this dialog.
    std::vector<QWidget*> chain;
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
            SCOPED_TRACE(std::string(c.name) + " in " + language);
            // A new harness for each language and dialog, so that boxes or settings added by one
            // opener do not reach the next.
            Harness h;
            h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
            QDialog* dialog = c.open(h, language);
            // In this helper the assertion returns from the helper itself, so one dialog that does
            // not open also ends the checks of those after it.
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
            if (!label->buddy())
                continue;
            // Alt with the marked letter moves the focus to the label's buddy, so a label with a
            // buddy needs a mark, and the buddy has to accept the focus. Labels without a buddy
            // may go unmarked.
            EXPECT_TRUE(label->text().contains(QRegularExpression("&[^&]"))) << "no mnemonic: " << label->text().toStdString();
            EXPECT_TRUE(label->buddy()->focusPolicy() & Qt::TabFocus);
        }
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
            bool labelled = false;
            // A date or time field holds a line edit of its own while the label names the outer
            // field, so the edit's parent counts as the buddy too.
            for (QLabel* label : dialog->findChildren<QLabel*>()) // a date field's edit is its own proxy
                labelled = labelled || label->buddy() == edit || label->buddy() == edit->parentWidget();
            EXPECT_TRUE(labelled) << "every field has a label that is its buddy";
        }
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        }
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
            // Only lists placed directly in the dialog are asked for a name. This leaves out the
            // views a combo box keeps for its popup.
            if (view->isVisibleTo(dialog) && view->parentWidget() == dialog) {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
                EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << "a list says what it lists";
            }
        }

        const std::vector<QWidget*> chain = TabChain(dialog);
        for (size_t i = 1; i < chain.size(); ++i) {
            // Each stop of Tab is compared with the one before it. For example, a at 10 to 29 from
            // the top has its middle at 19; b at 40 to 59 has its middle at 49, so b lies below.
            // On one row b has to begin at or beyond the right edge of a and overlap it in height.
            // Anything else is a step backwards.
            const QRect a = InDialog(chain[i - 1], dialog);
            const QRect b = InDialog(chain[i], dialog);
            const bool below = b.top() >= a.center().y() && b.center().y() > a.bottom();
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
        // The dialog is made as small as it allows. A minimum size of zero is raised to 1 by 1 to
        // give a valid size to ask for.
        dialog->resize(dialog->minimumSize().expandedTo(QSize(1, 1)));
        // Layouts are normally recalculated later, through the event loop. Activating this one now
        // gives the widgets their final sizes before they are measured.
        dialog->layout()->activate();
        // This makes sure that the dialog really shrank; at a roomier size the checks below would
        // prove nothing.
        EXPECT_LE(dialog->width(), dialog->minimumSizeHint().width() + 1);

        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(dialog) || !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)))
                continue;
            auto* label = qobject_cast<QLabel*>(w);
            // The height a wrapped label needs depends on the width it was given, so it is checked
            // with heightForWidth; its minimum size hint would not tell whether the last line
            // fits.
            if (label && label->wordWrap()) {
                EXPECT_GE(w->height(), w->heightForWidth(w->width())) << label->text().toStdString();
                continue;
            }
            const QSize need = w->minimumSizeHint();
            EXPECT_GE(w->width(), need.width()) << w->metaObject()->className() << " "
                                                << w->property("text").toString().toStdString();
            EXPECT_GE(w->height(), need.height());
        }
    });
}

namespace {

// Waits until the pointer is null (a dialog freed), at most 5 s.
template <typename T>
void WaitUntilGone(const QPointer<T>& dialog)
{
    // Settle runs in each round because waiting alone does not deliver the deferred deletion that
    // turns the pointer null.
    for (int i = 0; i < 500 && dialog; ++i) {
        QTest::qWait(10);
        Settle();
    }
}

} // namespace

// Two refusals first, then a write that succeeds, all in one dialog. A refusal has to bring up the
// page with the field at fault and put the focus into it. The write sends just the settings that
// were changed, then saves and restarts the box.
TEST(DeviceSettingsDialog, ARefusalShowsItsPageAndFieldThenOkWritesWhatChangedAndRestartsTheBox)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    // The second box is here for its address, which the first refusal tries to take.
    h.state.DeviceList.push_back(Device(2, "192.168.1.30", LOGIN_LOGGED_IN));
    WithSettings(*h.state.DeviceList[0]);
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", "00:90:E8:00:00:01");
    ASSERT_TRUE(dialog);
    // Opening the dialog asks for the configuration authorisation through a job, so the request is
    // counted after the job has ended.
    WaitForJobs(h.jobs);
    EXPECT_EQ(h.Sent(GUI_REQ_CFG_AUTH_REQUEST).size(), 1u);
    EXPECT_FALSE(h.main.isEnabled());
    EXPECT_EQ(dialog->Tabs()->currentIndex(), DeviceSettingsDialog::TAB_BASIC);
    EXPECT_EQ(dialog->TimeEdit()->time(), QTime(13, 5, 9));
    EXPECT_FALSE(dialog->TelnetBox()->isChecked());
    EXPECT_TRUE(dialog->ProtectBox()->isChecked() == false && dialog->WebBox()->isChecked() == false);
    EXPECT_EQ(dialog->PortList()->topLevelItem(1)->text(2), "115200, 8, Even, 1.5/2, RTS/CTS");

    struct Refusal {
        std::function<void(DeviceSettingsDialog&)> edit;
        std::string message;
        int tab;
        SettingsField field;
    } refusals[] = {
        { [](DeviceSettingsDialog& d) { d.Field(SettingsField::IP)->setText("192.168.1.30"); },
          h.Text("ID_DUPLICATE_IP") + "\n" + h.Text("ID_UNIQUE_IP"), DeviceSettingsDialog::TAB_NETWORK, SettingsField::IP },
        { [](DeviceSettingsDialog& d) {
              // The edits add up in the one dialog, so the good address is put back first;
              // otherwise the clash would be reported again instead of the password.
              d.Field(SettingsField::IP)->setText("192.168.1.10");
              d.Field(SettingsField::CurrentPWD)->setText("wrong");
          },
          h.Text("ID_INCORRECT_PWD"), DeviceSettingsDialog::TAB_PASSWORD, SettingsField::CurrentPWD },
    };
    for (const Refusal& r : refusals) {
        h.messages.messages.clear();
        // Going back to the basic page each time makes sure that the page found after the refusal
        // was chosen by the refusal.
        dialog->Tabs()->setCurrentIndex(DeviceSettingsDialog::TAB_BASIC);
        r.edit(*dialog);
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        EXPECT_EQ(h.Messages(), std::vector<std::string> { "error: " + r.message });
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->Tabs()->currentIndex(), r.tab);
        EXPECT_EQ(dialog->focusWidget(), dialog->Field(r.field));
    }
    EXPECT_TRUE(h.jobs.Busy("00:90:E8:00:00:01") == false) << "no write yet";

    // The wrong password is taken out again, as it would stop this OK too.
    dialog->Field(SettingsField::CurrentPWD)->clear();
    dialog->ServerNameEdit()->setText("LAB-7");
    // Item 1 is DHCP. It is also the value found in the box's IPv4Config once the write is done.
    dialog->IpConfigBox()->setCurrentIndex(1);
    EXPECT_FALSE(dialog->Field(SettingsField::Gateway)->isEnabled()) << "DHCP: the address fields rest";
    EXPECT_EQ(dialog->Field(SettingsField::Gateway)->text(), "192.168.1.1") << "and keep their texts";
    h.messages.messages.clear();
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(h.messages.messages.empty());
    EXPECT_FALSE(dialog->isVisible()) << "hidden while the write runs";
    ASSERT_TRUE(h.manager.JobDialog());
    EXPECT_EQ(h.manager.JobDialog()->Shown().mode, JobMode::Write);
    // The write ends on a worker, and its end is what frees the hidden dialog, so the requests are
    // counted after the dialog is gone.
    WaitUntilGone(dialog);
    EXPECT_TRUE(dialog.isNull()) << "the write's end closes it";
    EXPECT_EQ(KeyedText(h.Sent(GUI_REQ_SERVER_NAME_ASSIGN).at(0)), "LAB-7");
    EXPECT_EQ(h.Sent(GUI_REQ_IP_CONFIG_ASSIGN).size(), 1u);
    EXPECT_TRUE(h.Sent(GUI_REQ_DATE_TIME_ASSIGN).empty()) << "the date was not touched";
    EXPECT_TRUE(h.Sent(GUI_REQ_SERIAL_SETTINGS_ASSIGN).empty()) << "the ports were not edited";
    EXPECT_EQ(h.Sent(GUI_REQ_SAVE).size(), 1u);
    EXPECT_EQ(h.Sent(GUI_REQ_REBOOT).size(), 1u);
    // A box that restarts is not sent a release; in the refused write further down, where no
    // restart follows, the release is sent.
    EXPECT_TRUE(h.Sent(GUI_REQ_CFG_AUTH_RELEASE).empty()) << "the box restarts";
    EXPECT_EQ(h.state.DeviceList[0]->ServerName, "LAB-7");
    EXPECT_EQ(h.state.DeviceList[0]->IPv4Config, 1u);
    EXPECT_TRUE(h.window.countdown_running);
    EXPECT_TRUE(h.main.isEnabled());
}

// A refused authorisation does not lock the dialog: the hint shows and OK stays enabled. Cancel
// then gives the authorisation back even though the request for it was refused, and the typed name
// reaches neither the box nor the cached settings.
TEST(DeviceSettingsDialog, ARefusedAuthorisationShowsTheHintAndCancelOnlyGivesItBack)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    WithSettings(*h.state.DeviceList[0]);
    h.engine.replies[GUI_REQ_CFG_AUTH_REQUEST] = { { STATUS_FAIL } };
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", "00:90:E8:00:00:01");
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog->HintLabel()->isVisible());
    EXPECT_EQ(dialog->HintLabel()->text().toStdString(), h.Text("ID_HINT"));
    EXPECT_TRUE(dialog->OkButton()->isEnabled());
    dialog->ServerNameEdit()->setText("LAB-7");
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog.isNull());
    std::vector<int> codes;
    // The codes are compared as a complete list, so any write request between the request and the
    // release would show.
    for (const SentFrame& f : h.channel.sent())
        codes.push_back(f.code);
    EXPECT_EQ(codes, (std::vector<int> { GUI_REQ_CFG_AUTH_REQUEST, GUI_REQ_CFG_AUTH_RELEASE }));
    EXPECT_EQ(h.state.DeviceList[0]->ServerName, "BOX-1");
    EXPECT_TRUE(h.window.countdown_running) << "the countdown starts however it ends";
}

// Serial settings pass through three places: the serial dialog's fields, the settings dialog's
// working list, and the box's own ports. OK in the serial dialog moves the values from the first
// to the second; the third waits for the write.
TEST(SerialSettingsDialog, EditsTheSelectedPortsOfTheWorkingListOnlyAtOk)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    WithSettings(*h.state.DeviceList[0]);
    h.state.DeviceList[0]->Ports.push_back({ 3, "line 3", 12, 0, 3, 0, 0, 2 });
    // The third group of four bits is 0, which stands for all four interfaces. Shared with port
    // 2's codes 0 and 2, that leaves those two on offer, so item 1 of the list is code 2 and not
    // code 1.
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
    EXPECT_EQ(serial->windowHandle()->transientParent(), settings->windowHandle());
    EXPECT_EQ(serial->DescriptionEdit()->text(), "line 2") << "the first selected port shows";
    ASSERT_EQ(serial->InterfaceBox()->count(), 2);
    EXPECT_EQ(serial->InterfaceBox()->itemText(1).toStdString(), "RS-485, 2 " + h.Text("ID_WIRE"));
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

    // The selection was left alone by the cancelled round, so the dialog opens for ports 2 and 3
    // again.
    serial = h.manager.OpenSerialSettings();
    serial->DescriptionEdit()->setText("shared");
    // Item 13 is baud code 13, shown as 19200 in the port list afterwards.
    serial->BaudBox()->setCurrentIndex(13);
    serial->InterfaceBox()->setCurrentIndex(0);
    QTest::mouseClick(serial->OkButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(serial.isNull());
    EXPECT_TRUE(settings->isEnabled());
    EXPECT_EQ(settings->focusWidget(), list);
    EXPECT_TRUE(settings->PortsEdited());
    const std::vector<CPortInfo>& ports = settings->WorkingPorts();
    EXPECT_EQ(ports[0], h.state.DeviceList[0]->Ports[0]) << "not selected";
    for (int i : { 1, 2 }) {
        EXPECT_EQ(ports[i].Description, "shared");
        EXPECT_EQ(ports[i].Baudrate, 13u);
        EXPECT_EQ(ports[i].Interface, 0u);
    }
    // The parity list was not touched. It showed the first selected port's Even, so OK gives that
    // value to the selected ports as it stands.
    EXPECT_EQ(ports[1].Parity, 2u) << "the other lists keep the first port's values";
    EXPECT_EQ(h.state.DeviceList[0]->Ports[1].Description, "line 2") << "the device's own ports wait for the write";
    // Every row now shows the short form, the unselected one too, and the selection stays.
    EXPECT_EQ(list->topLevelItem(0)->text(2), "9600,N,8,1,No flowctrl");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "19200,E,8,1.5/2,RTS/CTS");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "shared");
    EXPECT_TRUE(list->topLevelItem(2)->isSelected());
    // The write job receives the edited working list together with the mark that serial settings
    // changed; without that mark the previous tests saw no serial request sent.
    const WriteJobInput input = settings->WriteInput();
    EXPECT_TRUE(input.serial_settings_changed);
    EXPECT_EQ(input.working_ports, ports);
}

// The settings dialog is built from values the read has stored. One refused query, here the SNMP
// state, is enough for the read to count as failed, and then the dialog does not open at all.
TEST(DeviceSettingsDialog, OpensOnlyAfterACompleteReadOfTheBox)
{
    for (bool refused : { true, false }) {
        SCOPED_TRACE(refused ? "a refused read" : "a complete read");
        Harness h;
        h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
        // Both branches return a vector of reply frames, written out in the first, because a
        // lambda with a deduced return type needs the same type from each return.
        h.channel.script = [refused](const SentFrame& f) {
            if (refused && f.code == GUI_REQ_SNMP_STATE_QUERY)
                return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) };
            return SettingsBoxReply(f);
        };
        QPointer<ProcessingDialog> read = h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->Shown().mode, JobMode::ReadForSettings);
        WaitUntilFinished(read);
        EXPECT_TRUE(read.isNull());
        if (refused) {
            EXPECT_EQ(h.manager.ShownSettingsDialog(), nullptr);
            EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_READ_CONFIGURATION_FAIL")
                                                                + "NV540-2 (00:90:E8:00:00:01)" }));
            EXPECT_TRUE(h.main.isEnabled());
            continue;
        }
        DeviceSettingsDialog* dialog = h.manager.ShownSettingsDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(h.messages.messages.empty());
        EXPECT_EQ(dialog->ZoneBox()->currentText(), "UTC+08:00") << "the values read, applied before it opened";
        EXPECT_EQ(dialog->PortList()->topLevelItemCount(), 1);
        EXPECT_FALSE(h.main.isEnabled());
        // The open settings dialog keeps a further read from starting, even for the same box, and
        // the caller gets null.
        EXPECT_EQ(h.manager.OpenSettingsRead("English", "00:90:E8:00:00:01"), nullptr) << "one settings dialog at a time";
    }
}

// A write stops at its first refusal. What was sent before stays sent, but it is neither saved nor
// followed by a restart, and so the authorisation has to be given back explicitly.
TEST(DeviceSettingsDialog, ARefusedWriteIsReportedClosesTheDialogAndNeitherSavesNorRestarts)
{
    Harness h;
    h.state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
    WithSettings(*h.state.DeviceList[0]);
    // The name request has no override and is accepted; the time server request, which comes after
    // it, is refused.
    h.engine.replies[GUI_REQ_TIME_SERVER_ASSIGN] = { { STATUS_FAIL } };
    QPointer<DeviceSettingsDialog> dialog = h.manager.OpenDeviceSettings("English", "00:90:E8:00:00:01");
    dialog->ServerNameEdit()->setText("LAB-7");
    dialog->TimeServerEdit()->setText("ntp.example");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    WaitUntilGone(dialog);
    // The dialog can be gone before the last job has returned, so the release request is counted
    // after the jobs have ended as well.
    WaitForJobs(h.jobs);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(h.Messages(), (std::vector<std::string> { "error: " + h.Text("ID_WRITE_CONFIGURATION_FAIL")
                                                        + "NV540-2 (00:90:E8:00:00:01)" }));
    EXPECT_EQ(h.Sent(GUI_REQ_SERVER_NAME_ASSIGN).size(), 1u) << "the name went before the refusal";
    EXPECT_TRUE(h.Sent(GUI_REQ_SAVE).empty());
    EXPECT_TRUE(h.Sent(GUI_REQ_REBOOT).empty());
    EXPECT_EQ(h.Sent(GUI_REQ_CFG_AUTH_RELEASE).size(), 1u) << "no restart: the authorisation goes back";
    EXPECT_EQ(h.state.DeviceList[0]->SettingsChanged, 0);
    EXPECT_TRUE(h.main.isEnabled());
}
