// The searching dialog (see searching_dialog.h).
#include "searching_dialog.h"

#include "box_list_style.h"
#include "dialog_texts.h"
#include "item_key.h"
#include "qt_text.h"
#include "window/dialog_answer.h"
#include "window_gate.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zgui {

namespace {

// The order here must match the header labels and the column widths in the constructor, since both
// are given by position. COLUMN_COUNT, being last, equals the number of columns.
enum Column { NUMBER, MODEL, MAC, IPV4, IPV6, COLUMN_COUNT };

} // namespace

// The context and the dot counter are held as references, so both must outlive the dialog.
SearchingDialog::SearchingDialog(const DialogContext& context, const std::string& language, SearchKind kind,
                                 SearchOrigin origin, int& dots, int poll_ms)
    : context_(context), texts_(context.language_file, language), kind_(kind), origin_(origin), dots_(dots)
{
    // Empties the found list before the first poll below. Otherwise rows of an earlier search
    // would show in this one.
    BeginSearch(context_.state);

    list_ = new QTreeWidget(this);
    list_->setColumnCount(COLUMN_COUNT);
    list_->setHeaderLabels({ ToQString(texts_("ID_NO")), ToQString(texts_("ID_TYPE")), ToQString(texts_("ID_MAC")),
                             ToQString(texts_("ID_IP4")), ToQString(texts_("ID_IP6")) });
    StyleBoxList(list_, { 40, 80, 130, 110, 200 });
    list_->setAccessibleName(ToQString(texts_("ID_SEARCHING")));

    waiting_label_ = new QLabel(ToQString(texts_("ID_WAITING_FOR_DEVICE")), this);
    waiting_label_->setVisible(false);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(ToQString(texts_("ID_CANCEL")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(waiting_label_);
    layout->addWidget(buttons);

    timer_ = new QTimer(this);
    timer_->setInterval(poll_ms);
    connect(timer_, &QTimer::timeout, this, &SearchingDialog::Poll);
    // This must stay after the list is built, because a poll may add rows to it at once.
    Poll(); // results already waiting show at once
    timer_->start();
}

// The caption is set outside the gate, so it is refreshed on every tick, even on one whose poll is
// skipped. The rows are gone through only when the poll reports more than zero results.
void SearchingDialog::Poll()
{
    setWindowTitle(ToQString(SearchCaption(texts_("ID_SEARCHING"), dots_)));
    context_.gate.Run(GateWork::Poll, [this] {
        if (PollSearchResults(context_.state, kind_, context_.channel) > 0)
            ShowRows();
    });
}

// Goes through the whole found list each time and looks for each MAC among the rows. Rows are only
// added or updated, never removed, so a box keeps its place.
void SearchingDialog::ShowRows()
{
    for (const auto& found : context_.state.FoundDeviceList) {
        const RowKey key { found->Mac };
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < list_->topLevelItemCount() && !row; ++i)
            if (ItemKey(*list_->topLevelItem(i)) == key)
                row = list_->topLevelItem(i);
        if (!row) {
            // Creating the item with the list as its parent appends it and gives the list
            // ownership. The number and the MAC are set only here; the columns below are written
            // again on each pass.
            row = new QTreeWidgetItem(list_);
            SetItemKey(*row, key);
            row->setText(NUMBER, QString::number(found->Id));
            row->setText(MAC, ToQString(found->Mac));
        }
        row->setText(MODEL, ToQString(found->ModelName));
        row->setText(IPV4, ToQString(found->IPv4));
        row->setText(IPV6, ToQString(found->IPv6));
    }
}

// Every way of closing a QDialog ends here, so the search cannot be left running by Esc or the
// close box. The first call sets ending_ and asks for End; further calls are ignored until End has
// run, and from then on they go straight to the base.
void SearchingDialog::done(int result)
{
    if (ended_) {
        QDialog::done(result);
        return;
    }
    if (ending_)
        return; // it closes once its stop has been sent
    ending_ = true;
    timer_->stop();
    // Run may call End before it returns, and then the dialog is already closed. Only the answer
    // Waits means End is still to come, so only then does the dialog show that it waits.
    if (context_.gate.Run(
            GateWork::Request, [this, result] { End(result); }, this)
        == GateAnswer::Waits) {
        cancel_->setEnabled(false);
        waiting_label_->setVisible(true);
    }
}

// Closes through QDialog::done rather than the override, which would start the ending over again.
void SearchingDialog::End(int result)
{
    ended_ = true;
    waiting_label_->setVisible(false);
    context_.log.AddInfoLog(FoundDevicesLogLine(context_.state));
    int added = 0;
    // StopSearch stands first in the condition so that it runs for both origins. The boxes are
    // committed only when the stop succeeded and the main window opened the dialog.
    if (StopSearch(context_.channel) && origin_ == SearchOrigin::MainWindow) {
        added = CommitSearchToDeviceList(context_.state, kind_);
        if (added < 0)
            // Over the main window: this dialog closes now.
            context_.messages.ShowMessage(nullptr, MessageKind::Error, MessageText(texts_, "ID_DUPLICATE_IP"));
    }
    // A negative count marks a clash and is reported as 0: a commit result of -1 sends 0, while 3
    // sends 3.
    emit SearchEnded(origin_, added > 0 ? added : 0);
    QDialog::done(result);
}

} // namespace zgui
