// No message box outlives the window it stands over, and none traps the user: real Qt boxes,
// offscreen, over the dialogs and the main window, while the dialog under a box goes by every
// path a user or the program has (its Cancel pressed under the box, as a screen reader can; its
// close box; its deletion; the dialogs' owner closing them all; the window closing because the
// engine that came back serves another window). The test build runs with AddressSanitizer: a box
// freed twice ends the test program. The window that closes with dialogs and boxes open closes
// them and still saves.
#include "answer_hold.h"
#include "dialog_harness.h"
#include "window_rig.h"

#include "assign_ipv4_dialog.h"
#include "device_settings_dialog.h"
#include "input_com_dialog.h"
#include "login_dialog.h"
#include "qt_messages.h"
#include "search_address_dialog.h"
#include "serial_settings_dialog.h"

#include "device/device_login.h"
#include "jobs/box_request.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QWindow>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// Every box of the program that shows now.
std::vector<QMessageBox*> OpenBoxes()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

// Calls `answer` with the box in front once it says `text` (polled every 10 ms, at most 10 s).
void WhenBoxSays(const std::string& text, std::function<void(QMessageBox*)> answer, int tries = 1000)
{
    QTimer::singleShot(10, [text, answer, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->text().toStdString() == text)
            answer(box);
        else if (tries > 0)
            WhenBoxSays(text, answer, tries - 1);
    });
}

// Made before any widget of a test.
struct Application {
    Application() { TestApplication<GuardedApplication>(); }
};

// The dialogs' owner as the window has it, over the engine of the dialog harness, with the real
// boxes of the window in place of the recording fake.
struct BoxHarness : Application {
    BoxHarness()
    {
        EXPECT_TRUE(texts.Load(ZERN_LANGUAGE_FILE));
        channel.script = [this](const SentFrame& f) { return engine(f); };
        main.resize(800, 500);
        main.show();
        manager.SetIntervals(60000, 60000);
        state.DeviceList.push_back(Device(1, "192.168.1.10", LOGIN_LOGGED_IN));
        WithSettings(*state.DeviceList[0]);
    }
    ~BoxHarness() { boxes.CloseAll(); }
    std::string Text(const char* key) const { return english(key); }

    GuiState state;
    Engine engine;
    FakeChannel channel;
    LanguageFile texts;
    LanguageTexts english { texts, "English" };
    FakeInfoLog log;
    ViewContext view { VIEW_DEVICE_IPV4 };
    WindowNotices notices;
    SettingsJobRunner jobs { state, channel };
    WindowGate gate { jobs };
    QWidget main;
    QtMessageDisplay boxes { &main, &english };
    DialogContext context { state, channel, texts, log, view, boxes, notices, jobs, gate };
    DialogManager manager { context, &main };
};

// A dialog with the box it made show over itself, and its Cancel button.
struct Provoked {
    QDialog* dialog = nullptr;
    QPushButton* cancel = nullptr;
    std::string said; // the language key of what the box says
};

const std::string kMac = "00:90:E8:00:00:01";

} // namespace

