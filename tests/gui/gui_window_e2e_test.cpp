// End to end through the real window: a real "ky_top -gui_only" (with its bridge and discovery
// beside it) and simulated boxes in a private network, and the zerngui main window offscreen with
// its dialogs, driven as a user drives them: a broadcast search from the add-device dialog, both
// boxes added, a login with a wrong and then the right password, a box found by its address, a
// new IPv4 address with the reboot countdown, a device removed, the window closed; a box typed in
// on the COM page, and a box found by a search from the COM page, whose ports become COM ports
// that carry bytes; a mapped box renumbered, switched off and on, and removed; and a box configured
// in the settings dialog, which keeps its new settings; a box's settings exported to a file and
// imported back with a change, and its firmware update refused by an engine without loader.
#include "fake_message_display.h"
#include "add_device_dialog.h"
#include "assign_ipv4_dialog.h"
#include "com/com_status_poll.h"
#include "com_number_dialog.h"
#include "device_settings_dialog.h"
#include "device/device_list.h"
#include "dialog_manager.h"
#include "gui_engine_env.h"
#include "gui_fakes.h"
#include "guarded_application.h"
#include "pipe/gui_request.h"
#include "files/ini_paths.h"
#include "input_com_dialog.h"
#include "login_dialog.h"
#include "main_window.h"
#include "window_finder.h"
#include "settings_job_runner.h"
#include "window_gate.h"
#include "pipe/pipe_client.h"
#include "processing_dialog.h"
#include "qt_test_app.h"
#include "search_address_dialog.h"
#include "searching_dialog.h"
#include "select_file_dialog.h"
#include "serial_settings_dialog.h"

#include "gui_codes.h"
#include "plat_dirs.h"
#include "plat_seqpacket.h"
#include "private_network.h"
#include "pty_app.h"
#include "test_env.h"
#include "test_process.h"
#include "wire_bytes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;

namespace {

// The boxes bind their real ports: the test program has a network of its own.
const bool g_private_network = testbed::enter_private_network();

const char* kAlpha = "127.0.10.2";
const char* kAlphaMac = "00:90:E8:0A:00:02";
const char* kAlphaPassword = "alpha-pw";
const char* kBeta = "127.0.10.3";
const char* kBetaMac = "00:90:E8:0A:00:03";
const char* kGamma = "127.0.10.4"; // appears only after the broadcast search
const char* kGammaMac = "00:90:E8:0A:00:04";
const char* kNewAlpha = "127.0.10.9";
const char* kDelta = "127.0.11.2"; // typed in on the COM page
const char* kDeltaMac = "00:90:E8:0B:00:02";
const char* kEpsilon = "127.0.12.2"; // found by the COM page's Add COM
const char* kEpsilonMac = "00:90:E8:0C:00:02";
const char* kZeta = "127.0.13.2"; // configured through the settings dialog
const char* kZetaMac = "00:90:E8:0D:00:02";
const char* kZetaPassword = "zeta-pw";
const char* kEta = "127.0.14.2"; // its settings exported and imported
const char* kEtaMac = "00:90:E8:0E:00:02";
const char* kEtaPassword = "eta-pw";

// The dialog of this type that is open now, or null.
template <typename Dialog>
Dialog* OpenDialog(DialogManager& dialogs)
{
    for (QDialog* d : dialogs.OpenDialogs())
        if (auto* found = qobject_cast<Dialog*>(d))
            return found;
    return nullptr;
}

// Each of these COM ports reaches its own box port, which echoes an application's line.
void ExpectComPortsEcho(std::initializer_list<int> coms)
{
    for (int com : coms) {
        testbed::PtyApp app(plat::com_dir() + "/COM" + std::to_string(com));
        ASSERT_TRUE(app.ok()) << "COM" << com;
        ASSERT_TRUE(app.set_line(115200));
        const std::string line = "hello through COM" + std::to_string(com) + "\n";
        ASSERT_TRUE(app.write_all(line));
        EXPECT_EQ(app.read_exact(line.size()), line);
    }
}

bool ComLinkExists(int com) { return ::access((plat::com_dir() + "/COM" + std::to_string(com)).c_str(), F_OK) == 0; }

// ZERN.ini as the window last saved it.
std::string ZernIni()
{
    std::string ini;
    EXPECT_TRUE(MakeIniPath(IniFile::Mapping, &ini));
    return ztest::read_file(ini);
}

void SelectComRow(MainWindow& window, int row)
{
    FindComPage(window).List()->clearSelection();
    FindComPage(window).List()->topLevelItem(row)->setSelected(true);
}

template <typename Dialog>
Dialog* WaitForDialog(DialogManager& dialogs, int timeout_ms = 10000)
{
    Dialog* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = OpenDialog<Dialog>(dialogs)) != nullptr; }, timeout_ms);
    return found;
}

