// The port-monitor page of the main window, built and working but never shown (its tab and its
// log's tab stay hidden): its tool bar (add and remove targets), the list of monitored ports with
// their check boxes, its commands Go, Stop and Load Configured COM Port (which the window's
// hidden main menu carries), the monitor log and the 3-second poll. It keeps its form's English
// words; the language texts are not applied to it. It shows what the monitor page's core decides
// (monitor_page.h). The commands that ask the engine wait at the gate while a box request runs;
// a poll tick is skipped.
#pragma once

#include "pipe/request_channel.h"
#include "engine_page_parts.h"
#include "files/language_texts.h"
#include "message_display.h"
#include "model/gui_state.h"
#include "monitor/monitor_page.h"
#include "qt_row_list.h"
#include "window/main_texts.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QToolBar;
class QTreeWidget;

namespace zgui {
class LogView;
class DialogManager;
class WindowGate;

struct MonitorPageViewParts : EnginePageParts {
    IInfoLog& info_log;
};

enum class MonitorCommand { AddTargets, RemoveTargets, Go, Stop, LoadComTargets };

class MonitorPageView final : public QWidget {
    Q_OBJECT

public:
    explicit MonitorPageView(MonitorPageViewParts parts, QWidget* parent = nullptr);

    // The commands: add targets through the add-device dialog, remove the selected rows'
    // targets, start and stop monitoring, take the COM mappings as targets.
    void AddTargets();
    void RemoveTargets();
    void Go();
    void Stop();
    void LoadComTargets();
    // The poll timer's tick.
    void Tick();
    // Targets came or went: the list is built again.
    void RebuildMonitorList();
    // The monitored ports' rows take their data again (after a poll, or new COM numbers).
    void RefreshMonitorList();
    // The poll starts with the window (monitoring is on), and stops when it closes.
    void StartMonitoring();
    void StopPolling() { poll_timer_.stop(); }

    QTreeWidget* List() const { return list_; }
    QtRowList& Rows() { return *rows_; }
    QToolBar* Bar() const { return bar_; }
    const QTimer& Timer() const { return poll_timer_; }
    QAction* Action(MonitorCommand which) const;
    // The monitor log; the window shows it in a hidden tab under the pages.
    LogView* Log() const { return log_; }

private:
    // The poll timer runs exactly while the core says monitoring is on.
    void FollowMonitoring();
    void SelectionChanged();

    MonitorPageViewParts p_;
    QToolBar* bar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    LogView* log_ = nullptr;
    std::unique_ptr<QtRowList> rows_;
    std::unique_ptr<MonitorPage> page_;
    QAction* actions_[5] = {};
    QTimer poll_timer_; // every 3 s while monitoring
};

} // namespace zgui
