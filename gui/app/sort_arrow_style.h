// The sort arrow of the report lists' headers as the core decides it (list_sort.h: up while a
// list sorts ascending), whatever the desktop style's own habit is: the style of a header draws
// the plain up or down arrow in the place where the style puts its sort indicator.
#pragma once

class QHeaderView;

namespace zgui {

// Gives the header this arrow drawing; the style lives as long as the header.
void UseCoreSortArrow(QHeaderView* header);

} // namespace zgui