// A two-port box typed in with the Add COM by IP dialog of the COM page.
void TypeInTwoPortBox(MainWindow& window, const char* address)
{
    FindAction(window, MainText::ComInput)->trigger();
    InputComDialog* input = WaitForDialog<InputComDialog>(window.Work().dialogs);
    ASSERT_NE(input, nullptr);
    input->AddressEdit()->setText(address);
    input->PortCountBox()->setCurrentIndex(1); // 2 ports
    QTest::mouseClick(input->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<InputComDialog>(window.Work().dialogs); }, 20000));
    // The apply makes the COM ports from a worker.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window.Work().jobs.Running() && window.Work().gate.Waiting() == 0; }, 20000));
}

int RowOf(QTreeWidget* list, const char* mac)
{
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        if (list->topLevelItem(r)->text(DEVICE_COL_MAC) == mac)
            return r;
    return -1;
}

void SelectOnly(QTreeWidget* list, int row)
{
    list->clearSelection();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
}

QString InfoOf(MainWindow& w, const char* mac)
{
    const int row = RowOf(FindDevicePage(w).List(), mac);
    return row < 0 ? QString() : FindDevicePage(w).List()->topLevelItem(row)->text(DEVICE_COL_INFO);
}

// A setting as the box holds it, asked on its management port directly: the text after the
// reply's name field, or "" when the box does not answer.
std::string BoxSetting(const char* box, const std::string& name)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(8889);
    ::inet_pton(AF_INET, box, &a.sin_addr);
    std::string value;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        uint8_t r[384] = {};
        wire::Writer w(r, sizeof r);
        w.be32(1); // get
        w.text(40, "");
        w.text(40, "");
        w.text(40, name);
        w.be32(3); // a text
        ::send(fd, r, sizeof r, MSG_NOSIGNAL);
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end && value.empty()) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[1024];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
            while (got.size() >= 300 && value.empty()) {
                std::string one = got.substr(0, 300);
                got.erase(0, 300);
                if (one.compare(0, name.size(), name) == 0)
                    value = one;
            }
        }
    }
    ::close(fd);
    return value;
}

// A number setting as the box holds it (the word after the reply's name and type), or -1.
long BoxNumber(const char* box, const std::string& name)
{
    const std::string reply = BoxSetting(box, name);
    if (reply.size() < 48)
        return -1;
    return long(wire::get_be32(reinterpret_cast<const uint8_t*>(reply.data()) + 44));
}

// The box at `address` found by a search by address, added to the device page and logged in to.
void FindAndLogIn(MainWindow& window, const char* address, const char* password)
{
    DialogManager& dialogs = window.Work().dialogs;
    FindAction(window, MainText::DeviceSearchIp)->trigger();
    SearchAddressDialog* by_address = WaitForDialog<SearchAddressDialog>(dialogs);
    ASSERT_NE(by_address, nullptr);
    by_address->AddressEdit()->setText(address);
    QTest::mouseClick(by_address->OkButton(), Qt::LeftButton);
    SearchingDialog* searching = WaitForDialog<SearchingDialog>(dialogs);
    ASSERT_NE(searching, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return searching->List()->topLevelItemCount() == 1; }, 30000));
    QTest::mouseClick(searching->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FindDevicePage(window).List()->topLevelItemCount() == 1; }, 10000));
    SelectOnly(FindDevicePage(window).List(), 0);
    FindAction(window, MainText::DeviceLogin)->trigger();
    LoginDialog* login = WaitForDialog<LoginDialog>(dialogs);
    ASSERT_NE(login, nullptr);
    login->PasswordEdit()->setText(password);
    QTest::mouseClick(login->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<LoginDialog>(dialogs); }, 10000));
}

// For the later tests: the engine (with its bridge, and discovery when asked) started after
// the test's boxes, and the window over it once the bridge has joined the hub.
class ComPageRun {
public:
    ztest::TestEnv env;
    FakeMessageDisplay messages;

    // The engine's settings; before the boxes start.
    bool Prepare(const char* local_ipv4) { return PrepareEngineForTestGui(env, local_ipv4); }

