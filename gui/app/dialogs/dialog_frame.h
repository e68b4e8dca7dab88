// The frame every dialog of zerngui shares: a top-level window that frees itself when it closes,
// kept above the window that opened it (its transient parent; never its QObject parent, since a
// disabled parent would disable the dialog too) and centred over it. Where the dialog asks for
// it, the opener is disabled while the dialog is open and enabled again when the dialog ends by
// any path (OK, Cancel, Esc, the close box, or its deletion). Openers count the dialogs that
// block them, so an opener comes back only when the last of them has ended.
#pragma once

class QDialog;
class QWidget;

namespace zgui {

enum class OpenerBlock {
    Disable, // the opener is disabled while the dialog is open
    None,    // the opener stays usable
};

// Sets the dialog up in the frame over `opener` (may be null: then it is centred on the screen
// and blocks nothing). Call once, after the dialog's widgets are made and before it is shown.
void AttachDialogFrame(QDialog* dialog, QWidget* opener, OpenerBlock block);

// Gives the opener back now (when a dialog hides itself before it closes); later calls, and the
// dialog's end, do nothing more.
void ReleaseOpener(QDialog* dialog);

// Whether dialogs of the frame hold the widget disabled.
bool IsBlockedByDialogs(const QWidget* widget);

} // namespace zgui
