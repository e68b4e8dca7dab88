// The record a list row stands for, kept in the row's item data beside the texts it shows, so a
// row is found by its key and never by a cell's text (texts follow the language and may repeat).
#pragma once

#include "window/row_list.h"

class QTreeWidgetItem;

namespace zgui {

void SetItemKey(QTreeWidgetItem& item, const RowKey& key);
RowKey ItemKey(const QTreeWidgetItem& item);

} // namespace zgui
