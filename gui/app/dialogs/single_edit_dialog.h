// What the dialogs that ask one thing through the engine share (the login, the new address, the
// search by address): one edit with its buddy label, OK (the default button) and Cancel, and the
// waiting state. OK runs the dialog's Submit, unless it waits already. While it waits the
// dialog says so, its OK is off and its edit is read-only, and Cancel, Esc and the close box
// still close it. A refusal or a failed answer gives the edit the focus with its text selected
// for another try, over the message; a done answer closes the dialog and shows its message over
// the main window.
//
// A box request (AskBox) outlives the dialog: its answer changes the device whether or not the
// dialog is still open, with its information-log row and the device list redrawn; an open dialog
// then takes the outcome (Answered), a closed one shows nothing.
#pragma once

#include "dialog_context.h"
#include "settings_job_runner.h"
#include "window/dialog_answer.h"
#include "window_notices.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zgui {

// Where the edit's label stands.
enum class EditLabelPlace {
    Beside, // in a form row, left of the edit
    Above,  // a line of its own over the edit
};

struct SingleEditLook {
    const char* title_key;
    const char* label_key;
    char mnemonic;   // the label's Alt key, which gives the edit the focus
    int max_length;  // characters the edit takes
    int width_chars; // the edit is at least this many of `width_char` wide
    char width_char;
    EditLabelPlace label_place = EditLabelPlace::Beside;
    bool masked = false;            // a password: its characters are not shown
    const char* note_key = nullptr; // a line under the edit, or none
};

class SingleEditDialog : public QDialog {
    Q_OBJECT

public:
    const std::string& Language() const { return texts_.Language(); }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* WaitingLabel() const { return waiting_label_; }
    // Whether the dialog's request waits for its answer.
    bool Waiting() const { return waiting_; }

protected:
    SingleEditDialog(const DialogContext& context, const std::string& language, const SingleEditLook& look);

    // OK while nothing waits: checks the edit's text and asks.
    virtual void Submit() = 0;
    // The answer of AskBox's request, while the dialog is open (by default ShowAnswer).
    virtual void Answered(const RequestOutcome& outcome);

    QLineEdit* Edit() const { return edit_; }
    const DialogContext& Context() const { return context_; }
    const LanguageTexts& Texts() const { return texts_; }

    void SetWaiting(bool waiting);
    // Refused before any request: the message (by its language key) over the dialog, which stays.
    void Refuse(MessageKind kind, const std::string& message_key);
    // Ends the wait and shows the answer: done, the dialog closes; else it stays for another try.
    void ShowAnswer(const DialogAnswer& answer);

    // Waits while `send(channel)` asks the box of `mac` on a worker. On the window's thread,
    // `apply(state, replies)` then applies the replies to the device and gives the outcome;
    // `after_close(context, outcome)`, if given, does what the outcome still needs once the
    // dialog is gone.
    template <typename Replies, typename Send, typename Apply>
    void AskBox(const std::string& mac, Send send, Apply apply,
                std::function<void(const DialogContext&, const RequestOutcome&)> after_close = {})
    {
        SetWaiting(true);
        const DialogContext context = context_;
        QPointer<SingleEditDialog> self(this);
        StartBoxRequest<Replies>(
            context_.jobs, mac, std::move(send),
            [context, self, apply = std::move(apply), after_close = std::move(after_close)](const Replies& replies) {
                const RequestOutcome outcome = apply(context.state, replies);
                if (!outcome.log_row.empty())
                    context.log.AddInfoLog(outcome.log_row);
                context.notices.TellDeviceRowsChanged();
                if (self)
                    self->Answered(outcome);
                else if (after_close)
                    after_close(context, outcome);
            });
    }

private:
    void OkPressed();
    void SelectForAnotherTry();

    const DialogContext& context_;
    const LanguageTexts texts_;
    QLineEdit* edit_;
    QLabel* waiting_label_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool waiting_ = false;
};

} // namespace zgui
