// The main window of zerngui. It composes the device page, the COM mapping page and the
// port-monitor page (built and working, but its tab stays hidden), each a widget with its tool
// bar, list, timer and commands (pages/), under the row of page tabs and menu buttons (options,
// About, exit, language), with the information log (and the hidden monitor log) under the pages.
// It holds the engine link, the gate, the dialogs' manager, the options and the language, runs
// the COM apply step that redraws every page, and keeps as its form has them but never shows:
// the main menu (not attached), the status bar with its clock, the clock timer (never started)
// and the tray icon. It shows what the core decides (main_startup.h, main_texts.h,
// com_apply.h); it decides nothing itself.
//
// What asks the engine on the window's thread (its commands, the apply step, the polls, the
// engine-back restore, the dialogs' OKs) goes through one gate (window_gate.h): while a request
// that waits on a box is in the engine, polls rest and the rest waits for its answer. The apply
// step and the engine-back restore send their COM port requests from a worker in the same way
// (com_port_work.h): the gate holds the rest until their answers are taken.
//
// Its pieces carry object names (DevicePage, ComPage, MonitorPage, InfoLog, PageTabs, LogTabs, the
// menu buttons and menus, the hidden pieces), by which tests find them as a user would.
//
// Life: the constructor builds the widgets only; Start, called by the window's owner, runs the
// start-up (files, language, pipe, COM restore, product texts); the first show builds the
// language menu, puts every text in place and shows the device page; closing tells the engine
// the GUI leaves, stops the timers and the jobs and ends the program.
#pragma once

#include "com_page_view.h"
#include "device_page_view.h"
#include "dialog_launcher.h"
#include "pipe/engine_link.h"
#include "window/gui_interfaces.h"
#include "pipe/gui_request.h"
#include "model/gui_state.h"
#include "info_log_view.h"
#include "files/language_file.h"
#include "window/main_startup.h"
#include "files/language_texts.h"
#include "window/main_texts.h"
#include "window/view_context.h"
#include "window_work.h"
#include "monitor_page_view.h"
#include "pipe/pipe_state.h"
#include "qt_messages.h"
#include "pipe/request_channel.h"
#include "pipe/request_gate.h"

#include <QMainWindow>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QToolButton;

