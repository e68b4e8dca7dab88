// The main window of zerngui (see main_window.h).
#include "main_window.h"

#include "autostart.h"
#include "com_apply.h"
#include "com_list.h"
#include "com_status_poll.h"
#include "config_countdown.h"
#include "device_list.h"
#include "device_login.h"
#include "diag.h"
#include "dialog_texts.h"
#include "monitor_commands.h"
#include "monitor_list.h"
#include "dialog_manager.h"
#include "settings_job_runner.h"
#include "window_gate.h"
#include "window_notices.h"
#include "gui_options_file.h"
#include "ini_paths.h"
#include "model_helpers.h"
#include "model_lookups.h"
#include "own_files.h"
#include "own_dialogs.h"
#include "pipe_client.h"
#include "qt_text.h"
#include "row_selection.h"
#include "window_clock.h"

#include "gui_codes.h"
#include "plat_spawn.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QPalette>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

using zgui::MainText;

namespace {

constexpr int COM_TIMER_MS = 3000;
constexpr int COUNTDOWN_TIMER_MS = 1000;
constexpr int MONITOR_TIMER_MS = 3000;

// The monitor log, like the rest of the hidden port-monitor page, keeps its form's English words;
// the information log's tab takes its name from the language file.
constexpr const char* MONITOR_LOG_PREFIX = "Runtime Log - ";
constexpr int STATUS_PANELS = 3;

// Column widths of the lists, in pixels at the default font.
constexpr int DEVICE_WIDTHS[] = { 40, 100, 140, 130, 150, 150, 100 };
constexpr int COM_WIDTHS[] = { 60, 100, 160, 60, 90, 160 };
constexpr int LOG_WIDTHS[] = { 70, 150, 500 };
constexpr int MONITOR_WIDTHS[] = { 60, 80, 120, 160, 60, 100, 80, 100, 200, 140, 140, 140, 140, 80, 100, 100 };

// The port-monitor page is never shown to a user, so it keeps its form's English words; the
// language texts are not applied to it.
const char* const MONITOR_TITLES[] = { "#", "Type", "MAC", "IP", "Port", "OP Mode", "Alive", "Conn. Status",
                                       "Remote IP", "Serial", "Line Status", "Tx/Rx after Mon.",
                                       "Tx/Rx after Boot", "COM Number", "Device Description", "Port Description" };

// The log's time text: the user's short date, a blank, the time with seconds.
std::string LogTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    return FromQString(QLocale().toString(now.date(), QLocale::ShortFormat) + " " + now.time().toString("HH:mm:ss"));
}

// The clock's date and time: the user's short date and long time.
std::string ClockTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    return FromQString(QLocale().toString(now.date(), QLocale::ShortFormat) + " "
                       + QLocale().toString(now.time(), QLocale::LongFormat));
}

// Each column at least its width, and wide enough for its title and the sort arrow.
void SetWidths(QTreeWidget* tree, const int* widths, int count)
{
    const QFontMetrics metrics(tree->header()->font());
    for (int c = 0; c < count; ++c)
        tree->setColumnWidth(c, std::max(widths[c], metrics.horizontalAdvance(tree->headerItem()->text(c)) + 28));
}

} // namespace

