// The main window of zerngui (see main_window.h).
#include "main_window.h"

#include "com/com_apply.h"
#include "com_page_view.h"
#include "command_runner.h"
#include "device/config_countdown.h"
#include "device_page_view.h"
#include "dialog_manager.h"
#include "dialog_texts.h"
#include "pipe/pipe_client.h"
#include "files/autostart.h"
#include "files/gui_options_file.h"
#include "files/ini_paths.h"
#include "files/own_files.h"
#include "info_log_view.h"
#include "model/diag.h"
#include "model/model_lookups.h"
#include "monitor_page_view.h"
#include "own_dialogs.h"
#include "qt_text.h"
#include "settings_job_runner.h"
#include "window_gate.h"
#include "window_notices.h"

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
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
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

namespace zgui {

namespace {

constexpr int STATUS_PANELS = 3;

// The clock's date and time: the user's short date and long time.
std::string ClockTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    return FromQString(QLocale().toString(now.date(), QLocale::ShortFormat) + " "
                       + QLocale().toString(now.time(), QLocale::LongFormat));
}

} // namespace

MainWindow::MainWindow(MainWindowParts parts, QWidget* parent)
    : QMainWindow(parent), texts_(language_file_, "ChineseS"), startup_program_(std::move(parts.startup_program)),
      open_pipe_(std::move(parts.open_pipe)), keep_window_lock_(std::move(parts.keep_window_lock)),
      lock_holder_unserved_(parts.lock_holder_unserved), language_file_path_(std::move(parts.language_file)),
      channel_(parts.channel), pipe_states_(parts.pipe_states), dialogs_(parts.dialogs), messages_(parts.messages),
      urls_(parts.urls ? parts.urls : this), prompts_(parts.prompts)
{
    if (!messages_) {
        own_messages_ = std::make_unique<QtMessageDisplay>(this, &texts_);
        messages_ = own_messages_.get();
    }
    if (!prompts_) {
        own_prompts_ = std::make_unique<QtWindowPrompts>(texts_);
        prompts_ = own_prompts_.get();
    }
    notices_ = std::make_unique<WindowNotices>();
    job_runner_ = std::make_unique<SettingsJobRunner>(state_, *channel_);
    gate_ = std::make_unique<WindowGate>(*job_runner_);
    connect(gate_.get(), &WindowGate::WaitingChanged, this, &MainWindow::ShowGateWaiting);
    dialog_manager_
        = std::make_unique<DialogManager>(DialogContext { state_, *channel_, language_file_, *this, view_context_,
                                                          *messages_, *notices_, *job_runner_, *gate_ },
                                          this);
    if (!dialogs_) {
        own_dialogs_ = MakeOwnDialogs(Work());
        dialogs_ = own_dialogs_.get();
    }
    commands_ = std::make_unique<CommandRunner>(engine_link_, *gate_, *messages_, texts_);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    BuildPageRow(central);
    BuildPages();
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
    options_menu_->setObjectName("OptionsMenu");
    start_minimized_ = options_menu_->addAction(QString());
    start_minimized_->setObjectName("StartMinimized");
    start_minimized_->setCheckable(true);
    connect(start_minimized_, &QAction::triggered, this, [this] { ToggleStartMinimized(); });
    // The start at log-in stays in the menu unseen, as the form keeps it; its handler works.
    run_on_startup_ = options_menu_->addAction("&Run On Startup");
    run_on_startup_->setObjectName("RunOnStartup");
    run_on_startup_->setCheckable(true);
    run_on_startup_->setVisible(false);
    connect(run_on_startup_, &QAction::triggered, this, [this] { ToggleRunOnStartup(); });
    language_menu_ = new QMenu(this);
    language_menu_->setObjectName("LanguageMenu");
    language_group_ = new QActionGroup(this);
    language_group_->setExclusive(true);
    BuildHiddenPieces();
    FollowDialogs();
    connect(this, &MainWindow::PipeStateChanged, this, &MainWindow::FollowPipeState, Qt::QueuedConnection);
}

