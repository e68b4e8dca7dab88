// The processing dialog: shows one step of a configure flow (its model is processing_machine.h,
// its flow configure_flow.h): the step's texts, a progress bar and the percentage line. It ticks
// once a second while it runs (Ticked), and the flow's adapter hands it what to show and when to
// finish or close. It waits on a box, so the user can always close it (its close box or Esc, and
// the Cancel button of a read or write); its flow hears of that by `finished` and ends the step.
#pragma once

#include "files/language_texts.h"
#include "jobs/job_mode.h"
#include "jobs/processing_machine.h"

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;
class QProgressBar;
class QTimer;

namespace zgui {

class ProcessingDialog final : public QDialog {
    Q_OBJECT

public:
    // `mode`: the step it opens for; a read or write gets a Cancel button.
    ProcessingDialog(const LanguageTexts& texts, JobMode mode, int tick_ms = 1000);

    // Shows the step's texts and progress.
    void Display(const ProcessingShown& shown);
    // Starts the one-second timer.
    void Start();
    // The step is over: stops the timer, hides, and gives the opener back (before any message).
    void Finish();
    // Stops the timer and closes.
    void Close();
    // Replaced by a new job's dialog: it goes without a word.
    void Discard();

    // What it shows now.
    const ProcessingShown& Shown() const { return shown_; }
    bool Finished() const { return finished_; }
    QLabel* PercentageLabel() const { return percentage_; }
    // The Cancel button of a read or write (null for a wait).
    QPushButton* CancelButton() const { return cancel_; }

signals:
    void Ticked();

private:
    ProcessingShown shown_;
    QLabel* message_;
    QLabel* please_wait_;
    QProgressBar* bar_;
    QLabel* percentage_;
    QTimer* timer_;
    QPushButton* cancel_ = nullptr;
    bool finished_ = false;
};

} // namespace zgui
