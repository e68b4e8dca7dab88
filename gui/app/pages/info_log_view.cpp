// The information log (see info_log_view.h).
#include "info_log_view.h"

#include "dialog_manager.h"
#include "dialog_texts.h"
#include "qt_text.h"

#include <QAction>
#include <QMenu>

namespace zgui {

InfoLogView::InfoLogView(const LanguageTexts& texts, IWindowPrompts& prompts, DialogManager& dialogs, QWidget* parent)
    : LogView("", "", parent), // its caption is in the current language (Caption)
      texts_(texts), prompts_(prompts), dialogs_(dialogs)
{
    menu_ = new QMenu(this);
    clear_ = menu_->addAction(QString());
    save_ = menu_->addAction(QString());
    connect(clear_, &QAction::triggered, this, &InfoLogView::AskClear);
    connect(save_, &QAction::triggered, this, &InfoLogView::SaveToFile);
    connect(this, &QWidget::customContextMenuRequested, this, &InfoLogView::PopMenu);
}

void InfoLogView::PopMenu(const QPoint& at)
{
    const bool any = topLevelItemCount() > 0;
    clear_->setEnabled(any);
    save_->setEnabled(any);
    menu_->popup(viewport()->mapToGlobal(at));
}

QString InfoLogView::Caption() const { return ToQString(LogCaption(texts_("ID_INFORMATION_LOG"), book_)); }

bool InfoLogView::ShowText(MainText which, const QString& text)
{
    switch (which) {
    case MainText::InfoLog:
        setAccessibleName(text);
        emit CaptionChanged();
        return true;
    case MainText::LogClear: clear_->setText(WithMnemonic(text, 'C')); return true;
    case MainText::LogSave: save_->setText(WithMnemonic(text, 'S')); return true;
    default: return LogView::ShowText(which, text);
    }
}

void InfoLogView::Clear()
{
    if (!book_.Clear())
        return;
    clear();
    emit CaptionChanged();
}

void InfoLogView::AskClear()
{
    book_.RequestClear();
    prompts_.AskSaveBeforeClear(this, [this](SaveAnswer answer) {
        switch (answer) {
        case SaveAnswer::Yes:
            SaveToFile(); // clears once the log is saved
            break;
        case SaveAnswer::No: Clear(); break;
        case SaveAnswer::Cancel: book_.CancelClear(); break;
        }
    });
}

void InfoLogView::SaveToFile()
{
    // The select-file dialog writes the file; its end clears the log when a clear waits for it.
    dialogs_.OpenSelectFile(texts_.Language(), SelectFileMode::SaveInfoLog, ToQString(texts_("ID_SAVE_INFO_LOG")),
                            &book_);
}

void InfoLogView::SaveEnded(bool saved)
{
    if (saved)
        Clear();
    else
        book_.CancelClear();
    setFocus(Qt::OtherFocusReason);
}

} // namespace zgui
