// The application object that shows what an event handler threw (see guarded_application.h).
#include "guarded_application.h"

#include "qt_messages.h"

#include <exception>

namespace zgui {

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowUnexpectedError(e.what());
    } catch (...) {
        ShowUnexpectedError("");
    }
    return false;
}

} // namespace zgui
