// Message boxes and the questions the main window asks, as Qt boxes that stand over a window and
// go with it (box_over.h). The window takes them through interfaces so tests put recording fakes
// in their place. Nothing here waits for the user: a box opens and the call returns; what follows
// the answer runs in a continuation.
#pragma once

#include "message_display.h"
#include "files/language_texts.h"

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QMessageBox;
class QWidget;

namespace zgui {

// The program's title, on a box shown before any language is known.
constexpr const char* APPLICATION_TITLE = "ZERN Rozov Rivided";

// Boxes titled with the program's name in the window's language (its "ID_ZERN" text), or with
// APPLICATION_TITLE when no language texts are given. Over one window they show one at a time,
// in the order they were asked for: the next opens once the one before is closed, and a box
// whose window went meanwhile is dropped. A box over another window opens at once on top (the
// newest box is the one the user answers first), as a box asked for while another waited did.
class QtMessageDisplay final : public QObject, public IMessageDisplay {
public:
    // `main_window`: where a box without a window of its own stands (may be null: then it stands
    // alone, modal to the whole program).
    explicit QtMessageDisplay(QWidget* main_window, const LanguageTexts* texts = nullptr);
    ~QtMessageDisplay() override;

    using IMessageDisplay::ShowMessage;
    void ShowMessage(QWidget* over, MessageKind kind, const std::string& text, Then then) override;
    void CloseAll() override;

    // The box that shows over the window of `over` (null: none), and how many boxes wait.
    QMessageBox* ShownOver(const QWidget* over) const;
    size_t Waiting() const { return waiting_.size(); }

private:
    struct Pending {
        QPointer<QWidget> over;
        bool owned = false; // it stands over a window (that may have gone since)
        MessageKind kind = MessageKind::Error;
        std::string text;
        Then then;
    };

    struct Shown {
        QPointer<QWidget> window; // null for a box that stands alone
        QPointer<QMessageBox> box;
    };

    // Opens every waiting box whose window shows none.
    void ShowNext();
    void Open(Pending pending, QWidget* window);

    QPointer<QWidget> main_window_;
    const LanguageTexts* texts_;
    std::deque<Pending> waiting_;
    std::vector<Shown> shown_;
};

// The question of the log's clear command.
enum class SaveAnswer {
    Yes,    // save first
    No,     // clear without saving
    Cancel, // leave the log as it is
};

class IWindowPrompts {
public:
    virtual ~IWindowPrompts() = default;
    // Asks over `over` (a widget of the window) and returns at once; `answered` runs with the
    // answer once the user gave it, and not at all when `over` went first.
    virtual void AskSaveBeforeClear(QWidget* over, std::function<void(SaveAnswer)> answered) = 0;
};

// The questions in the window's language; the buttons carry Qt's texts in that language.
class QtWindowPrompts final : public IWindowPrompts {
public:
    explicit QtWindowPrompts(const LanguageTexts& texts) : texts_(texts) {}
    void AskSaveBeforeClear(QWidget* over, std::function<void(SaveAnswer)> answered) override;

private:
    const LanguageTexts& texts_;
};

// Shows an error box for an exception that reached the program's top and returns at once, never
// throwing itself. The box stands alone, modal to the whole program, and frees itself when closed;
// null when it could not be made (the text then went to standard error).
QDialog* ShowUnexpectedError(const char* what) noexcept;

} // namespace zgui
