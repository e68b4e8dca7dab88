// Message boxes and the questions the main window asks, as modal Qt boxes. The window takes them
// through interfaces so tests put recording fakes in their place.
#pragma once

#include "message_display.h"
#include "files/language_texts.h"

#include <string>

class QWidget;

// The program's title, on a box shown before any language is known.
constexpr const char* APPLICATION_TITLE = "ZERN Rozov Rivided";

// Boxes titled with the program's name in the window's language (its "ID_ZERN" text), or with
// APPLICATION_TITLE when no language texts are given.
class QtMessageDisplay final : public zgui::IMessageDisplay {
public:
    explicit QtMessageDisplay(const zgui::LanguageTexts* texts = nullptr) : texts_(texts) {}
    void ShowMessage(zgui::MessageKind kind, const std::string& text) override;

private:
    const zgui::LanguageTexts* texts_;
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
    virtual SaveAnswer AskSaveBeforeClear() = 0;
};

// The questions in the window's language; the buttons carry Qt's texts in that language.
class QtWindowPrompts final : public IWindowPrompts {
public:
    QtWindowPrompts(QWidget* parent, const zgui::LanguageTexts& texts) : parent_(parent), texts_(texts) {}
    SaveAnswer AskSaveBeforeClear() override;

private:
    QWidget* parent_;
    const zgui::LanguageTexts& texts_;
};

// Shows an error box for an exception that reached the program's top, never throwing itself.
void ShowUnexpectedError(const char* what) noexcept;
