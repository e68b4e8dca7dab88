// The device page of the main window (see device_page_view.h).
#include "device_page_view.h"

#include "device/config_countdown.h"
#include "device/device_list.h"
#include "jobs/box_request.h"
#include "qt_text.h"
#include "settings_job_runner.h"

#include <QAction>
#include <QHeaderView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zgui {

namespace {

constexpr int COUNTDOWN_TIMER_MS = 1000;
// Column widths, in pixels at the default font.
constexpr int DEVICE_WIDTHS[] = { 40, 100, 140, 130, 150, 150, 100 };

} // namespace

DevicePageView::DevicePageView(DevicePageViewParts parts, QWidget* parent) : QWidget(parent), p_(parts)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new QToolBar(this);
    bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    commands_ = std::make_unique<PageCommandBar>(bar_, this, p_.runner, rows_);
    commands_->Add(
        MainText::DeviceAdd, [this] { AddDevice(); }, false);
    commands_->Add(
        MainText::DeviceSearchIp, [this] { SearchByAddress(); }, false);
    commands_->Add(
        MainText::DeviceRemove, [this] { Remove(); }, true);
    bar_->addSeparator();
    commands_->Add(
        MainText::DeviceLogin, [this] { Login(); }, true);
    commands_->Add(
        MainText::DeviceLogout, [this] { Logout(); }, true);
    bar_->addSeparator();
    commands_->Add(
        MainText::DeviceConfigure, [this] { Configure(); }, true);
    commands_->Add(
        MainText::DeviceAssign, [this] { AssignAddress(); }, true);
    commands_->Add(
        MainText::DeviceWeb, [this] { OpenWeb(); }, true);
    bar_->addSeparator();
    commands_->Add(
        MainText::DeviceExport, [this] { ExportSettings(); }, true);
    commands_->Add(
        MainText::DeviceImport, [this] { ImportSettings(); }, true);
    commands_->Add(
        MainText::DeviceUpgrade, [this] { UpdateFirmware(); }, true);
    // A right click on the tool bar (or the menu key on one of its buttons) drops the options menu.
    bar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { emit BarMenuRequested(bar_->mapToGlobal(at)); });
    layout->addWidget(bar_);

    list_ = new QTreeWidget(this);
    SetUpReportList(list_, DEVICE_COLUMNS, true);
    SetColumnWidths(list_, DEVICE_WIDTHS, DEVICE_COLUMNS);
    rows_ = std::make_unique<QtRowList>(list_, ListKind::Device);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &DevicePageView::SelectionChanged);
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this] { commands_->Run(MainText::DeviceConfigure, [this] { Configure(); }); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int c) { rows_->ColumnClick(c); });
    layout->addWidget(list_, 1);

    page_ = std::make_unique<DevicePage>(DevicePageParts {
        p_.state, *rows_, [this](const std::string& mac) { return p_.jobs.Busy(mac); }, p_.texts, p_.view_context });
    countdown_timer_.setInterval(COUNTDOWN_TIMER_MS);
    connect(&countdown_timer_, &QTimer::timeout, this, &DevicePageView::CountdownTick);
    rows_->ColumnClick(0);
}

void DevicePageView::RebuildDeviceList()
{
    zgui::RebuildDeviceList(p_.state, *rows_, p_.texts);
    DropBusyRows();
}

void DevicePageView::RefreshDeviceList() { zgui::RefreshDeviceList(p_.state, *rows_, p_.texts); }

void DevicePageView::SelectionChanged()
{
    bool any = false;
    {
        // Busy rows leave the selection without running this handler again.
        const QSignalBlocker blocker(list_);
        any = page_->SelectionChanged();
    }
    EnableCommands(any);
}

void DevicePageView::DropBusyRows()
{
    bool any = false;
    {
        const QSignalBlocker blocker(list_);
        any = page_->DropBusyRows();
    }
    EnableCommands(any);
}

void DevicePageView::EnableCommands(bool any)
{
    list_->viewport()->update();
    commands_->EnableSelectionCommands(any);
}

void DevicePageView::StartCountdown()
{
    FollowCountdown(StartConfigCountdown(p_.state, p_.view_context.Value(), countdown_timer_.isActive()));
}

void DevicePageView::CountdownTick()
{
    const CountdownStep step = ConfigCountdownTick(p_.state, p_.view_context.Value());
    FollowCountdown(step);
    if (step.lowered)
        DropBusyRows(); // a box that began to count leaves the selection
}

void DevicePageView::FollowCountdown(const CountdownStep& step)
{
    if (step.redraw)
        RefreshDeviceList();
    if (!step.timer_runs)
        countdown_timer_.stop();
    else if (!countdown_timer_.isActive())
        countdown_timer_.start();
}

void DevicePageView::FollowAnswer(const PageAnswer& answer)
{
    if (!answer.message.empty())
        p_.messages.ShowMessage(this, answer.message_kind, answer.message);
    switch (answer.open) {
    case PageOpen::Nothing: break;
    case PageOpen::Login: p_.dialogs.OpenLogin(answer.mac); break;
    case PageOpen::AssignAddress: p_.dialogs.OpenAssignAddress(answer.mac); break;
    case PageOpen::Configure: p_.dialogs.OpenSettings(answer.mac); break;
    case PageOpen::ExportSettings: p_.dialogs.OpenSettingsExport(answer.mac); break;
    case PageOpen::ImportSettings: p_.dialogs.OpenSettingsImport(answer.mac); break;
    case PageOpen::UpdateFirmware: p_.dialogs.OpenFirmwareUpdate(answer.mac); break;
    case PageOpen::Web: p_.urls.OpenUrl(answer.url); break;
    }
}

void DevicePageView::Logout()
{
    for (const LogoutRequest& logout : page_->Logout()) {
        StartBoxRequest<ReplyKind>(
            p_.jobs, logout.mac, [key = logout.key](IRequestChannel& channel) { return SendLogout(channel, key); },
            [this, mac = logout.mac](ReplyKind reply) { LogoutAnswered(mac, reply); });
    }
}

void DevicePageView::LogoutAnswered(const std::string& mac, ReplyKind reply)
{
    const RequestOutcome outcome = ApplyLogout(p_.state, mac, reply);
    if (!outcome.log_row.empty())
        p_.log.AddInfoLog(outcome.log_row);
    RefreshDeviceList();
    if (!outcome.answer.message_key.empty())
        p_.messages.ShowMessage(this, outcome.answer.message_kind, p_.texts(outcome.answer.message_key));
}

void DevicePageView::FocusList() { list_->setFocus(Qt::OtherFocusReason); }

bool DevicePageView::ShowText(MainText which, const QString& text)
{
    if (commands_->ShowText(which, text))
        return true;
    switch (which) {
    case MainText::PageDevices: list_->setAccessibleName(text); return false; // the page row's tab takes it too
    case MainText::DeviceColumnNo:
    case MainText::DeviceColumnType:
    case MainText::DeviceColumnMac:
    case MainText::DeviceColumnIp:
    case MainText::DeviceColumnName:
    case MainText::DeviceColumnInfo:
    case MainText::DeviceColumnCom:
        list_->headerItem()->setText(int(which) - int(MainText::DeviceColumnNo), text);
        return true;
    default: return false;
    }
}

void DevicePageView::TextsChanged()
{
    SetColumnWidths(list_, DEVICE_WIDTHS, DEVICE_COLUMNS);
    RefreshDeviceList();
}

} // namespace zgui
