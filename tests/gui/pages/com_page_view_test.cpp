// The COM mapping page in the main window offscreen over a scripted engine: the apply step, Add
// COM and Input COM, the modify, remove, enable and disable commands, the COM list's export and
// import.
#include "add_device_dialog.h"
#include "com/com_page.h"
#include "com_engine.h"
#include "com_number_dialog.h"
#include "device/device_list.h"
#include "input_com_dialog.h"
#include "main_window.h"
#include "mapping_fixtures.h"
#include "window_rig.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

// One apply covers both outcomes: the script accepts COM7 and refuses COM8 on the same box. The
// accepted port must show up in the list, the device page, the log and the file, while the refused
// one must give a single error message.
TEST(ComPageView, ApplyCreatesNewMappingsShowsThemAndWritesZernIni)
{
    Rig rig;
    MainWindow& w = rig.Start();
    rig.AddDevices(1); // at 10.0.0.9
    // The script is swapped after Start, so the frames of the start-up get the default answers.
    // Every code except the refused create still goes to EngineReplies.
    rig.channel.script = [](const SentFrame& f) {
        if (f.code == GUI_REQ_COM_CREATE && f.payload[0] == 8) // the engine refuses COM8
            return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) };
        return EngineReplies(f);
    };
    // The mapping goes straight into the state, past the dialogs, so nothing has redrawn the list
    // yet; that is why RebuildComList is called by hand before the apply.
    AppendMapping(w.Work().state.Mappings, MappingBox("10.0.0.9", { MappingPort(1, 7), MappingPort(2, 8) }));
    FindComPage(w).RebuildComList();

    ApplyComMappings(w);
    // The apply asks the engine from a worker, so its results can be checked only after Settle.
    rig.Settle();
    QTreeWidgetItem* row = FindComPage(w).List()->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(COM_COL_COM_PORT), "COM7");
    EXPECT_EQ(row->foreground(0).color(), QColor(Qt::white)) << "created: the engine says it exists";
    EXPECT_FALSE(row->font(0).strikeOut());
    EXPECT_EQ(Cell(FindDevicePage(w).List(), 0, DEVICE_COL_COM), "7");
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "COM Port Added: 10.0.0.9,Port1,COM7");
    std::string path;
    MakeIniPath(IniFile::Mapping, &path);
    // The whole file is compared, byte for byte. COM8 is saved with Enabled=1 even though its
    // create was refused: the saved mapping does not depend on the engine's answer.
    EXPECT_EQ(ztest::read_file(path),
              "[Device 1]\r\nModelName=NV540-4\r\nServerName=\r\nIP=10.0.0.9\r\n"
              "[Port 1]\r\nComPort=7\r\nEnabled=1\r\n[Port 2]\r\nComPort=8\r\nEnabled=1\r\n"
              "[End Device 1]\r\n\r\n");
    // The refused create, through the window's message display in its language.
    ASSERT_EQ(rig.messages.messages.size(), 1u);
    EXPECT_EQ(rig.messages.messages[0].first, MessageKind::Error);
    EXPECT_EQ(rig.messages.messages[0].second, w.Work().texts("ID_CREATE_COM_FAILED") + "\n\nCOM8");
}

