// The searching dialog: shows the boxes the engine finds while a search runs, polling once a
// second (and once at the start), one row per MAC, updated in place when a box answers again.
// Its only button, Cancel (Esc), and the close box end it: the search is stopped and the results
// handed over: when the main window opened it, the found boxes join the device page (unless two
// of them clash by address); when the add-device dialog opened it, that dialog shows them. The
// engine search must have been started by the opener. While the engine works for a box
// (window_gate.h), a poll is skipped, and an ending waits for the engine: the dialog says so and
// closes once the search is stopped.
#pragma once

#include "device/search_session.h"
#include "dialog_context.h"

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace zgui {

enum class SearchOrigin {
    MainWindow,      // the found boxes join the device page
    AddDeviceDialog, // the add-device dialog offers them
};

class SearchingDialog final : public QDialog {
    Q_OBJECT

public:
    // Begins a new search (FoundDeviceList is emptied) and polls once. `dots` is the caption's
    // dot counter, kept by the owner from one searching dialog to the next.
    SearchingDialog(const DialogContext& context, const std::string& language, SearchKind kind, SearchOrigin origin,
                    int& dots, int poll_ms = 1000);

    QTreeWidget* List() const { return list_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* WaitingLabel() const { return waiting_label_; }

    // One poll of the engine's results (the timer's tick).
    void Poll();

    void done(int result) override;

signals:
    // The dialog ended; `added` boxes joined the device page (main window origin), or the
    // results wait for the add-device dialog.
    void SearchEnded(zgui::SearchOrigin origin, int added);

private:
    void ShowRows();
    // Stops the search, hands the results over and closes.
    void End(int result);

    const DialogContext& context_;
    const LanguageTexts texts_;
    const SearchKind kind_;
    const SearchOrigin origin_;
    int& dots_;
    QTreeWidget* list_;
    QPushButton* cancel_;
    QTimer* timer_;
    QLabel* waiting_label_;
    bool ending_ = false; // the user ended it: its stop may wait for the engine
    bool ended_ = false;
};

} // namespace zgui