namespace zgui {
class CommandRunner;
class DialogManager;
class SettingsJobRunner;
class WindowGate;
class WindowNotices;

// What the window works with; the program passes the real ones, tests their fakes.
struct MainWindowParts {
    IRequestChannel* channel = nullptr;     // the pipe to the engine
    std::function<int()> open_pipe;         // opens it; one of the PIPE_OPEN_ values
    IPipeStates* pipe_states = nullptr;     // its state changes (null: not followed)
    std::string language_file;              // path of zerngui.ini
    IDialogLauncher* dialogs = nullptr;     // null: the window's own dialogs
    IMessageDisplay* messages = nullptr;    // null: Qt message boxes
    IUrlOpener* urls = nullptr;             // null: the desktop's browser
    IWindowPrompts* prompts = nullptr;      // null: Qt boxes
    std::string startup_program;            // what the run-at-log-in entry starts ("" : ky_launch)
    std::function<void()> keep_window_lock; // takes the window lock again when the engine goes (null: none)
    bool lock_holder_unserved = false;      // the window that holds the lock is not served: told at the start
};

// The pages of the page row, in order. The port-monitor page exists but its tab stays hidden.
enum MainPage {
    PAGE_DEVICES = 0,
    PAGE_COM_MAPPING = 1,
    PAGE_PORT_MONITOR = 2,
};

class MainWindow final : public QMainWindow, public IInfoLog, public IUrlOpener {
    Q_OBJECT

public:
    explicit MainWindow(MainWindowParts parts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up, once, before the window shows: reads the files and the language, opens the
    // pipe, makes the saved COM ports and starts the polls. Returns PIPE_OPEN_OK, or why the engine
    // could not be reached: the user is told in a box whose answer ends the event loop, and the
    // window is not to be shown.
    int Start();

    // What the dialogs work with.
    WindowWork Work();
    // The name of the language the window shows (its section in the language file): "ChineseS"
    // until the start-up chose, then the chosen one; the language menu changes it. Dialogs open in it.
    const std::string& CurrentLanguage() const { return texts_.Language(); }

    // IInfoLog: a numbered, time-stamped row of the information log; several in one go.
    void AddInfoLog(const std::string& text) override;
    void AddInfoLogs(const std::vector<std::string>& texts) override;
    // IUrlOpener: the desktop's browser.
    void OpenUrl(const std::string& url) override;

signals:
    // From the pipe's thread; handled by FollowPipeState on the GUI thread.
    void PipeStateChanged(PipeState state);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The COM page's apply command: brings the engine's COM ports and ZERN.ini in line with the
    // mappings (com_apply.h), redraws the COM, device and monitor lists, then shows what went
    // wrong; once the gate lets it, its requests run on a worker and the rest follows their
    // answers. Commands and dialogs that add or remove mappings rebuild the COM list first.
    void ApplyComMappings();
    // The pipe's state changed (on the GUI thread): tells the user what the core says, makes the
    // COM ports an engine that came back lacks, or closes this window when another one is served.
    void FollowPipeState(PipeState state);
    // Every caption, button and column title in the current language, then the list texts.
    void LocalizeMainForm();
    // A tool bar command by its text, on the device page or the COM page.
    QAction* Action(MainText which) const;

    // The page row's handlers: a working page chosen, the menu buttons pressed.
    void PageChanged(int page);
    void ShowOptionsMenu();
    void ShowLanguageMenu();
    void OpenAbout();
    // The option and language commands.
    void ToggleStartMinimized();
    void ToggleRunOnStartup();
    void ChooseLanguage(int index);
    // The handlers of the pieces nobody sees: the clock timer's tick and a double click on the
    // tray icon (shows the window, brings it to the front and hides the icon).
    void ClockTick();
    void TrayIconDoubleClicked();

    void BuildPageRow(QWidget* parent);
    void BuildPages();
    // Connects what the dialogs and flows did to the pages that show it.
    void FollowDialogs();
    QWidget* BuildLogPanel();
    // The tab of `log` takes its caption whenever it changes.
    void FollowLogCaption(LogView* log);
    // The main menu (not attached), the hidden status bar with its clock, the tray icon.
    void BuildHiddenPieces();
    // Qt's own texts in the current language: its translation loaded, or none for English.
    void UseQtTranslation();
    // A text of the window itself (its caption, the page row, the options menu).
    void ShowWindowText(MainText which, const QString& text);
    // The gate's waiting work changed: the busy cursor while some waits, and a line in the
    // information log naming the device the engine works for when the wait begins.
    void ShowGateWaiting(int waiting);
    void BuildLanguageMenu();
    void FitToolBars();
    void SaveOptions();
    void PopUnder(QMenu* menu, QWidget* button);
    // A dialog added or changed COM mappings: they show in the COM list and are applied.
    void ComMappingsAdded();
    // The COM number dialog gave mappings new numbers: they show in the COM list and are applied.
    void ComNumbersChanged();
    // The apply step itself, once the gate lets it ask the engine: its requests go to a worker,
    // and FinishComApply takes their answers. The engine's absence in which the apply was asked
    // for (EngineLink::Absence) tells whether its end, while the engine is away, says why.
    void ApplyComMappingsNow(uint64_t asked_in_absence);
    void FinishComApply(const ComPortAnswers& answers, uint64_t asked_in_absence);

    GuiState state_;
    LanguageFile language_file_;
    LanguageTexts texts_;
    GuiOptions options_;
    StartupResult startup_;
    ViewContext view_context_;
    int previous_page_ = PAGE_DEVICES;
    bool shown_once_ = false;
    bool closed_ = false;
    bool started_ = false;
    std::string startup_program_;
    std::function<int()> open_pipe_; // for the start-up
    std::function<void()> keep_window_lock_;
    bool lock_holder_unserved_ = false;
    std::string language_file_path_;
    bool gate_waiting_shown_ = false; // the busy cursor shows that work waits for a box's answer
    int com_work_out_ = 0;            // COM port work on a worker whose answers are not taken yet

    IRequestChannel* channel_;
    IPipeStates* pipe_states_;
    EngineLink engine_link_;
    std::unique_ptr<WindowNotices> notices_; // what the dialogs tell of the device page
    std::unique_ptr<SettingsJobRunner> job_runner_;
    std::unique_ptr<WindowGate> gate_;              // holds work of the window and the dialogs
    std::unique_ptr<DialogManager> dialog_manager_; // goes before the job runner it uses
    std::unique_ptr<IDialogLauncher> own_dialogs_;
    std::unique_ptr<IMessageDisplay> own_messages_;
    std::unique_ptr<IWindowPrompts> own_prompts_;
    IDialogLauncher* dialogs_;
    IMessageDisplay* messages_;
    IUrlOpener* urls_;
    IWindowPrompts* prompts_;
    std::unique_ptr<CommandRunner> commands_; // the pages' tool bar commands

    QTabBar* page_tabs_ = nullptr;
    QToolButton* options_button_ = nullptr;
    QToolButton* about_button_ = nullptr;
    QToolButton* exit_button_ = nullptr;
    QToolButton* language_button_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    DevicePageView* device_page_ = nullptr;
    ComPageView* com_page_ = nullptr;
    MonitorPageView* monitor_page_ = nullptr;
    QTabWidget* log_tabs_ = nullptr;
    InfoLogView* info_log_ = nullptr;
    QMenu* options_menu_ = nullptr;
    QMenu* language_menu_ = nullptr;
    QActionGroup* language_group_ = nullptr;
    QAction* start_minimized_ = nullptr;
    QAction* run_on_startup_ = nullptr;
    QMenu* main_menu_ = nullptr;
    QAction* search_ = nullptr;
    std::vector<QLabel*> status_panels_;
    QSystemTrayIcon* tray_icon_ = nullptr;
    QTranslator qt_translator_;     // leaves the application with the window
    QTimer* clock_timer_ = nullptr; // the status bar's clock; made and never started
};

} // namespace zgui
