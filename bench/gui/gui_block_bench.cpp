// How long the window's thread is blocked while a user works, run by hand: the real "ky_top
// -gui_only" (with its bridge and discovery) and two simulated boxes in a network namespace of the
// bench's own, the real main window offscreen, and each action run through the window's own
// commands and dialogs: broadcast search, login with a wrong and with the right password,
// Configure (the settings read), save and reboot, Add COM, the engine killed and started again,
// a login with a wrong password whose dialog is closed at once, followed by Add COM and a
// broadcast search while the engine still asks the box, then (every mapping removed) a COM list
// of 256 ports imported, every process of the engine killed and "ky_top -gui" started, so
// that the window makes all 256 COM ports again in its new bridge, and Modify (up to its dialog)
// and Disable with all 256 mappings selected. Meanwhile a probe thread posts a tiny event to the
// window's thread every 20 ms; how late each is handled is how long that thread could not answer. Printed per action: the longest block, the 99th percentile, the number of
// probes and how long the action took. A block shorter than the probe's period may fall between
// two probes, and a probe sees a block from where it was posted on: a block of B ms reads as at
// least B - 20 ms.
//
//   gui_block_bench [--ports N] [--mappings M] [--accessibility]
//                  (a release build: build/release/bin/gui_block_bench)
//     --ports N        serial ports of each simulated box, 1 to 8 (default 2): Add COM maps them all
//     --mappings M     M more COM mappings (0 to 224, default 0) in ZERN.ini before the window
//                      starts, to boxes nobody simulates: the COM page's status refresh and every
//                      apply carry them
//     --accessibility  the window on a private X desktop with its accessibility bridge on and a
//                      screen reader stand-in listening on the AT-SPI bus (private_desktop.h), as
//                      a screen reader user has it; the accessibility events it took are printed
//                      per action
//
// Discovery is kept on loopback (ZERN_BROADCAST=127.255.255.255, ZERN_MCAST6=::1); the boxes
// live on 127.0.30.2 and 127.0.30.3; the imported COM list maps boxes on 127.0.32.x that nobody
// simulates (a COM port is made without its box).
#include "add_device_dialog.h"
#include "private_desktop.h"
#include "box_core.h"
#include "com_number_dialog.h"
#include "device/device_list.h"
#include "device_settings_dialog.h"
#include "dialog_manager.h"
#include "info_log_view.h"
#include "pipe/gui_request.h"
#include "pipe/pipe_client.h"
#include "login_dialog.h"
#include "main_window.h"
#include "window_finder.h"
#include "processing_dialog.h"
#include "searching_dialog.h"
#include "select_file_dialog.h"
#include "settings_job_runner.h"

#include "files/language_file.h"
#include "gui_codes.h"
#include "plat_seqpacket.h"
#include "plat_spawn.h"
#include "private_network.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zgui;
using namespace zgui::fakes;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kProbeMs = 20;
const char* kBoxA = "127.0.30.2"; // with a password
const char* kBoxAMac = "02:00:1e:00:00:02";
const char* kBoxAPassword = "bench-pw";
const char* kBoxB = "127.0.30.3";
const char* kBoxBMac = "02:00:1e:00:00:03";

// One probe: posted by the probe thread at `posted`, handled on the window's thread.
class ProbeEvent final : public QEvent {
public:
    static QEvent::Type Kind()
    {
        static const QEvent::Type kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    explicit ProbeEvent(Clock::time_point at) : QEvent(Kind()), posted(at) {}
    const Clock::time_point posted;
};

struct Figures {
    std::string action;
    double longest_ms = 0;
    double p99_ms = 0;
    size_t probes = 0;
    double took_ms = 0;
    bool done = false;
    long a11y_events = -1; // taken by the screen reader stand-in (-1: no accessibility)
};

// Lives on the window's thread; its own thread posts a probe every 20 ms while it lives.
class Probe final : public QObject {
public:
    Probe()
    {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                QCoreApplication::postEvent(this, new ProbeEvent(Clock::now()));
                std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
            }
        });
    }
    ~Probe() override
    {
        stop_ = true;
        thread_.join();
        QCoreApplication::removePostedEvents(this);
    }

    void Begin(const std::string& action)
    {
        figures_ = Figures {};
        figures_.action = action;
        samples_.clear();
        recording_ = true;
        began_ = Clock::now();
    }
    Figures End(bool done)
    {
        // The probes posted before the end still count: they tell how late the thread was.
        QCoreApplication::sendPostedEvents(this, ProbeEvent::Kind());
        recording_ = false;
        figures_.done = done;
        figures_.took_ms = std::chrono::duration<double, std::milli>(Clock::now() - began_).count();
        figures_.probes = samples_.size();
        if (!samples_.empty()) {
            std::sort(samples_.begin(), samples_.end());
            figures_.longest_ms = samples_.back();
            figures_.p99_ms = samples_[std::min(samples_.size() - 1, size_t(double(samples_.size()) * 0.99))];
        }
        return figures_;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != ProbeEvent::Kind())
            return QObject::event(e);
        if (recording_) {
            const auto* probe = static_cast<ProbeEvent*>(e);
            samples_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - probe->posted).count());
        }
        return true;
    }