    ::testing::AssertionResult Start(bool with_discovery)
    {
        top_ = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-gui_only" }, env.root());
        if (!ztest::eventually([] { return ::access(plat::gui_pipe_path().c_str(), F_OK) == 0; }, 60000))
            return ::testing::AssertionFailure() << "no GUI pipe: " << top_->err();
        bridge_ = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-zern" }, env.root());
        if (with_discovery)
            discovery_ = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-ad" }, env.root());
        MainWindowParts parts;
        parts.channel = &pipe_;
        parts.open_pipe = [this] { return pipe_.PipeOpen(GUI_CHANNEL); };
        parts.language_file = ZERN_LANGUAGE_FILE;
        parts.messages = &messages;
        window_ = std::make_unique<MainWindow>(parts);
        if (window_->Start() != PIPE_OPEN_OK)
            return ::testing::AssertionFailure() << "the window has no pipe";
        window_->show();
        window_->Work().dialogs.SetIntervals(300, 100);
        if (!ztest::eventually(
                [this] { return Exchange(pipe_, guiwire::GUI_REQ_COM_MAP_QUERY, {}).kind == ReplyKind::Accepted; },
                30000))
            return ::testing::AssertionFailure() << "the bridge did not join the hub";
        // Discovery answers a result query (with nothing found yet) once it has joined.
        if (with_discovery
            && !ztest::eventually(
                [this] {
                    return Exchange(pipe_, guiwire::GUI_REQ_SEARCH_RESULT_QUERY, {}).kind == ReplyKind::Accepted;
                },
                30000))
            return ::testing::AssertionFailure() << "discovery did not join the hub";
        return ::testing::AssertionSuccess();
    }

    MainWindow& window() { return *window_; }

    // Once an application has closed a COM port, the bridge tells so within a moment: the COM
    // commands refuse to change a port that is still open.
    bool WaitUntilClosed(int com)
    {
        return ztest::eventually([&] { return AskComPortOpen(pipe_, uint32_t(com)) == ComPortAnswer::No; }, 10000);
    }

    // A two-port box at `address` (with a password when one is given), then the engine and the
    // window over it.
    ::testing::AssertionResult StartWithBox(const char* local_ipv4, const char* address, const char* mac,
                                            const char* name, bool with_discovery, const char* password = "")
    {
        if (!Prepare(local_ipv4))
            return ::testing::AssertionFailure() << "the engine's settings";
        std::vector<std::string> args { "--ipv4", address, "--mac", mac, "--name", name, "--ports", "2" };
        if (*password)
            args.insert(args.end(), { "--password", password });
        box_ = std::make_unique<ztest::TestProcess>("boxsim", args, env.root());
        if (!ztest::eventually([this] { return box_->out().find("ready") != std::string::npos; }, 10000))
            return ::testing::AssertionFailure() << box_->err();
        return Start(with_discovery);
    }

    // As StartWithBox, and the box found by its address and logged in to.
    ::testing::AssertionResult StartWithLoggedInBox(const char* local_ipv4, const char* address, const char* mac,
                                                    const char* name, const char* password)
    {
        if (::testing::AssertionResult started = StartWithBox(local_ipv4, address, mac, name, true, password); !started)
            return started;
        FindAndLogIn(*window_, address, password);
        if (::testing::Test::HasFatalFailure())
            return ::testing::AssertionFailure() << "not logged in: " << LastMessage();
        return ::testing::AssertionSuccess();
    }

    std::string LastMessage() const
    {
        return messages.messages.empty() ? std::string() : messages.messages.back().second;
    }

    // Closes the window; the top process ends, and whatever is left is stopped.
    ::testing::AssertionResult Finish()
    {
        window_->close();
        const bool ended = top_->wait(30000);
        for (pid_t pid : ztest::processes_of(env, ""))
            if (pid != ::getpid())
                ::kill(pid, SIGTERM);
        if (!ended)
            return ::testing::AssertionFailure() << top_->err();
        return ::testing::AssertionSuccess();
    }

private:
    static PipeBounds Bounds()
    {
        PipeBounds bounds;
        bounds.connect_ms = 30000;
        return bounds;
    }

    PipeClient pipe_ { {}, Bounds() };
    std::unique_ptr<ztest::TestProcess> box_;
    std::unique_ptr<ztest::TestProcess> top_;
    std::unique_ptr<ztest::TestProcess> bridge_;
    std::unique_ptr<ztest::TestProcess> discovery_;
    std::unique_ptr<MainWindow> window_;
};

// Searches from the add-device dialog, again whenever a search ended, until the searching dialog
// lists `boxes` boxes (discovery may miss a box's first answer on a loaded machine).
bool SearchUntilListed(DialogManager& dialogs, AddDeviceDialog* add, int boxes)
{
    return ztest::eventually(
        [&] {
            if (!OpenDialog<SearchingDialog>(dialogs) && add->SearchButton()->isEnabled())
                QTest::mouseClick(add->SearchButton(), Qt::LeftButton);
            SearchingDialog* searching = OpenDialog<SearchingDialog>(dialogs);
            QTest::qWait(300);
            return searching && searching->List()->topLevelItemCount() == boxes;
        },
        60000);
}

} // namespace