int MainWindow::Start()
{
    if (started_)
        return startup_.pipe_result;
    started_ = true;
    // A missing language file is no error: every text then reads "Error".
    language_file_.Load(language_file_path_);
    // The pipe reports its changes from its own thread, from the moment it is open.
    if (pipe_states_)
        pipe_states_->SetStateListener([this](PipeState state) { emit PipeStateChanged(state); });

    // The start-up: files, language, the engine.
    startup_ = StartUp(state_, language_file_, *channel_, *this, open_pipe_);
    options_ = startup_.options;
    options_.DefaultLanguage = startup_.language.index;
    texts_ = LanguageTexts(language_file_, startup_.language.name);
    UseQtTranslation();
    messages_->ShowMessages(this, startup_.file_messages);
    start_minimized_->setChecked(options_.StartMinimized != 0);
    run_on_startup_->setChecked(options_.RunOnStartup != 0);
    status_panels_[0]->setText(ToQString(ClockLine(ClockTime())));
    view_context_.Set(VIEW_DEVICE_IPV4);
    if (startup_.pipe_result != PIPE_OPEN_OK) {
        // The program ends once the user has read why (main runs the event loop until then).
        const char* key = startup_.pipe_result == PIPE_OPEN_BUSY ? "ID_ENGINE_BUSY" : "ID_ENGINE_UNREACHABLE";
        messages_->ShowMessage(this, MessageKind::Error, texts_(key), [] { QCoreApplication::quit(); });
        return startup_.pipe_result;
    }
    if (lock_holder_unserved_)
        messages_->ShowMessage(this, MessageKind::Information, texts_("ID_LOCK_HOLDER_UNSERVED"));
    com_page_->RebuildComList();
    com_page_->StartPolling();
    // The monitor poll runs with the window; a rebuild of the monitor list without targets, or
    // Stop, switches it off, and Go on again.
    monitor_page_->StartMonitoring();
    return startup_.pipe_result;
}

WindowWork MainWindow::Work()
{
    return WindowWork {
        state_, *job_runner_, *gate_, *dialog_manager_, texts_, view_context_, startup_.product_version
    };
}

MainWindow::~MainWindow()
{
    if (pipe_states_)
        pipe_states_->SetStateListener({});
    com_page_->StopPolling();
    device_page_->StopCountdown();
    monitor_page_->StopPolling();
    dialog_manager_->CloseAll();
    job_runner_->StopAll();
}

void MainWindow::BuildPageRow(QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    page_tabs_ = new QTabBar(parent);
    page_tabs_->setObjectName("PageTabs");
    page_tabs_->setDrawBase(false);
    page_tabs_->setExpanding(false);
    page_tabs_->addTab(QString());
    page_tabs_->addTab(QString());
    page_tabs_->addTab(QString());
    page_tabs_->setTabVisible(PAGE_PORT_MONITOR, false);
    connect(page_tabs_, &QTabBar::currentChanged, this, [this](int page) { PageChanged(page); });
    row->addWidget(page_tabs_);

    // The buttons after the page tabs act as menus: flat buttons in the same row.
    auto menu_button = [&](const char* name, std::function<void()> handler) {
        auto* button = new QToolButton(parent);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QToolButton::clicked, this, std::move(handler));
        row->addWidget(button);
        return button;
    };
    options_button_ = menu_button("OptionsButton", [this] { ShowOptionsMenu(); });
    about_button_ = menu_button("AboutButton", [this] { OpenAbout(); });
    exit_button_ = menu_button("ExitButton", [this] { close(); });
    language_button_ = menu_button("LanguageButton", [this] { ShowLanguageMenu(); });
    row->addStretch(1);
    static_cast<QVBoxLayout*>(parent->layout())->addLayout(row);
}