private:
    std::thread thread_;
    std::atomic<bool> stop_ { false };
    bool recording_ = false;
    Clock::time_point began_;
    std::vector<double> samples_;
    Figures figures_;
};

// Messages are kept, never shown (a box would wait for a user); each counts as answered at once.
class KeptMessages final : public IMessageDisplay {
public:
    using IMessageDisplay::ShowMessage;
    void ShowMessage(QWidget*, MessageKind, const std::string& text, Then then) override
    {
        texts.push_back(text);
        if (then)
            then();
    }
    void CloseAll() override {}
    std::vector<std::string> texts;
};

int FreePort(int type)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every process of this run but the bench itself: its environment names our TMPDIR; with
// `option`, only those whose command line holds it as a whole argument.
std::vector<pid_t> ProcessesOfRun(const std::string& tmpdir, const std::string& option = "")
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    while (proc) {
        dirent* e = ::readdir(proc);
        if (!e)
            break;
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0 || pid == ::getpid())
            continue;
        const std::string env = Slurp(std::string("/proc/") + e->d_name + "/environ");
        const std::string args = std::string("\0", 1) + Slurp(std::string("/proc/") + e->d_name + "/cmdline");
        if (env.find("TMPDIR=" + tmpdir + std::string("\0", 1)) != std::string::npos
            && (option.empty() || args.find(std::string("\0", 1) + option + std::string("\0", 1)) != std::string::npos))
            found.push_back(pid);
    }
    if (proc)
        ::closedir(proc);
    return found;
}

pid_t Start(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv { program };
    argv.insert(argv.end(), args.begin(), args.end());
    plat::SpawnOptions quiet;
    quiet.null_output = true;
    pid_t pid = -1;
    if (plat::spawn_process(program, argv, quiet, &pid) != 0)
        return -1;
    return pid;
}

int g_box_ports = 2;
int g_extra_mappings = 0;

// A COM-mapping file at `path` with `count` mappings to boxes on <net>.1, .2, ... (eight ports
// each, COM numbers from `first_com` up).
void WriteMappingFile(const std::string& path, const std::string& net, int count, int first_com)
{
    std::ofstream ini(path, std::ios::binary);
    for (int box = 0; box * 8 < count; ++box) {
        ini << "[Device " << box + 1 << "]\r\nModelName=BENCH\r\nServerName=EXTRA-" << box + 1 << "\r\nIP=" << net
            << box + 1 << "\r\n";
        for (int port = 1; port <= 8 && box * 8 + port <= count; ++port)
            ini << "[Port " << port << "]\r\nComPort=" << first_com + box * 8 + port - 1 << "\r\nEnabled=1\r\n";
        ini << "[End Device " << box + 1 << "]\r\n\r\n";
    }
    ini.close();
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// ZERN.ini with `count` mappings to boxes on 127.0.31.1, .2, ... (COM numbers from 33 up), so
// that the simulated boxes' Add COM still finds its numbers free.
void WriteExtraMappings(const std::string& config_home, int count)
{
    const std::string folder = config_home + "/ZERN";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    WriteMappingFile(folder + "/ZERN.ini", "127.0.31.", count, 33);
}

// How many mappings hold their COM port.
size_t CreatedMappings(const GuiState& state)
{
    size_t created = 0;
    for (const CComInfo& box : state.Mappings.ComMappingList())
        for (const CComPortInfo& port : box.Ports)
            created += port.Created ? 1 : 0;
    return created;
}

std::unique_ptr<boxsim::Box> StartBox(const char* ipv4, const char* mac, const char* name, const char* password)
{
    auto box = std::make_unique<boxsim::Box>();
    box->identity.ipv4 = ipv4;
    box->identity.mac = mac;
    box->identity.name = name;
    box->identity.serial_ports = g_box_ports;
    box->identity.password = password;
    box->modules.push_back(boxsim::make_udp_module());
    box->modules.push_back(boxsim::make_mgmt_module());
    box->modules.push_back(boxsim::make_serial_module());
    if (!box->start())
        return nullptr;
    return box;
}

// The driver waits in a plain event loop (QTest's waits sleep 10 ms between passes, which the
// probe would count), looking at `done` every 5 ms.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return done();
}