TEST(ComPageView, InputComOpensItsDialogAndTheNewMappingsShowInTheComList)
{
    Rig rig;
    MainWindow& w = rig.Start();
    ShowPage(w, PAGE_COM_MAPPING);
    FindInfoLog(w)->setFocus(); // as after a click in the log
    FindAction(w, MainText::ComInput)->trigger();
    ASSERT_EQ(w.Work().dialogs.OpenDialogs().size(), 1u);
    // A QPointer turns null when its object is destroyed, so the same variable later tells whether
    // the dialog is really gone.
    QPointer<InputComDialog> dialog = qobject_cast<InputComDialog*>(w.Work().dialogs.OpenDialogs()[0]);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(w.isEnabled());
    // Triggering the action directly does not pass through the disabled window's mouse and key
    // handling, so this checks more than the disabling: a second request must not open a second
    // dialog.
    FindAction(w, MainText::ComInput)->trigger();
    EXPECT_EQ(w.Work().dialogs.OpenDialogs().size(), 1u) << "one at a time";
    EXPECT_TRUE(rig.dialogs.opened.empty()) << "not a dialog of the device page";

    dialog->AddressEdit()->setText("192.168.1.30");
    // Index 1 stands for two ports, which gives the two rows expected below.
    dialog->PortCountBox()->setCurrentIndex(1);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QTest::qWait(0);
    // An object given to deleteLater is destroyed only when its DeferredDelete event is delivered.
    // Sending that event here makes the null check below independent of when an event loop would
    // get to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    // This is checked before Settle: the rows are in the list as soon as the dialog is done,
    // without waiting for the apply to finish.
    ASSERT_EQ(FindComPage(w).List()->topLevelItemCount(), 2) << "one row per box port";
    EXPECT_EQ(Cell(FindComPage(w).List(), 0, COM_COL_IP), "192.168.1.30");
    EXPECT_EQ(w.focusWidget(), FindComPage(w).List()) << "the COM list has the focus back";
    // The apply made their COM ports (from a worker): COM1 and COM2, the lowest free numbers.
    rig.Settle();
    ASSERT_FALSE(FindInfoLog(w)->Book().Rows().empty());
    // The ports are made in box order, so the last log row belongs to port 2.
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "COM Port Added: 192.168.1.30,Port2,COM2");
    EXPECT_EQ(Cell(FindComPage(w).List(), 1, COM_COL_COM_PORT), "COM2");
    EXPECT_TRUE(w.Work().state.Mappings.PendingComList().empty());

    // Closed without OK: nothing more, the window comes back.
    FindAction(w, MainText::ComInput)->trigger();
    // Using at(0) throws if no dialog opened, which fails the test instead of reading past the end
    // of the list.
    dialog = qobject_cast<InputComDialog*>(w.Work().dialogs.OpenDialogs().at(0));
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    // The list counts boxes, not ports: the one box from the first round has two ports, and
    // cancelling added nothing.
    EXPECT_EQ(w.Work().state.Mappings.ComMappingList().size(), 1u);
}


namespace {

const char* const kTwoBoxes = "[Device 1]\r\nModelName=NV540-2\r\nServerName=\r\nIP=10.0.0.1\r\n"
                              "[Port 1]\r\nComPort=4\r\nEnabled=1\r\n[Port 2]\r\nComPort=5\r\nEnabled=1\r\n"
                              "[End Device 1]\r\n\r\n"
                              "[Device 2]\r\nModelName=NV540-1\r\nServerName=\r\nIP=10.0.0.2\r\n"
                              "[Port 1]\r\nComPort=6\r\nEnabled=1\r\n[End Device 2]\r\n\r\n";

// ZERN.ini with `boxes` boxes of eight ports at 10.0.1.1, .2, ..., COM1 onwards.
std::string EightPortBoxes(int boxes)
{
    std::string ini;
    for (int box = 1; box <= boxes; ++box) {
        const std::string n = std::to_string(box);
        ini += "[Device " + n + "]\r\nModelName=NV540-8\r\nServerName=\r\nIP=10.0.1." + n + "\r\n";
        // COM numbers run on from box to box as (box - 1) * 8 + port: box 1 has COM1 to COM8, box
        // 2 starts at COM9, and port 8 of box 8 is COM64.
        for (int port = 1; port <= 8; ++port)
            ini += "[Port " + std::to_string(port) + "]\r\nComPort=" + std::to_string((box - 1) * 8 + port)
                + "\r\nEnabled=1\r\n";
        ini += "[End Device " + n + "]\r\n\r\n";
    }
    return ini;
}

// A window whose engine holds the COM ports it is asked to make (com_engine.h).
struct ComRig : Rig {
    // Tests read its ports to see what exists, and set open or silent before a command to make its
    // checks fail for chosen COM numbers.
    ComEngine engine;

