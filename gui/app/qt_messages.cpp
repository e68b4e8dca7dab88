// Message boxes and questions as modal Qt boxes (see qt_messages.h).
#include "qt_messages.h"

#include "qt_text.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

// Boxes stand over the window in front; the main window may be disabled under a dialog, and a
// box must not be disabled with it.
QWidget* BoxParent()
{
    QWidget* active = QApplication::activeWindow();
    return active && active->isEnabled() ? active : nullptr;
}

} // namespace

void QtMessageDisplay::ShowMessage(zgui::MessageKind kind, const std::string& text)
{
    QMessageBox::Icon icon = kind == zgui::MessageKind::Error ? QMessageBox::Critical
        : kind == zgui::MessageKind::Information             ? QMessageBox::Information
                                                              : QMessageBox::NoIcon;
    const QString title = texts_ ? ToQString((*texts_)("ID_ZERN")) : QString(APPLICATION_TITLE);
    QMessageBox box(icon, title, ToQString(text), QMessageBox::Ok, BoxParent());
    box.exec();
}

SaveAnswer QtWindowPrompts::AskSaveBeforeClear()
{
    QMessageBox box(QMessageBox::Question, ToQString(texts_("ID_ZERN")), ToQString(texts_("ID_SAVE_LOG_FIRST")),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent_);
    box.setDefaultButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return SaveAnswer::Yes;
    case QMessageBox::No:
        return SaveAnswer::No;
    default:
        return SaveAnswer::Cancel;
    }
}

void ShowUnexpectedError(const char* what) noexcept
{
    try {
        QMessageBox box(QMessageBox::Critical, APPLICATION_TITLE, QString::fromUtf8(what ? what : ""), QMessageBox::Ok,
                        BoxParent());
        box.exec();
    } catch (...) {
        std::fprintf(stderr, "zerngui: %s\n", what ? what : "");
    }
}