void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Dialog>
Dialog* OpenDialog(DialogManager& dialogs)
{
    for (QDialog* d : dialogs.OpenDialogs())
        if (auto* found = qobject_cast<Dialog*>(d))
            return found;
    return nullptr;
}

int RowOf(QTreeWidget* list, const char* mac)
{
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        if (list->topLevelItem(r)->text(DEVICE_COL_MAC).compare(QString(mac), Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

void SelectOnly(QTreeWidget* list, int row)
{
    list->clearSelection();
    if (row >= 0)
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
}

void Print(const Figures& f)
{
    std::printf("  %-36s longest %7.1f ms   p99 %7.1f ms   %5zu probes   %8.0f ms", f.action.c_str(), f.longest_ms,
                f.p99_ms, f.probes, f.took_ms);
    if (f.a11y_events >= 0)
        std::printf("   %7ld a11y events", f.a11y_events);
    std::printf("%s\n", f.done ? "" : "   (did not finish)");
    std::fflush(stdout);
}

} // namespace

const char* const kUsage
    = "usage: gui_block_bench [--ports N] [--mappings M] [--accessibility]\n"
      "  --ports N        serial ports of each simulated box, 1 to 8 (default 2)\n"
      "  --mappings M     more COM mappings in ZERN.ini at the start, 0 to 224 (default 0)\n"
      "  --accessibility  the window on a private X desktop (Xvfb) with its accessibility bridge on\n"
      "                   and a screen reader stand-in on the AT-SPI bus (needs xvfb, dbus-daemon,\n"
      "                   at-spi2-core)\n";

bool g_accessibility = false;

// False, with the usage printed, for --help or anything it does not know.
bool ReadOptions(int argc, char** argv, bool* help)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            *help = true;
            return false;
        }
        if (option == "--ports" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value.size() == 1 && value[0] >= '1' && value[0] <= '8') {
                g_box_ports = value[0] - '0';
                continue;
            }
        }
        if (option == "--accessibility") {
            g_accessibility = true;
            continue;
        }
        if (option == "--mappings" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*argv[i] != '\0' && *end == '\0' && value >= 0 && value <= 224) {
                g_extra_mappings = int(value);
                continue;
            }
        }
        std::fprintf(stderr, "gui_block_bench: %s is not an option it knows (or its value is missing or wrong)\n%s",
                     option.c_str(), kUsage);
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    bool help = false;
    if (!ReadOptions(argc, argv, &help))
        return help ? 0 : 2;
    // Before any thread: a network of our own, where the boxes may bind their low ports.
    const bool private_network = testbed::enter_private_network();
    std::signal(SIGPIPE, SIG_IGN);

    char root_template[] = "/tmp/gui-block-bench-XXXXXX";
    const std::string root = ::mkdtemp(root_template);
    const std::string tmp = root + "/tmp";
    std::filesystem::create_directories(tmp);
    std::filesystem::create_directories(root + "/run");
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/tools");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("ZERN_RUNTIME_DIR", (root + "/run/zern").c_str(), 1);
    ::setenv("ZERN_COM_DIR", (root + "/run/zern/dev").c_str(), 1);
    ::setenv("ZERN_BROADCAST", "127.255.255.255", 1);
    ::setenv("ZERN_MCAST6", "::1", 1);
    ::setenv("ZERN_LOCAL_IPV4", "127.0.30.1", 1);
    ::setenv("ZERN_IPC_PORT", std::to_string(FreePort(SOCK_STREAM)).c_str(), 1);
    ::setenv("ZERN_AD_PORT", std::to_string(FreePort(SOCK_DGRAM)).c_str(), 1);
    // The engine starts "zerngui" in its GUI modes; here the bench is the GUI.
    std::filesystem::create_symlink("/bin/true", root + "/tools/zerngui");
    ::setenv("ZERN_BIN_DIR", (root + "/tools").c_str(), 1);
    bench::PrivateDesktop desktop;
    if (g_accessibility) {
        std::string error;
        if (!desktop.Start(root + "/run", &error)) {
            std::fprintf(stderr, "gui_block_bench: no private desktop: %s\n", error.c_str());
            return 1;
        }
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (g_extra_mappings > 0)
        WriteExtraMappings(root + "/config", g_extra_mappings);

    std::printf("GUI thread block per action (probe every %d ms)%s\n", kProbeMs,
                private_network ? "" : "; no private network: the boxes share this machine's loopback");
    auto box_a = StartBox(kBoxA, kBoxAMac, "BENCH-A", kBoxAPassword);
    auto box_b = StartBox(kBoxB, kBoxBMac, "BENCH-B", "");
    if (!box_a || !box_b) {
        std::fprintf(stderr, "the simulated boxes did not start (their ports need a network of our own)\n");
        return 1;
    }

    const std::string ky_top = plat::self_exe_dir() + "/ky_top";
    pid_t top = Start(ky_top, { "-gui_only" });
    for (int i = 0; i < 600 && ::access(plat::gui_pipe_path().c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pid_t bridge = Start(ky_top, { "-zern" });
    pid_t discovery = Start(ky_top, { "-ad" });
    if (top < 0 || bridge < 0 || discovery < 0) {
        std::fprintf(stderr, "cannot start %s\n", ky_top.c_str());
        return 1;
    }

    QApplication app(argc, argv);
    if (g_accessibility) {
        std::string error;
        if (!desktop.StartScreenReader(&error)) {
            std::fprintf(stderr, "gui_block_bench: %s\n", error.c_str());
            return 1;
        }
        std::printf("on a private X desktop (DISPLAY=%s) with the accessibility bridge on and a screen reader "
                    "stand-in listening\n",
                    std::getenv("DISPLAY"));
    }
    PipeBounds bounds;
    bounds.connect_ms = 30000;
    PipeClient pipe({}, bounds);
    KeptMessages messages;
    MainWindowParts parts;
    parts.channel = &pipe;
    parts.open_pipe = [&pipe] { return pipe.PipeOpen(GUI_CHANNEL); };
    parts.pipe_states = &pipe; // the window follows the engine going and coming back
    parts.language_file = LanguageFilePath(plat::self_exe_path());
    parts.messages = &messages;
    std::vector<Figures> results;
    {
        MainWindow window(parts);
        if (window.Start() != PIPE_OPEN_OK) {
            std::fprintf(stderr, "the window has no pipe to the engine\n");
            return 1;
        }
        window.show();
        DialogManager& dialogs = window.Work().dialogs;
        auto engine_ready = [&] {
            return Exchange(pipe, guiwire::GUI_REQ_COM_MAP_QUERY, {}).kind == ReplyKind::Accepted
                && Exchange(pipe, guiwire::GUI_REQ_SEARCH_RESULT_QUERY, {}).kind == ReplyKind::Accepted;
        };
        if (!WaitUntil(engine_ready, 60000)) {
            std::fprintf(stderr, "the bridge or discovery did not join the hub\n");
            return 1;
        }
        auto jobs_idle = [&] { return !window.Work().jobs.Running(); };

        Probe probe;
        auto run = [&](const std::string& action, const std::function<bool()>& body) {
            const long events_before = desktop.EventsTaken();
            probe.Begin(action);
            const bool done = body();
            results.push_back(probe.End(done));
            if (g_accessibility)
                results.back().a11y_events = desktop.EventsTaken() - events_before;
            Print(results.back());
            WaitUntil(jobs_idle, 30000);
        };

        Pause(1000); // the window's first paint is behind it
        run("idle (2 s)", [&] {
            Pause(2000);
            return true;
        });

        run("broadcast search", [&] {
            FindAction(window, MainText::DeviceAdd)->trigger();
            AddDeviceDialog* add = OpenDialog<AddDeviceDialog>(dialogs);
            if (!add)
                return false;
            QTest::mouseClick(add->SearchButton(), Qt::LeftButton);
            SearchingDialog* searching = OpenDialog<SearchingDialog>(dialogs);
            if (!searching || !WaitUntil([&] { return searching->List()->topLevelItemCount() == 2; }, 30000))
                return false;
            Pause(3000); // the user watches a few polls
            QTest::mouseClick(searching->CancelButton(), Qt::LeftButton);
            if (!WaitUntil([&] { return add->List()->topLevelItemCount() == 2; }, 10000))
                return false;
            if (!add->AllBox()->isChecked())
                QTest::mouseClick(add->AllBox(), Qt::LeftButton);
            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
            return WaitUntil([&] { return FindDevicePage(window).List()->topLevelItemCount() == 2; }, 10000);
        });

        LoginDialog* login = nullptr;
        run("login, wrong password", [&] {
            SelectOnly(FindDevicePage(window).List(), RowOf(FindDevicePage(window).List(), kBoxAMac));
            FindAction(window, MainText::DeviceLogin)->trigger();
            login = OpenDialog<LoginDialog>(dialogs);
            if (!login)
                return false;
            login->PasswordEdit()->setText("wrong");
            const size_t before = messages.texts.size();
            QTest::mouseClick(login->OkButton(), Qt::LeftButton);
            return WaitUntil([&] { return messages.texts.size() > before; }, 30000);
        });

        run("login, right password", [&] {
            if (!login || OpenDialog<LoginDialog>(dialogs) != login)
                return false;
            login->PasswordEdit()->setText(kBoxAPassword);
            QTest::mouseClick(login->OkButton(), Qt::LeftButton);
            return WaitUntil([&] { return !OpenDialog<LoginDialog>(dialogs); }, 30000);
        });

        run("Configure: read settings", [&] {
            SelectOnly(FindDevicePage(window).List(), RowOf(FindDevicePage(window).List(), kBoxAMac));
            FindAction(window, MainText::DeviceConfigure)->trigger();
            return WaitUntil([&] { return dialogs.ShownSettingsDialog() != nullptr && !window.Work().jobs.Running(); },
                             60000);
        });

        run("save and reboot", [&] {
            DeviceSettingsDialog* settings = dialogs.ShownSettingsDialog();
            if (!settings)
                return false;
            settings->ServerNameEdit()->setText("BENCH-A2");
            QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
            return WaitUntil([&] { return !dialogs.ShownSettingsDialog() && OpenDialog<ProcessingDialog>(dialogs); },
                             60000);
        });
        if (ProcessingDialog* wait = OpenDialog<ProcessingDialog>(dialogs))
            wait->close(); // the device list counts on

        run("Add COM", [&] {
            FindPageTabs(window)->setCurrentIndex(PAGE_COM_MAPPING);
            FindAction(window, MainText::ComAdd)->trigger();
            AddDeviceDialog* add = OpenDialog<AddDeviceDialog>(dialogs);
            if (!add || !WaitUntil([&] { return add->List()->topLevelItemCount() == 2; }, 10000))
                return false;
            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
            return WaitUntil(
                [&] {
                    return !OpenDialog<AddDeviceDialog>(dialogs)
                        && FindComPage(window).List()->topLevelItemCount() == 2 * g_box_ports + g_extra_mappings;
                },
                30000);
        });

        run("COM page: status refresh (7 s)", [&] {
            FindPageTabs(window)->setCurrentIndex(PAGE_COM_MAPPING);
            Pause(7000); // two refreshes, three seconds apart
            return true;
        });

        run("engine killed and restarted", [&] {
            ::kill(top, SIGKILL);
            ::waitpid(top, nullptr, 0);
            Pause(1000); // the window meets the engine gone
            top = Start(ky_top, { "-gui_only" });
            if (top < 0 || !WaitUntil([&] { return pipe.IsUp(); }, 60000))
                return false;
            Pause(4000); // the COM page's status refresh runs against the new engine
            return true;
        });

        // The COM mappings go, so that Add COM maps both boxes again, and box A is logged out
        // once its reboot has been counted down.
        FindPageTabs(window)->setCurrentIndex(PAGE_COM_MAPPING);
        for (int left = FindComPage(window).List()->topLevelItemCount(), tries = 0;
             left > g_extra_mappings && tries < 40; ++tries) {
            FindComPage(window).List()->clearSelection();
            FindComPage(window).List()->topLevelItem(left - 1)->setSelected(true); // Add COM's rows come last
            FindAction(window, MainText::ComRemove)->trigger();
            WaitUntil([&] { return FindComPage(window).List()->topLevelItemCount() < left; }, 10000);
            left = FindComPage(window).List()->topLevelItemCount();
        }
        FindPageTabs(window)->setCurrentIndex(PAGE_DEVICES);
        // Box A's device, when it waits for a login or `logged_out` is false.
        auto box_a = [&](bool logged_out) -> const CDeviceInfo* {
            for (const auto& device : window.Work().state.DeviceList)
                if (QString::fromStdString(device->Mac).compare(QString(kBoxAMac), Qt::CaseInsensitive) == 0
                    && (!logged_out || device->LoginState == LOGIN_REQUIRED))
                    return device.get();
            return nullptr;
        };
        WaitUntil([&] { return box_a(false) && !IsBusy(*box_a(false)); }, 120000);
        SelectOnly(FindDevicePage(window).List(), RowOf(FindDevicePage(window).List(), kBoxAMac));
        FindAction(window, MainText::DeviceLogout)->trigger();
        WaitUntil([&] { return box_a(true) != nullptr; }, 30000);
        WaitUntil(jobs_idle, 30000);

        run("wrong login closed, Add COM, search", [&] {
            SelectOnly(FindDevicePage(window).List(), RowOf(FindDevicePage(window).List(), kBoxAMac));
            FindAction(window, MainText::DeviceLogin)->trigger();
            LoginDialog* refused = OpenDialog<LoginDialog>(dialogs);
            if (!refused)
                return false;
            refused->PasswordEdit()->setText("wrong");
            QTest::mouseClick(refused->OkButton(), Qt::LeftButton);
            QTest::mouseClick(refused->CancelButton(), Qt::LeftButton); // the user does not wait
            FindPageTabs(window)->setCurrentIndex(PAGE_COM_MAPPING);
            FindAction(window, MainText::ComAdd)->trigger();
            AddDeviceDialog* add = OpenDialog<AddDeviceDialog>(dialogs);
            if (!add || !WaitUntil([&] { return add->List()->topLevelItemCount() == 2; }, 10000))
                return false;
            if (!add->AllBox()->isChecked())
                QTest::mouseClick(add->AllBox(), Qt::LeftButton);
            QTest::mouseClick(add->OkButton(), Qt::LeftButton);
            if (!WaitUntil(
                    [&] {
                        return !OpenDialog<AddDeviceDialog>(dialogs)
                            && FindComPage(window).List()->topLevelItemCount() == 2 * g_box_ports + g_extra_mappings;
                    },
                    30000))
                return false;
            FindAction(window, MainText::DeviceAdd)->trigger();
            AddDeviceDialog* search_from = OpenDialog<AddDeviceDialog>(dialogs);
            if (!search_from)
                return false;
            QTest::mouseClick(search_from->SearchButton(), Qt::LeftButton);
            // The search waits its turn behind the COM page's status refresh.
            WaitUntil([&] { return OpenDialog<SearchingDialog>(dialogs) != nullptr; }, 10000);
            SearchingDialog* searching = OpenDialog<SearchingDialog>(dialogs);
            if (!searching || !WaitUntil([&] { return searching->List()->topLevelItemCount() == 2; }, 30000))
                return false;
            QTest::mouseClick(searching->CancelButton(), Qt::LeftButton);
            if (!WaitUntil([&] { return !OpenDialog<SearchingDialog>(dialogs); }, 30000))
                return false;
            QTest::mouseClick(search_from->CancelButton(), Qt::LeftButton);
            return WaitUntil([&] { return !OpenDialog<AddDeviceDialog>(dialogs); }, 10000);
        });

        // Every mapping goes, box by box, so that a COM list can take COM1 to COM256.
        FindPageTabs(window)->setCurrentIndex(PAGE_COM_MAPPING);
        for (int left = FindComPage(window).List()->topLevelItemCount(), tries = 0; left > 0 && tries < 80; ++tries) {
            FindComPage(window).List()->clearSelection();
            FindComPage(window).List()->topLevelItem(left - 1)->setSelected(true);
            FindAction(window, MainText::ComRemove)->trigger();
            WaitUntil([&] { return FindComPage(window).List()->topLevelItemCount() < left; }, 10000);
            WaitUntil(jobs_idle, 30000);
            left = FindComPage(window).List()->topLevelItemCount();
        }
        const std::string com_list = root + "/com-list-256.ini";
        WriteMappingFile(com_list, "127.0.32.", 256, 1);
        const size_t all = 256;

        run("COM list import (256 ports)", [&] {
            if (FindComPage(window).List()->topLevelItemCount() != 0)
                return false;
            FindAction(window, MainText::ComImport)->trigger();
            SelectFileDialog* chooser = OpenDialog<SelectFileDialog>(dialogs);
            if (!chooser)
                return false;
            chooser->PathChosen(QString::fromStdString(com_list));
            QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
            return WaitUntil(
                [&] { return CreatedMappings(window.Work().state) == all && !window.Work().jobs.Running(); }, 60000);
        });

        run("engine restarted with all its roles, 256 mappings", [&] {
            const size_t logged = FindInfoLog(window)->Book().Rows().size();
            // Every process of the engine at once, as on a crash, then "ky_top -gui", which starts
            // the hub, a new bridge and discovery before it serves the window again.
            for (pid_t pid : ProcessesOfRun(tmp))
                ::kill(pid, SIGKILL);
            for (pid_t pid : { top, bridge, discovery })
                ::waitpid(pid, nullptr, 0);
            // One the dying engine was starting as it was killed (a hub) is killed as it shows.
            const auto all_gone = [&] {
                for (pid_t pid : ProcessesOfRun(tmp))
                    ::kill(pid, SIGKILL);
                return ProcessesOfRun(tmp).empty();
            };
            if (!WaitUntil(all_gone, 10000))
                return false;
            Pause(1000); // the window meets the engine gone
            top = Start(ky_top, { "-gui" });
            bridge = discovery = -1; // the new engine's own
            if (top < 0 || !WaitUntil([&] { return pipe.IsUp(); }, 60000))
                return false;
            // The new bridge has no COM port: the window makes all 256 again, a log row each.
            return WaitUntil(
                [&] {
                    return FindInfoLog(window)->Book().Rows().size() >= logged + all
                        && CreatedMappings(window.Work().state) == all && !window.Work().jobs.Running();
                },
                60000);
        });

        // Modify and Disable with every mapping selected: each checks all 256 COM ports with the
        // engine (is it open; for Modify, does it exist) before it acts.
        FindPageTabs(window)->setCurrentIndex(PAGE_COM_MAPPING);
        run("Modify, 256 selected", [&] {
            QTreeWidget* list = FindComPage(window).List();
            if (list->topLevelItemCount() != int(all))
                return false;
            list->selectAll();
            FindAction(window, MainText::ComModify)->trigger();
            if (!WaitUntil([&] { return OpenDialog<ComNumberDialog>(dialogs) != nullptr; }, 30000))
                return false;
            QTest::mouseClick(OpenDialog<ComNumberDialog>(dialogs)->CancelButton(), Qt::LeftButton);
            return WaitUntil([&] { return !OpenDialog<ComNumberDialog>(dialogs); }, 10000);
        });

        run("Disable, 256 selected", [&] {
            QTreeWidget* list = FindComPage(window).List();
            list->selectAll();
            FindAction(window, MainText::ComDisable)->trigger();
            // The apply that follows deletes the 256 COM ports.
            return WaitUntil([&] { return CreatedMappings(window.Work().state) == 0 && !window.Work().jobs.Running(); },
                             60000);
        });

        window.close();
    }
    desktop.StopScreenReader();

    std::printf("\nlongest block per action (ms):\n");
    for (const Figures& f : results)
        std::printf("  %-36s %7.1f%s\n", f.action.c_str(), f.longest_ms, f.done ? "" : "  (did not finish)");

    // The engine ends with the window; the bridge, discovery, the hub and device managers are ours too.
    for (int i = 0; i < 50 && ::waitpid(top, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (pid_t pid : ProcessesOfRun(tmp))
        ::kill(pid, SIGTERM);
    for (pid_t pid : { top, bridge, discovery })
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    box_a->stop();
    box_b->stop();
    std::filesystem::remove_all(root);
    return 0;
}
