// Message boxes and questions as Qt boxes that stand over a window (see qt_messages.h).
#include "qt_messages.h"

#include "box_over.h"
#include "qt_text.h"

#include <QMessageBox>

#include <cstdio>
#include <utility>

namespace zgui {

namespace {

QMessageBox::Icon IconOf(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Error: return QMessageBox::Critical;
    case MessageKind::Information: return QMessageBox::Information;
    case MessageKind::Plain: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QtMessageDisplay::QtMessageDisplay(QWidget* main_window, const LanguageTexts* texts)
    : main_window_(main_window), texts_(texts)
{}

QtMessageDisplay::~QtMessageDisplay() { CloseAll(); }

void QtMessageDisplay::ShowMessage(QWidget* over, MessageKind kind, const std::string& text, Then then)
{
    Pending pending;
    pending.over = over ? over : main_window_.data();
    pending.owned = !pending.over.isNull();
    pending.kind = kind;
    pending.text = text;
    pending.then = std::move(then);
    waiting_.push_back(std::move(pending));
    ShowNext();
}

QMessageBox* QtMessageDisplay::ShownOver(const QWidget* over) const
{
    const QWidget* window = over ? over->window() : nullptr;
    for (const Shown& shown : shown_)
        if (shown.box && shown.window.data() == window)
            return shown.box;
    return nullptr;
}

void QtMessageDisplay::ShowNext()
{
    std::erase_if(shown_, [](const Shown& shown) { return shown.box.isNull(); });
    for (size_t i = 0; i < waiting_.size();) {
        if (waiting_[i].owned && !waiting_[i].over) { // its window went while it waited
            waiting_.erase(waiting_.begin() + long(i));
            continue;
        }
        QWidget* window = waiting_[i].over ? waiting_[i].over->window() : nullptr;
        if (ShownOver(window)) { // after the box over its window
            ++i;
            continue;
        }
        Pending next = std::move(waiting_[i]);
        waiting_.erase(waiting_.begin() + long(i));
        Open(std::move(next), window);
        i = 0; // opening may have changed what waits
    }
}

void QtMessageDisplay::Open(Pending pending, QWidget* window)
{
    const QString title = texts_ ? ToQString((*texts_)("ID_ZERN")) : QString(APPLICATION_TITLE);
    auto* box = new QMessageBox(IconOf(pending.kind), title, ToQString(pending.text), QMessageBox::Ok);
    shown_.push_back({ window, box });
    // The next box opens from the event loop once this one is gone, so that a window that goes
    // with its box is gone entirely before the next box looks at its own window.
    connect(box, &QObject::destroyed, this,
            [this] { QMetaObject::invokeMethod(this, &QtMessageDisplay::ShowNext, Qt::QueuedConnection); });
    std::function<void(int)> answered;
    if (pending.then)
        answered = [then = std::move(pending.then)](int) { then(); };
    OpenBoxOver(pending.over, box, std::move(answered));
}

void QtMessageDisplay::CloseAll()
{
    waiting_.clear();
    std::vector<Shown> shown = std::move(shown_);
    shown_.clear();
    for (const Shown& entry : shown) {
        QMessageBox* box = entry.box;
        if (!box)
            continue;
        // It may be the box whose answer closes the window: it goes once that answer is over.
        disconnect(box, nullptr, this, nullptr);
        disconnect(box, &QDialog::finished, nullptr, nullptr);
        box->hide();
        box->deleteLater();
    }
}

void QtWindowPrompts::AskSaveBeforeClear(QWidget* over, std::function<void(SaveAnswer)> answered)
{
    auto* box
        = new QMessageBox(QMessageBox::Question, ToQString(texts_("ID_ZERN")), ToQString(texts_("ID_SAVE_LOG_FIRST")),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    OpenBoxOver(over, box, [answered = std::move(answered)](int result) {
        if (!answered)
            return;
        switch (result) {
        case QMessageBox::Yes: answered(SaveAnswer::Yes); break;
        case QMessageBox::No: answered(SaveAnswer::No); break;
        default: answered(SaveAnswer::Cancel); break;
        }
    });
}

QDialog* ShowUnexpectedError(const char* what) noexcept
{
    try {
        auto* box = new QMessageBox(QMessageBox::Critical, APPLICATION_TITLE, QString::fromUtf8(what ? what : ""),
                                    QMessageBox::Ok);
        // It belongs to no window: whatever failed may have been the window it would stand over.
        OpenBoxOver(nullptr, box);
        return box;
    } catch (...) {
        std::fprintf(stderr, "zerngui: %s\n", what ? what : "");
    }
    return nullptr;
}

} // namespace zgui
