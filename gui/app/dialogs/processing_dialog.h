// The processing dialog: the widget of the GUI core's job driver (processing_machine.h). It shows
// the job's texts, a progress bar and the percentage line, ticks the driver once a second and
// passes it the settings job's steps, alive answers, waits and end by job id. The user cannot
// close it, except a reboot wait (close box or Esc); a job that ends closes it.
#pragma once

#include "dialog_context.h"
#include "processing_machine.h"

#include <QDialog>

#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QTimer;

namespace zgui {

class ProcessingDialog final : public QDialog, private IProcessingView {
    Q_OBJECT

public:
    // Set up only; Start() shows the first texts and starts the job. `follow_up` (may be null)
    // takes the steps after a read or write job.
    ProcessingDialog(const DialogContext& context, ProcessingSetup setup, IProcessingDialogOpener& dialogs,
                     IJobFollowUp* follow_up, int tick_ms = 1000);
    ~ProcessingDialog() override;

    void Start();
    // One tick of the timer.
    void Tick();
    // Replaced by a new job's dialog: the job stops, the dialog goes without a word.
    void Discard();

    const ProcessingMachine& machine() const { return *machine_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* pleaseWaitLabel() const { return please_wait_; }
    QLabel* percentageLabel() const { return percentage_; }
    QProgressBar* progressBar() const { return bar_; }

    void reject() override;

private:
    void ShowTexts(const std::string& caption, const std::string& message, const std::string& please_wait) override;
    void ShowProgress(int32_t position, int32_t maximum, const std::string& percentage) override;
    void Finish() override;
    void Close() override;

    QLabel* message_;
    QLabel* please_wait_;
    QProgressBar* bar_;
    QLabel* percentage_;
    QTimer* timer_;
    std::unique_ptr<ProcessingMachine> machine_;
    bool closing_ = false;
};

} // namespace zgui
