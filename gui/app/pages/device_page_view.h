// The device page of the main window: its tool bar of device commands, the device list and the
// one-second countdown timer of boxes that reboot or take firmware. It shows what the device
// page's core decides (device_page.h, device_list.h, config_countdown.h) and opens what a command
// answers (a dialog, the browser); a box's logout answer, when it comes, shows in the list and the
// information log.
#pragma once

#include "device/device_login.h"
#include "device/device_page.h"
#include "dialog_launcher.h"
#include "message_display.h"
#include "model/gui_state.h"
#include "files/language_texts.h"
#include "window/main_texts.h"
#include "page_command_bar.h"
#include "qt_row_list.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

class QAction;
class QToolBar;
class QTreeWidget;

namespace zgui {
class CommandRunner;
class SettingsJobRunner;
struct CountdownStep;
struct PageAnswer;

struct DevicePageViewParts {
    GuiState& state;
    const LanguageTexts& texts;
    ViewContext& view_context;
    SettingsJobRunner& jobs; // which devices are busy; the logouts run there
    IDialogLauncher& dialogs;
    IUrlOpener& urls;
    IMessageDisplay& messages;
    IInfoLog& log;
    CommandRunner& runner; // runs the tool bar commands
};

class DevicePageView final : public QWidget {
    Q_OBJECT

public:
    explicit DevicePageView(DevicePageViewParts parts, QWidget* parent = nullptr);

    // Rows came or went: the list is built again; busy rows leave the selection.
    void RebuildDeviceList();
    // Rewrites the rows from the devices (addresses, names, countdowns, states).
    void RefreshDeviceList();
    // The user changed the selection (the view follows a single selected device).
    void SelectionChanged();
    // A countdown ticked or the devices changed: busy rows leave the selection, the view stays.
    void DropBusyRows();
    // A box began to count down: the countdown ticks once at once and the timer runs (while it
    // already runs, only the list is redrawn).
    void StartCountdown();
    // The countdown timer's tick.
    void CountdownTick();
    // The window closes: the countdown stops.
    void StopCountdown() { countdown_timer_.stop(); }
    void FocusList();
    // Takes its part of the window's texts (its commands, its list's name and column titles);
    // false for a text it does not show.
    bool ShowText(MainText which, const QString& text);
    // The columns fit their titles; the rows take the texts of the language.
    void TextsChanged();

    QTreeWidget* List() const { return list_; }
    QtRowList& Rows() { return *rows_; }
    QToolBar* Bar() const { return bar_; }
    const QTimer& Timer() const { return countdown_timer_; }
    QAction* Action(MainText which) const { return commands_->Action(which); }

signals:
    // A right click on the tool bar: the window's options menu drops at `global`.
    void BarMenuRequested(const QPoint& global);

private:
    void EnableCommands(bool any);
    // The countdown timer runs on or stops as the core says; the list is redrawn when it says so.
    void FollowCountdown(const CountdownStep& step);
    // Shows what a command answered, then opens what it names.
    void FollowAnswer(const PageAnswer& answer);
    // Asks the engine to log out of each selected box that is not busy; each answer comes later.
    void Logout();
    void LogoutAnswered(const std::string& mac, ReplyKind reply);

    void AddDevice() { p_.dialogs.OpenAddDevice(); }
    void SearchByAddress() { p_.dialogs.OpenSearchByAddress(); }
    void Remove() { FollowAnswer(page_->Remove()); }
    void Login() { FollowAnswer(page_->Login()); }
    void Configure() { FollowAnswer(page_->Configure()); }
    void AssignAddress() { FollowAnswer(page_->AssignAddress()); }
    void OpenWeb() { FollowAnswer(page_->OpenWeb()); }
    void ExportSettings() { FollowAnswer(page_->ExportSettings()); }
    void ImportSettings() { FollowAnswer(page_->ImportSettings()); }
    void UpdateFirmware() { FollowAnswer(page_->UpdateFirmware()); }

    DevicePageViewParts p_;
    QToolBar* bar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    std::unique_ptr<QtRowList> rows_;
    std::unique_ptr<DevicePage> page_;
    std::unique_ptr<PageCommandBar> commands_;
    QTimer countdown_timer_; // every second while a countdown runs
};

} // namespace zgui
