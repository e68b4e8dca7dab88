// The main window of zerngui: the device page and the COM mapping page with their tool bars and
// lists, the port-monitor page (built and working, but its tab stays hidden), the row of page
// tabs and menu buttons (options, About, exit, language), the information log under the pages,
// and the timers of COM states, countdowns and the monitor poll. Kept as its form has them but
// never shown: the main menu (not attached), the status bar with its clock, the clock timer
// (never started) and the tray icon. It builds widgets and shows what the core decides
// (device_page.h, device_list.h, com_list.h, monitor_list.h, monitor_commands.h, main_startup.h,
// main_texts.h, window_clock.h); it decides nothing itself.
//
// What asks the engine on the window's thread (its commands, the apply step, the polls, the
// engine-back restore, the dialogs' OKs) goes through one gate (window_gate.h): while a request
// that waits on a box is in the engine, polls rest and the rest waits for its answer.
//
// Life: the constructor builds the widgets and runs the start-up (files, language, pipe, COM
// restore, product texts); the first show builds the language menu, puts every text in place and
// shows the device page; closing tells the engine the GUI leaves, stops the timers and the jobs and
// ends the program.
#pragma once

#include "com_commands.h"
#include "config_countdown.h"
#include "device_page.h"
#include "dialog_launcher.h"
#include "engine_link.h"
#include "gui_interfaces.h"
#include "gui_request.h"
#include "gui_state.h"
#include "language_file.h"
#include "log_book.h"
#include "main_startup.h"
#include "main_texts.h"
#include "pipe_state.h"
#include "qt_messages.h"
#include "qt_row_list.h"
#include "request_channel.h"
#include "request_gate.h"

#include <QMainWindow>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace zgui {
class DialogManager;
class SettingsJobRunner;
class WindowGate;
class WindowNotices;
} // namespace zgui

// What the window works with; the program passes the real ones, tests their fakes.
struct MainWindowParts {
    zgui::IRequestChannel* channel = nullptr;  // the pipe to the engine
    std::function<int()> open_pipe;            // opens it; one of the PIPE_OPEN_ values
    zgui::IPipeStates* pipe_states = nullptr;  // its state changes (null: not followed)
    std::string language_file;                 // path of zerngui.ini
    zgui::IDialogLauncher* dialogs = nullptr;  // null: the window's own dialogs
    zgui::IMessageDisplay* messages = nullptr; // null: Qt message boxes
    zgui::IUrlOpener* urls = nullptr;          // null: the desktop's browser
    IWindowPrompts* prompts = nullptr;         // null: Qt boxes
    std::string startup_program;               // what the run-at-log-in entry starts ("" : ky_launch)
};

// The pages of the page row, in order. The port-monitor page exists but its tab stays hidden.
enum MainPage {
    PAGE_DEVICES = 0,
    PAGE_COM_MAPPING = 1,
    PAGE_PORT_MONITOR = 2,
};