    explicit ComRig(const std::string& zern_ini = kTwoBoxes)
        : Rig("StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n", zern_ini)
    {
        // The COM requests go to the engine, which remembers ports between calls, and the rest
        // gets the standard answers. The script is in place before Start, so the ports restored
        // from the ini are created in this engine too. It captures this, so the rig must stay
        // where it was built.
        channel.script = [this](const SentFrame& f) {
            switch (f.code) {
            case GUI_REQ_COM_MAP_QUERY:
            case GUI_REQ_COM_CREATE:
            case GUI_REQ_COM_DELETE:
            case GUI_REQ_COM_STATUS_QUERY:
            case GUI_REQ_COM_EXIST_QUERY: return engine.channel.script(f);
            default: return EngineReplies(f);
            }
        };
    }

    // Settle comes last so that the ports in the ini have been restored when this returns; tests
    // can then take engine.ports as matching the file.
    MainWindow& StartOnComPage()
    {
        MainWindow& w = Start();
        ShowPage(w, PAGE_COM_MAPPING);
        Settle();
        return w;
    }
    // Gives the texts without their kinds. Messages pile up over the whole test, so a comparison
    // has to list everything shown since the start.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const auto& [kind, text] : messages.messages)
            out.push_back(text);
        return out;
    }
    // Reads the file anew on each call, so the result is what has been saved up to now.
    std::string ZernIni() const
    {
        std::string path;
        MakeIniPath(IniFile::Mapping, &path);
        return ztest::read_file(path);
    }
};

void SelectOnly(QTreeWidget* tree, int row)
{
    tree->clearSelection();
    ClickRow(tree, row);
}

} // namespace

TEST(ComPageView, DisableAndEnableSwitchTheSelectedComPortsOffAndOn)
{
    ComRig rig;
    MainWindow& w = rig.StartOnComPage();
    ASSERT_EQ(rig.engine.ports, (std::set<int> { 4, 5, 6 })) << "restored at the start";
    // With no row selected the four commands have nothing to act on, so they must be off; the
    // selection below turns them on.
    for (MainText command : { MainText::ComModify, MainText::ComRemove, MainText::ComEnable, MainText::ComDisable })
        EXPECT_FALSE(FindAction(w, command)->isEnabled());
    ClickRow(FindComPage(w).List(), 0);
    ClickRow(FindComPage(w).List(), 1, Qt::ControlModifier);
    for (MainText command : { MainText::ComModify, MainText::ComRemove, MainText::ComEnable, MainText::ComDisable })
        EXPECT_TRUE(FindAction(w, command)->isEnabled());

    // COM4 is open in a program and COM5 does not answer: both stay on, and the user is told.
    rig.engine.open[4] = 2;
    rig.engine.silent = { 5 };
    // Both selected ports fail the check, each for its own reason, so there is one message per
    // reason and neither port is touched.
    FindAction(w, MainText::ComDisable)->trigger();
    rig.Settle();
    EXPECT_EQ(rig.Shown(),
              (std::vector<std::string> { w.Work().texts("ID_CLOSE_BEFORE_DISABLE") + "\n\nCOM4",
                                          w.Work().texts("ID_COM_STATE_UNKNOWN") + "\n\nCOM5" }));
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 4, 5, 6 }));
    EXPECT_FALSE(FindComPage(w).List()->topLevelItem(0)->font(0).strikeOut());

    rig.engine.open.clear();
    rig.engine.silent.clear();
    // Nothing is selected again here: the refused command must have left both rows selected for
    // this second attempt.
    FindAction(w, MainText::ComDisable)->trigger();
    rig.Settle();
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 6 }));
    EXPECT_TRUE(FindComPage(w).List()->topLevelItem(0)->font(0).strikeOut());
    // The searched text spans both ports, so it matches only if the two are saved as disabled next
    // to each other in the same box.
    EXPECT_NE(rig.ZernIni().find("[Port 1]\r\nComPort=4\r\nEnabled=0\r\n[Port 2]\r\nComPort=5\r\nEnabled=0"),
              std::string::npos);

    // Enable relies on the same two rows still being selected after the disable.
    FindAction(w, MainText::ComEnable)->trigger();

    rig.Settle();
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 4, 5, 6 }));
    EXPECT_FALSE(FindComPage(w).List()->topLevelItem(1)->font(0).strikeOut());
    EXPECT_EQ(rig.ZernIni().find("Enabled=0"), std::string::npos);
    // These are the two messages of the refused attempt; the successful disable and enable added
    // none.
    EXPECT_EQ(rig.messages.messages.size(), 2u);
    EXPECT_TRUE(w.Work().state.Mappings.PendingComList().empty());
}

