// The one QApplication of a widget test program, made on first use on the offscreen platform,
// and a way to answer the modal box a test expects.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>

namespace zgui::fakes {

template <typename App = QApplication>
App& TestApplication()
{
    static int argc = 1;
    static char name[] = "zerngui_test";
    static char* argv[] = { name, nullptr };
    static App* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new App(argc, argv);
    }();
    return *app;
}

// Calls `answer` with the modal widget that opens next (polled every 10 ms for up to 5 s).
inline void WhenModalOpens(std::function<void(QWidget*)> answer, int tries = 500)
{
    QTimer::singleShot(10, [answer, tries] {
        if (QWidget* modal = QApplication::activeModalWidget())
            answer(modal);
        else if (tries > 0)
            WhenModalOpens(answer, tries - 1);
    });
}

} // namespace zgui::fakes
