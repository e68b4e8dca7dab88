// The dialogs' shared frame (see dialog_frame.h).
#include "dialog_frame.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWindow>

namespace zgui {

namespace {

// Dialogs blocking a window, counted on the window itself.
constexpr const char* BLOCKS_PROPERTY = "zgui_dialog_blocks";

// A window without the property reads as 0. With two dialogs the count goes 1, 2, 1, 0, and only
// the last step enables the window again.
void ChangeBlocks(QWidget* window, int delta)
{
    const int blocks = window->property(BLOCKS_PROPERTY).toInt() + delta;
    window->setProperty(BLOCKS_PROPERTY, blocks > 0 ? blocks : 0);
    window->setEnabled(blocks <= 0);
}

// Lives as a child of the dialog and gives the opener back once.
class OpenerGuard final : public QObject {
public:
    static constexpr const char* NAME = "zgui_opener_guard";

    OpenerGuard(QDialog* dialog, QWidget* opener) : QObject(dialog), opener_(opener)
    {
        setObjectName(NAME);
        ChangeBlocks(opener, +1);
        connect(dialog, &QDialog::finished, this, &OpenerGuard::Release);
    }
    // Deleting a dialog outright emits no finished signal, so the destructor covers that path;
    // released_ keeps the count from dropping twice after a normal close.
    ~OpenerGuard() override { Release(); }

    void Release()
    {
        if (released_)
            return;
        released_ = true;
        if (opener_)
            ChangeBlocks(opener_, -1);
    }

private:
    // Goes null if the opener is destroyed first, and Release then leaves the count alone.
    QPointer<QWidget> opener_;
    bool released_ = false;
};

void CentreOver(QDialog* dialog, QWidget* opener)
{
    dialog->adjustSize();
    QRect area;
    if (opener && opener->isVisible())
        area = opener->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // For an 800x600 opener at (100,100) and a 400x300 dialog, the centres are (499,399) and
    // (199,149), so the dialog moves to (300,250).
    if (area.isValid())
        dialog->move(area.center() - dialog->rect().center());
}

} // namespace

void AttachDialogFrame(QDialog* dialog, QWidget* opener, OpenerBlock block)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* window = opener ? opener->window() : nullptr;
    if (window) {
        // windowHandle() is null for a widget that has no native window yet.
        dialog->winId(); // makes the native window, so that it can have a transient parent
        window->winId();
        if (dialog->windowHandle() && window->windowHandle())
            dialog->windowHandle()->setTransientParent(window->windowHandle());
        // The block starts here, not at show(), so even a dialog that stays hidden disables its
        // opener.
        if (block == OpenerBlock::Disable)
            new OpenerGuard(dialog, window);
    }
    CentreOver(dialog, window);
}

void ReleaseOpener(QDialog* dialog)
{
    // The guard has no Q_OBJECT, so it is found by object name and then cast; a dialog attached
    // without a block has none, and nothing happens.
    QObject* child = dialog->findChild<QObject*>(OpenerGuard::NAME, Qt::FindDirectChildrenOnly);
    if (auto* guard = dynamic_cast<OpenerGuard*>(child))
        guard->Release();
}

bool IsBlockedByDialogs(const QWidget* widget) { return widget->property(BLOCKS_PROPERTY).toInt() > 0; }

} // namespace zgui
