// busynote: tells the user that the system is already running. Takes no arguments; exit code 0.
// Where no window can be shown (no display, or Qt cannot start its platform on it) the notice
// goes to standard error instead, and the exit code is still 0.
#include "busynote_window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler qt_handler = nullptr;

void notice_on_standard_error()
{
    std::fprintf(stderr, "%s\n", BUSYNOTE_TEXT);
    std::fflush(stderr);
}

// Whether a window can reach a user: an X or Wayland display, or a platform the user named that
// draws without one (a frame buffer, say). Offscreen and minimal show nothing to anyone.
bool has_display()
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY" }) {
        const char* v = std::getenv(name);
        if (v && *v)
            return true;
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && *platform && std::strncmp(platform, "offscreen", 9) != 0
        && std::strncmp(platform, "minimal", 7) != 0;
}

// Qt ends the program with abort() when its platform cannot start (a display that does not
// answer, a platform it does not have). The notice then goes to standard error and the program
// ends with 0, as it does without a display.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (qt_handler)
        qt_handler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type == QtFatalMsg) {
        notice_on_standard_error();
        std::_Exit(0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!has_display()) {
        notice_on_standard_error();
        return 0;
    }
    qt_handler = qInstallMessageHandler(on_qt_message);
    QApplication app(argc, argv);
    BusyNoteWindow window;
    window.show();
    app.exec();
    return 0;
}