// The engine's answers to "is this COM port open" and "does it exist", held back until the test
// lets them go; those asked on the window's thread are counted and answered at once.
struct HeldPortQueries {
    // Taken when the object is built, so it has to be built on the window's thread or the
    // comparison in Hold means nothing.
    const std::thread::id window_thread = std::this_thread::get_id();
    // The counters are atomic because workers raise them while the test reads them without the
    // mutex.
    std::atomic<int> on_window_thread { 0 };
    std::atomic<int> asked { 0 };
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex. Once true it stays true, so later questions pass without waiting.
    bool let_go = false;

    // Wraps the script the channel has at this moment, so call it after that script is set. The
    // new script keeps a pointer to this object, which must therefore outlive anything that still
    // sends on the channel.
    void Hold(FakeChannel& channel)
    {
        // The old script is copied into answer before the assignment replaces it, so the wrapper
        // calls the former script and not itself.
        channel.script = [this, answer = channel.script](const SentFrame& f) {
            if (ComEngine::IsPortQuery(f.code)) {
                ++asked;
                // The window's thread is also the one that calls LetGo, so making it wait here
                // would stall it until the timeout. It is counted instead, and the test then
                // reports the count.
                if (std::this_thread::get_id() == window_thread) {
                    ++on_window_thread;
                } else {
                    std::unique_lock<std::mutex> lock(mutex);
                    // The time limit keeps a worker from waiting forever if the test ends early
                    // without LetGo; after ten seconds the question is answered anyway. The lock
                    // ends with this block, so the answer is given without holding the mutex.
                    changed.wait_for(lock, std::chrono::seconds(10), [this] { return let_go; });
                }
            }
            return answer(f);
        };
    }
    void LetGo()
    {
        // The flag changes under the mutex so that a worker that has just found it false and is
        // about to sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex);
        let_go = true;
        changed.notify_all();
    }
};