MainWindow::MainWindow(MainWindowParts parts, QWidget* parent)
    : QMainWindow(parent),
      texts_(language_file_, "ChineseS"),
      startup_program_(std::move(parts.startup_program)),
      info_log_("", ""), // its tab's caption is in the current language (LogTabCaption)
      monitor_log_(MONITOR_LOG_PREFIX, "Monitor Log - 0"),
      channel_(parts.channel),
      pipe_states_(parts.pipe_states),
      dialogs_(parts.dialogs),
      messages_(parts.messages),
      urls_(parts.urls ? parts.urls : this),
      prompts_(parts.prompts)
{
    if (!messages_) {
        own_messages_ = std::make_unique<QtMessageDisplay>(&texts_);
        messages_ = own_messages_.get();
    }
    if (!prompts_) {
        own_prompts_ = std::make_unique<QtWindowPrompts>(this, texts_);
        prompts_ = own_prompts_.get();
    }
    // A missing language file is no error: every text then reads "Error".
    language_file_.Load(parts.language_file);
    notices_ = std::make_unique<zgui::WindowNotices>();
    job_runner_ = std::make_unique<zgui::SettingsJobRunner>(state_, *channel_);
    gate_ = std::make_unique<zgui::WindowGate>(*job_runner_);
    connect(gate_.get(), &zgui::WindowGate::waitingChanged, this, &MainWindow::ShowGateWaiting);
    dialog_manager_ = std::make_unique<zgui::DialogManager>(
        zgui::DialogContext { state_, *channel_, language_file_, *this, view_context_, *messages_, *notices_,
                              *job_runner_, *gate_ },
        this);
    if (!dialogs_) {
        own_dialogs_ = MakeOwnDialogs(*this);
        dialogs_ = own_dialogs_.get();
    }

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    BuildPageRow(central);
    pages_ = new QStackedWidget(central);
    pages_->addWidget(BuildDevicePage());
    pages_->addWidget(BuildComPage());
    pages_->addWidget(BuildMonitorPage());
    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->addWidget(pages_);
    splitter->addWidget(BuildLogPanel());
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);
    setCentralWidget(central);
    resize(1000, 640);

    options_menu_ = new QMenu(this);
    start_minimized_ = options_menu_->addAction(QString());
    start_minimized_->setCheckable(true);
    connect(start_minimized_, &QAction::triggered, this, [this] { ToggleStartMinimized(); });
    // The start at log-in stays in the menu unseen, as the form keeps it; its handler works.
    run_on_startup_ = options_menu_->addAction("&Run On Startup");
    run_on_startup_->setCheckable(true);
    run_on_startup_->setVisible(false);
    connect(run_on_startup_, &QAction::triggered, this, [this] { ToggleRunOnStartup(); });
    language_menu_ = new QMenu(this);
    language_group_ = new QActionGroup(this);
    language_group_->setExclusive(true);

    com_timer_.setInterval(COM_TIMER_MS);
    connect(&com_timer_, &QTimer::timeout, this, [this] {
        // While a box request waits (a login whose dialog was closed), the refresh asks nothing
        // (RefreshComStatus goes through the gate); the next tick asks again.
        if (view_context_ == zgui::VIEW_COM_MAPPING)
            RefreshComStatus();
    });
    countdown_timer_.setInterval(COUNTDOWN_TIMER_MS);
    connect(&countdown_timer_, &QTimer::timeout, this, [this] { ConfigCountdownTick(); });
    monitor_timer_.setInterval(MONITOR_TIMER_MS);
    connect(&monitor_timer_, &QTimer::timeout, this, &MainWindow::PortMonitorTick);
    BuildHiddenPieces();

    device_page_ = std::make_unique<zgui::DevicePage>(zgui::DevicePageParts {
        state_, *device_rows_, [this](const std::string& mac) { return job_runner_->Busy(mac); }, texts_,
        view_context_ });
    // What the dialogs and flows did to a device shows in the list; a box that counts down is counted.
    connect(notices_.get(), &zgui::WindowNotices::deviceRowsChanged, this, &MainWindow::RefreshDeviceList);
    connect(notices_.get(), &zgui::WindowNotices::countdownStarted, this, &MainWindow::StartCountdown);
    // What the dialogs did shows in the lists.
    connect(dialog_manager_.get(), &zgui::DialogManager::devicesAdded, this, [this] { RebuildDeviceList(); });
    connect(dialog_manager_.get(), &zgui::DialogManager::devicesChanged, this, [this] {
        RefreshDeviceList();
        DropBusyDeviceRows();
    });
    connect(dialog_manager_.get(), &zgui::DialogManager::searchingChanged, this,
            [this](bool searching) { action(MainText::DeviceSearchIp)->setEnabled(!searching); });
    connect(dialog_manager_.get(), &zgui::DialogManager::deviceListFocusWanted, this, [this] { FocusDeviceList(); });
    connect(dialog_manager_.get(), &zgui::DialogManager::comMappingsAdded, this, &MainWindow::OnComMappingsAdded);
    connect(dialog_manager_.get(), &zgui::DialogManager::comNumbersChanged, this, &MainWindow::OnComNumbersChanged);
    connect(dialog_manager_.get(), &zgui::DialogManager::comListFocusWanted, this,
            [this] { com_list_->setFocus(Qt::OtherFocusReason); });
    connect(dialog_manager_.get(), &zgui::DialogManager::comMappingsChanged, this, &MainWindow::OnComMappingsAdded);
    connect(dialog_manager_.get(), &zgui::DialogManager::monitorTargetsAdded, this, &MainWindow::RebuildMonitorList);
    connect(dialog_manager_.get(), &zgui::DialogManager::monitorListFocusWanted, this, [this] {
        if (pages_->currentIndex() == PAGE_PORT_MONITOR)
            monitor_list_->setFocus(Qt::OtherFocusReason);
    });
    connect(dialog_manager_.get(), &zgui::DialogManager::logSaveEnded, this, [this](bool saved) {
        // A clear that waited for this save happens only when the log was saved.
        if (saved)
            ClearInfoLog();
        else
            info_log_.CancelClear();
        info_log_list_->setFocus(Qt::OtherFocusReason);
    });

    // The pipe reports its changes from its own thread, from the moment it is open.
    connect(this, &MainWindow::pipeStateChanged, this, &MainWindow::FollowPipeState, Qt::QueuedConnection);
    if (pipe_states_)
        pipe_states_->SetStateListener([this](zgui::PipeState state) { emit pipeStateChanged(state); });

    // The start-up: files, language, the engine.
    startup_ = zgui::StartUp(state_, language_file_, *channel_, *this, parts.open_pipe);
    options_ = startup_.options;
    options_.DefaultLanguage = startup_.language.index;
    texts_ = zgui::LanguageTexts(language_file_, startup_.language.name);
    UseQtTranslation();
    for (const zgui::StartupMessage& message : startup_.file_messages)
        messages_->ShowMessage(message.kind, message.text);
    start_minimized_->setChecked(options_.StartMinimized != 0);
    run_on_startup_->setChecked(options_.RunOnStartup != 0);
    status_panels_[0]->setText(ToQString(zgui::ClockLine(ClockTime())));
    view_context_ = zgui::VIEW_DEVICE_IPV4;
    device_rows_->ColumnClick(0);
    monitor_rows_->ColumnClick(0);
    com_rows_->ColumnClick(0);
    if (startup_.pipe_result == zgui::PIPE_OPEN_TIMED_OUT || startup_.pipe_result == zgui::PIPE_OPEN_BAD_CHANNEL)
        messages_->ShowMessage(zgui::MessageKind::Error, texts_("ID_ENGINE_UNREACHABLE"));
    else if (startup_.pipe_result == zgui::PIPE_OPEN_BUSY)
        messages_->ShowMessage(zgui::MessageKind::Error, texts_("ID_ENGINE_BUSY"));
    else if (startup_.pipe_result != zgui::PIPE_OPEN_OK)
        messages_->ShowMessage(zgui::MessageKind::Error, texts_("ID_ENGINE_UNREACHABLE"));
    if (startup_.pipe_result != zgui::PIPE_OPEN_OK)
        return;
    RebuildComList();
    com_timer_.start();
    // The monitor poll runs with the window; a rebuild of the monitor list without targets, or
    // Stop, switches it off, and Go on again.
    state_.MonitorRunning = true;
    FollowMonitorRunning();
}

MainWindow::~MainWindow()
{
    if (pipe_states_)
        pipe_states_->SetStateListener({});
    com_timer_.stop();
    countdown_timer_.stop();
    monitor_timer_.stop();
    dialog_manager_->CloseAll();
    job_runner_->StopAll();
}

