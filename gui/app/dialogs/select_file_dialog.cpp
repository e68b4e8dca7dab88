// The select-file dialog (see select_file_dialog.h).
#include "select_file_dialog.h"

#include "box_over.h"
#include "dialog_buttons.h"
#include "dialog_frame.h"
#include "dialog_texts.h"
#include "qt_text.h"
#include "window_gate.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace zgui {

namespace {

// A path as the file system names it (bytes).
std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The path field shows a long path whole; a longer one shows its end, the file's name.
constexpr int PATH_FIELD_CHARS = 64;

} // namespace

// The log is kept as a pointer and the context as a reference; neither is copied. An empty caption
// falls back to the general title, which the picker and the replace question then take over as
// well.
SelectFileDialog::SelectFileDialog(const DialogContext& context, const std::string& language, SelectFileMode mode,
                                   const QString& caption, const LogBook* log)
    : context_(context), texts_(context.language_file, language), mode_(mode), log_(log)
{
    setWindowTitle(caption.isEmpty() ? ToQString(texts_("ID_SELECT_FILE")) : caption);
    auto* label = new QLabel(WithMnemonic(ToQString(texts_("ID_FILE_NAME")), 'F'), this);
    path_ = new QLineEdit(this);
    path_->setReadOnly(true); // only Browse fills it
    path_->setMinimumWidth(path_->fontMetrics().averageCharWidth() * PATH_FIELD_CHARS);
    label->setBuddy(path_);
    browse_ = new QPushButton(WithMnemonic(ToQString(texts_("ID_BROWSE")), 'B'), this);
    browse_->setAutoDefault(false); // Enter is OK's
    connect(browse_, &QPushButton::clicked, this, &SelectFileDialog::Browse);

    const OkCancelButtons buttons = MakeOkCancelButtons(this, texts_, [this] { Accept(); });
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
    waiting_label_ = new QLabel(ToQString(texts_("ID_WAITING_FOR_DEVICE")), this);
    waiting_label_->setVisible(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(path_, 0, 1, 1, 2);
    layout->addWidget(waiting_label_, 1, 1, 1, 2);
    layout->addWidget(browse_, 2, 1, Qt::AlignLeft);
    layout->addWidget(buttons.box, 2, 2);
    layout->setColumnStretch(1, 1);
    // Each call puts its second widget right after its first, so the calls must keep this order to
    // form the chain from path to Cancel.
    setTabOrder(path_, browse_);
    setTabOrder(browse_, ok_);
    setTabOrder(ok_, cancel_);
}

// Returns as soon as the picker is open; the answer arrives later through the signals connected
// below.
void SelectFileDialog::Browse()
{
    // The picker deletes itself on closing, which sets this QPointer to null. A non-null value
    // therefore means a picker still exists, and a second one must not be opened.
    if (picker_) {
        picker_->raise();
        return;
    }
    const FileKind kind = FileKindOf(mode_);
    // The picker starts in the folder of the path chosen before: with /data/list.txt in the field
    // it opens /data.
    picker_ = new QFileDialog(this, windowTitle(), QFileInfo(path_->text()).path());
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    picker_->setAcceptMode(kind.writes ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet, which a mode that writes needs. A mode that
    // reads must get an existing file.
    picker_->setFileMode(kind.writes ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    picker_->setNameFilter(ToQString(FileFilter(kind, texts_)));
    picker_->setDefaultSuffix(QString::fromStdString(kind.default_suffix));
    // This dialog asks before a file is replaced, once the path is back.
    picker_->setOption(QFileDialog::DontConfirmOverwrite);
    picker_->setOption(QFileDialog::ReadOnly, false);
    if (!path_->text().isEmpty())
        picker_->selectFile(path_->text());
    connect(picker_, &QFileDialog::fileSelected, this, &SelectFileDialog::PathChosen);
    connect(picker_, &QFileDialog::rejected, this, &SelectFileDialog::BackToFront);
    picker_->open();
}

// Each result brings this dialog back to the front. For Exists that happens only once the question
// has been answered, hence the early return there.
void SelectFileDialog::PathChosen(const QString& path)
{
    const std::string bytes = PathBytes(path);
    const PathCheck check = CheckPath(mode_, bytes);
    switch (check) {
    // An empty path is dropped without a message, and the field keeps its text.
    case PathCheck::Empty: break;
    case PathCheck::Ok: SetPath(path); break;
    case PathCheck::Folder:
    case PathCheck::Missing: Show(this, RefusePath(mode_, bytes, check, texts_)); break;
    case PathCheck::Exists: {
        question_ = new QMessageBox(QMessageBox::Question, windowTitle(), ToQString(texts_("ID_REPLACE_FILE")),
                                    QMessageBox::Yes | QMessageBox::No);
        // Enter must not replace a file by accident, so No is the default.
        question_->setDefaultButton(QMessageBox::No);
        // The path is captured by value, because the reference passed to PathChosen need not be
        // valid any more when the user answers.
        OpenBoxOver(this, question_, [this, path](int answer) {
            if (answer == QMessageBox::Yes)
                SetPath(path);
            BackToFront();
        });
        return;
    }
    }
    BackToFront();
}

// The tooltip gives the whole path when it is longer than the field can show.
void SelectFileDialog::SetPath(const QString& path)
{
    path_->setText(path);
    path_->setToolTip(path);
}

// Modes other than the COM list import run at once. The import goes through the gate and may run
// later, and the waiting_ test keeps a second OK from queueing it twice.
void SelectFileDialog::Accept()
{
    if (waiting_)
        return;
    if (mode_ != SelectFileMode::ImportComList) { // the one mode that asks the engine on this thread
        RunMode();
        return;
    }
    // RunMode reads the path from the field when it runs, not when OK was pressed. Browse is off
    // during the wait and the field is read-only, so the user cannot change the path in between.
    const auto import = [this] {
        SetWaiting(false);
        RunMode();
    };
    if (context_.gate.Run(GateWork::Request, import, this) == GateAnswer::Waits)
        SetWaiting(true);
}

// The start flags are tested before done, because those two outcomes hand the work on and show no
// result yet. Neither closes the dialog: an export only hides it, and a firmware start leaves it
// as it is until SetWaiting or FirmwareStarted is called.
void SelectFileDialog::RunMode()
{
    SelectFileWork work { context_.state, context_.channel, texts_, log_ };
    work.mac = mac_;
    const SelectFileOutcome outcome = SelectFileOk(mode_, PathBytes(path_->text()), work);
    if (outcome.start_export) {
        hide(); // until the read job ends
        emit ExportRequested(PathBytes(path_->text()));
        return;
    }
    if (outcome.start_firmware) {
        emit FirmwareRequested(PathBytes(path_->text()));
        return;
    }
    // The dialog stays open with its path, so the user can choose another file or press OK again.
    if (!outcome.done) {
        Show(this, outcome);
        return;
    }
    // Set before the message and the signals, so code that runs during them already sees the work
    // as done.
    succeeded_ = true;
    // The result shows over the main window, which comes back first: this dialog is done.
    ReleaseOpener(this);
    hide();
    Show(nullptr, outcome);
    // The two signals are independent and both go out before accept, so receivers can still ask
    // this dialog for its device and language.
    if (outcome.apply)
        emit ComMappingsChanged();
    if (outcome.imported)
        emit SettingsImported(*outcome.imported);
    accept();
}

void SelectFileDialog::SetWaiting(bool waiting)
{
    waiting_ = waiting;
    ok_->setEnabled(!waiting);
    browse_->setEnabled(!waiting);
    waiting_label_->setVisible(waiting);
}

// Closes in the same order as a finished RunMode, but shows no message and sends no signal of its
// own. The wait is ended first, so Waiting() is false by the time the dialog reports its close.
void SelectFileDialog::FirmwareStarted()
{
    SetWaiting(false);
    succeeded_ = true;
    ReleaseOpener(this);
    hide();
    accept();
}

// An outcome without a message shows nothing. A null widget puts the message over the main window
// instead of this dialog.
void SelectFileDialog::Show(QWidget* over, const SelectFileOutcome& outcome)
{
    if (!outcome.message.empty())
        context_.messages.ShowMessage(over, outcome.kind, outcome.message);
}

void SelectFileDialog::BackToFront()
{
    raise();
    activateWindow();
}

} // namespace zgui