TEST(GuiWindowEndToEnd, SearchAddLogInFindAssignRemoveAndClose)
{
    ASSERT_TRUE(g_private_network) << "the boxes need a network of the test's own";
    TestApplication<GuardedApplication>();
    ztest::TestEnv env;
    ASSERT_TRUE(PrepareEngineForTestGui(env, "127.0.10.1"));

    auto box = [&](const char* ip, const char* mac, const char* name, const char* password) {
        std::vector<std::string> args { "--ipv4", ip, "--mac", mac, "--name", name, "--ports", "2" };
        if (*password)
            args.insert(args.end(), { "--password", password });
        return std::make_unique<ztest::TestProcess>("boxsim", args, env.root());
    };
    auto alpha = box(kAlpha, kAlphaMac, "ALPHA", kAlphaPassword);
    auto beta = box(kBeta, kBetaMac, "BETA", "");
    for (auto* b : { alpha.get(), beta.get() })
        ASSERT_TRUE(ztest::eventually([&] { return b->out().find("ready") != std::string::npos; }, 10000)) << b->err();

    ztest::TestProcess top("ky_top", { "-gui_only" }, env.root());
    ASSERT_TRUE(ztest::eventually([&] { return ::access(plat::gui_pipe_path().c_str(), F_OK) == 0; }, 60000))
        << top.err();
    ztest::TestProcess bridge("ky_top", { "-zern" }, env.root());
    ztest::TestProcess discovery("ky_top", { "-ad" }, env.root());

    PipeBounds bounds;
    bounds.connect_ms = 30000;
    PipeClient pipe({}, bounds);
    FakeMessageDisplay messages;
    MainWindowParts parts;
    parts.channel = &pipe;
    parts.open_pipe = [&pipe] { return pipe.PipeOpen(GUI_CHANNEL); };
    parts.language_file = ZERN_LANGUAGE_FILE;
    parts.messages = &messages;
    MainWindow window(parts);
    ASSERT_EQ(window.Start(), PIPE_OPEN_OK);
    window.show();
    DialogManager& dialogs = window.Work().dialogs;
    dialogs.SetIntervals(300, 100);
    auto last_message = [&] { return messages.messages.empty() ? std::string() : messages.messages.back().second; };

    // Broadcast search from the add-device dialog: both boxes, both added.
    FindAction(window, MainText::DeviceAdd)->trigger();
    AddDeviceDialog* add = WaitForDialog<AddDeviceDialog>(dialogs);
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(SearchUntilListed(dialogs, add, 2)) << "discovery finds both boxes";
    QTest::mouseClick(OpenDialog<SearchingDialog>(dialogs)->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return add->List()->topLevelItemCount() == 2; }, 10000));
    if (!add->AllBox()->isChecked())
        QTest::mouseClick(add->AllBox(), Qt::LeftButton);
    QTest::mouseClick(add->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FindDevicePage(window).List()->topLevelItemCount() == 2; }, 10000))
        << last_message();
    EXPECT_EQ(InfoOf(window, kAlphaMac), "Login required");

    // Log in to ALPHA: a wrong password first (the dialog stays), then the right one.
    SelectOnly(FindDevicePage(window).List(), RowOf(FindDevicePage(window).List(), kAlphaMac));
    FindAction(window, MainText::DeviceLogin)->trigger();
    LoginDialog* login = WaitForDialog<LoginDialog>(dialogs);
    ASSERT_NE(login, nullptr);
    login->PasswordEdit()->setText("wrong");
    QTest::mouseClick(login->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(login->Waiting()) << "the engine answers a wrong password after a pause, on a worker";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !login->Waiting(); }, 20000));
    EXPECT_EQ(last_message(), "Login failed. Please check the password and try again.");
    EXPECT_EQ(InfoOf(window, kAlphaMac), "Login required");
    ASSERT_EQ(OpenDialog<LoginDialog>(dialogs), login);
    login->PasswordEdit()->setText(kAlphaPassword);
    QTest::mouseClick(login->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<LoginDialog>(dialogs); }, 10000));
    EXPECT_EQ(InfoOf(window, kAlphaMac), "Logged in");
    EXPECT_EQ(FindInfoLog(window)->Book().Rows().back().text, std::string("Logged in: NV540-4 (") + kAlphaMac + ")");

    // A third box, found by its address.
    auto gamma = box(kGamma, kGammaMac, "GAMMA", "");
    ASSERT_TRUE(ztest::eventually([&] { return gamma->out().find("ready") != std::string::npos; }, 10000));
    FindAction(window, MainText::DeviceSearchIp)->trigger();
    SearchAddressDialog* by_address = WaitForDialog<SearchAddressDialog>(dialogs);
    ASSERT_NE(by_address, nullptr);
    by_address->AddressEdit()->setText(kGamma);
    QTest::mouseClick(by_address->OkButton(), Qt::LeftButton);
    SearchingDialog* searching = WaitForDialog<SearchingDialog>(dialogs);
    ASSERT_NE(searching, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return searching->List()->topLevelItemCount() == 1; }, 30000));
    QTest::mouseClick(searching->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FindDevicePage(window).List()->topLevelItemCount() == 3; }, 10000));
    EXPECT_GE(RowOf(FindDevicePage(window).List(), kGammaMac), 0);

    // A new IPv4 address for ALPHA: the box takes it, saves and restarts; the countdown runs out.
    SelectOnly(FindDevicePage(window).List(), RowOf(FindDevicePage(window).List(), kAlphaMac));
    FindAction(window, MainText::DeviceAssign)->trigger();
    AssignIPv4Dialog* assign = WaitForDialog<AssignIPv4Dialog>(dialogs);
    ASSERT_NE(assign, nullptr);
    assign->AddressEdit()->setText(kNewAlpha);
    QTest::mouseClick(assign->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<AssignIPv4Dialog>(dialogs); }, 20000)) << last_message();
    EXPECT_EQ(FindDevicePage(window)
                  .List()
                  ->topLevelItem(RowOf(FindDevicePage(window).List(), kAlphaMac))
                  ->text(DEVICE_COL_IP),
              kNewAlpha);
    EXPECT_TRUE(InfoOf(window, kAlphaMac).startsWith("Restarting:")) << InfoOf(window, kAlphaMac).toStdString();
    EXPECT_TRUE(FindDevicePage(window).Timer().isActive());
    EXPECT_FALSE(FindAction(window, MainText::DeviceRemove)->isEnabled()) << "the restarting box left the selection";
    while (window.Work().state.DeviceList.front()->RebootCountdown > 0 || FindDevicePage(window).Timer().isActive())
        FindDevicePage(window).CountdownTick();
    EXPECT_EQ(InfoOf(window, kAlphaMac), "Logged in");
    ASSERT_TRUE(
        ztest::eventually([&] { return BoxSetting(kNewAlpha, "Ss_IA").find(kNewAlpha) != std::string::npos; }, 30000))
        << "the box answers on its new address after its restart";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<ProcessingDialog>(dialogs); }, 30000))
        << "the reboot wait ends";

    // BETA goes.
    SelectOnly(FindDevicePage(window).List(), RowOf(FindDevicePage(window).List(), kBetaMac));
    FindAction(window, MainText::DeviceRemove)->trigger();
    EXPECT_EQ(FindDevicePage(window).List()->topLevelItemCount(), 2);
    EXPECT_EQ(RowOf(FindDevicePage(window).List(), kBetaMac), -1);

    // Closing the window ends the engine's GUI service, then the top process in its order.
    window.close();
    ASSERT_TRUE(top.wait(30000)) << top.err();
    const std::string log = top.err();
    const size_t exit_seen = log.find("GUI_REQ_EXIT");
    const size_t service_ends = log.find("GUI request service ends", exit_seen);
    const size_t unlocked = log.find("free process lock kyTOP", service_ends);
    EXPECT_NE(exit_seen, std::string::npos);
    EXPECT_NE(service_ends, std::string::npos);
    EXPECT_NE(unlocked, std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);

    for (pid_t pid : ztest::processes_of(env, ""))
        if (pid != ::getpid())
            ::kill(pid, SIGTERM);
}