TEST(MessageBoxes, ADialogThatGoesWhileItsBoxShowsTakesTheBoxAlong)
{
    struct Case {
        const char* name;
        std::function<Provoked(BoxHarness&)> provoke;
    } cases[] = {
        { "login refused",
          [](BoxHarness& h) {
              h.state.DeviceList[0]->LoginState = LOGIN_REQUIRED;
              h.engine.replies[GUI_REQ_LOGIN].push_back({ STATUS_FAIL });
              LoginDialog* d = h.manager.OpenLogin("English", kMac);
              d->PasswordEdit()->setText("wrong");
              QTest::mouseClick(d->OkButton(), Qt::LeftButton);
              WaitForJobs(h.jobs);
              return Provoked { d, d->CancelButton(), "ID_LOGIN_ERROR_MSG" };
          } },
        { "new address refused",
          [](BoxHarness& h) {
              AssignIPv4Dialog* d = h.manager.OpenAssignIPv4("English", kMac);
              d->AddressEdit()->setText("1.2.3");
              QTest::mouseClick(d->OkButton(), Qt::LeftButton);
              return Provoked { d, d->CancelButton(), "ID_INVALID_IP" };
          } },
        { "search address refused",
          [](BoxHarness& h) {
              SearchAddressDialog* d = h.manager.OpenSearchByAddress("English");
              d->AddressEdit()->setText("no address");
              QTest::mouseClick(d->OkButton(), Qt::LeftButton);
              return Provoked { d, d->CancelButton(), "" };
          } },
        { "COM address refused",
          [](BoxHarness& h) {
              InputComDialog* d = h.manager.OpenInputCom("English");
              d->AddressEdit()->setText("1.2.3");
              QTest::mouseClick(d->OkButton(), Qt::LeftButton);
              return Provoked { d, d->CancelButton(), "" };
          } },
        { "a folder for a COM list",
          [](BoxHarness& h) {
              SelectFileDialog* d = h.manager.OpenSelectFile("English", SelectFileMode::ImportComList, "Import");
              d->PathChosen("/"); // a folder, not a COM list
              return Provoked { d, d->CancelButton(), "ID_BAD_INI_FILE" };
          } },
        { "a settings value too long",
          [](BoxHarness& h) {
              DeviceSettingsDialog* d = h.manager.OpenDeviceSettings("English", kMac);
              d->ServerNameEdit()->setText("A name far too long for the box");
              QTest::mouseClick(d->OkButton(), Qt::LeftButton);
              return Provoked { d, d->CancelButton(), "" };
          } },
        { "a port description too long",
          [](BoxHarness& h) {
              DeviceSettingsDialog* settings = h.manager.OpenDeviceSettings("English", kMac);
              settings->PortList()->topLevelItem(0)->setSelected(true);
              SerialSettingsDialog* d = h.manager.OpenSerialSettings();
              d->DescriptionEdit()->setText("A description far too long");
              QTest::mouseClick(d->OkButton(), Qt::LeftButton);
              return Provoked { d, d->CancelButton(), "" };
          } },
    };
    enum class Way { CancelUnderTheBox, CloseBox, Deleted, OwnerClosesAll };
    for (const Case& c : cases) {
        for (Way way : { Way::CancelUnderTheBox, Way::CloseBox, Way::Deleted, Way::OwnerClosesAll }) {
            SCOPED_TRACE(std::string(c.name) + ", way " + std::to_string(int(way)));
            BoxHarness h;
            const Provoked provoked = c.provoke(h);
            QPointer<QDialog> dialog = provoked.dialog;
            ASSERT_TRUE(dialog);
            QPointer<QMessageBox> box = h.boxes.ShownOver(dialog);
            ASSERT_TRUE(box) << "the refusal stands over its dialog";
            if (!provoked.said.empty()) {
                EXPECT_EQ(box->text().toStdString(), h.Text(provoked.said.c_str()));
            }
            ASSERT_TRUE(box->windowHandle());
            EXPECT_EQ(box->windowHandle()->transientParent(), dialog->windowHandle());
            EXPECT_TRUE(box->isEnabled());
            EXPECT_TRUE(dialog->isVisible()) << "the dialog waits for another try";

            switch (way) {
            case Way::CancelUnderTheBox: // a screen reader presses it, modal box or not
                provoked.cancel->click();
                break;
            case Way::CloseBox: dialog->close(); break;
            case Way::Deleted: delete dialog.data(); break;
            case Way::OwnerClosesAll: h.manager.CloseAll(); break;
            }
            Settle();
            EXPECT_TRUE(dialog.isNull());
            EXPECT_TRUE(box.isNull()) << "no box outlives its dialog";
            EXPECT_TRUE(OpenBoxes().empty());
            EXPECT_EQ(h.boxes.Waiting(), 0u);
        }
    }
}

TEST(MessageBoxes, BoxesOverOneWindowComeInOrderAndAnAnswerRunsOnlyWhileItsWindowLives)
{
    BoxHarness h;
    std::vector<std::string> answered;
    h.boxes.ShowMessage(nullptr, MessageKind::Error, "one", [&] { answered.push_back("one"); });
    h.boxes.ShowMessage(&h.main, MessageKind::Information, "two", [&] { answered.push_back("two"); });
    QPointer<QMessageBox> first = h.boxes.ShownOver(&h.main);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "one");
    EXPECT_EQ(h.boxes.Waiting(), 1u) << "the second waits for the first";
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);

    // A box over a disabled window can still be answered: it is no widget child of the window.
    h.main.setEnabled(false);
    EXPECT_TRUE(first->isEnabled());
    h.main.setEnabled(true);

    // A box over another window opens at once, on top.
    auto* other = new QDialog;
    other->show();
    QPointer<QDialog> dialog = other;
    h.boxes.ShowMessage(other, MessageKind::Error, "three", [&] { answered.push_back("three"); });
    QPointer<QMessageBox> third = h.boxes.ShownOver(other);
    ASSERT_TRUE(third);
    EXPECT_EQ(QApplication::activeModalWidget(), third.data());

    first->button(QMessageBox::Ok)->click();
    Settle();
    EXPECT_EQ(answered, std::vector<std::string> { "one" });
    ASSERT_TRUE(h.boxes.ShownOver(&h.main));
    EXPECT_EQ(h.boxes.ShownOver(&h.main)->text(), "two");

    // Its window goes: the box goes along and its answer never runs.
    delete other;
    Settle();
    EXPECT_TRUE(third.isNull());
    EXPECT_EQ(answered, std::vector<std::string> { "one" });

    // One more waits over another dialog that goes before its turn: it never shows.
    auto* later = new QDialog;
    later->show();
    h.boxes.ShowMessage(later, MessageKind::Error, "four", [&] { answered.push_back("four"); });
    h.boxes.ShowMessage(later, MessageKind::Error, "five", [&] { answered.push_back("five"); });
    delete later;
    Settle();

    // Closing all: the shown box goes, nothing waits, no answer runs.
    h.boxes.ShowMessage(nullptr, MessageKind::Error, "six", [&] { answered.push_back("six"); });
    h.boxes.CloseAll();
    Settle();
    EXPECT_TRUE(OpenBoxes().empty());
    EXPECT_EQ(h.boxes.Waiting(), 0u);
    EXPECT_EQ(answered, std::vector<std::string> { "one" });
}

