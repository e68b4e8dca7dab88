// A desktop of the bench's own with the accessibility bridge on (see private_desktop.h).
#include "private_desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QObject>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace bench {

namespace {

// Starts `argv` with its output gone; `keep_fd` (when not -1) stays open in it as descriptor 3.
// It gets a TMPDIR of its own: the bench ends the engine's processes by the TMPDIR they share
// with it, and the desktop must outlive that.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& tmpdir, int keep_fd = -1)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            environment.push_back(*e);
    environment.push_back("TMPDIR=" + tmpdir);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (keep_fd >= 0)
        ::dup2(keep_fd, 3);
    ::close_range(keep_fd >= 0 ? 4 : 3, ~0U, 0);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

void End(pid_t* pid)
{
    if (*pid <= 0)
        return;
    ::kill(*pid, SIGTERM);
    ::waitpid(*pid, nullptr, 0);
    *pid = -1;
}

// Whether an X client can connect to the server of `display` within `timeout_ms` (its socket
// may come a moment after it named its display).
bool XServerAnswers(const std::string& display, int timeout_ms)
{
    const std::string path = "/tmp/.X11-unix/X" + display;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool WaitForFile(const std::string& path, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        if (::access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// What a screen reader listens to: the events it registers for.
const char* const kEvents[] = {
    "object:children-changed",
    "object:state-changed",
    "object:property-change",
    "object:text-changed",
    "object:text-caret-moved",
    "object:active-descendant-changed",
    "object:selection-changed",
    "object:visible-data-changed",
    "window:activate",
    "window:deactivate",
    "window:create",
    "window:destroy",
    "focus:",
};

// The signals those events arrive as, by interface.
const std::pair<const char*, std::vector<const char*>> kSignals[] = {
    { "org.a11y.atspi.Event.Object",
      { "ChildrenChanged", "StateChanged", "PropertyChange", "TextChanged", "TextCaretMoved", "ActiveDescendantChanged",
        "SelectionChanged", "VisibleDataChanged", "BoundsChanged", "ModelChanged", "RowInserted", "RowDeleted",
        "ColumnInserted", "ColumnDeleted", "TextSelectionChanged", "AttributesChanged" } },
    { "org.a11y.atspi.Event.Window",
      { "Activate", "Deactivate", "Create", "Destroy", "PropertyChange", "Minimize", "Maximize", "Restore", "Close",
        "Move", "Resize", "Raise", "Lower" } },
    { "org.a11y.atspi.Event.Focus", { "Focus" } },
};

} // namespace

// Joins the AT-SPI bus, registers for the events and takes each one; on a thread of its own, as
// a screen reader is a process of its own.
class ScreenReader final : public QObject {
    Q_OBJECT

public:
    explicit ScreenReader(QString address) : address_(std::move(address)) {}
    std::atomic<long> taken { 0 };
    std::atomic<bool> joined { false };

public slots:
    void Join()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address_, "bench-screen-reader");
        if (!bus.isConnected())
            return;
        for (const auto& [interface, names] : kSignals)
            for (const char* name : names)
                bus.connect(QString(), QString(), interface, name, this, SLOT(Take(QDBusMessage)));
        for (const char* event : kEvents) {
            QDBusMessage call = QDBusMessage::createMethodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                               "org.a11y.atspi.Registry", "RegisterEvent");
            call << QString(event);
            bus.call(call);
        }
        joined = true;
    }
    void Take(const QDBusMessage&) { ++taken; }

private:
    QString address_;
};

PrivateDesktop::~PrivateDesktop()
{
    StopScreenReader();
    End(&session_bus_);
    End(&xvfb_);
}

void PrivateDesktop::StopScreenReader()
{
    if (!reader_thread_)
        return;
    reader_thread_->quit();
    reader_thread_->wait();
    reader_thread_.reset();
    delete reader_;
    reader_ = nullptr;
    QDBusConnection::disconnectFromBus("bench-screen-reader");
}

bool PrivateDesktop::Start(const std::string& folder, std::string* error)
{
    int display_pipe[2];
    if (::pipe2(display_pipe, O_CLOEXEC) != 0) {
        *error = std::string("pipe2: ") + std::strerror(errno);
        return false;
    }
    const std::string tmpdir = folder + "/desktop-tmp";
    ::mkdir(tmpdir.c_str(), 0700);
    xvfb_ = Spawn({ "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24" }, tmpdir,
                  display_pipe[1]);
    ::close(display_pipe[1]);
    std::string display;
    pollfd p { display_pipe[0], POLLIN, 0 };
    char buffer[32];
    ssize_t n = 0;
    if (::poll(&p, 1, 20000) > 0)
        n = ::read(display_pipe[0], buffer, sizeof buffer - 1);
    ::close(display_pipe[0]);
    for (ssize_t i = 0; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i)
        display += buffer[i];
    if (xvfb_ < 0 || display.empty()) {
        *error = "Xvfb did not start (install xvfb)";
        return false;
    }
    if (!XServerAnswers(display, 20000)) {
        *error = "Xvfb named display :" + display + " but takes no connection there";
        return false;
    }
    ::setenv("DISPLAY", (":" + display).c_str(), 1);

    // Started with DISPLAY set: the AT-SPI bus launcher it starts on demand finds the display.
    const std::string bus = folder + "/session-bus";
    session_bus_
        = Spawn({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus }, tmpdir);
    if (session_bus_ < 0 || !WaitForFile(bus, 20000)) {
        *error = "dbus-daemon did not start (install dbus-daemon)";
        return false;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    ::setenv("QT_ACCESSIBILITY", "1", 1);
    ::unsetenv("NO_AT_BRIDGE");
    return true;
}

bool PrivateDesktop::StartScreenReader(std::string* error)
{
    // Asking for the AT-SPI bus's address starts it (at-spi-bus-launcher, by activation).
    QDBusMessage ask = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask, QDBus::Block, 20000);
    if (!address.isValid() || address.value().isEmpty()) {
        *error = "no AT-SPI bus (install at-spi2-core): " + address.error().message().toStdString();
        return false;
    }
    reader_thread_ = std::make_unique<QThread>();
    reader_ = new ScreenReader(address.value());
    reader_->moveToThread(reader_thread_.get());
    reader_thread_->start();
    QMetaObject::invokeMethod(reader_, &ScreenReader::Join, Qt::BlockingQueuedConnection);
    if (!reader_->joined) {
        *error = "the screen reader stand-in cannot join the AT-SPI bus";
        return false;
    }
    return true;
}

long PrivateDesktop::EventsTaken() const { return reader_ ? reader_->taken.load() : 0; }

} // namespace bench

#include "private_desktop.moc"