void MainWindow::BuildPages()
{
    device_page_ = new DevicePageView(DevicePageViewParts { state_, texts_, view_context_, *job_runner_, *dialogs_,
                                                            *urls_, *messages_, *this, *commands_ });
    device_page_->setObjectName("DevicePage");
    // A right click on the device page's tool bar drops the options menu.
    connect(device_page_, &DevicePageView::BarMenuRequested, this,
            [this](const QPoint& at) { options_menu_->popup(at); });
    const EnginePageParts engine_page {
        state_, *channel_, texts_, view_context_, *gate_, *dialog_manager_, *messages_
    };
    com_page_ = new ComPageView(ComPageViewParts { engine_page, *job_runner_, *commands_ });
    com_page_->setObjectName("ComPage");
    connect(com_page_, &ComPageView::ApplyWanted, this, &MainWindow::ApplyComMappings);
    monitor_page_ = new MonitorPageView(MonitorPageViewParts { engine_page, *this });
    monitor_page_->setObjectName("MonitorPage");
    pages_ = new QStackedWidget;
    pages_->addWidget(device_page_);
    pages_->addWidget(com_page_);
    pages_->addWidget(monitor_page_);
}

void MainWindow::FollowDialogs()
{
    // What the dialogs and flows did to a device shows in the list; a box that counts down is counted.
    connect(notices_.get(), &WindowNotices::DeviceRowsChanged, this, [this] { device_page_->RefreshDeviceList(); });
    connect(notices_.get(), &WindowNotices::CountdownStarted, this, [this] { device_page_->StartCountdown(); });
    // What the dialogs did shows in the lists.
    DialogManager* manager = dialog_manager_.get();
    connect(manager, &DialogManager::DevicesAdded, this, [this] { device_page_->RebuildDeviceList(); });
    connect(manager, &DialogManager::DevicesChanged, this, [this] {
        device_page_->RefreshDeviceList();
        device_page_->DropBusyRows();
    });
    connect(manager, &DialogManager::SearchingChanged, this,
            [this](bool searching) { Action(MainText::DeviceSearchIp)->setEnabled(!searching); });
    connect(manager, &DialogManager::DeviceListFocusWanted, this, [this] { device_page_->FocusList(); });
    connect(manager, &DialogManager::ComMappingsAdded, this, &MainWindow::ComMappingsAdded);
    connect(manager, &DialogManager::ComNumbersChanged, this, &MainWindow::ComNumbersChanged);
    connect(manager, &DialogManager::ComListFocusWanted, this, [this] { com_page_->FocusList(); });
    connect(manager, &DialogManager::ComMappingsChanged, this, &MainWindow::ComMappingsAdded);
    connect(manager, &DialogManager::MonitorTargetsAdded, this, [this] { monitor_page_->RebuildMonitorList(); });
    connect(manager, &DialogManager::MonitorListFocusWanted, this, [this] {
        if (pages_->currentIndex() == PAGE_PORT_MONITOR)
            monitor_page_->List()->setFocus(Qt::OtherFocusReason);
    });
    // A clear that waited for this save happens only when the log was saved.
    connect(manager, &DialogManager::LogSaveEnded, this, [this](bool saved) { info_log_->SaveEnded(saved); });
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
    const CDeviceInfo* device = FindDeviceByMac(state_, mac);
    AddInfoLog(texts_("ID_COMMAND_WAITS_FOR") + " " + (device ? DeviceIdentity(*device) : mac));
}

