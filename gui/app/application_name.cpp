// The program's names (see application_name.h).
#include "application_name.h"

#include <QCoreApplication>

void NameApplication()
{
    QCoreApplication::setApplicationName("zerngui");
}
