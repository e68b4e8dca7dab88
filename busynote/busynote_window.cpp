// The "already running" notice window (see busynote_window.h).
#include "busynote_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The form's proportions: the sentence 24 pixels in from the top and the sides, the button
// 18 below it and 13 above the bottom edge, the window at least 228 x 93.
constexpr int MARGIN = 24;
constexpr int BOTTOM_MARGIN = 13;
constexpr int GAP = 18;
constexpr int TEXT_MIN_WIDTH = 228 - 2 * MARGIN;
constexpr QSize BUTTON_MIN_SIZE(75, 25);

} // namespace

BusyNoteWindow::BusyNoteWindow()
    : label_(new QLabel(QString::fromLatin1(BUSYNOTE_TEXT), this)), button_(new QPushButton(QStringLiteral("OK"), this))
{
    setWindowTitle(QString::fromLatin1(BUSYNOTE_TITLE));
    // A close box only: no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // The window takes the size its sentence needs in whatever font the desktop gives it, so the
    // sentence is never cut.
    label_->setMinimumWidth(TEXT_MIN_WIDTH);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    button_->setMinimumSize(BUTTON_MIN_SIZE);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN, MARGIN, MARGIN, BOTTOM_MARGIN);
    layout->setSpacing(GAP);
    layout->addWidget(label_);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();

    button_->setDefault(true);
    button_->setFocus();
    connect(button_, &QPushButton::clicked, this, &QWidget::close);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