// The window's own dialogs and boxes over a scripted engine that refuses every login.
struct BoxWindow : Rig {
    BoxWindow()
    {
        own_dialogs = true;
        own_messages = true;
        channel.script = [this](const SentFrame& f) {
            if (f.code == GUI_REQ_LOGIN)
                return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_FAIL }) };
            if (f.code == GUI_REQ_LOGOUT)
                logout.Wait();
            return EngineReplies(f);
        };
        Start();
        AddDevices(2);
        window->Work().state.DeviceList[1]->LoginState = LOGIN_LOGGED_IN;
    }
    ~BoxWindow() { logout.Open(); }

    // The login dialog of the first device, its OK pressed with a wrong password.
    LoginDialog* TryLogin()
    {
        LoginDialog* login = window->Work().dialogs.OpenLogin("English", "00:90:E8:00:00:01");
        login->PasswordEdit()->setText("wrong");
        QTest::mouseClick(login->OkButton(), Qt::LeftButton);
        return login;
    }
    std::string Text(const char* key) const { return window->Work().texts(key); }

    fakes::AnswerHold logout;
};

// A screen reader can press a dialog's Cancel while the dialog's own box shows.
TEST(MessageBoxes, ALoginCancelledUnderItsLoginFailedBoxEndsCleanly)
{
    BoxWindow rig;
    MainWindow& w = *rig.window;
    QPointer<LoginDialog> login = rig.TryLogin();
    bool pressed = false;
    WhenBoxSays(rig.Text("ID_LOGIN_ERROR_MSG"), [&](QMessageBox*) {
        login->CancelButton()->click();
        pressed = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressed; }, 15000));
    rig.Settle();
    Settle();
    EXPECT_TRUE(login.isNull());
    EXPECT_TRUE(OpenBoxes().empty()) << "the box went with its dialog";
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.isVisible());
}

// The engine came back serving another window while "Login failed" shows over the login dialog
// and a COM mapping waits for its apply: OK on "This window closes" closes the window, which
// saves first, then closes its dialogs and boxes.
TEST(MessageBoxes, TheWindowAnotherTookClosesWithItsDialogsAndBoxesAndStillSaves)
{
    BoxWindow rig;
    MainWindow& w = *rig.window;
    QPointer<LoginDialog> login = rig.TryLogin();
    QPointer<InputComDialog> input;
    bool closing = false;
    WhenBoxSays(rig.Text("ID_LOGIN_ERROR_MSG"), [&](QMessageBox*) {
        // A logout the engine holds: what the window asks meanwhile waits behind it.
        const CDeviceInfo& other = *w.Work().state.DeviceList[1];
        StartBoxRequest<ReplyKind>(
            w.Work().jobs, other.Mac,
            [key = KeyOf(other, false)](IRequestChannel& channel) { return SendLogout(channel, key); },
            [](ReplyKind) {});
        input = w.Work().dialogs.OpenInputCom("English");
        input->AddressEdit()->setText("10.0.0.20");
        QTest::mouseClick(input->OkButton(), Qt::LeftButton);
        // The engine goes (told first), and the one that comes back serves another window.
        WhenBoxSays(rig.Text("ID_ENGINE_GONE"), [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
        WhenBoxSays(rig.Text("ID_ENGINE_TAKEN"), [&](QMessageBox* box) {
            closing = true;
            box->button(QMessageBox::Ok)->click();
        });
        TellPipeState(w, PipeState::Down);
        TellPipeState(w, PipeState::Busy);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing && !w.isVisible(); }, 20000));
    Settle();
    EXPECT_TRUE(login.isNull());
    EXPECT_TRUE(input.isNull());
    EXPECT_TRUE(w.Work().dialogs.OpenDialogs().empty());
    EXPECT_TRUE(OpenBoxes().empty());
    EXPECT_EQ(rig.Sent(GUI_REQ_COM_CREATE), 0u) << "the apply never ran";
    std::string ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &ini));
    EXPECT_NE(ztest::read_file(ini).find("10.0.0.20"), std::string::npos) << "the waiting mapping was saved";
    rig.logout.Open();
    rig.window.reset(); // joins the worker
}
