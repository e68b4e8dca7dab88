// The COM number dialog: the user picks the COM number of the first selected mapping of the COM
// list from COM1 to COM256 (numbers in use marked); OK gives it that number and each further
// selected mapping the next free one (com_renumber.h), and closes after the main window has
// refreshed and applied the mappings (or, while the engine works for a box, once that apply
// waits for it). A refusal leaves the dialog open.
#pragma once

#include "com/com_mappings.h"
#include "dialog_context.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace zgui {

class ComNumberDialog final : public QDialog {
    Q_OBJECT

public:
    // `rows`: the selected rows of the COM list, in list order (the Modify command's checks passed).
    // Asks the engine for the COM numbers in use first (while the engine works for a box, the
    // numbers last known are marked).
    ComNumberDialog(const DialogContext& context, const std::string& language, std::vector<ComRowKey> rows);

    QComboBox* NumberBox() const { return numbers_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

signals:
    // The mappings have new numbers: the COM list is to show them and the apply step to act on
    // them. Sent before the dialog closes.
    void ComNumbersChanged();

private:
    void Accept();

    const DialogContext& context_;
    const LanguageTexts texts_;
    const std::vector<ComRowKey> rows_;
    QComboBox* numbers_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

} // namespace zgui
