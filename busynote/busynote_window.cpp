// The "already running" notice window (see busynote_window.h).
#include "busynote_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

BusyNoteWindow::BusyNoteWindow()
    : label_(new QLabel(QString::fromLatin1(BUSYNOTE_TEXT), this))
    , button_(new QPushButton(QStringLiteral("OK"), this))
{
    setWindowTitle(QString::fromLatin1(BUSYNOTE_TITLE));
    // A close box only: no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(228, 93);
    label_->setGeometry(24, 24, 183, 13);
    label_->adjustSize();
    button_->setGeometry(72, 55, 75, 25);
    button_->setDefault(true);
    button_->setFocus();
    connect(button_, &QPushButton::clicked, this, &QWidget::close);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
