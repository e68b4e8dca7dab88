// The dialogs' lists of boxes (see box_list_style.h).
#include "box_list_style.h"

#include <QColor>
#include <QHeaderView>
#include <QPalette>
#include <QTreeWidget>

namespace zgui {

// Widths go to columns 0, 1, 2 in the order given, so {120, 80} sizes two columns and asks for a
// minimum list width of 204. Set up the columns first: a width for a column that does not exist
// yet has no effect.
void StyleBoxList(QTreeWidget* list, std::initializer_list<int> column_widths)
{
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAlternatingRowColors(false);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, QColor(0, 162, 232));
    palette.setColor(QPalette::Text, Qt::white);
    list->setPalette(palette);
    int column = 0;
    int total = 0;
    for (int width : column_widths) {
        list->setColumnWidth(column++, width);
        total += width;
    }
    // The last column takes up spare room, so its given width counts mainly towards the minimum.
    list->header()->setStretchLastSection(true);
    list->setMinimumWidth(total + 4);
}

} // namespace zgui
