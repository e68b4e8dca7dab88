// The port-monitor page of the main window (see monitor_page_view.h).
#include "monitor_page_view.h"

#include "page_command_bar.h"
#include "dialog_manager.h"
#include "log_view.h"
#include "monitor/monitor_page.h"
#include "window_gate.h"

#include <QAction>
#include <QHeaderView>
#include <QPalette>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zgui {

namespace {

constexpr int POLL_TIMER_MS = 3000;
// The monitor log keeps its form's words too.
constexpr const char* MONITOR_LOG_PREFIX = "Runtime Log - ";
constexpr const char* MONITOR_LOG_CAPTION = "Monitor Log - 0";
// Column widths, in pixels at the default font.
constexpr int MONITOR_WIDTHS[] = { 60, 80, 120, 160, 60, 100, 80, 100, 200, 140, 140, 140, 140, 80, 100, 100 };
const char* const MONITOR_TITLES[] = { "#",
                                       "Type",
                                       "MAC",
                                       "IP",
                                       "Port",
                                       "OP Mode",
                                       "Alive",
                                       "Conn. Status",
                                       "Remote IP",
                                       "Serial",
                                       "Line Status",
                                       "Tx/Rx after Mon.",
                                       "Tx/Rx after Boot",
                                       "COM Number",
                                       "Device Description",
                                       "Port Description" };

} // namespace

MonitorPageView::MonitorPageView(MonitorPageViewParts parts, QWidget* parent) : QWidget(parent), p_(parts)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new QToolBar(this);
    bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction* add = AddBarCommand(bar_, this, [this] { AddTargets(); });
    add->setText("Add Target");
    QAction* remove = AddBarCommand(bar_, this, [this] { RemoveTargets(); });
    remove->setText("Remove Target");
    remove->setEnabled(false);
    layout->addWidget(bar_);

    list_ = new QTreeWidget(this);
    SetUpReportList(list_, MONITOR_COLUMNS, false);
    // Black ground: white rows, yellow lost ones, dark grey unwatched ones.
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    list_->setPalette(palette);
    QStringList titles;
    for (const char* title : MONITOR_TITLES)
        titles << title;
    list_->setHeaderLabels(titles);
    SetColumnWidths(list_, MONITOR_WIDTHS, MONITOR_COLUMNS);
    list_->setAccessibleName("Port Monitor");
    rows_ = std::make_unique<QtRowList>(list_, ListKind::Monitor);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &MonitorPageView::SelectionChanged);
    connect(list_, &QTreeWidget::itemChanged, this, [this] { page_->CheckChanged(); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int c) { rows_->ColumnClick(c); });
    layout->addWidget(list_, 1);

    // The commands the hidden main menu carries.
    auto* go = new QAction("&Go", this);
    auto* stop = new QAction("&Stop", this);
    auto* load = new QAction("&Load Configured COM Port", this);
    connect(load, &QAction::triggered, this, &MonitorPageView::LoadComTargets);
    connect(go, &QAction::triggered, this, &MonitorPageView::Go);
    connect(stop, &QAction::triggered, this, &MonitorPageView::Stop);
    // Go and Stop start disabled, and nothing enables them.
    go->setEnabled(false);
    stop->setEnabled(false);
    actions_[int(MonitorCommand::AddTargets)] = add;
    actions_[int(MonitorCommand::RemoveTargets)] = remove;
    actions_[int(MonitorCommand::Go)] = go;
    actions_[int(MonitorCommand::Stop)] = stop;
    actions_[int(MonitorCommand::LoadComTargets)] = load;

    log_ = new LogView(MONITOR_LOG_PREFIX, MONITOR_LOG_CAPTION, this); // the window shows it under the pages
    log_->setAccessibleName(MONITOR_LOG_CAPTION);
    page_ = std::make_unique<MonitorPage>(MonitorPageParts { p_.state, *rows_, p_.channel, p_.texts, p_.info_log,
                                                             [this](const std::string& text) { log_->Add(text); },
                                                             p_.view_context });
    poll_timer_.setInterval(POLL_TIMER_MS);
    connect(&poll_timer_, &QTimer::timeout, this, &MonitorPageView::Tick);
    rows_->ColumnClick(0);
}

QAction* MonitorPageView::Action(MonitorCommand which) const { return actions_[int(which)]; }

void MonitorPageView::AddTargets()
{
    p_.gate.Run(GateWork::Command, [this] { p_.dialogs.OpenAddDevice(p_.texts.Language(), AddDeviceMode::Monitor); });
}

void MonitorPageView::RemoveTargets()
{
    p_.gate.Run(GateWork::Request, [this] {
        page_->RemoveTargets();
        FollowMonitoring();
        SelectionChanged();
    });
}

void MonitorPageView::Go()
{
    p_.gate.Run(GateWork::Request, [this] {
        page_->Go();
        FollowMonitoring();
        SelectionChanged();
    });
}

void MonitorPageView::Stop()
{
    p_.gate.Run(GateWork::Request, [this] {
        page_->Stop();
        FollowMonitoring();
    });
}

void MonitorPageView::LoadComTargets()
{
    const std::string message = page_->LoadComTargets();
    FollowMonitoring();
    SelectionChanged();
    p_.messages.ShowMessage(this, MessageKind::Information, message);
}

void MonitorPageView::Tick()
{
    p_.gate.Run(GateWork::Poll, [this] { page_->Tick(); });
}

void MonitorPageView::RebuildMonitorList()
{
    page_->RebuildMonitorList();
    FollowMonitoring();
    SelectionChanged();
}

void MonitorPageView::RefreshMonitorList() { page_->RefreshMonitorList(); }

void MonitorPageView::StartMonitoring()
{
    p_.state.MonitorRunning = true;
    FollowMonitoring();
}

void MonitorPageView::FollowMonitoring()
{
    if (!page_->PollRuns())
        poll_timer_.stop();
    else if (!poll_timer_.isActive())
        poll_timer_.start();
}

void MonitorPageView::SelectionChanged()
{
    actions_[int(MonitorCommand::RemoveTargets)]->setEnabled(page_->RemoveEnabled());
}

} // namespace zgui