class MainWindow final : public QMainWindow, public zgui::IInfoLog, public zgui::IUrlOpener {
    Q_OBJECT

public:
    explicit MainWindow(MainWindowParts parts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up's outcome: PIPE_OPEN_OK, or why the engine could not be reached (the user was
    // told; the program ends without showing the window).
    int pipeResult() const { return startup_.pipe_result; }

    // What the dialogs work with.
    zgui::GuiState& state() { return state_; }
    zgui::IRequestChannel& channel() { return *channel_; }
    zgui::SettingsJobRunner& jobs() { return *job_runner_; }
    zgui::WindowGate& gate() { return *gate_; }
    zgui::DialogManager& dialogManager() { return *dialog_manager_; }
    const zgui::LanguageFile& languageFile() const { return language_file_; }
    const std::string& currentLanguage() const { return texts_.language(); }
    const zgui::LanguageTexts& texts() const { return texts_; }
    const std::string& productVersion() const { return startup_.product_version; }
    zgui::IMessageDisplay& messages() { return *messages_; }
    const zgui::GuiOptions& options() const { return options_; }

    // zgui::IInfoLog: a numbered, time-stamped row of the information log.
    void AddInfoLog(const std::string& text) override;
    // Which page and address family the window shows (zgui::VIEW_*).
    int32_t ViewContext() const { return view_context_; }
    // Rewrites the device list's rows from the devices (addresses, names, countdowns, states).
    void RefreshDeviceList();
    // zgui::IUrlOpener: the desktop's browser.
    void OpenUrl(const std::string& url) override;

    void RebuildDeviceList();
    void RebuildComList();
    // Asks the engine for the COM states and redraws the COM list; while a box request runs it
    // asks nothing and redraws the states last known.
    void RefreshComStatus();
    // The COM page's apply command: brings the engine's COM ports and ZERN.ini in line with the
    // mappings (com_apply.h), refreshes the COM and device lists, then shows what went wrong.
    // Commands and dialogs that add or remove mappings rebuild the COM list first.
    void ApplyComMappings();
    // Every caption, button and column title in the current language, then the list texts.
    void LocalizeMainForm();
    // A box began to count down: the device page's countdown ticks once at once and its
    // one-second timer runs (while it already runs, only the list is redrawn).
    void StartCountdown();
    // The countdown timer's tick.
    void ConfigCountdownTick();
    // The pipe's state changed (on the GUI thread): tells the user what the core says, makes the
    // COM ports an engine that came back lacks, or closes this window when another one is served.
    void FollowPipeState(zgui::PipeState state);
    // Focus on the device list (the dialogs give it back when they close).
    void FocusDeviceList();

    // Widgets, for the dialogs and the tests.
    QTreeWidget* deviceList() const { return device_list_; }
    QTreeWidget* comList() const { return com_list_; }
    QTreeWidget* infoLogList() const { return info_log_list_; }
    QTabBar* pageTabs() const { return page_tabs_; }
    QTabWidget* logTabs() const { return log_tabs_; }
    QToolButton* optionsButton() const { return options_button_; }
    QToolButton* aboutButton() const { return about_button_; }
    QToolButton* exitButton() const { return exit_button_; }
    QToolButton* languageButton() const { return language_button_; }
    QMenu* optionsMenu() const { return options_menu_; }
    QMenu* languageMenu() const { return language_menu_; }
    QMenu* logMenu() const { return log_menu_; }
    QToolBar* deviceBar() const { return device_bar_; }
    QAction* action(zgui::MainText which) const;
    QAction* startMinimizedAction() const { return start_minimized_; }
    QAction* runOnStartupAction() const { return run_on_startup_; }
    QAction* logClearAction() const { return log_clear_; }
    QAction* logSaveAction() const { return log_save_; }
    const QTimer& comTimer() const { return com_timer_; }
    const QTimer& countdownTimer() const { return countdown_timer_; }
    QtRowList& deviceRows() { return *device_rows_; }
    QtRowList& comRows() { return *com_rows_; }
    QtRowList& monitorRows() { return *monitor_rows_; }
    QTreeWidget* monitorList() const { return monitor_list_; }
    QTreeWidget* monitorLogList() const { return monitor_log_list_; }
    QToolBar* monitorBar() const { return monitor_bar_; }
    QAction* monitorAddAction() const { return monitor_add_; }
    QAction* monitorRemoveAction() const { return monitor_remove_; }
    const QTimer& monitorTimer() const { return monitor_timer_; }
    const zgui::LogBook& monitorLog() const { return monitor_log_; }
    zgui::DevicePage& devicePage() { return *device_page_; }
    const zgui::LogBook& infoLog() const { return info_log_; }
    // The pieces the window keeps but never shows: its main menu (not attached), the status bar's
    // panels, the clock timer (never started) and the tray icon (never made visible).
    QMenu* mainMenu() const { return main_menu_; }
    QAction* searchAction() const { return search_; }
    QAction* monitorGoAction() const { return monitor_go_; }
    QAction* monitorStopAction() const { return monitor_stop_; }
    QAction* monitorLoadComAction() const { return monitor_load_com_; }
    QLabel* statusPanel(int index) const { return status_panels_.at(size_t(index)); }
    const QTimer& clockTimer() const { return clock_timer_; }
    QSystemTrayIcon* trayIcon() const { return tray_icon_; }
    // Whether Qt's own texts (standard buttons, file choosers) are translated for the language.
    bool qtTranslated() const { return qt_translated_; }

    // The page row's handlers: a working page chosen, the menu buttons pressed.
    void PageChanged(int page);
    void ShowOptionsMenu();
    void ShowLanguageMenu();
    void OpenAbout();
    // The option and language commands.
    void ToggleStartMinimized();
    void ToggleRunOnStartup();
    void ChooseLanguage(int index);
    // The port-monitor page (hidden, so only these calls reach its commands): add targets through
    // the add-device dialog, remove the selected rows' targets, start and stop monitoring, take the
    // COM mappings as targets, one poll tick, and its list's build, refresh and monitor log. The
    // commands that ask the engine wait at the gate while a box request runs; a tick is skipped.
    void AddMonitorTargets();
    void RemoveMonitorTargets();
    void GoPortMonitor();
    void StopPortMonitor();
    void LoadComMonitorTargets();
    void PortMonitorTick();
    void RebuildMonitorList();
    void RefreshMonitorList();
    void AddMonitorLog(const std::string& text);
    // The log commands.
    void ClearInfoLog();
    void AskClearLog();
    void SaveLogToFile();
    // The handlers of the pieces nobody sees: the clock timer's tick and a double click on the
    // tray icon (shows the window, brings it to the front and hides the icon).
    void ClockTick();
    void TrayIconDoubleClicked();

signals:
    // From the pipe's thread; handled by FollowPipeState on the GUI thread.
    void pipeStateChanged(zgui::PipeState state);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildPageRow(QWidget* parent);
    QWidget* BuildDevicePage();
    QWidget* BuildComPage();
    QWidget* BuildMonitorPage();
    // A numbered, time-stamped row of a log, shown in its list, its count in its tab's caption.
    void AppendLogRow(zgui::LogBook& log, QTreeWidget* list, int tab, const std::string& text);
    // The caption of a log's tab: the information log's in the current language, the hidden
    // monitor log's in its form's words.
    QString LogTabCaption(const zgui::LogBook& log) const;
    void OnMonitorSelection();
    // A row's check box changed: its port's monitor flag follows.
    void OnMonitorItemChanged();
    // The poll timer runs exactly while the core says monitoring is on.
    void FollowMonitorRunning();
    QWidget* BuildLogPanel();
    // The main menu (not attached), the hidden status bar with its clock, the tray icon.
    void BuildHiddenPieces();
    // Qt's own texts in the current language: its translation loaded, or none for English.
    void UseQtTranslation();
    QAction* AddCommand(QToolBar* bar, zgui::MainText which, void (MainWindow::*handler)());
    // Runs a command, unless it needs the engine while the engine is away (the user is told).
    // One that needs the engine goes through the gate: it may wait for a box's answer first.
    void RunCommand(zgui::MainText which, void (MainWindow::*handler)());
    // Runs the handler through the gate as `kind` of work.
    void RunGated(zgui::GateWork kind, void (MainWindow::*handler)());
    // The gate's waiting work changed: the busy cursor while some waits, and a line in the
    // information log naming the device the engine works for when the wait begins.
    void ShowGateWaiting(int waiting);
    void BuildLanguageMenu();
    void FitToolBars();
    // The user changed the device list's selection (the view follows a single selected device).
    void OnDeviceSelection();
    // A countdown ticked or the devices changed: busy rows leave the selection, the view stays.
    void DropBusyDeviceRows();
    // Enables the commands on selected devices while some row is selected.
    void EnableDeviceCommands(bool any);
    // The countdown timer runs on or stops as the core says; the list is redrawn when it says so.
    void FollowCountdown(const zgui::CountdownStep& step);
    // Shows what a device command answered, then opens what it names.
    void FollowPage(const zgui::PageAnswer& answer);
    // A logout's answer: the device follows, the log and the list show it, then its message.
    void LogoutAnswered(const std::string& mac, zgui::ReplyKind reply);
    void OnComSelection();
    void SaveOptions();
    void PopUnder(QMenu* menu, QWidget* button);

    // Commands of the device page and of the COM page (these open nothing until the COM commands
    // come).
    void OnAddDevice() { dialogs_->OpenAddDevice(); }
    void OnSearchByAddress() { dialogs_->OpenSearchByAddress(); }
    void OnRemoveDevice() { FollowPage(device_page_->Remove()); }
    void OnLogin() { FollowPage(device_page_->Login()); }
    // Asks the engine to log out of each selected box that is not busy; each answer comes later.
    void OnLogout();
    void OnConfigure() { FollowPage(device_page_->Configure()); }
    void OnAssignAddress() { FollowPage(device_page_->AssignAddress()); }
    void OnWeb() { FollowPage(device_page_->OpenWeb()); }
    void OnExportSettings() { FollowPage(device_page_->ExportSettings()); }
    void OnImportSettings() { FollowPage(device_page_->ImportSettings()); }
    void OnUpdateFirmware() { FollowPage(device_page_->UpdateFirmware()); }
    void OnComCommand() {}
    // Export and Import of the COM list: the select-file dialog in its COM list mode.
    void OnExportComList();
    void OnImportComList();
    // Input COM: the Add COM by IP dialog (one at a time; the window is disabled while it is open).
    void OnInputCom();
    // Add COM: found boxes become COM mappings.
    void OnAddCom();
    // A dialog added COM mappings: they show in the COM list and are applied.
    void OnComMappingsAdded();
    // The COM page's commands on the selected mappings (com_commands.h); Modify also runs on a
    // double click or Enter on a row, and opens the COM number dialog when its checks pass.
    void OnModifyCom();
    void OnRemoveCom();
    void OnEnableCom();
    void OnDisableCom();
    // Shows a command's refusals, then rebuilds or refreshes the COM list and applies, as it says.
    void FollowComCommand(const zgui::ComCommandAnswer& answer);
    void ApplyComMappingsNow();
    // The COM number dialog gave mappings new numbers: they show in the COM list and are applied.
    void OnComNumbersChanged();

    zgui::GuiState state_;
    zgui::LanguageFile language_file_;
    zgui::LanguageTexts texts_;
    zgui::GuiOptions options_;
    zgui::StartupResult startup_;
    int32_t view_context_ = zgui::VIEW_DEVICE_IPV4;
    int previous_page_ = PAGE_DEVICES;
    bool shown_once_ = false;
    bool closed_ = false;
    bool com_status_asking_ = false; // a COM status refresh waits for the engine's answers
    std::string startup_program_;
    zgui::LogBook info_log_;
    zgui::LogBook monitor_log_;
    bool monitor_rows_writing_ = false; // the window itself writes the monitor rows
    bool gate_waiting_shown_ = false;   // the busy cursor shows that work waits for a box's answer

    zgui::IRequestChannel* channel_;
    zgui::IPipeStates* pipe_states_;
    zgui::EngineLink engine_link_;
    std::unique_ptr<zgui::WindowNotices> notices_; // what the dialogs tell of the device page
    std::unique_ptr<zgui::SettingsJobRunner> job_runner_;
    std::unique_ptr<zgui::WindowGate> gate_; // holds work of the window and the dialogs
    std::unique_ptr<zgui::DialogManager> dialog_manager_; // goes before the job runner it uses
    std::unique_ptr<zgui::IDialogLauncher> own_dialogs_;
    std::unique_ptr<zgui::IMessageDisplay> own_messages_;
    std::unique_ptr<IWindowPrompts> own_prompts_;
    zgui::IDialogLauncher* dialogs_;
    zgui::IMessageDisplay* messages_;
    zgui::IUrlOpener* urls_;
    IWindowPrompts* prompts_;

    QTabBar* page_tabs_ = nullptr;
    QToolButton* options_button_ = nullptr;
    QToolButton* about_button_ = nullptr;
    QToolButton* exit_button_ = nullptr;
    QToolButton* language_button_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QToolBar* device_bar_ = nullptr;
    QToolBar* com_bar_ = nullptr;
    QToolBar* monitor_bar_ = nullptr;
    QAction* monitor_add_ = nullptr;
    QAction* monitor_remove_ = nullptr;
    QTreeWidget* device_list_ = nullptr;
    QTreeWidget* com_list_ = nullptr;
    QTreeWidget* monitor_list_ = nullptr;
    QTabWidget* log_tabs_ = nullptr;
    QTreeWidget* info_log_list_ = nullptr;
    QTreeWidget* monitor_log_list_ = nullptr;
    QMenu* options_menu_ = nullptr;
    QMenu* language_menu_ = nullptr;
    QMenu* log_menu_ = nullptr;
    QActionGroup* language_group_ = nullptr;
    QAction* start_minimized_ = nullptr;
    QAction* run_on_startup_ = nullptr;
    QAction* log_clear_ = nullptr;
    QAction* log_save_ = nullptr;
    QMenu* main_menu_ = nullptr;
    QAction* search_ = nullptr;
    QAction* monitor_go_ = nullptr;
    QAction* monitor_stop_ = nullptr;
    QAction* monitor_load_com_ = nullptr;
    std::vector<QLabel*> status_panels_;
    QSystemTrayIcon* tray_icon_ = nullptr;
    QTranslator qt_translator_;  // leaves the application with the window
    bool qt_translated_ = false; // qt_translator_ holds a translation and is installed
    std::map<zgui::MainText, QAction*> actions_;
    std::vector<QAction*> selection_actions_;     // enabled while devices are selected
    std::vector<QAction*> com_selection_actions_; // enabled while mappings are selected

    std::unique_ptr<QtRowList> device_rows_;
    std::unique_ptr<QtRowList> com_rows_;
    std::unique_ptr<QtRowList> monitor_rows_;
    std::unique_ptr<zgui::DevicePage> device_page_;

    QTimer com_timer_;       // COM states, every 3 s while the COM page shows
    QTimer countdown_timer_; // reboot and upload countdowns, every second while one runs
    QTimer monitor_timer_;   // port monitor polls, every 3 s while monitoring
    QTimer clock_timer_;     // the status bar's clock; made and never started
};