void MainWindow::BuildPageRow(QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    page_tabs_ = new QTabBar(parent);
    page_tabs_->setDrawBase(false);
    page_tabs_->setExpanding(false);
    page_tabs_->addTab(QString());
    page_tabs_->addTab(QString());
    page_tabs_->addTab(QString());
    page_tabs_->setTabVisible(PAGE_PORT_MONITOR, false);
    connect(page_tabs_, &QTabBar::currentChanged, this, [this](int page) { PageChanged(page); });
    row->addWidget(page_tabs_);

    // The buttons after the page tabs act as menus: flat buttons in the same row.
    auto menu_button = [&](std::function<void()> handler) {
        auto* button = new QToolButton(parent);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QToolButton::clicked, this, std::move(handler));
        row->addWidget(button);
        return button;
    };
    options_button_ = menu_button([this] { ShowOptionsMenu(); });
    about_button_ = menu_button([this] { OpenAbout(); });
    exit_button_ = menu_button([this] { close(); });
    language_button_ = menu_button([this] { ShowLanguageMenu(); });
    row->addStretch(1);
    static_cast<QVBoxLayout*>(parent->layout())->addLayout(row);
}

QAction* MainWindow::AddCommand(QToolBar* bar, MainText which, void (MainWindow::*handler)())
{
    QAction* action = bar->addAction(QString());
    connect(action, &QAction::triggered, this, [this, which, handler] { RunCommand(which, handler); });
    // Tool bar buttons take no focus by themselves; every command is reachable by keyboard.
    if (QWidget* button = bar->widgetForAction(action))
        button->setFocusPolicy(Qt::TabFocus);
    actions_[which] = action;
    return action;
}

void MainWindow::RunCommand(MainText which, void (MainWindow::*handler)())
{
    const std::string refusal = engine_link_.Refusal(which);
    if (!refusal.empty()) {
        messages_->ShowMessage(zgui::MessageKind::Error, texts_(refusal));
        return;
    }
    if (!zgui::CommandNeedsEngine(which)) {
        (this->*handler)();
        return;
    }
    const zgui::CommandList list = zgui::CommandListOf(which);
    QtRowList* rows = list == zgui::CommandList::Devices ? device_rows_.get() : com_rows_.get();
    auto waited = std::make_shared<bool>(false);
    const auto run = [this, which, handler, waited, rows, given = zgui::RowSelection::Take(*rows, list)] {
        // The engine went while the command waited: the user was told then, in the same words.
        if (!engine_link_.Refusal(which).empty())
            return;
        if (*waited)
            given.Restore(*rows);
        (this->*handler)();
    };
    if (gate_->Run(zgui::CommandGateWork(which), run) == zgui::GateAnswer::Waits)
        *waited = true;
}

void MainWindow::RunGated(zgui::GateWork kind, void (MainWindow::*handler)())
{
    gate_->Run(kind, [this, handler] { (this->*handler)(); });
}

void MainWindow::ShowGateWaiting(int waiting)
{
    if (waiting == 0) {
        if (gate_waiting_shown_)
            unsetCursor();
        gate_waiting_shown_ = false;
        return;
    }
    if (gate_waiting_shown_)
        return;
    gate_waiting_shown_ = true;
    setCursor(Qt::BusyCursor);
    // The log is where the window tells what happens (its status bar stays hidden).
    const std::string mac = job_runner_->WaitedMac();
    if (mac.empty())
        return; // the window's own COM status refresh, done in a moment
    const zgui::CDeviceInfo* device = zgui::FindDeviceByMac(state_, mac);
    AddInfoLog(texts_("ID_COMMAND_WAITS_FOR") + " " + (device ? zgui::DeviceIdentity(*device) : mac));
}

void MainWindow::FollowPipeState(zgui::PipeState state)
{
    if (closed_)
        return;
    const zgui::EngineChange change = engine_link_.Follow(state);
    if (change.engine_back) {
        gate_->Run(zgui::GateWork::Request, [this] {
            zgui::EngineCameBack(state_, *channel_, *this);
            RefreshDeviceList();
            OnDeviceSelection();
            RebuildComList();
            if (view_context_ == zgui::VIEW_COM_MAPPING)
                RefreshComStatus();
        });
    }
    if (!change.message_key.empty())
        messages_->ShowMessage(zgui::MessageKind::Error, texts_(change.message_key));
    if (change.close_window)
        close();
}

QWidget* MainWindow::BuildDevicePage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    device_bar_ = new QToolBar(page);
    device_bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    AddCommand(device_bar_, MainText::DeviceAdd, &MainWindow::OnAddDevice);
    AddCommand(device_bar_, MainText::DeviceSearchIp, &MainWindow::OnSearchByAddress);
    selection_actions_.push_back(AddCommand(device_bar_, MainText::DeviceRemove, &MainWindow::OnRemoveDevice));
    device_bar_->addSeparator();
    selection_actions_.push_back(AddCommand(device_bar_, MainText::DeviceLogin, &MainWindow::OnLogin));
    selection_actions_.push_back(AddCommand(device_bar_, MainText::DeviceLogout, &MainWindow::OnLogout));
    device_bar_->addSeparator();
    selection_actions_.push_back(AddCommand(device_bar_, MainText::DeviceConfigure, &MainWindow::OnConfigure));
    selection_actions_.push_back(AddCommand(device_bar_, MainText::DeviceAssign, &MainWindow::OnAssignAddress));
    selection_actions_.push_back(AddCommand(device_bar_, MainText::DeviceWeb, &MainWindow::OnWeb));
    device_bar_->addSeparator();
    selection_actions_.push_back(AddCommand(device_bar_, MainText::DeviceExport, &MainWindow::OnExportSettings));
    selection_actions_.push_back(AddCommand(device_bar_, MainText::DeviceImport, &MainWindow::OnImportSettings));
    selection_actions_.push_back(AddCommand(device_bar_, MainText::DeviceUpgrade, &MainWindow::OnUpdateFirmware));
    for (QAction* a : selection_actions_)
        a->setEnabled(false);
    // A right click on the tool bar (or the menu key on one of its buttons) drops the options menu.
    device_bar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(device_bar_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { options_menu_->popup(device_bar_->mapToGlobal(at)); });
    layout->addWidget(device_bar_);

    device_list_ = new QTreeWidget(page);
    SetUpReportList(device_list_, zgui::DEVICE_COLUMNS, true);
    SetWidths(device_list_, DEVICE_WIDTHS, zgui::DEVICE_COLUMNS);
    device_rows_ = std::make_unique<QtRowList>(device_list_, zgui::ListKind::Device);
    connect(device_list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnDeviceSelection(); });
    connect(device_list_, &QTreeWidget::itemDoubleClicked, this,
            [this] { RunCommand(MainText::DeviceConfigure, &MainWindow::OnConfigure); });
    connect(device_list_->header(), &QHeaderView::sectionClicked, this, [this](int c) { device_rows_->ColumnClick(c); });
    layout->addWidget(device_list_, 1);
    return page;
}

