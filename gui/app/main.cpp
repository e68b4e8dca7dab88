// zerngui: the configuration window of the ZERN system. The engine (ky_top in its GUI modes)
// starts it once its GUI pipe exists; started without a running engine, or while the engine serves
// another window, it says so once and ends. One window per user holds the window lock
// (window_lock.h): started by the engine while another window holds it, it first asks the engine
// whether a window is served; while one is, or once one becomes served, it shows nothing, says so
// on standard error and ends, and the engine serves the open window; when none becomes served (the
// holder hangs), it tells the user and is served itself. When the engine goes, the window says so
// once and works again when an engine serves it; when the engine that came back serves another
// window, this one says so and ends.
// One argument, given by the engine only: --started-by-engine. An exception from building the
// window, from the event loop or from any event handler is shown in a message box; the program
// never ends by one. Exit code 0, GUI_EXIT_NO_PIPE_THREAD when the pipe's receive thread cannot be
// made, GUI_EXIT_NO_DISPLAY without any display (gui_frame.h).
#include "application_name.h"
#include "pipe/pipe_client.h"
#include "guarded_application.h"
#include "main_window.h"
#include "qt_messages.h"

#include "files/language_file.h"
#include "gui_frame.h"
#include "window/window_lock.h"

#include "plat_seqpacket.h"

#include <QDialog>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// The program's last box: the event loop runs until the user has closed it.
void UntilClosed(QDialog* box)
{
    if (!box)
        return;
    QObject::connect(box, &QDialog::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QApplication::exec();
}

bool HasDisplay()
{
    for (const char* name : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" }) {
        const char* v = std::getenv(name);
        if (v && *v)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::fprintf(stderr, "zerngui: no display to show the window on (DISPLAY or WAYLAND_DISPLAY is not set)\n");
        return guiwire::GUI_EXIT_NO_DISPLAY;
    }
    // Taken before the engine is reached: a window that cannot have it never connects.
    zgui::WindowLock lock = zgui::WindowLock::Take();
    if (lock.Outcome() == plat::FileLock::Failed)
        std::fprintf(stderr, "zerngui: no window lock (%s); the engine tells whether it serves this window\n",
                     lock.Error().c_str());
    zgui::WindowStart start = zgui::DecideWindowStart(lock.Outcome(), zgui::StartedByEngine(argc, argv));
    if (start == zgui::WindowStart::WaitFirst) {
        start = zgui::DecideAfterWaiting(zgui::WaitForServedWindow(plat::gui_pipe_path(), zgui::SERVED_WINDOW_WAIT_MS));
        if (start == zgui::WindowStart::EndQuietly) {
            std::fprintf(stderr, "zerngui: another ZERN window is open (it holds %s); the engine serves that one\n",
                         lock.Path().c_str());
            return 0;
        }
        std::fprintf(stderr,
                     "zerngui: another ZERN window holds %s, but the engine serves no window; this one is "
                     "served instead\n",
                     lock.Path().c_str());
    }
    zgui::GuardedApplication app(argc, argv);
    zgui::NameApplication();
    try {
        zgui::PipeClient pipe;
        zgui::MainWindowParts parts;
        parts.channel = &pipe;
        parts.open_pipe = [&pipe, start] {
            return zgui::OpenWindowPipe(start, [&pipe] { return pipe.PipeOpen(zgui::GUI_CHANNEL); });
        };
        parts.pipe_states = &pipe;
        parts.keep_window_lock = [&lock] { lock.Keep(); };
        parts.lock_holder_unserved = start == zgui::WindowStart::OpenTold;
        parts.language_file = zgui::LanguageFilePath(QCoreApplication::applicationFilePath().toStdString());
        zgui::MainWindow window(parts);
        const int pipe_result = window.Start();
        if (pipe_result != zgui::PIPE_OPEN_OK) {
            QApplication::exec(); // until the user has read why (the box's answer ends it)
            return pipe_result == zgui::PIPE_OPEN_NO_THREAD ? guiwire::GUI_EXIT_NO_PIPE_THREAD : 0;
        }
        window.show();
        QApplication::exec();
        // A settings job that still waits for a reply returns at once; the window then joins it.
        pipe.PipeClose(zgui::GUI_CHANNEL);
    } catch (const std::exception& e) {
        UntilClosed(zgui::ShowUnexpectedError(e.what()));
    } catch (...) {
        UntilClosed(zgui::ShowUnexpectedError(""));
    }
    return 0;
}
