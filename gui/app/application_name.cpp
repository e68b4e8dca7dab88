// The program's names (see application_name.h).
#include "application_name.h"

#include <QCoreApplication>

namespace zgui {

void NameApplication() { QCoreApplication::setApplicationName("zerngui"); }

} // namespace zgui