QWidget* MainWindow::BuildComPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    com_bar_ = new QToolBar(page);
    com_bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    AddCommand(com_bar_, MainText::ComAdd, &MainWindow::OnAddCom);
    AddCommand(com_bar_, MainText::ComInput, &MainWindow::OnInputCom);
    com_bar_->addSeparator();
    com_selection_actions_.push_back(AddCommand(com_bar_, MainText::ComModify, &MainWindow::OnModifyCom));
    com_selection_actions_.push_back(AddCommand(com_bar_, MainText::ComRemove, &MainWindow::OnRemoveCom));
    com_selection_actions_.push_back(AddCommand(com_bar_, MainText::ComEnable, &MainWindow::OnEnableCom));
    com_selection_actions_.push_back(AddCommand(com_bar_, MainText::ComDisable, &MainWindow::OnDisableCom));
    com_bar_->addSeparator();
    AddCommand(com_bar_, MainText::ComExport, &MainWindow::OnExportComList);
    AddCommand(com_bar_, MainText::ComImport, &MainWindow::OnImportComList);
    for (QAction* a : com_selection_actions_)
        a->setEnabled(false);
    layout->addWidget(com_bar_);

    com_list_ = new QTreeWidget(page);
    SetUpReportList(com_list_, zgui::COM_COLUMNS, true);
    SetWidths(com_list_, COM_WIDTHS, zgui::COM_COLUMNS);
    com_rows_ = std::make_unique<QtRowList>(com_list_, zgui::ListKind::Com);
    connect(com_list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnComSelection(); });
    // A double click or Enter on a row.
    connect(com_list_, &QTreeWidget::itemActivated, this, [this] { RunCommand(MainText::ComModify, &MainWindow::OnModifyCom); });
    connect(com_list_->header(), &QHeaderView::sectionClicked, this, [this](int c) { com_rows_->ColumnClick(c); });
    layout->addWidget(com_list_, 1);
    return page;
}

QWidget* MainWindow::BuildMonitorPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    monitor_bar_ = new QToolBar(page);
    monitor_bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    monitor_add_ = monitor_bar_->addAction("Add Target");
    connect(monitor_add_, &QAction::triggered, this, &MainWindow::AddMonitorTargets);
    monitor_remove_ = monitor_bar_->addAction("Remove Target");
    connect(monitor_remove_, &QAction::triggered, this, &MainWindow::RemoveMonitorTargets);
    monitor_remove_->setEnabled(false);
    for (QAction* a : { monitor_add_, monitor_remove_ })
        if (QWidget* button = monitor_bar_->widgetForAction(a))
            button->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(monitor_bar_);

    monitor_list_ = new QTreeWidget(page);
    SetUpReportList(monitor_list_, zgui::MONITOR_COLUMNS, false);
    // Black ground: white rows, yellow lost ones, dark grey unwatched ones.
    QPalette palette = monitor_list_->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    monitor_list_->setPalette(palette);
    QStringList titles;
    for (const char* title : MONITOR_TITLES)
        titles << title;
    monitor_list_->setHeaderLabels(titles);
    SetWidths(monitor_list_, MONITOR_WIDTHS, zgui::MONITOR_COLUMNS);
    monitor_list_->setAccessibleName("Port Monitor");
    monitor_rows_ = std::make_unique<QtRowList>(monitor_list_, zgui::ListKind::Monitor);
    connect(monitor_list_, &QTreeWidget::itemSelectionChanged, this, &MainWindow::OnMonitorSelection);
    connect(monitor_list_, &QTreeWidget::itemChanged, this, &MainWindow::OnMonitorItemChanged);
    connect(monitor_list_->header(), &QHeaderView::sectionClicked, this,
            [this](int c) { monitor_rows_->ColumnClick(c); });
    layout->addWidget(monitor_list_, 1);
    return page;
}

QWidget* MainWindow::BuildLogPanel()
{
    log_tabs_ = new QTabWidget;
    log_tabs_->setDocumentMode(true);
    // Column titles, the information log's caption and its menu come with the language texts.
    auto make_log = [&](const char* caption) {
        auto* list = new QTreeWidget(log_tabs_);
        SetUpReportList(list, 3, false);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->header()->setSortIndicatorShown(false); // a log keeps its order
        list->header()->setSectionsClickable(false);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        log_tabs_->addTab(list, caption);
        list->setAccessibleName(caption);
        return list;
    };
    info_log_list_ = make_log("");
    monitor_log_list_ = make_log("Monitor Log - 0");
    // The monitor log belongs to the port-monitor page, whose tab is hidden too.
    log_tabs_->setTabVisible(1, false);

    log_menu_ = new QMenu(this);
    log_clear_ = log_menu_->addAction(QString());
    log_save_ = log_menu_->addAction(QString());
    connect(log_clear_, &QAction::triggered, this, [this] { AskClearLog(); });
    connect(log_save_, &QAction::triggered, this, [this] { SaveLogToFile(); });
    connect(info_log_list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const bool any = info_log_list_->topLevelItemCount() > 0;
        log_clear_->setEnabled(any);
        log_save_->setEnabled(any);
        log_menu_->popup(info_log_list_->viewport()->mapToGlobal(at));
    });
    return log_tabs_;
}

