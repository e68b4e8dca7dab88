// The information log under the pages: what the window tells of what happened, and its own
// context menu that clears it (asking first whether to save it) or saves it to a file.
#pragma once

#include "log_view.h"
#include "files/language_texts.h"
#include "window/main_texts.h"
#include "qt_messages.h"

class QAction;
class QMenu;

namespace zgui {
class DialogManager;

class InfoLogView final : public LogView {
    Q_OBJECT

public:
    InfoLogView(const LanguageTexts& texts, IWindowPrompts& prompts, DialogManager& dialogs, QWidget* parent = nullptr);

    // Its name in the current language, " - " and its row count.
    QString Caption() const override;
    // Its column titles, its name and its menu's commands.
    bool ShowText(MainText which, const QString& text) override;

    // The menu's commands: Clear asks whether to save first; Save opens the select-file dialog.
    void AskClear();
    void SaveToFile();
    // Empties the log when a clear was asked for.
    void Clear();
    // The save a clear may wait for ended: the log is cleared only when it was saved.
    void SaveEnded(bool saved);

    QMenu* Menu() const { return menu_; }
    QAction* ClearAction() const { return clear_; }
    QAction* SaveAction() const { return save_; }

private:
    // Both commands need rows to work on.
    void PopMenu(const QPoint& at);

    const LanguageTexts& texts_;
    IWindowPrompts& prompts_;
    DialogManager& dialogs_;
    QMenu* menu_;
    QAction* clear_;
    QAction* save_;
};

} // namespace zgui
