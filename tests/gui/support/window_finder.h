// The main window's pieces found as a user (or an assistive tool) finds them: by their object
// names, and driven through the widgets that hold them (the page row, the menus, the timers'
// and the tray icon's signals). For the widget tests and the window's benchmark alike: a piece
// the window lacks ends the program with its name.
#pragma once

#include "com_page_view.h"
#include "device_page_view.h"
#include "info_log_view.h"
#include "main_window.h"
#include "monitor_page_view.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>

namespace zgui::fakes {

[[noreturn]] inline void NoSuchPiece(const QString& name)
{
    std::fprintf(stderr, "the window has no %s\n", name.toUtf8().constData());
    std::abort();
}

// The window's piece of type T named `name`.
template <typename T>
T* FindNamed(const QObject& window, const QString& name)
{
    T* found = window.findChild<T*>(name);
    if (!found)
        NoSuchPiece(name);
    return found;
}

inline DevicePageView& FindDevicePage(const MainWindow& w) { return *FindNamed<DevicePageView>(w, "DevicePage"); }
inline ComPageView& FindComPage(const MainWindow& w) { return *FindNamed<ComPageView>(w, "ComPage"); }
inline MonitorPageView& FindMonitorPage(const MainWindow& w) { return *FindNamed<MonitorPageView>(w, "MonitorPage"); }
inline InfoLogView* FindInfoLog(const MainWindow& w) { return FindNamed<InfoLogView>(w, "InfoLog"); }
inline QTabBar* FindPageTabs(const MainWindow& w) { return FindNamed<QTabBar>(w, "PageTabs"); }
inline QTabWidget* FindLogTabs(const MainWindow& w) { return FindNamed<QTabWidget>(w, "LogTabs"); }
inline QToolButton* FindOptionsButton(const MainWindow& w) { return FindNamed<QToolButton>(w, "OptionsButton"); }
inline QToolButton* FindAboutButton(const MainWindow& w) { return FindNamed<QToolButton>(w, "AboutButton"); }
inline QToolButton* FindExitButton(const MainWindow& w) { return FindNamed<QToolButton>(w, "ExitButton"); }
inline QToolButton* FindLanguageButton(const MainWindow& w) { return FindNamed<QToolButton>(w, "LanguageButton"); }
inline QMenu* FindOptionsMenu(const MainWindow& w) { return FindNamed<QMenu>(w, "OptionsMenu"); }
inline QMenu* FindLanguageMenu(const MainWindow& w) { return FindNamed<QMenu>(w, "LanguageMenu"); }
inline QAction* FindStartMinimizedAction(const MainWindow& w) { return FindNamed<QAction>(w, "StartMinimized"); }
inline QAction* FindRunOnStartupAction(const MainWindow& w) { return FindNamed<QAction>(w, "RunOnStartup"); }
// The pieces the window keeps but never shows: its main menu (not attached), the status bar's
// panels, the clock timer (never started) and the tray icon (never made visible).
inline QMenu* FindMainMenu(const MainWindow& w) { return FindNamed<QMenu>(w, "MainMenu"); }
inline QAction* FindSearchAction(const MainWindow& w) { return FindNamed<QAction>(w, "SearchAction"); }
inline QLabel* FindStatusPanel(const MainWindow& w, int index)
{
    return FindNamed<QLabel>(w, "StatusPanel" + QString::number(index));
}
inline QTimer& FindClockTimer(const MainWindow& w) { return *FindNamed<QTimer>(w, "ClockTimer"); }
inline QSystemTrayIcon* FindTrayIcon(const MainWindow& w) { return FindNamed<QSystemTrayIcon>(w, "TrayIcon"); }

// A tool bar command by its text, on the device page or the COM page.
inline QAction* FindAction(const MainWindow& w, MainText which)
{
    if (QAction* action = FindDevicePage(w).Action(which))
        return action;
    return FindComPage(w).Action(which);
}

// The page row's choice of `page` (the port-monitor page's tab is there, hidden).
inline void ShowPage(const MainWindow& w, int page)
{
    QTabBar* tabs = FindPageTabs(w);
    if (tabs->currentIndex() == page)
        emit tabs->currentChanged(page);
    else
        tabs->setCurrentIndex(page);
}

// The language menu's entry `index` chosen (the menu is built at the first show).
inline void ChooseLanguage(const MainWindow& w, int index)
{
    for (QAction* item : FindLanguageMenu(w)->actions())
        if (item->data().toInt() == index) {
            item->trigger();
            return;
        }
    NoSuchPiece("language " + QString::number(index));
}

// The COM page's apply command.
inline void ApplyComMappings(const MainWindow& w) { emit FindComPage(w).ApplyWanted(); }

// A tick of the clock timer, and a double click on the tray icon.
inline void ClockTick(const MainWindow& w) { QMetaObject::invokeMethod(&FindClockTimer(w), "timeout"); }
inline void TrayIconDoubleClicked(const MainWindow& w)
{
    emit FindTrayIcon(w)->activated(QSystemTrayIcon::DoubleClick);
}

// The pipe's report of its state, as from its own thread, handled at once on the window's.
inline void TellPipeState(MainWindow& w, PipeState state)
{
    emit w.PipeStateChanged(state);
    QCoreApplication::sendPostedEvents(&w, QEvent::MetaCall);
}

// Whether Qt's own texts (standard buttons, file choosers) are translated: a translation of the
// window's language is installed.
inline bool QtTranslated() { return QCoreApplication::translate("QPlatformTheme", "Cancel") != "Cancel"; }

} // namespace zgui::fakes