QAction* MainWindow::action(MainText which) const
{
    auto it = actions_.find(which);
    return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::AddInfoLog(const std::string& text)
{
    AppendLogRow(info_log_, info_log_list_, 0, text);
}

void MainWindow::AddMonitorLog(const std::string& text)
{
    AppendLogRow(monitor_log_, monitor_log_list_, 1, text);
}

void MainWindow::AppendLogRow(zgui::LogBook& log, QTreeWidget* list, int tab, const std::string& text)
{
    const zgui::LogRow& row = log.Add(LogTime(), text);
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, ToQString(row.number));
    item->setText(1, ToQString(row.time));
    item->setText(2, ToQString(row.text));
    list->setCurrentItem(item);
    list->scrollToItem(item);
    log_tabs_->setTabText(tab, LogTabCaption(log));
}

QString MainWindow::LogTabCaption(const zgui::LogBook& log) const
{
    if (&log != &info_log_)
        return ToQString(log.Caption());
    return ToQString(zgui::LogCaption(texts_("ID_INFORMATION_LOG"), log));
}

void MainWindow::ClearInfoLog()
{
    if (!info_log_.Clear())
        return;
    info_log_list_->clear();
    log_tabs_->setTabText(0, LogTabCaption(info_log_));
}

void MainWindow::AskClearLog()
{
    info_log_.RequestClear();
    switch (prompts_->AskSaveBeforeClear()) {
    case SaveAnswer::Yes:
        SaveLogToFile(); // clears once the log is saved
        break;
    case SaveAnswer::No:
        ClearInfoLog();
        break;
    case SaveAnswer::Cancel:
        info_log_.CancelClear();
        break;
    }
}

void MainWindow::SaveLogToFile()
{
    // The select-file dialog writes the file; its end clears the log when a clear waits for it.
    dialog_manager_->OpenSelectFile(currentLanguage(), zgui::SelectFileMode::SaveInfoLog,
                                    ToQString(texts_("ID_SAVE_INFO_LOG")), &info_log_);
}

void MainWindow::RebuildDeviceList()
{
    zgui::RebuildDeviceList(state_, *device_rows_, texts_);
    DropBusyDeviceRows();
}

void MainWindow::RefreshDeviceList()
{
    zgui::RefreshDeviceList(state_, *device_rows_, texts_);
}

void MainWindow::RebuildComList()
{
    zgui::RebuildComList(state_, *com_rows_, texts_);
    OnComSelection();
}

void MainWindow::OnAddCom()
{
    dialog_manager_->OpenAddDevice(currentLanguage(), zgui::AddDeviceMode::Com);
}

void MainWindow::OnInputCom()
{
    dialog_manager_->OpenInputCom(currentLanguage());
}

void MainWindow::OnExportComList()
{
    dialog_manager_->OpenSelectFile(currentLanguage(), zgui::SelectFileMode::ExportComList,
                                    ToQString(texts_("ID_EXPORT_COM_LIST")));
}

void MainWindow::OnImportComList()
{
    dialog_manager_->OpenSelectFile(currentLanguage(), zgui::SelectFileMode::ImportComList,
                                    ToQString(texts_("ID_IMPORT_COM_LIST")));
}

void MainWindow::OnComMappingsAdded()
{
    RebuildComList();
    RunGated(zgui::GateWork::Request, &MainWindow::ApplyComMappings);
}

void MainWindow::OnModifyCom()
{
    const zgui::ComCommandAnswer answer = zgui::ModifyComCheck(state_, *channel_, *com_rows_, texts_);
    FollowComCommand(answer);
    if (!answer.dialog_rows.empty())
        dialog_manager_->OpenComNumber(currentLanguage(), answer.dialog_rows);
}

void MainWindow::OnRemoveCom()
{
    FollowComCommand(zgui::RemoveComTarget(state_, *channel_, *com_rows_, texts_));
}

void MainWindow::OnEnableCom()
{
    FollowComCommand(zgui::EnableComPorts(state_, *com_rows_));
}

void MainWindow::OnDisableCom()
{
    FollowComCommand(zgui::DisableComPorts(state_, *channel_, *com_rows_, texts_));
}

void MainWindow::FollowComCommand(const zgui::ComCommandAnswer& answer)
{
    for (const std::string& message : answer.messages)
        messages_->ShowMessage(zgui::MessageKind::Error, message);
    if (answer.rebuild_list)
        RebuildComList();
    if (answer.refresh_status)
        RefreshComStatus();
    if (answer.apply)
        ApplyComMappings();
}

void MainWindow::OnComNumbersChanged()
{
    gate_->Run(zgui::GateWork::Request, [this] {
        RefreshComStatus();
        ApplyComMappings();
    });
}

void MainWindow::RefreshComStatus()
{
    // The texts follow at once; the states when the engine has answered.
    zgui::RedrawComStatus(state_, *com_rows_, texts_);
    if (com_status_asking_)
        return;
    // With hundreds of mappings the questions take the engine a while: they go to a worker, and
    // the window's own requests wait for them as for a box request.
    gate_->Run(zgui::GateWork::Poll, [this] {
        std::vector<zgui::ComStatusQuestion> questions = zgui::ComStatusQuestions(state_.Mappings);
        if (questions.empty())
            return;
        com_status_asking_ = true;
        zgui::StartBoxRequest<std::vector<zgui::ComStatusAnswer>>(
            *job_runner_, "", [questions = std::move(questions)](zgui::IRequestChannel& channel) { return zgui::AskComStatuses(channel, questions); },
            [this](const std::vector<zgui::ComStatusAnswer>& answers) {
                com_status_asking_ = false;
                zgui::AdoptComStatuses(state_.Mappings, answers);
                zgui::RedrawComStatus(state_, *com_rows_, texts_);
            });
    });
}

void MainWindow::ApplyComMappings()
{
    // After a status refresh that still asks the engine, as the refresh's answers come first.
    gate_->Run(zgui::GateWork::Request, [this] { ApplyComMappingsNow(); });
}