void MainWindow::FollowPipeState(PipeState state)
{
    if (closed_)
        return;
    const EngineChange change = engine_link_.Follow(state);
    if (change.engine_gone) {
        // Held again at once should its file have gone: the window the next engine starts then
        // finds it held and leaves this one its place.
        if (keep_window_lock_)
            keep_window_lock_();
        if (StopConfigCountdowns(state_))
            device_page_->RefreshDeviceList();
        dialog_manager_->EngineGone();
    }
    if (change.engine_back) {
        gate_->Run(GateWork::Request, [this] {
            ForgetLogins(state_);
            dialog_manager_->EngineBack();
            device_page_->RefreshDeviceList();
            device_page_->SelectionChanged();
            // The ports the engine lacks are made from a worker; the gate holds the rest meanwhile.
            ++com_work_out_;
            StartComPortWork(ComPortWork::RemakeLost, state_.Mappings, *job_runner_,
                             [this](const ComPortAnswers& answers) {
                                 --com_work_out_;
                                 TakeRemadePorts(state_, answers, *this);
                                 com_page_->RebuildComList();
                                 if (view_context_.Value() == VIEW_COM_MAPPING)
                                     com_page_->RefreshComStatus();
                             });
        });
    }
    // A window that another one replaced closes once the user has read why.
    if (!change.message_key.empty())
        messages_->ShowMessage(this, MessageKind::Error, texts_(change.message_key),
                               change.close_window ? IMessageDisplay::Then([this] { close(); })
                                                   : IMessageDisplay::Then());
    else if (change.close_window)
        close();
}

QWidget* MainWindow::BuildLogPanel()
{
    log_tabs_ = new QTabWidget;
    log_tabs_->setObjectName("LogTabs");
    log_tabs_->setDocumentMode(true);
    // Column titles, the information log's caption and its menu come with the language texts.
    info_log_ = new InfoLogView(texts_, *prompts_, *dialog_manager_, log_tabs_);
    info_log_->setObjectName("InfoLog");
    log_tabs_->addTab(info_log_, "");
    info_log_->setAccessibleName("");
    LogView* monitor_log = monitor_page_->Log();
    log_tabs_->addTab(monitor_log, monitor_log->Caption());
    // The monitor log belongs to the port-monitor page, whose tab is hidden too.
    log_tabs_->setTabVisible(1, false);
    FollowLogCaption(info_log_);
    FollowLogCaption(monitor_log);
    return log_tabs_;
}

void MainWindow::FollowLogCaption(LogView* log)
{
    connect(log, &LogView::CaptionChanged, this,
            [this, log] { log_tabs_->setTabText(log_tabs_->indexOf(log), log->Caption()); });
}

QAction* MainWindow::Action(MainText which) const
{
    if (QAction* action = device_page_->Action(which))
        return action;
    return com_page_->Action(which);
}

void MainWindow::AddInfoLog(const std::string& text) { info_log_->Add(text); }

void MainWindow::AddInfoLogs(const std::vector<std::string>& texts) { info_log_->AddAll(texts); }

