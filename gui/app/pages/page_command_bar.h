// The commands of a page's tool bar: each button known by its text key (MainText), run through
// the window's command runner on the page's rows, and those that work on selected rows enabled
// while some row is selected.
#pragma once

#include "window/main_texts.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QObject;
class QToolBar;

namespace zgui {
class CommandRunner;
class QtRowList;

// A command button on a tool bar that calls `triggered`; it takes focus by Tab, as every command
// is reachable by keyboard.
QAction* AddBarCommand(QToolBar* bar, QObject* owner, std::function<void()> triggered);

class PageCommandBar {
public:
    // `rows` is the page's list, made after the bar (the bar comes first in the Tab order); it is
    // read when a command runs.
    PageCommandBar(QToolBar* bar, QObject* owner, CommandRunner& runner, const std::unique_ptr<QtRowList>& rows);

    // A button that runs `handler` as command `which`; one `on_selection` starts disabled.
    void Add(MainText which, std::function<void()> handler, bool on_selection);
    // Runs `handler` as command `which` (a double click or Enter on a row runs a command too).
    void Run(MainText which, const std::function<void()>& handler);
    QAction* Action(MainText which) const;
    void EnableSelectionCommands(bool any);
    // The button of `which` takes `text`; false when the bar has no such command.
    bool ShowText(MainText which, const QString& text);

private:
    QToolBar* bar_;
    QObject* owner_;
    CommandRunner& runner_;
    const std::unique_ptr<QtRowList>& rows_;
    std::map<MainText, QAction*> actions_;
    std::vector<QAction*> selection_actions_; // enabled while rows are selected
};

} // namespace zgui
