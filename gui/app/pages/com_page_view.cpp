// The COM mapping page of the main window (see com_page_view.h).
#include "com_page_view.h"

#include "com/com_page.h"
#include "dialog_manager.h"
#include "qt_text.h"
#include "window_gate.h"

#include <QAction>
#include <QHeaderView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zgui {

namespace {

constexpr int POLL_TIMER_MS = 3000;
// Column widths, in pixels at the default font.
constexpr int COM_WIDTHS[] = { 60, 100, 160, 60, 90, 160 };

} // namespace

ComPageView::ComPageView(ComPageViewParts parts, QWidget* parent) : QWidget(parent), p_(parts)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new QToolBar(this);
    bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    commands_ = std::make_unique<PageCommandBar>(bar_, this, p_.runner, rows_);
    commands_->Add(
        MainText::ComAdd, [this] { AddCom(); }, false);
    commands_->Add(
        MainText::ComInput, [this] { InputCom(); }, false);
    bar_->addSeparator();
    commands_->Add(
        MainText::ComModify, [this] { Modify(); }, true);
    commands_->Add(
        MainText::ComRemove, [this] { Remove(); }, true);
    commands_->Add(
        MainText::ComEnable, [this] { Enable(); }, true);
    commands_->Add(
        MainText::ComDisable, [this] { Disable(); }, true);
    bar_->addSeparator();
    commands_->Add(
        MainText::ComExport, [this] { ExportList(); }, false);
    commands_->Add(
        MainText::ComImport, [this] { ImportList(); }, false);
    layout->addWidget(bar_);

    list_ = new QTreeWidget(this);
    SetUpReportList(list_, COM_COLUMNS, true);
    SetColumnWidths(list_, COM_WIDTHS, COM_COLUMNS);
    rows_ = std::make_unique<QtRowList>(list_, ListKind::Com);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &ComPageView::SelectionChanged);
    // A double click or Enter on a row.
    connect(list_, &QTreeWidget::itemActivated, this,
            [this] { commands_->Run(MainText::ComModify, [this] { Modify(); }); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int c) { rows_->ColumnClick(c); });
    layout->addWidget(list_, 1);

    page_ = std::make_unique<ComPage>(ComPageParts { p_.state, *rows_, p_.channel, p_.texts, p_.view_context });
    poll_timer_.setInterval(POLL_TIMER_MS);
    connect(&poll_timer_, &QTimer::timeout, this, [this] {
        // While a box request waits (a login whose dialog was closed), the refresh asks nothing
        // (RefreshComStatus goes through the gate); the next tick asks again.
        if (page_->PollDue())
            RefreshComStatus();
    });
    rows_->ColumnClick(0);
}

void ComPageView::RebuildComList()
{
    page_->RebuildComList();
    SelectionChanged();
}

void ComPageView::RefreshComStatus()
{
    // The texts follow at once; the states when the engine has answered.
    page_->RedrawStatus();
    if (status_asking_)
        return;
    // With hundreds of mappings the questions take the engine a while: they go to a worker, and
    // the window's own requests wait for them as for a box request.
    p_.gate.Run(GateWork::Poll, [this] {
        std::vector<ComStatusQuestion> questions = page_->StatusQuestions();
        if (questions.empty())
            return;
        status_asking_ = true;
        StartComStatusAsk(p_.requests, std::move(questions), ComAsk::Both,
                          [this](const std::vector<ComStatusAnswer>& answers) {
                              status_asking_ = false;
                              page_->AdoptStatus(answers);
                          });
    });
}

void ComPageView::SelectionChanged() { commands_->EnableSelectionCommands(page_->CommandsEnabled()); }

void ComPageView::FollowAnswer(const ComCommandAnswer& answer)
{
    for (const std::string& message : answer.messages)
        p_.messages.ShowMessage(this, MessageKind::Error, message);
    if (answer.rebuild_list)
        RebuildComList();
    if (answer.refresh_status)
        RefreshComStatus();
    if (answer.apply)
        emit ApplyWanted();
}

void ComPageView::AddCom() { p_.dialogs.OpenAddDevice(p_.texts.Language(), AddDeviceMode::Com); }

void ComPageView::InputCom() { p_.dialogs.OpenInputCom(p_.texts.Language()); }

void ComPageView::ExportList()
{
    p_.dialogs.OpenSelectFile(p_.texts.Language(), SelectFileMode::ExportComList,
                              ToQString(p_.texts("ID_EXPORT_COM_LIST")));
}

void ComPageView::ImportList()
{
    p_.dialogs.OpenSelectFile(p_.texts.Language(), SelectFileMode::ImportComList,
                              ToQString(p_.texts("ID_IMPORT_COM_LIST")));
}

void ComPageView::Check(ComCheckCommand command)
{
    ComCheck check = page_->BeginCheck(command);
    if (check.questions.empty()) {
        Decide(check, {});
        return;
    }
    std::vector<ComStatusQuestion> questions = check.questions;
    const ComAsk ask = check.ask;
    StartComStatusAsk(
        p_.requests, std::move(questions), ask,
        [this, check = std::move(check)](const std::vector<ComStatusAnswer>& answers) { Decide(check, answers); });
}

void ComPageView::Decide(const ComCheck& check, const std::vector<ComStatusAnswer>& answers)
{
    // The rest of the command: what it sets off (the refresh, the apply) goes before the commands
    // given while its worker asked, as when it had not waited.
    p_.gate.Resume([this, &check, &answers] {
        const ComCommandAnswer answer = page_->FinishCheck(check, answers);
        FollowAnswer(answer);
        if (!answer.dialog_rows.empty())
            p_.dialogs.OpenComNumber(p_.texts.Language(), answer.dialog_rows);
    });
}

void ComPageView::FocusList() { list_->setFocus(Qt::OtherFocusReason); }

bool ComPageView::ShowText(MainText which, const QString& text)
{
    if (commands_->ShowText(which, text))
        return true;
    switch (which) {
    case MainText::PageComMapping: list_->setAccessibleName(text); return false; // the page row's tab takes it too
    case MainText::ComColumnNo:
    case MainText::ComColumnType:
    case MainText::ComColumnIp:
    case MainText::ComColumnPort:
    case MainText::ComColumnComPort:
    case MainText::ComColumnStatus:
        list_->headerItem()->setText(int(which) - int(MainText::ComColumnNo), text);
        return true;
    default: return false;
    }
}

void ComPageView::TextsChanged()
{
    SetColumnWidths(list_, COM_WIDTHS, COM_COLUMNS);
    RefreshComStatus();
}

} // namespace zgui