void MainWindow::OpenUrl(const std::string& url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void MainWindow::ComMappingsAdded()
{
    com_page_->RebuildComList();
    ApplyComMappings();
}

void MainWindow::ComNumbersChanged()
{
    gate_->Run(GateWork::Request, [this] {
        com_page_->RefreshComStatus();
        ApplyComMappings();
    });
}

void MainWindow::ApplyComMappings()
{
    // After a status refresh that still asks the engine, as the refresh's answers come first.
    const uint64_t asked_in_absence = engine_link_.Absence();
    gate_->Run(GateWork::Request, [this, asked_in_absence] { ApplyComMappingsNow(asked_in_absence); });
}

void MainWindow::ApplyComMappingsNow(uint64_t asked_in_absence)
{
    // The engine's requests run on a worker; the gate holds the window's own meanwhile.
    ++com_work_out_;
    StartComPortWork(
        ComPortWork::Apply, state_.Mappings, *job_runner_,
        [this, asked_in_absence](const ComPortAnswers& answers) { FinishComApply(answers, asked_in_absence); });
}

void MainWindow::FinishComApply(const ComPortAnswers& answers, uint64_t asked_in_absence)
{
    --com_work_out_;
    std::string path;
    MakeIniPath(IniFile::Mapping, &path); // a folder that cannot be made fails the save
    const ComApplyReport report = zgui::FinishComApply(state_, answers, path, *this);
    com_page_->RefreshComStatus();
    device_page_->RefreshDeviceList();
    monitor_page_->RefreshMonitorList(); // the monitored ports took their new COM numbers
    // Without an engine every request failed: not each failure is told, but why, once.
    if (!engine_link_.Away())
        messages_->ShowMessages(this, ComApplyMessages(report, texts_));
    else if (const std::string away = engine_link_.AwayMessage(asked_in_absence); !away.empty())
        messages_->ShowMessage(this, MessageKind::Error, texts_(away));
}

void MainWindow::LocalizeMainForm()
{
    for (const MainTextKey& entry : MAIN_FORM_TEXTS) {
        const QString text = ToQString(texts_(entry.key));
        // Every piece takes the texts it shows (the log titles go to both logs).
        const bool taken = device_page_->ShowText(entry.target, text) | com_page_->ShowText(entry.target, text)
            | info_log_->ShowText(entry.target, text) | monitor_page_->Log()->ShowText(entry.target, text);
        if (!taken)
            ShowWindowText(entry.target, text);
    }
    device_page_->TextsChanged();
    com_page_->TextsChanged();
    info_log_->FitColumns();
    monitor_page_->Log()->FitColumns();
    FitToolBars();
}

void MainWindow::ShowWindowText(MainText which, const QString& text)
{
    switch (which) {
    case MainText::Caption: setWindowTitle(text); break;
    case MainText::PageDevices: page_tabs_->setTabText(PAGE_DEVICES, text); break;
    case MainText::PageComMapping: page_tabs_->setTabText(PAGE_COM_MAPPING, text); break;
    case MainText::PageOptions: options_button_->setText(text); break;
    case MainText::StartMinimized: start_minimized_->setText(text); break;
    case MainText::PageAbout: about_button_->setText(text); break;
    case MainText::PageExit: exit_button_->setText(text); break;
    case MainText::PageLanguage: language_button_->setText(text); break;
    default: break;
    }
}

void MainWindow::FitToolBars()
{
    // Every command stays in sight: the window is at least as wide as its longest tool bar.
    const int margins = centralWidget()->layout()->contentsMargins().left() * 2 + 4;
    const int bars = std::max(device_page_->Bar()->sizeHint().width(), com_page_->Bar()->sizeHint().width());
    const int wanted = bars + margins;
    setMinimumWidth(std::min(wanted, 1600));
    if (width() < minimumWidth())
        resize(minimumWidth(), height());
}

void MainWindow::BuildLanguageMenu()
{
    language_menu_->clear();
    for (const LanguageMenuEntry& entry : LanguageMenuEntries(language_file_, CurrentLanguage())) {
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
    device_page_->FocusList();
    if (options_.StartMinimized)
        setWindowState(windowState() | Qt::WindowMinimized);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (closed_)
        return;
    closed_ = true;
    // Saved first, so that nothing the closing does after it can lose it: work that still waits
    // for a box's answer never runs, or the engine's answers about COM ports are not taken: the
    // mappings a dialog changed are kept as they stand (the next start-up makes their ports).
    const bool work_waits = gate_->Waiting() > 0 || com_work_out_ > 0;
    if (work_waits) {
        std::string path;
        if (MakeIniPath(IniFile::Mapping, &path))
            SaveComMappings(state_, path);
    }
    // The engine learns that the GUI leaves; it sends no answer.
    channel_->PipeSend(GUI_CHANNEL, guiwire::GUI_REQ_EXIT, guiwire::GUI_REQ_EXIT, 0, nullptr);
    com_page_->StopPolling();
    device_page_->StopCountdown();
    monitor_page_->StopPolling();
    // The dialogs go with the boxes that stand over them, then the window's own boxes.
    dialog_manager_->CloseAll();
    messages_->CloseAll();
    job_runner_->StopAll();
    if (work_waits)
        gate_->DropWaiting();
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
        view_context_.Set(VIEW_DEVICE_IPV4);
        device_page_->FocusList();
        break;
    case PAGE_COM_MAPPING:
        com_page_->RefreshComStatus();
        com_page_->FocusList();
        view_context_.Set(VIEW_COM_MAPPING);
        break;
    default:
        monitor_page_->List()->setFocus(Qt::OtherFocusReason);
        view_context_.Set(VIEW_PORT_MONITOR);
        break;
    }
}

void MainWindow::PopUnder(QMenu* menu, QWidget* button)
{
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void MainWindow::ShowOptionsMenu() { PopUnder(options_menu_, options_button_); }

void MainWindow::ShowLanguageMenu() { PopUnder(language_menu_, language_button_); }

void MainWindow::OpenAbout() { dialogs_->OpenAbout(); }

void MainWindow::SaveOptions()
{
    const std::string problem = SaveOptionsFile(state_, options_, texts_);
    if (!problem.empty())
        messages_->ShowMessage(this, MessageKind::Error, problem);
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
    if (!SetRunOnStartup(on, program, &error)) {
        // As the form has it: the option stays as it was and nothing is shown.
        run_on_startup_->setChecked(!on);
        DiagLine("Act_RunOnStartupExecute FAULT! " + error);
        return;
    }
    options_.RunOnStartup = on ? 1 : 0;
    run_on_startup_->setChecked(on);
    SaveOptions();
}

void MainWindow::ChooseLanguage(int index)
{
    for (const LanguageMenuEntry& entry : LanguageMenuEntries(language_file_, CurrentLanguage())) {
        if (entry.index != index)
            continue;
        texts_ = LanguageTexts(language_file_, entry.name);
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
    const std::string name = QtTranslationName(CurrentLanguage());
    // A missing translation file is no error: Qt's own texts then stay English.
    if (name.empty() || !qt_translator_.load(ToQString(name), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(&qt_translator_);
}

void MainWindow::BuildHiddenPieces()
{
    // The main menu: built with its commands, attached to nothing.
    main_menu_ = new QMenu(this);
    main_menu_->setObjectName("MainMenu");
    search_ = main_menu_->addAction("&Broadcast Search");
    search_->setObjectName("SearchAction");
    connect(search_, &QAction::triggered, this, [this] { dialogs_->StartBroadcastSearch(); });
    QMenu* monitor = main_menu_->addMenu("&Port Monitor");
    for (MonitorCommand command : { MonitorCommand::AddTargets, MonitorCommand::RemoveTargets,
                                    MonitorCommand::LoadComTargets, MonitorCommand::Go, MonitorCommand::Stop })
        monitor->addAction(monitor_page_->Action(command));
    connect(main_menu_->addAction("&About"), &QAction::triggered, this, &MainWindow::OpenAbout);
    connect(main_menu_->addAction("&Exit"), &QAction::triggered, this, &QWidget::close);

    // The status bar with its three panels, hidden; the clock timer is never started.
    QStatusBar* bar = statusBar();
    for (int i = 0; i < STATUS_PANELS; ++i) {
        status_panels_.push_back(new QLabel(bar));
        status_panels_.back()->setObjectName("StatusPanel" + QString::number(i));
        bar->addWidget(status_panels_.back(), i == 0 ? 1 : 0);
    }
    bar->hide();
    clock_timer_ = new QTimer(this);
    clock_timer_->setObjectName("ClockTimer");
    connect(clock_timer_, &QTimer::timeout, this, &MainWindow::ClockTick);

    // The tray icon, never made visible.
    tray_icon_ = new QSystemTrayIcon(this);
    tray_icon_->setObjectName("TrayIcon");
    connect(tray_icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            TrayIconDoubleClicked();
    });
}

void MainWindow::ClockTick()
{
    status_panels_[0]->setText(ToQString(ClockLine(ClockTime())));
    const std::string pending = PendingComLine(state_.Mappings.PendingComList());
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

} // namespace zgui
