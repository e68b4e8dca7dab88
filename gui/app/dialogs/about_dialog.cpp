// The About dialog (see about_dialog.h).
#include "about_dialog.h"

#include "dialog_texts.h"
#include "qt_text.h"
#include "window/main_texts.h"

#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QStyle>

namespace zgui {

// Builds the whole dialog once: the title and labels come from the language texts, the version
// line from the text passed in, and a grid sets them beside a standard icon of the current style.
// The widgets have the dialog as parent, so Qt deletes them with it.
AboutDialog::AboutDialog(const LanguageTexts& texts, const QString& product_version)
{
    setWindowTitle(ToQString(texts("ID_ABOUT_ZERN")));
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(48, 48));
    picture->setFixedSize(48, 48);
    product_ = new QLabel(ToQString(texts("ID_PRODUCT")), this);
    version_ = new QLabel(ToQString(VersionLine(FromQString(product_version), texts)), this);
    company_ = new QLabel(ToQString(texts("ID_COMPANY")), this);
    for (QLabel* label : { product_, version_, company_ })
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QGridLayout(this);
    layout->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(product_, 0, 1);
    layout->addWidget(version_, 1, 1);
    layout->addWidget(company_, 2, 1);
    layout->setColumnStretch(1, 1);
    // The layout holds the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace zgui