// With hundreds of mappings the engine takes a while over the port checks of Modify, Remove and
// Disable (one or two questions per port): they are asked from a worker, the window's thread goes
// on and its own requests wait meanwhile, and the command then acts on the rows it was given.
TEST(ComPageView, ModifyRemoveAndDisableCheckTheComPortsAwayFromTheWindowsThread)
{
    constexpr int kBoxes = 8;
    // The expected number of questions is a lower bound. Modify asks two for each of the 64
    // selected ports, 128 in all; Remove asks two for each of the first box's eight ports, 16;
    // Disable asks one per port, 64.
    struct Case {
        const char* name;
        MainText command;
        int asked; // questions to the engine
        std::function<void(MainWindow&, ComRig&)> done;
    };
    const Case cases[] = {
        { "Modify", MainText::ComModify, 2 * 8 * kBoxes,
          [](MainWindow& w, ComRig&) {
              // A failed ASSERT returns from this lambda only, not from the test, so the loop goes
              // on with the next case.
              ASSERT_EQ(w.Work().dialogs.OpenDialogs().size(), 1u);
              auto* dialog = qobject_cast<ComNumberDialog*>(w.Work().dialogs.OpenDialogs()[0]);
              ASSERT_NE(dialog, nullptr);
              // The box lists numbers from COM1, so the index is the COM number minus one.
              EXPECT_EQ(dialog->NumberBox()->currentIndex(), 0) << "from the first row's COM1";
              QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
          } },
        { "Remove", MainText::ComRemove, 2 * 8,
          [](MainWindow& w, ComRig& rig) {
              // All 64 rows were selected, yet only the first box goes: 7 boxes and 56 ports
              // remain, starting at 10.0.1.2. COM8 was the removed box's last port, so its absence
              // shows that the box went as a whole.
              EXPECT_EQ(w.Work().state.Mappings.ComMappingList().size(), size_t(kBoxes - 1));
              EXPECT_EQ(w.Work().state.Mappings.ComMappingList()[0].IP, "10.0.1.2");
              EXPECT_EQ(FindComPage(w).List()->topLevelItemCount(), 8 * (kBoxes - 1));
              EXPECT_EQ(rig.engine.ports.size(), size_t(8 * (kBoxes - 1)));
              EXPECT_EQ(rig.engine.ports.count(8), 0u);
          } },
        { "Disable", MainText::ComDisable, 8 * kBoxes,
          [](MainWindow& w, ComRig& rig) {
              for (const CComInfo& box : w.Work().state.Mappings.ComMappingList())
                  for (const CComPortInfo& port : box.Ports)
                      EXPECT_EQ(port.Enabled, 0) << "COM" << port.ComPort;
              EXPECT_TRUE(rig.engine.ports.empty());
              EXPECT_EQ(rig.ZernIni().find("Enabled=1"), std::string::npos);
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldPortQueries held; // outlives the window, whose workers ask through it
        // Each case gets a fresh window and engine, because Remove and Disable change the mappings
        // that the next case would start from.
        ComRig rig(EightPortBoxes(kBoxes));
        MainWindow& w = rig.StartOnComPage();
        ASSERT_EQ(rig.engine.ports.size(), size_t(8 * kBoxes));
        // Hold comes after the start has settled; otherwise the questions of the start-up would be
        // held and counted as well.
        held.Hold(rig.channel);

        FindComPage(w).List()->selectAll();
        FindAction(w, c.command)->trigger();
        // From here to LetGo the check is still under way, so no dialog may be open and no mapping
        // may have changed yet.
        EXPECT_EQ(held.on_window_thread, 0) << "nothing asked on the window's thread";
        EXPECT_FALSE(w.Work().gate.Open()) << "the window's own requests wait for the check";
        EXPECT_TRUE(w.Work().dialogs.OpenDialogs().empty());
        EXPECT_EQ(w.Work().state.Mappings.ComMappingList().size(), size_t(kBoxes));
        EXPECT_EQ(w.Work().state.Mappings.ComMappingList()[0].Ports[0].Enabled, 1);
        FindComPage(w).List()->clearSelection(); // the command keeps the rows it was given

        // LetGo must come before Settle, which would otherwise be waiting for workers that are
        // themselves held.
        held.LetGo();
        rig.Settle();
        EXPECT_EQ(held.on_window_thread, 0);
        // Compared as at least, since questions that are not part of the command's check may be
        // counted too.
        EXPECT_GE(held.asked, c.asked);
        EXPECT_TRUE(rig.messages.messages.empty());
        c.done(w, rig);
    }
}

TEST(ComPageView, ModifyChecksTheSelectedPortsThenItsDialogRenumbersThem)
{
    ComRig rig;
    MainWindow& w = rig.StartOnComPage();

    // Enter on an open port's row: refused, no dialog.
    rig.engine.open[4] = 1;
    SelectOnly(FindComPage(w).List(), 0);
    FindComPage(w).List()->setFocus();
    // The key goes to the list itself, with the row selected and the list focused beforehand.
    QTest::keyClick(FindComPage(w).List(), Qt::Key_Return);
    rig.Settle(); // the check asks from a worker
    EXPECT_EQ(rig.Shown(), (std::vector<std::string> { w.Work().texts("ID_CLOSE_BEFORE_MODIFY") + "\n\nCOM4" }));
    EXPECT_TRUE(w.Work().dialogs.OpenDialogs().empty());
    rig.engine.open.clear();

    // A double click on the row opens the dialog; COM20 for it.
    const QRect r = FindComPage(w).List()->visualItemRect(FindComPage(w).List()->topLevelItem(0));
    // The item rectangle is in viewport coordinates, so the click is sent to the viewport and not
    // to the tree.
    QTest::mouseDClick(FindComPage(w).List()->viewport(), Qt::LeftButton, {}, r.center());
    rig.Settle();
    ASSERT_EQ(w.Work().dialogs.OpenDialogs().size(), 1u);
    QPointer<ComNumberDialog> dialog = qobject_cast<ComNumberDialog*>(w.Work().dialogs.OpenDialogs()[0]);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(w.isEnabled());
    // Index 3 is COM4, the row's present number; index 19 below is COM20.
    EXPECT_EQ(dialog->NumberBox()->currentIndex(), 3);
    dialog->NumberBox()->setCurrentIndex(19);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    rig.Settle();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    // Renumbering is a create plus a delete: COM20 now exists, COM4 is gone, and the unselected
    // COM5 and COM6 are untouched.
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 5, 6, 20 }));
    EXPECT_EQ(Cell(FindComPage(w).List(), 0, COM_COL_COM_PORT), "COM20");
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "COM Port Deleted: 10.0.0.1,Port1,COM4");
    EXPECT_NE(rig.ZernIni().find("ComPort=20\r\nEnabled=1"), std::string::npos);
    EXPECT_TRUE(w.Work().state.Mappings.PendingComList().empty());
    // A renumbering leaves work of both kinds, so both the ports to create and the ports to delete
    // must have been worked off.
    EXPECT_TRUE(w.Work().state.Mappings.PendingDeletions().empty());
    // Still just the refusal from the Enter key; the renumbering itself showed no message.
    EXPECT_EQ(rig.messages.messages.size(), 1u);
}

