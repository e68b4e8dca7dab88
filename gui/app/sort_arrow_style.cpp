// The report lists' sort arrow (see sort_arrow_style.h).
#include "sort_arrow_style.h"

#include "window/list_sort.h"

#include <QHeaderView>
#include <QProxyStyle>

namespace zgui {

namespace {

// Catches a header's request for its sort indicator and draws a plain arrow instead, its direction
// chosen by ArrowFor from the header's current sort order; other elements and widgets pass to the
// base style unchanged.
class SortArrowStyle final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const auto* header = qobject_cast<const QHeaderView*>(widget);
        if (element != PE_IndicatorHeaderArrow || !header) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
        const PrimitiveElement arrow
            = ArrowFor(ascending) == SortArrow::Up ? PE_IndicatorArrowUp : PE_IndicatorArrowDown;
        QProxyStyle::drawPrimitive(arrow, option, painter, widget);
    }
};

} // namespace

void UseCoreSortArrow(QHeaderView* header)
{
    // A proxy without a base style follows the application's style.
    auto* style = new SortArrowStyle;
    // QWidget::setStyle takes no ownership, so the parent link is what frees the style with its
    // header.
    style->setParent(header);
    header->setStyle(style);
}

} // namespace zgui
