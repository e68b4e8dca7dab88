// The commands of a page's tool bar (see page_command_bar.h).
#include "page_command_bar.h"

#include "command_runner.h"
#include "qt_row_list.h"

#include <QAction>
#include <QToolBar>

namespace zgui {

QAction* AddBarCommand(QToolBar* bar, QObject* owner, std::function<void()> triggered)
{
    QAction* action = bar->addAction(QString());
    QObject::connect(action, &QAction::triggered, owner, std::move(triggered));
    if (QWidget* button = bar->widgetForAction(action))
        button->setFocusPolicy(Qt::TabFocus);
    return action;
}

PageCommandBar::PageCommandBar(QToolBar* bar, QObject* owner, CommandRunner& runner,
                               const std::unique_ptr<QtRowList>& rows)
    : bar_(bar), owner_(owner), runner_(runner), rows_(rows)
{}

void PageCommandBar::Add(MainText which, std::function<void()> handler, bool on_selection)
{
    QAction* action = AddBarCommand(bar_, owner_, [this, which, handler = std::move(handler)] { Run(which, handler); });
    actions_[which] = action;
    if (on_selection) {
        selection_actions_.push_back(action);
        action->setEnabled(false);
    }
}

void PageCommandBar::Run(MainText which, const std::function<void()>& handler) { runner_.Run(which, *rows_, handler); }

QAction* PageCommandBar::Action(MainText which) const
{
    auto it = actions_.find(which);
    return it == actions_.end() ? nullptr : it->second;
}

void PageCommandBar::EnableSelectionCommands(bool any)
{
    for (QAction* a : selection_actions_)
        a->setEnabled(any);
}

bool PageCommandBar::ShowText(MainText which, const QString& text)
{
    QAction* action = Action(which);
    if (action)
        action->setText(text);
    return action != nullptr;
}

} // namespace zgui