TEST(ComPageView, RemoveTakesTheFirstSelectedBoxWithItsComPorts)
{
    ComRig rig;
    MainWindow& w = rig.StartOnComPage();
    rig.engine.silent = { 6 };
    // Row 2 is COM6, the only port of the second box. Its state cannot be learned, so the box must
    // stay.
    SelectOnly(FindComPage(w).List(), 2);
    FindAction(w, MainText::ComRemove)->trigger();
    rig.Settle();
    EXPECT_EQ(rig.Shown(), (std::vector<std::string> { w.Work().texts("ID_COM_STATE_UNKNOWN") + "\n\nCOM6" }));
    EXPECT_EQ(FindComPage(w).List()->topLevelItemCount(), 3);
    rig.engine.silent.clear();

    // First means first in the list, not first clicked: row 2 was selected earlier, but row 1
    // belongs to the upper box. That box loses COM4 as well, though row 0 was never selected.
    ClickRow(FindComPage(w).List(), 1, Qt::ControlModifier); // a row of the first box too
    FindAction(w, MainText::ComRemove)->trigger();
    rig.Settle();
    EXPECT_EQ(rig.engine.ports, (std::set<int> { 6 }));
    ASSERT_EQ(FindComPage(w).List()->topLevelItemCount(), 1);
    EXPECT_EQ(Cell(FindComPage(w).List(), 0, COM_COL_IP), "10.0.0.2");
    EXPECT_EQ(rig.ZernIni().find("10.0.0.1"), std::string::npos);
    EXPECT_FALSE(FindAction(w, MainText::ComRemove)->isEnabled()) << "the rebuilt list has no selection";
    EXPECT_TRUE(w.Work().state.Mappings.PendingComList().empty());
}

