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
// Life: the constructor builds the widgets and runs the start-up (files, language, pipe, COM
// restore, product texts); the first show builds the language menu, puts every text in place and
// shows the device page; closing tells the engine the GUI leaves, stops the timers and the jobs and
// ends the program.
#pragma once

#include "com_page_view.h"
#include "device_page_view.h"
#include "dialog_launcher.h"
#include "engine/engine_link.h"
#include "window/gui_interfaces.h"
#include "engine/gui_request.h"
#include "model/gui_state.h"
#include "info_log_view.h"
#include "files/language_file.h"
#include "window/main_startup.h"
#include "files/language_texts.h"
#include "window/main_texts.h"
#include "monitor_page_view.h"
#include "engine/pipe_state.h"
#include "qt_messages.h"
#include "engine/request_channel.h"
#include "engine/request_gate.h"

#include <QMainWindow>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CommandRunner;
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
    int PipeResult() const { return startup_.pipe_result; }

    // What the dialogs work with.
    zgui::GuiState& State() { return state_; }
    zgui::IRequestChannel& Channel() { return *channel_; }
    zgui::SettingsJobRunner& Jobs() { return *job_runner_; }
    zgui::WindowGate& Gate() { return *gate_; }
    zgui::DialogManager& DialogManager() { return *dialog_manager_; }
    const std::string& CurrentLanguage() const { return texts_.Language(); }
    const zgui::LanguageTexts& Texts() const { return texts_; }
    const std::string& ProductVersion() const { return startup_.product_version; }

    // zgui::IInfoLog: a numbered, time-stamped row of the information log.
    void AddInfoLog(const std::string& text) override;
    // Which page and address family the window shows (zgui::VIEW_*).
    int32_t ViewContext() const { return view_context_; }
    // zgui::IUrlOpener: the desktop's browser.
    void OpenUrl(const std::string& url) override;

    // The COM page's apply command: brings the engine's COM ports and ZERN.ini in line with the
    // mappings (com_apply.h), redraws the COM, device and monitor lists, then shows what went
    // wrong; once the gate lets it, its requests run on a worker and the rest follows their
    // answers. Commands and dialogs that add or remove mappings rebuild the COM list first.
    void ApplyComMappings();
    // Every caption, button and column title in the current language, then the list texts.
    void LocalizeMainForm();
    // The pipe's state changed (on the GUI thread): tells the user what the core says, makes the
    // COM ports an engine that came back lacks, or closes this window when another one is served.
    void FollowPipeState(zgui::PipeState state);

    // The pieces, for the dialogs and the tests: the pages and the information log, the page row
    // with its menu buttons and their menus, and the tool bar commands by their text.
    DevicePageView& DevicePage() { return *device_page_; }
    ComPageView& ComPage() { return *com_page_; }
    MonitorPageView& MonitorPage() { return *monitor_page_; }
    InfoLogView* InfoLog() const { return info_log_; }
    QTabBar* PageTabs() const { return page_tabs_; }
    QTabWidget* LogTabs() const { return log_tabs_; }
    QToolButton* OptionsButton() const { return options_button_; }
    QToolButton* AboutButton() const { return about_button_; }
    QToolButton* ExitButton() const { return exit_button_; }
    QToolButton* LanguageButton() const { return language_button_; }
    QMenu* OptionsMenu() const { return options_menu_; }
    QMenu* LanguageMenu() const { return language_menu_; }
    QAction* Action(zgui::MainText which) const;
    QAction* StartMinimizedAction() const { return start_minimized_; }
    QAction* RunOnStartupAction() const { return run_on_startup_; }
    // The pieces the window keeps but never shows: its main menu (not attached), the status bar's
    // panels, the clock timer (never started) and the tray icon (never made visible).
    QMenu* MainMenu() const { return main_menu_; }
    QAction* SearchAction() const { return search_; }
    QLabel* StatusPanel(int index) const { return status_panels_.at(size_t(index)); }
    const QTimer& ClockTimer() const { return clock_timer_; }
    QSystemTrayIcon* TrayIcon() const { return tray_icon_; }
    // Whether Qt's own texts (standard buttons, file choosers) are translated for the language.
    bool QtTranslated() const { return qt_translated_; }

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

signals:
    // From the pipe's thread; handled by FollowPipeState on the GUI thread.
    void PipeStateChanged(zgui::PipeState state);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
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
    void ShowWindowText(zgui::MainText which, const QString& text);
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
    // and FinishComApply takes their answers.
    void ApplyComMappingsNow();
    void FinishComApply(const zgui::ComPortAnswers& answers);

    zgui::GuiState state_;
    zgui::LanguageFile language_file_;
    zgui::LanguageTexts texts_;
    zgui::GuiOptions options_;
    zgui::StartupResult startup_;
    int32_t view_context_ = zgui::VIEW_DEVICE_IPV4;
    int previous_page_ = PAGE_DEVICES;
    bool shown_once_ = false;
    bool closed_ = false;
    std::string startup_program_;
    bool gate_waiting_shown_ = false; // the busy cursor shows that work waits for a box's answer
    int com_work_out_ = 0; // COM port work on a worker whose answers are not taken yet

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
    QTranslator qt_translator_;  // leaves the application with the window
    bool qt_translated_ = false; // qt_translator_ holds a translation and is installed

    QTimer clock_timer_; // the status bar's clock; made and never started
};
