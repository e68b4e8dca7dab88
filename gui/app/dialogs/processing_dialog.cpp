// The processing dialog (see processing_dialog.h).
#include "processing_dialog.h"

#include "dialog_frame.h"
#include "dialog_texts.h"
#include "settings_job_runner.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zgui {

ProcessingDialog::ProcessingDialog(const DialogContext& context, ProcessingSetup setup,
                                   IProcessingDialogOpener& dialogs, IJobFollowUp* follow_up, int tick_ms)
{
    const bool closable = setup.mode == JobMode::RebootWait;
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (closable)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);

    message_ = new QLabel(this);
    please_wait_ = new QLabel(this);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(bar_->fontMetrics().averageCharWidth() * 44);
    percentage_ = new QLabel(this);
    bar_->setAccessibleName(LanguageText(context.texts, setup.language, "ID_PROCESSING"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addWidget(please_wait_);
    layout->addWidget(bar_);
    layout->addWidget(percentage_);

    const ProcessingContext machine_context { context.state,    context.texts, context.view, dialogs, context.log,
                                              context.messages, context.jobs,  follow_up };
    IProcessingView& view = *this;
    machine_ = std::make_unique<ProcessingMachine>(std::move(setup), machine_context, view);

    SettingsJobRunner* jobs = &context.jobs;
    connect(jobs, &SettingsJobRunner::jobStepped, this, [this](quint64 id, int count) { machine_->OnStep(id, count); });
    connect(jobs, &SettingsJobRunner::jobAliveAnswered, this, [this](quint64 id) { machine_->OnAliveAnswered(id); });
    connect(jobs, &SettingsJobRunner::jobWaiting, this,
            [this](quint64 id, bool waiting) { machine_->OnWaiting(id, waiting); });
    connect(jobs, &SettingsJobRunner::jobEnded, this,
            [this](quint64 id, const JobResult& result) { machine_->OnEnded(id, result); });

    timer_ = new QTimer(this);
    timer_->setInterval(tick_ms);
    connect(timer_, &QTimer::timeout, this, &ProcessingDialog::Tick);
}

ProcessingDialog::~ProcessingDialog()
{
    machine_->Abandon();
}

void ProcessingDialog::Start()
{
    timer_->start();
    machine_->Start();
}

void ProcessingDialog::Tick() { machine_->OnTick(); }

void ProcessingDialog::Discard()
{
    machine_->Abandon();
    timer_->stop();
    hide();
    ReleaseOpener(this);
    deleteLater(); // it may be on the call stack still
}

void ProcessingDialog::reject()
{
    if (closing_ || machine_->UserMayClose()) {
        closing_ = true;
        machine_->Abandon();
        QDialog::reject();
    }
}

void ProcessingDialog::ShowTexts(const std::string& caption, const std::string& message, const std::string& please_wait)
{
    setWindowTitle(ShownQString(caption));
    message_->setText(ShownQString(message));
    message_->setVisible(!message.empty());
    please_wait_->setText(ShownQString(please_wait));
}

void ProcessingDialog::ShowProgress(int32_t position, int32_t maximum, const std::string& percentage)
{
    // A maximum of 0 would make the bar a busy indicator.
    bar_->setRange(0, maximum > 0 ? maximum : 1);
    bar_->setValue(std::clamp(position, 0, maximum > 0 ? maximum : 1));
    percentage_->setText(QString::fromStdString(percentage));
}

void ProcessingDialog::Finish()
{
    timer_->stop();
    hide();
    ReleaseOpener(this);
}

void ProcessingDialog::Close()
{
    timer_->stop();
    closing_ = true;
    QDialog::reject();
}

} // namespace zgui