TEST(ComPageView, ExportWritesTheComListAndImportMapsNewBoxesThenCreatesTheirPorts)
{
    Rig rig("StartMinimized=0\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n", kZernIni);
    MainWindow& w = rig.Start();
    ShowPage(w, PAGE_COM_MAPPING);
    FindAction(w, MainText::ComExport)->trigger();
    SelectFileDialog* dialog = OpenSelectFile(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Mode(), SelectFileMode::ExportComList);
    EXPECT_EQ(dialog->windowTitle().toStdString(), w.Work().texts("ID_EXPORT_COM_LIST"));
    EXPECT_FALSE(w.isEnabled());
    const std::string exported = rig.env.root() + "/export.ini";
    ChooseAndConfirm(dialog, exported);
    EXPECT_TRUE(SelectFileGone(w));
    // The export has the same format as the saved mappings, so it must equal the ini the window
    // started with.
    EXPECT_EQ(ztest::read_file(exported), kZernIni);
    EXPECT_EQ(rig.messages.messages.back().second, w.Work().texts("ID_EXPORT_COM_OK"));
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.focusWidget(), FindComPage(w).List());

    // A list from another PC: its box's COM4 is this PC's already, so that port keeps COM4 (an
    // application there is set up for it), saved disabled, and the user is told.
    const std::string other = rig.env.root() + "/other.ini";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the import reads it.
    std::ofstream(other) << "[Device 1]\r\nModelName=NV540-2\r\nServerName=B\r\nIP=10.0.0.2\r\n"
                            "[Port 1]\r\nComPort=4\r\nEnabled=1\r\n[Port 2]\r\nComPort=6\r\nEnabled=1\r\n"
                            "[End Device 1]\r\n";
    // Marks where the import's frames begin, so that creates sent at the start are not counted
    // below.
    const size_t sent_before = rig.channel.sent().size();
    FindAction(w, MainText::ComImport)->trigger();
    dialog = OpenSelectFile(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Mode(), SelectFileMode::ImportComList);
    EXPECT_EQ(dialog->windowTitle().toStdString(), w.Work().texts("ID_IMPORT_COM_LIST"));
    ChooseAndConfirm(dialog, other);
    EXPECT_TRUE(SelectFileGone(w)) << "once the COM page's refresh has answered, the import runs and closes it";
    rig.Settle(); // the apply asks the engine from a worker
    ASSERT_EQ(FindComPage(w).List()->topLevelItemCount(), 4);
    std::vector<int> created;
    const std::vector<SentFrame> sent = rig.channel.sent();
    for (size_t i = sent_before; i < sent.size(); ++i) {
        const SentFrame& f = sent[i];
        ComCreateRequest request;
        if (f.code == GUI_REQ_COM_CREATE && decode_com_create(f.payload.data(), f.payload.size(), &request))
            created.push_back(request.com);
    }
    // No create was sent for COM4: the clash is found on this side, before the engine is asked.
    EXPECT_EQ(created, (std::vector<int> { 6 }));
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "COM Port Added: 10.0.0.2,Port2,COM6");
    EXPECT_EQ(rig.messages.messages.back().second, w.Work().texts("ID_DUPLICATE_COM") + "\n\nCOM4")
        << "a mapping here has COM4";
    std::string zern_ini;
    MakeIniPath(IniFile::Mapping, &zern_ini);
    EXPECT_NE(ztest::read_file(zern_ini).find("IP=10.0.0.2\r\n[Port 1]\r\nComPort=4\r\nEnabled=0"), std::string::npos);
    EXPECT_TRUE(w.Work().state.Mappings.PendingComList().empty());
}