// A box typed in on the COM page: its two ports become COM ports that carry an application's bytes
// to the box and back, the mapping is in ZERN.ini, and the COM list shows both ports created.
TEST(GuiWindowEndToEnd, AddComByAddressMakesComPortsThatCarryBytes)
{
    ASSERT_TRUE(g_private_network) << "the boxes need a network of the test's own";
    TestApplication<GuardedApplication>();
    ComPageRun run;
    ASSERT_TRUE(run.StartWithBox("127.0.11.1", kDelta, kDeltaMac, "DELTA", false));
    MainWindow& window = run.window();

    ASSERT_NO_FATAL_FAILURE(TypeInTwoPortBox(window, kDelta));
    EXPECT_TRUE(run.messages.messages.empty()) << run.messages.messages.front().second;

    ASSERT_EQ(window.Work().state.Mappings.ComMappingList().size(), 1u);
    for (const CComPortInfo& port : window.Work().state.Mappings.ComMappingList()[0].Ports)
        EXPECT_EQ(port.Created, 1) << "COM" << port.ComPort;
    EXPECT_EQ(FindComPage(window).List()->topLevelItemCount(), 2);
    const std::string saved = ZernIni();
    EXPECT_NE(saved.find(std::string("IP=") + kDelta), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Port 2]\r\nComPort=2\r\nEnabled=1\r\n"), std::string::npos) << saved;

    ExpectComPortsEcho({ 1, 2 });
    EXPECT_TRUE(run.Finish());
}

