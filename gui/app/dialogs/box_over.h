// A message box or question that stands over one window and goes with it. The box is a top-level
// window of its own, modal to the window it stands over (its transient parent) and freed when it
// closes; it is never a widget child of that window, since a window disabled under a dialog would
// disable the box too and leave nothing the user could answer. A small guard in the object tree
// of `over` deletes the box when `over` goes, so that no box outlives what it was about. Nothing
// here waits: the box opens and the call returns.
#pragma once

#include <functional>

class QDialog;
class QWidget;

namespace zgui {

// Opens `box` (made without a parent) modal to the window of `over` and ties it to `over`; with
// no `over` it is modal to the whole program and stands alone.
// `answered` runs with the box's result once the user has closed it, and only while `over` is
// still there; a box deleted with `over` answers nothing.
void OpenBoxOver(QWidget* over, QDialog* box, std::function<void(int result)> answered = {});

} // namespace zgui