TEST(ComPageView, AddComMapsAFoundBoxAndCreatesItsComPorts)
{
    Rig rig;
    MainWindow& w = rig.Start();
    ShowPage(w, PAGE_COM_MAPPING);
    auto box = std::make_unique<CDeviceInfo>();
    box->Mac = "00:90:E8:00:00:07";
    box->IPv4 = "192.168.1.40";
    box->ModelName = "NV540-2";
    box->ServerName = "hall";
    box->PortCount = 2;
    // Takes the place of a search result. Ownership moves into the list, so box is null after
    // this.
    w.Work().state.FoundDeviceList.push_back(std::move(box));

    FindAction(w, MainText::ComAdd)->trigger();
    ASSERT_EQ(w.Work().dialogs.OpenDialogs().size(), 1u);
    QPointer<AddDeviceDialog> dialog = qobject_cast<AddDeviceDialog*>(w.Work().dialogs.OpenDialogs()[0]);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Mode(), AddDeviceMode::Com);
    EXPECT_FALSE(w.isEnabled());
    EXPECT_TRUE(rig.dialogs.opened.empty()) << "not the device page's add-device command";
    ASSERT_EQ(dialog->List()->topLevelItemCount(), 1);
    // A box without a mapping starts checked, so OK alone is enough to map it.
    EXPECT_EQ(dialog->List()->topLevelItem(0)->checkState(0), Qt::Checked);

    const size_t sent_before = rig.channel.sent().size();
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.focusWidget(), FindComPage(w).List());
    rig.Settle(); // the apply asks the engine from a worker
    EXPECT_TRUE(rig.messages.messages.empty());

    // The apply sent one create per box port, with the lowest free numbers.
    std::vector<ComCreateRequest> creates;
    const std::vector<SentFrame> sent = rig.channel.sent();
    for (size_t i = sent_before; i < sent.size(); ++i) {
        ComCreateRequest request;
        if (sent[i].code == GUI_REQ_COM_CREATE
            && decode_com_create(sent[i].payload.data(), sent[i].payload.size(), &request))
            creates.push_back(request);
    }
    ASSERT_EQ(creates.size(), 2u);
    // Numbering starts at COM1 here because nothing else is mapped, so the COM number and the box
    // port are both p + 1: 1 and 1, then 2 and 2.
    for (uint8_t p = 0; p < 2; ++p) {
        EXPECT_EQ(creates[p].com, p + 1);
        EXPECT_EQ(creates[p].address, "192.168.1.40");
        EXPECT_EQ(creates[p].address_kind, ADDRESS_KIND_IPV4);
        EXPECT_EQ(creates[p].box_port, p + 1);
    }
    ASSERT_EQ(FindComPage(w).List()->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(FindComPage(w).List(), 1, COM_COL_COM_PORT), "COM2");
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "COM Port Added: 192.168.1.40,Port2,COM2");
    EXPECT_TRUE(w.Work().state.Mappings.PendingComList().empty());
    std::string path;
    MakeIniPath(IniFile::Mapping, &path);
    // The model and server names in the file come from the found box, which the dialog carried
    // over into the mapping.
    EXPECT_EQ(ztest::read_file(path),
              "[Device 1]\r\nModelName=NV540-2\r\nServerName=hall\r\nIP=192.168.1.40\r\n"
              "[Port 1]\r\nComPort=1\r\nEnabled=1\r\n[Port 2]\r\nComPort=2\r\nEnabled=1\r\n"
              "[End Device 1]\r\n\r\n");

    // Again: the box is mapped now, so its row starts unchecked.
    FindAction(w, MainText::ComAdd)->trigger();
    dialog = qobject_cast<AddDeviceDialog*>(w.Work().dialogs.OpenDialogs().at(0));
    EXPECT_EQ(dialog->List()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    // Cancelling the second dialog neither removed the mapping nor added the box twice.
    EXPECT_EQ(w.Work().state.Mappings.ComMappingList().size(), 1u);
}