// A box found by a broadcast search from the COM page's Add COM: its two ports become COM ports
// that carry an application's bytes to the box and back, and the mapping is in ZERN.ini.
TEST(GuiWindowEndToEnd, AddComFromASearchMakesComPortsThatCarryBytes)
{
    ASSERT_TRUE(g_private_network) << "the boxes need a network of the test's own";
    TestApplication<GuardedApplication>();
    ComPageRun run;
    ASSERT_TRUE(run.StartWithBox("127.0.12.1", kEpsilon, kEpsilonMac, "EPSILON", true));
    MainWindow& window = run.window();
    DialogManager& dialogs = window.Work().dialogs;

    FindAction(window, MainText::ComAdd)->trigger();
    AddDeviceDialog* add = WaitForDialog<AddDeviceDialog>(dialogs);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->Mode(), AddDeviceMode::Com);
    ASSERT_TRUE(SearchUntilListed(dialogs, add, 1)) << "discovery finds the box";
    QTest::mouseClick(OpenDialog<SearchingDialog>(dialogs)->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return add->List()->topLevelItemCount() == 1; }, 10000));
    EXPECT_EQ(add->List()->topLevelItem(0)->checkState(0), Qt::Checked) << "not yet mapped";
    QTest::mouseClick(add->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<AddDeviceDialog>(dialogs); }, 20000));
    // The apply makes the COM ports from a worker.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window.Work().jobs.Running() && window.Work().gate.Waiting() == 0; }, 20000));
    EXPECT_TRUE(run.messages.messages.empty()) << run.messages.messages.front().second;
    EXPECT_TRUE(window.Work().state.DeviceList.empty()) << "the device page is not touched";

    ASSERT_EQ(window.Work().state.Mappings.ComMappingList().size(), 1u);
    const CComInfo& mapping = window.Work().state.Mappings.ComMappingList()[0];
    EXPECT_EQ(mapping.IP, kEpsilon);
    EXPECT_EQ(mapping.ServerName, "EPSILON");
    ASSERT_EQ(mapping.Ports.size(), 2u);
    for (const CComPortInfo& port : mapping.Ports)
        EXPECT_EQ(port.Created, 1) << "COM" << port.ComPort;
    EXPECT_EQ(FindComPage(window).List()->topLevelItemCount(), 2);
    const std::string saved = ZernIni();
    EXPECT_NE(saved.find(std::string("ServerName=EPSILON\r\nIP=") + kEpsilon), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Port 2]\r\nComPort=2\r\nEnabled=1\r\n"), std::string::npos) << saved;

    ExpectComPortsEcho({ 1, 2 });
    EXPECT_TRUE(run.Finish());
}

// A mapped box renumbered, switched off and on, and removed on the COM page: each step shows in
// the engine's COM ports and in ZERN.ini.
TEST(GuiWindowEndToEnd, RenumberDisableEnableAndRemoveFollowTheComPorts)
{
    ASSERT_TRUE(g_private_network) << "the boxes need a network of the test's own";
    TestApplication<GuardedApplication>();
    ComPageRun run;
    ASSERT_TRUE(run.StartWithBox("127.0.11.1", kDelta, kDeltaMac, "DELTA", false));
    MainWindow& window = run.window();
    ASSERT_NO_FATAL_FAILURE(TypeInTwoPortBox(window, kDelta));
    // The COM status refresh asks on a worker; what waits behind it runs once it has answered.
    auto settle = [&] {
        return QTest::qWaitFor([&] { return !window.Work().jobs.Running() && window.Work().gate.Waiting() == 0; },
                               20000);
    };
    ShowPage(window, PAGE_COM_MAPPING);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(ComLinkExists(1));

    // Port 1 moves from COM1 to COM10.
    SelectComRow(window, 0);
    FindAction(window, MainText::ComModify)->trigger();
    ComNumberDialog* numbers = WaitForDialog<ComNumberDialog>(window.Work().dialogs);
    ASSERT_NE(numbers, nullptr);
    numbers->NumberBox()->setCurrentIndex(9);
    QTest::mouseClick(numbers->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<ComNumberDialog>(window.Work().dialogs); }, 20000));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(run.messages.messages.empty()) << run.messages.messages.front().second;
    EXPECT_FALSE(ComLinkExists(1));
    ExpectComPortsEcho({ 10 });
    EXPECT_NE(ZernIni().find("[Port 1]\r\nComPort=10\r\nEnabled=1\r\n"), std::string::npos);

    // Off: the COM port goes; on again: it comes back and carries bytes.
    ASSERT_TRUE(run.WaitUntilClosed(10));
    SelectComRow(window, 0);
    FindAction(window, MainText::ComDisable)->trigger();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(ComLinkExists(10));
    EXPECT_NE(ZernIni().find("[Port 1]\r\nComPort=10\r\nEnabled=0\r\n"), std::string::npos);
    FindAction(window, MainText::ComEnable)->trigger();
    ASSERT_TRUE(settle());
    ExpectComPortsEcho({ 10 });
    EXPECT_NE(ZernIni().find("[Port 1]\r\nComPort=10\r\nEnabled=1\r\n"), std::string::npos);

    // Removed: both COM ports go, and the box leaves ZERN.ini.
    ASSERT_TRUE(run.WaitUntilClosed(10));
    FindAction(window, MainText::ComRemove)->trigger();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(run.messages.messages.empty()) << run.messages.messages.front().second;
    EXPECT_FALSE(ComLinkExists(10));
    EXPECT_FALSE(ComLinkExists(2));
    EXPECT_EQ(FindComPage(window).List()->topLevelItemCount(), 0);
    EXPECT_EQ(ZernIni().find(kDelta), std::string::npos) << ZernIni();
    EXPECT_TRUE(run.Finish());
}

