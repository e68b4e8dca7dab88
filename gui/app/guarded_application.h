// The application object of zerngui: an exception that an event handler lets out is shown in a
// message box and the program goes on with the next event; it never ends the program.
#pragma once

#include <QApplication>

namespace zgui {

class GuardedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace zgui
