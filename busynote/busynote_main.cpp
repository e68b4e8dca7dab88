// busynote: tells the user that the system is already running. Takes no arguments; exit code 0.
// Without any display the notice goes to standard error instead of a window.
#include "busynote_window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

static bool has_display()
{
    for (const char* name : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" }) {
        const char* v = std::getenv(name);
        if (v && *v)
            return true;
    }
    return false;
}

int main(int argc, char** argv)
{
    if (!has_display()) {
        std::fprintf(stderr, "%s\n", BUSYNOTE_TEXT);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromLatin1(BUSYNOTE_APP_TITLE));
    BusyNoteWindow window;
    window.show();
    app.exec();
    return 0;
}
