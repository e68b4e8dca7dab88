// The processing dialog (see processing_dialog.h).
#include "processing_dialog.h"

#include "dialog_frame.h"
#include "dialog_texts.h"
#include "qt_text.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zgui {

ProcessingDialog::ProcessingDialog(const LanguageTexts& texts, JobMode mode, int tick_ms)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    shown_.mode = mode;

    message_ = new QLabel(this);
    please_wait_ = new QLabel(this);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(bar_->fontMetrics().averageCharWidth() * 44);
    percentage_ = new QLabel(this);
    bar_->setAccessibleName(ToQString(texts("ID_PROCESSING")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addWidget(please_wait_);
    layout->addWidget(bar_);
    layout->addWidget(percentage_);
    // A read or write stops when its dialog closes; a wait only stops showing the countdown,
    // which the device list goes on with, so its close box is enough.
    if (mode != JobMode::RebootWait && mode != JobMode::UploadWait) {
        auto* buttons = new QDialogButtonBox(this);
        cancel_ = buttons->addButton(ToQString(texts("ID_CANCEL")), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }

    timer_ = new QTimer(this);
    timer_->setInterval(tick_ms);
    connect(timer_, &QTimer::timeout, this, &ProcessingDialog::Ticked);
    connect(this, &QDialog::finished, timer_, &QTimer::stop); // closed by any path: no more ticks
}

void ProcessingDialog::Display(const ProcessingShown& shown)
{
    shown_ = shown;
    setWindowTitle(ToQString(shown.caption));
    message_->setText(ToQString(shown.message));
    message_->setVisible(!shown.message.empty());
    please_wait_->setText(ToQString(shown.please_wait));
    // A maximum of 0 would make the bar a busy indicator.
    const int32_t maximum = shown.maximum > 0 ? shown.maximum : 1;
    bar_->setRange(0, maximum);
    bar_->setValue(std::clamp(shown.position, 0, maximum));
    percentage_->setText(QString::fromStdString(shown.percentage));
}

void ProcessingDialog::Start() { timer_->start(); }

void ProcessingDialog::Discard()
{
    finished_ = true;
    timer_->stop();
    hide();
    ReleaseOpener(this);
    deleteLater(); // it may be on the call stack still
}

void ProcessingDialog::Finish()
{
    finished_ = true;
    timer_->stop();
    hide();
    ReleaseOpener(this);
}

void ProcessingDialog::Close()
{
    finished_ = true;
    timer_->stop();
    QDialog::reject();
}

} // namespace zgui