// A box configured through the settings dialog: its settings are read, its server name (14 letters
// in the 15 bytes the box keeps: "ü" takes two) and the baud rate of its second port changed, and
// after OK the box holds both, the name whole, once it has restarted.
TEST(GuiWindowEndToEnd, ConfigureChangesTheServerNameAndABaudRateThatTheBoxKeepsAfterItsRestart)
{
    ASSERT_TRUE(g_private_network) << "the boxes need a network of the test's own";
    TestApplication<GuardedApplication>();
    ComPageRun run;
    // The box, found by its address and logged in to.
    ASSERT_TRUE(run.StartWithLoggedInBox("127.0.13.1", kZeta, kZetaMac, "ZETA", kZetaPassword));
    MainWindow& window = run.window();
    DialogManager& dialogs = window.Work().dialogs;
    FakeMessageDisplay& messages = run.messages;
    auto last_message = [&] { return run.LastMessage(); };

    // Configure: the read runs, then the settings dialog shows what the box holds.
    SelectOnly(FindDevicePage(window).List(), 0);
    FindAction(window, MainText::DeviceConfigure)->trigger();
    DeviceSettingsDialog* settings = WaitForDialog<DeviceSettingsDialog>(dialogs, 30000);
    ASSERT_NE(settings, nullptr) << last_message();
    EXPECT_EQ(settings->ServerNameEdit()->text(), "ZETA");
    ASSERT_EQ(settings->PortList()->topLevelItemCount(), 2);
    EXPECT_EQ(settings->PortList()->topLevelItem(1)->text(1), "Port 2");
    EXPECT_TRUE(settings->PortList()->topLevelItem(1)->text(2).startsWith("115200, 8, "));

    // Every other value stays as the box reported it: the checks take them as they are.
    const std::string name = "B\xC3\xBCro-Server-12";
    settings->ServerNameEdit()->setText(QString::fromStdString(name));
    settings->Tabs()->setCurrentIndex(DeviceSettingsDialog::TAB_SERIAL);
    settings->PortList()->topLevelItem(1)->setSelected(true);
    QTest::mouseClick(settings->PortSettingsButton(), Qt::LeftButton);
    SerialSettingsDialog* serial = WaitForDialog<SerialSettingsDialog>(dialogs);
    ASSERT_NE(serial, nullptr);
    serial->BaudBox()->setCurrentIndex(12); // 9600
    QTest::mouseClick(serial->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<SerialSettingsDialog>(dialogs); }, 10000));
    EXPECT_EQ(settings->PortList()->topLevelItem(1)->text(2), "9600,N,8,1,No flowctrl");

    messages.messages.clear();
    QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(messages.messages.empty()) << last_message();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<DeviceSettingsDialog>(dialogs); }, 60000)) << last_message();
    EXPECT_TRUE(messages.messages.empty()) << last_message();
    EXPECT_EQ(FindInfoLog(window)->Book().Rows().back().text,
              std::string("Configuration Changed: NV540-4 (") + kZetaMac + ")");
    EXPECT_GT(window.Work().state.DeviceList.front()->RebootCountdown, 0) << "the box restarts";
    EXPECT_EQ(window.Work().state.DeviceList.front()->ServerName, name);

    // After its restart the box holds both.
    ASSERT_TRUE(
        ztest::eventually([&] { return BoxSetting(kZeta, "Ss_BS").find(name + '\0') != std::string::npos; }, 30000))
        << "the server name, whole";
    EXPECT_EQ(BoxNumber(kZeta, "SP_P2_BR"), 12) << "the second port's baud rate";
    EXPECT_EQ(BoxNumber(kZeta, "SP_P1_BR"), 16) << "the first port as it was";

    EXPECT_TRUE(run.Finish());
}