void MainWindow::ApplyComMappingsNow()
{
    std::string path;
    zgui::MakeIniPath(zgui::IniFile::Mapping, &path); // a folder that cannot be made fails the save
    const zgui::ComApplyReport report = zgui::ApplyComChanges(state_, *channel_, path, *this);
    RefreshComStatus();
    RefreshDeviceList();
    RefreshMonitorList(); // the monitored ports took their new COM numbers
    // Without an engine every request failed: that is what the user learns, not each failure.
    const std::string away = engine_link_.AwayMessage();
    if (away.empty())
        zgui::ShowComApplyReport(report, texts_, *messages_);
    else
        messages_->ShowMessage(zgui::MessageKind::Error, texts_(away));
}

void MainWindow::RebuildMonitorList()
{
    {
        const QScopedValueRollback<bool> writing(monitor_rows_writing_, true);
        zgui::RebuildMonitorList(state_, *monitor_rows_, texts_);
    }
    FollowMonitorRunning();
    OnMonitorSelection();
}

void MainWindow::RefreshMonitorList()
{
    const QScopedValueRollback<bool> writing(monitor_rows_writing_, true);
    zgui::RefreshMonitorList(state_, *monitor_rows_, texts_, [this](const std::string& text) { AddMonitorLog(text); });
}

void MainWindow::FollowMonitorRunning()
{
    if (!state_.MonitorRunning)
        monitor_timer_.stop();
    else if (!monitor_timer_.isActive())
        monitor_timer_.start();
}

void MainWindow::OnMonitorSelection()
{
    monitor_remove_->setEnabled(!monitor_list_->selectedItems().isEmpty());
}

void MainWindow::OnMonitorItemChanged()
{
    if (monitor_rows_writing_)
        return;
    const QScopedValueRollback<bool> writing(monitor_rows_writing_, true);
    if (zgui::ApplyMonitorChecks(state_, *monitor_rows_))
        zgui::RestyleMonitorList(state_, *monitor_rows_, texts_);
}

void MainWindow::AddMonitorTargets()
{
    gate_->Run(zgui::GateWork::Command,
               [this] { dialog_manager_->OpenAddDevice(currentLanguage(), zgui::AddDeviceMode::Monitor); });
}

void MainWindow::RemoveMonitorTargets()
{
    gate_->Run(zgui::GateWork::Request, [this] {
        zgui::RemoveMonitorTargets(state_, *channel_, *monitor_rows_);
        RebuildMonitorList();
    });
}

void MainWindow::GoPortMonitor()
{
    gate_->Run(zgui::GateWork::Request, [this] {
        zgui::StartPortMonitor(state_, *channel_, *this);
        FollowMonitorRunning();
        RebuildMonitorList();
    });
}

void MainWindow::StopPortMonitor()
{
    gate_->Run(zgui::GateWork::Request, [this] {
        zgui::StopPortMonitor(state_, *channel_, *this);
        FollowMonitorRunning();
        RefreshMonitorList();
    });
}

void MainWindow::LoadComMonitorTargets()
{
    zgui::LoadComMappingTargets(state_);
    RebuildMonitorList();
    messages_->ShowMessage(zgui::MessageKind::Information, texts_("ID_LOAD_COM_COMPLETED"));
}

void MainWindow::PortMonitorTick()
{
    gate_->Run(zgui::GateWork::Poll, [this] {
        if (zgui::PollMonitorTargets(state_, *channel_) && view_context_ == zgui::VIEW_PORT_MONITOR)
            RefreshMonitorList();
    });
}

void MainWindow::StartCountdown()
{
    FollowCountdown(zgui::StartConfigCountdown(state_, view_context_, countdown_timer_.isActive()));
}

void MainWindow::ConfigCountdownTick()
{
    const zgui::CountdownStep step = zgui::ConfigCountdownTick(state_, view_context_);
    FollowCountdown(step);
    if (step.lowered)
        DropBusyDeviceRows(); // a box that began to count leaves the selection
}

void MainWindow::FollowCountdown(const zgui::CountdownStep& step)
{
    if (step.redraw)
        RefreshDeviceList();
    if (!step.timer_runs)
        countdown_timer_.stop();
    else if (!countdown_timer_.isActive())
        countdown_timer_.start();
}

void MainWindow::FollowPage(const zgui::PageAnswer& answer)
{
    if (!answer.message.empty())
        messages_->ShowMessage(answer.message_kind, answer.message);
    switch (answer.open) {
    case zgui::PageOpen::Nothing:
        break;
    case zgui::PageOpen::Login:
        dialogs_->OpenLogin(answer.mac);
        break;
    case zgui::PageOpen::AssignAddress:
        dialogs_->OpenAssignAddress(answer.mac);
        break;
    case zgui::PageOpen::Configure:
        dialogs_->OpenSettings(answer.mac);
        break;
    case zgui::PageOpen::ExportSettings:
        dialogs_->OpenSettingsExport(answer.mac);
        break;
    case zgui::PageOpen::ImportSettings:
        dialogs_->OpenSettingsImport(answer.mac);
        break;
    case zgui::PageOpen::UpdateFirmware:
        dialogs_->OpenFirmwareUpdate(answer.mac);
        break;
    case zgui::PageOpen::Web:
        urls_->OpenUrl(answer.url);
        break;
    }
}

void MainWindow::OnLogout()
{
    for (const zgui::LogoutRequest& logout : device_page_->Logout()) {
        zgui::StartBoxRequest<zgui::ReplyKind>(
            *job_runner_, logout.mac,
            [key = logout.key](zgui::IRequestChannel& channel) { return zgui::SendLogout(channel, key); },
            [this, mac = logout.mac](zgui::ReplyKind reply) { LogoutAnswered(mac, reply); });
    }
}

void MainWindow::LogoutAnswered(const std::string& mac, zgui::ReplyKind reply)
{
    const zgui::RequestOutcome outcome = zgui::ApplyLogout(state_, mac, reply);
    if (!outcome.log_row.empty())
        AddInfoLog(outcome.log_row);
    RefreshDeviceList();
    if (!outcome.answer.message_key.empty())
        messages_->ShowMessage(outcome.answer.message_kind, texts_(outcome.answer.message_key));
}

