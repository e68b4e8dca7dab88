// Message boxes and the questions the main window asks, as modal Qt boxes. The window takes them
// through interfaces so tests put recording fakes in their place.
#pragma once

#include "gui_interfaces.h"

#include <string>

class QWidget;

// The program's title, on every box.
constexpr const char* APPLICATION_TITLE = "ZERN Rozov Rivided";

class QtMessageDisplay final : public zgui::IMessageDisplay {
public:
    void ShowMessage(zgui::MessageKind kind, const std::string& text) override;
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

class QtWindowPrompts final : public IWindowPrompts {
public:
    explicit QtWindowPrompts(QWidget* parent) : parent_(parent) {}
    SaveAnswer AskSaveBeforeClear() override;

private:
    QWidget* parent_;
};

// Shows an error box for an exception that reached the program's top, never throwing itself.
void ShowUnexpectedError(const char* what) noexcept;