TEST(GuiWindowEndToEnd, ExportedSettingsComeBackThroughAnImportAndAFirmwareUpdateWithoutLoaderIsRefused)
{
    ASSERT_TRUE(g_private_network) << "the boxes need a network of the test's own";
    TestApplication<GuardedApplication>();
    ComPageRun run;
    ASSERT_TRUE(run.StartWithLoggedInBox("127.0.14.1", kEta, kEtaMac, "ETA", kEtaPassword));
    MainWindow& window = run.window();
    DialogManager& dialogs = window.Work().dialogs;
    FakeMessageDisplay& messages = run.messages;
    auto last_message = [&] { return run.LastMessage(); };

    // The engine has no firmware loader: the update is refused, and the user is told so.
    const std::string image = run.env.root() + "/image.bin";
    std::ofstream(image) << "firmware";
    messages.messages.clear();
    SelectOnly(FindDevicePage(window).List(), 0);
    FindAction(window, MainText::DeviceUpgrade)->trigger();
    SelectFileDialog* chooser = WaitForDialog<SelectFileDialog>(dialogs);
    ASSERT_NE(chooser, nullptr);
    chooser->PathChosen(QString::fromStdString(image));
    QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->Waiting(); }, 30000)) << "the box is asked on a worker";
    EXPECT_EQ(last_message(), window.Work().texts("ID_FW_UPDATE_REFUSED"));
    EXPECT_EQ(window.Work().state.DeviceList.front()->UploadCountdown, 0);
    QTest::mouseClick(chooser->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<SelectFileDialog>(dialogs); }, 10000));

    // Export: the box's settings in a file.
    const std::string file = run.env.root() + "/eta.ini";
    messages.messages.clear();
    SelectOnly(FindDevicePage(window).List(), 0);
    FindAction(window, MainText::DeviceExport)->trigger();
    chooser = WaitForDialog<SelectFileDialog>(dialogs);
    ASSERT_NE(chooser, nullptr);
    chooser->PathChosen(QString::fromStdString(file));
    QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<SelectFileDialog>(dialogs); }, 60000)) << last_message();
    EXPECT_EQ(last_message(), window.Work().texts("ID_EXPORT_CONFIG_OK"));
    std::string content = ztest::read_file(file);
    ASSERT_NE(content.find("ServerName=ETA\r\n"), std::string::npos) << content;
    ASSERT_NE(content.find("[Port 2]\r\nDescription=Port 2\r\n"), std::string::npos) << content;

    // The file, with a new server name, imported: the settings dialog shows it, OK writes it.
    content.replace(content.find("ServerName=ETA"), 14, "ServerName=LAB-9");
    std::ofstream(file, std::ios::trunc) << content;
    messages.messages.clear();
    SelectOnly(FindDevicePage(window).List(), 0);
    FindAction(window, MainText::DeviceImport)->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            SelectFileDialog* d = OpenDialog<SelectFileDialog>(dialogs);
            return d && d->isVisible();
        },
        60000))
        << last_message();
    chooser = OpenDialog<SelectFileDialog>(dialogs);
    chooser->PathChosen(QString::fromStdString(file));
    if (QMessageBox* question = chooser->ReplaceQuestion())
        question->button(QMessageBox::Yes)->click();
    QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
    DeviceSettingsDialog* settings = WaitForDialog<DeviceSettingsDialog>(dialogs);
    ASSERT_NE(settings, nullptr) << last_message();
    EXPECT_EQ(settings->ServerNameEdit()->text(), "LAB-9");
    EXPECT_EQ(settings->PortList()->topLevelItem(1)->text(1), "Port 2");
    // The box's own defaults name loopback as gateway and DNS server, which no box may take.
    settings->Field(SettingsField::Gateway)->clear();
    settings->Field(SettingsField::DNS)->clear();
    QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpenDialog<DeviceSettingsDialog>(dialogs); }, 60000)) << last_message();
    EXPECT_TRUE(messages.messages.empty()) << last_message();
    EXPECT_EQ(window.Work().state.DeviceList.front()->ServerName, "LAB-9");
    ASSERT_TRUE(ztest::eventually([&] { return BoxSetting(kEta, "Ss_BS").find("LAB-9") != std::string::npos; }, 30000))
        << "the server name, after the box's restart";

    EXPECT_TRUE(run.Finish());
}