void MainWindow::OpenUrl(const std::string& url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void MainWindow::FocusDeviceList()
{
    device_list_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::OnDeviceSelection()
{
    bool any = false;
    {
        // Busy rows leave the selection without running this handler again.
        const QSignalBlocker blocker(device_list_);
        any = device_page_->SelectionChanged();
    }
    EnableDeviceCommands(any);
}

void MainWindow::DropBusyDeviceRows()
{
    bool any = false;
    {
        const QSignalBlocker blocker(device_list_);
        any = device_page_->DropBusyRows();
    }
    EnableDeviceCommands(any);
}

void MainWindow::EnableDeviceCommands(bool any)
{
    device_list_->viewport()->update();
    for (QAction* a : selection_actions_)
        a->setEnabled(any);
}

void MainWindow::OnComSelection()
{
    const bool any = !com_list_->selectedItems().isEmpty();
    for (QAction* a : com_selection_actions_)
        a->setEnabled(any);
}

void MainWindow::LocalizeMainForm()
{
    for (const zgui::MainTextKey& entry : zgui::MAIN_FORM_TEXTS) {
        const QString text = ToQString(texts_(entry.key));
        if (QAction* a = action(entry.target)) {
            a->setText(text);
            continue;
        }
        switch (entry.target) {
        case MainText::Caption:
            setWindowTitle(text);
            break;
        case MainText::PageDevices:
            page_tabs_->setTabText(PAGE_DEVICES, text);
            device_list_->setAccessibleName(text);
            break;
        case MainText::PageComMapping:
            page_tabs_->setTabText(PAGE_COM_MAPPING, text);
            com_list_->setAccessibleName(text);
            break;
        case MainText::DeviceColumnNo:
        case MainText::DeviceColumnType:
        case MainText::DeviceColumnMac:
        case MainText::DeviceColumnIp:
        case MainText::DeviceColumnName:
        case MainText::DeviceColumnInfo:
        case MainText::DeviceColumnCom:
            device_list_->headerItem()->setText(int(entry.target) - int(MainText::DeviceColumnNo), text);
            break;
        case MainText::ComColumnNo:
        case MainText::ComColumnType:
        case MainText::ComColumnIp:
        case MainText::ComColumnPort:
        case MainText::ComColumnComPort:
        case MainText::ComColumnStatus:
            com_list_->headerItem()->setText(int(entry.target) - int(MainText::ComColumnNo), text);
            break;
        case MainText::PageOptions:
            options_button_->setText(text);
            break;
        case MainText::StartMinimized:
            start_minimized_->setText(text);
            break;
        case MainText::InfoLog:
            log_tabs_->setTabText(0, LogTabCaption(info_log_));
            info_log_list_->setAccessibleName(text);
            break;
        case MainText::LogColumnNo:
        case MainText::LogColumnTime:
        case MainText::LogColumnText:
            for (QTreeWidget* log : { info_log_list_, monitor_log_list_ })
                log->headerItem()->setText(int(entry.target) - int(MainText::LogColumnNo), text);
            break;
        case MainText::LogClear:
            log_clear_->setText(zgui::WithMnemonic(text, 'C'));
            break;
        case MainText::LogSave:
            log_save_->setText(zgui::WithMnemonic(text, 'S'));
            break;
        case MainText::PageAbout:
            about_button_->setText(text);
            break;
        case MainText::PageExit:
            exit_button_->setText(text);
            break;
        case MainText::PageLanguage:
            language_button_->setText(text);
            break;
        default:
            break;
        }
    }
    SetWidths(device_list_, DEVICE_WIDTHS, zgui::DEVICE_COLUMNS);
    SetWidths(com_list_, COM_WIDTHS, zgui::COM_COLUMNS);
    SetWidths(info_log_list_, LOG_WIDTHS, 3);
    SetWidths(monitor_log_list_, LOG_WIDTHS, 3);
    RefreshDeviceList();
    RefreshComStatus();
    FitToolBars();
}

void MainWindow::FitToolBars()
{
    // Every command stays in sight: the window is at least as wide as its longest tool bar.
    const int margins = centralWidget()->layout()->contentsMargins().left() * 2 + 4;
    const int wanted = std::max(device_bar_->sizeHint().width(), com_bar_->sizeHint().width()) + margins;
    setMinimumWidth(std::min(wanted, 1600));
    if (width() < minimumWidth())
        resize(minimumWidth(), height());
}

void MainWindow::BuildLanguageMenu()
{
    language_menu_->clear();
    for (const zgui::LanguageMenuEntry& entry : zgui::LanguageMenuEntries(language_file_, texts_.language())) {
        QAction* item = language_menu_->addAction(ToQString(entry.caption));
        item->setCheckable(true);
        item->setChecked(entry.checked);
        item->setData(int(entry.index));
        language_group_->addAction(item);
        const int index = entry.index;
        connect(item, &QAction::triggered, this, [this, index] { ChooseLanguage(index); });
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_once_)
        return;
    shown_once_ = true;
    BuildLanguageMenu();
    LocalizeMainForm();
    {
        const QSignalBlocker blocker(page_tabs_);
        page_tabs_->setCurrentIndex(PAGE_DEVICES);
    }
    pages_->setCurrentIndex(PAGE_DEVICES);
    FocusDeviceList();
    if (options_.StartMinimized)
        setWindowState(windowState() | Qt::WindowMinimized);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (closed_)
        return;
    closed_ = true;
    // The engine learns that the GUI leaves; it sends no answer.
    channel_->PipeSend(zgui::GUI_CHANNEL, guiwire::GUI_REQ_EXIT, guiwire::GUI_REQ_EXIT, 0, nullptr);
    com_timer_.stop();
    countdown_timer_.stop();
    monitor_timer_.stop();
    dialog_manager_->CloseAll();
    job_runner_->StopAll();
    if (gate_->Waiting() > 0) {
        // Work still waits for a box's answer and never runs: mappings a dialog changed are kept
        // as they stand, and the next start-up makes their ports.
        std::string path;
        if (zgui::MakeIniPath(zgui::IniFile::Mapping, &path))
            zgui::SaveComMappings(state_, path);
        gate_->DropWaiting();
    }
    // Dialogs without a parent (a reboot wait) must not keep the program alive.
    QCoreApplication::quit();
}

void MainWindow::PageChanged(int page)
{
    if (page < PAGE_DEVICES || page > PAGE_PORT_MONITOR)
        return;
    previous_page_ = page;
    pages_->setCurrentIndex(page);
    switch (page) {
    case PAGE_DEVICES:
        view_context_ = zgui::VIEW_DEVICE_IPV4;
        FocusDeviceList();
        break;
    case PAGE_COM_MAPPING:
        RefreshComStatus();
        com_list_->setFocus(Qt::OtherFocusReason);
        view_context_ = zgui::VIEW_COM_MAPPING;
        break;
    default:
        monitor_list_->setFocus(Qt::OtherFocusReason);
        view_context_ = zgui::VIEW_PORT_MONITOR;
        break;
    }
}

void MainWindow::PopUnder(QMenu* menu, QWidget* button)
{
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void MainWindow::ShowOptionsMenu()
{
    PopUnder(options_menu_, options_button_);
}

void MainWindow::ShowLanguageMenu()
{
    PopUnder(language_menu_, language_button_);
}

void MainWindow::OpenAbout()
{
    dialogs_->OpenAbout();
}

void MainWindow::SaveOptions()
{
    const std::string problem = zgui::SaveOptionsFile(state_, options_, texts_);
    if (!problem.empty())
        messages_->ShowMessage(zgui::MessageKind::Error, problem);
}

void MainWindow::ToggleStartMinimized()
{
    options_.StartMinimized = start_minimized_->isChecked() ? 1 : 0;
    SaveOptions();
}

void MainWindow::ToggleRunOnStartup()
{
    // The check mark follows the entry on disk, not the click.
    const bool on = options_.RunOnStartup == 0;
    std::string program = startup_program_.empty() ? plat::find_program("ky_launch") : startup_program_;
    std::string error;
    if (!zgui::SetRunOnStartup(on, program, &error)) {
        // As the form has it: the option stays as it was and nothing is shown.
        run_on_startup_->setChecked(!on);
        zgui::DiagLine("Act_RunOnStartupExecute FAULT! " + error);
        return;
    }
    options_.RunOnStartup = on ? 1 : 0;
    run_on_startup_->setChecked(on);
    SaveOptions();
}

void MainWindow::ChooseLanguage(int index)
{
    for (const zgui::LanguageMenuEntry& entry : zgui::LanguageMenuEntries(language_file_, texts_.language())) {
        if (entry.index != index)
            continue;
        texts_ = zgui::LanguageTexts(language_file_, entry.name);
        options_.DefaultLanguage = entry.index;
        UseQtTranslation();
        SaveOptions();
    }
    for (QAction* item : language_menu_->actions())
        item->setChecked(item->data().toInt() == index);
    LocalizeMainForm();
}

void MainWindow::UseQtTranslation()
{
    // Qt sends every widget a language change, so open message boxes and file choosers follow.
    QCoreApplication::removeTranslator(&qt_translator_);
    qt_translated_ = false;
    const std::string name = zgui::QtTranslationName(texts_.language());
    // A missing translation file is no error: Qt's own texts then stay English.
    if (name.empty()
        || !qt_translator_.load(ToQString(name), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    qt_translated_ = QCoreApplication::installTranslator(&qt_translator_);
}

void MainWindow::BuildHiddenPieces()
{
    // The main menu: built with its commands, attached to nothing.
    main_menu_ = new QMenu(this);
    search_ = main_menu_->addAction("&Broadcast Search");
    connect(search_, &QAction::triggered, this, [this] { dialogs_->StartBroadcastSearch(); });
    QMenu* monitor = main_menu_->addMenu("&Port Monitor");
    monitor->addAction(monitor_add_);
    monitor->addAction(monitor_remove_);
    monitor_load_com_ = monitor->addAction("&Load Configured COM Port");
    connect(monitor_load_com_, &QAction::triggered, this, &MainWindow::LoadComMonitorTargets);
    // Go and Stop start disabled, and nothing enables them.
    monitor_go_ = monitor->addAction("&Go");
    connect(monitor_go_, &QAction::triggered, this, &MainWindow::GoPortMonitor);
    monitor_go_->setEnabled(false);
    monitor_stop_ = monitor->addAction("&Stop");
    connect(monitor_stop_, &QAction::triggered, this, &MainWindow::StopPortMonitor);
    monitor_stop_->setEnabled(false);
    connect(main_menu_->addAction("&About"), &QAction::triggered, this, &MainWindow::OpenAbout);
    connect(main_menu_->addAction("&Exit"), &QAction::triggered, this, &QWidget::close);

    // The status bar with its three panels, hidden; the clock timer is never started.
    QStatusBar* bar = statusBar();
    for (int i = 0; i < STATUS_PANELS; ++i) {
        status_panels_.push_back(new QLabel(bar));
        bar->addWidget(status_panels_.back(), i == 0 ? 1 : 0);
    }
    bar->hide();
    connect(&clock_timer_, &QTimer::timeout, this, &MainWindow::ClockTick);

    // The tray icon, never made visible.
    tray_icon_ = new QSystemTrayIcon(this);
    connect(tray_icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            TrayIconDoubleClicked();
    });
}

void MainWindow::ClockTick()
{
    status_panels_[0]->setText(ToQString(zgui::ClockLine(ClockTime())));
    const std::string pending = zgui::PendingComLine(state_.Mappings.PendingComList());
    if (!pending.empty())
        AddInfoLog(pending);
}

void MainWindow::TrayIconDoubleClicked()
{
    showNormal();
    raise();
    activateWindow();
    tray_icon_->hide();
}
