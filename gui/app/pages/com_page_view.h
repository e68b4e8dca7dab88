// The COM mapping page of the main window: its tool bar of COM commands, the COM list and the
// 3-second poll of the COM states. It shows what the COM page's core decides (com_page.h) and
// opens the dialogs its commands name; the apply step, which redraws the other pages too, is the
// window's (ApplyWanted).
#pragma once

#include "com/com_page.h"
#include "pipe/request_channel.h"
#include "engine_page_parts.h"
#include "files/language_texts.h"
#include "jobs/box_request.h"
#include "message_display.h"
#include "model/gui_state.h"
#include "page_command_bar.h"
#include "qt_row_list.h"
#include "window/main_texts.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QToolBar;
class QTreeWidget;

namespace zgui {
class CommandRunner;
class DialogManager;
class WindowGate;

struct ComPageViewParts : EnginePageParts {
    IBoxRequests& requests; // the status refresh asks on its worker
    CommandRunner& runner;  // runs the tool bar commands
};

class ComPageView final : public QWidget {
    Q_OBJECT

public:
    explicit ComPageView(ComPageViewParts parts, QWidget* parent = nullptr);

    // Rows came or went: the list is built again.
    void RebuildComList();
    // Redraws the list at once and asks the engine for the COM states on a worker; the list shows
    // them when they came. While a box request runs it asks nothing (the next tick asks again).
    void RefreshComStatus();
    // The poll runs from the start-up on, and stops when the window closes.
    void StartPolling() { poll_timer_.start(); }
    void StopPolling() { poll_timer_.stop(); }
    void FocusList();
    // Takes its part of the window's texts (its commands, its list's name and column titles);
    // false for a text it does not show.
    bool ShowText(MainText which, const QString& text);
    // The columns fit their titles; the states take the texts of the language.
    void TextsChanged();

    QTreeWidget* List() const { return list_; }
    QtRowList& Rows() { return *rows_; }
    QToolBar* Bar() const { return bar_; }
    const QTimer& Timer() const { return poll_timer_; }
    QAction* Action(MainText which) const { return commands_->Action(which); }

signals:
    // A command changed the mappings: the window runs the apply step.
    void ApplyWanted();

private:
    void SelectionChanged();
    // Shows a command's refusals, then rebuilds or refreshes the list and applies, as it says.
    void FollowAnswer(const ComCommandAnswer& answer);

    // Add COM (found boxes) and Input COM (a box typed in) open their dialogs.
    void AddCom();
    void InputCom();
    // Export and Import of the COM list: the select-file dialog in its COM list mode.
    void ExportList();
    void ImportList();
    // The commands on the selected mappings; Modify also runs on a double click or Enter on a
    // row, and opens the COM number dialog when its checks pass.
    void Modify() { Check(ComCheckCommand::Modify); }
    void Remove() { Check(ComCheckCommand::Remove); }
    void Enable() { FollowAnswer(page_->Enable()); }
    void Disable() { Check(ComCheckCommand::Disable); }
    // A command that checks ports: the check of the selected rows now, its questions asked on a
    // worker (the window's own requests wait for it at the gate), its decision once they came.
    void Check(ComCheckCommand command);
    void Decide(const ComCheck& check, const std::vector<ComStatusAnswer>& answers);

    ComPageViewParts p_;
    QToolBar* bar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    std::unique_ptr<QtRowList> rows_;
    std::unique_ptr<ComPage> page_;
    std::unique_ptr<PageCommandBar> commands_;
    bool status_asking_ = false; // a status refresh waits for the engine's answers
    QTimer poll_timer_;          // the COM states, every 3 s while the page shows
};

} // namespace zgui
