// The look of the dialogs' lists of boxes: white text on the device page's blue, grid-like rows
// selected whole, columns of the given widths.
#pragma once

#include <initializer_list>

class QTreeWidget;

namespace zgui {

void StyleBoxList(QTreeWidget* list, std::initializer_list<int> column_widths);

} // namespace zgui
