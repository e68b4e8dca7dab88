// Boxes that stand over a window and go with it (see box_over.h).
#include "box_over.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace zgui {

namespace {

// Lives in the object tree of the widget a box stands over; its end takes the box with it.
class BoxGuard final : public QObject {
public:
    BoxGuard(QWidget* over, QDialog* box) : QObject(over), box_(box)
    {
        // A box closed by the user takes its guard along.
        connect(box, &QObject::destroyed, this, &QObject::deleteLater);
    }
    ~BoxGuard() override
    {
        if (!box_)
            return;
        box_->disconnect(this);
        delete box_.data();
    }

private:
    QPointer<QDialog> box_;
};

} // namespace

void OpenBoxOver(QWidget* over, QDialog* box, std::function<void(int result)> answered)
{
    box->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* window = over ? over->window() : nullptr;
    if (window) {
        new BoxGuard(over, box);
        box->winId(); // the native window, so that it can have a transient parent
        window->winId();
        if (box->windowHandle() && window->windowHandle())
            box->windowHandle()->setTransientParent(window->windowHandle());
    }
    if (answered) {
        // The guard deletes the box before `over` is gone, and a deleted box sends no answer;
        // the check covers a box closed in the middle of `over`'s own end.
        QObject* context = over ? static_cast<QObject*>(over) : box;
        QObject::connect(
            box, &QDialog::finished, context,
            [owner = QPointer<QWidget>(over), had_owner = over != nullptr, answered = std::move(answered)](int result) {
                if (!had_owner || owner)
                    answered(result);
            });
    }
    // Modal to its window, which waits for the answer; no event loop waits here.
    if (window) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

} // namespace zgui
