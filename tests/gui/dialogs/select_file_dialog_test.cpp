// The select-file dialog of the COM list and the log, offscreen: the picker fills the path and
// names its kind of file in the dialog's language, a file is replaced only when the user says so,
// OK runs the mode's work and stays open when it fails.
#include "select_file_dialog.h"
#include "dialog_harness.h"
#include "mapping_fixtures.h"
#include "window/log_book.h"
#include "test_env.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

TEST(SelectFileDialog, BrowseFillsThePathAndAFileIsReplacedOnlyWhenTheUserSaysSo)
{
    Harness h;
    ztest::TestEnv env;
    const QString existing = QString::fromStdString(env.root() + "/old.ini");
    std::ofstream(existing.toStdString()) << "old";
    QPointer<SelectFileDialog> dialog = h.manager.OpenSelectFile("English", SelectFileMode::ExportComList, "Export");
    EXPECT_EQ(dialog->windowTitle(), "Export");
    EXPECT_TRUE(dialog->PathField()->isReadOnly());
    EXPECT_TRUE(dialog->OkButton()->isDefault());
    EXPECT_FALSE(dialog->BrowseButton()->autoDefault());

    // Browse opens the save picker without waiting in a loop of its own; cancelling it keeps the path.
    QTest::mouseClick(dialog->BrowseButton(), Qt::LeftButton);
    QPointer<QFileDialog> picker = dialog->Picker();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(picker->defaultSuffix(), "ini");
    EXPECT_EQ(picker->nameFilters(), QStringList { "COM Settings (*.ini)" });
    picker->reject();
    Settle();
    EXPECT_TRUE(dialog->PathField()->text().isEmpty());

    // A new file is taken as it is; an existing one only after Yes.
    const QString fresh = QString::fromStdString(env.root() + "/new.ini");
    dialog->PathChosen(fresh);
    EXPECT_EQ(dialog->PathField()->text(), fresh);
    dialog->PathChosen(existing);
    ASSERT_TRUE(dialog->ReplaceQuestion());
    EXPECT_EQ(dialog->ReplaceQuestion()->text(), QString::fromStdString(h.Text("ID_REPLACE_FILE")));
    dialog->ReplaceQuestion()->button(QMessageBox::No)->click();
    Settle();
    EXPECT_EQ(dialog->PathField()->text(), fresh);
    dialog->PathChosen(existing);
    dialog->ReplaceQuestion()->button(QMessageBox::Yes)->click();
    Settle();
    EXPECT_EQ(dialog->PathField()->text(), existing);
    // A folder is no file: refused, the path stays.
    dialog->PathChosen(QString::fromStdString(env.root()));
    EXPECT_EQ(dialog->PathField()->text(), existing);
    EXPECT_EQ(h.messages.messages.back().second, "Open " + env.root() + " failed.(21)");

    // The import's picker wants a file that exists.
    dialog->reject();
    Settle();
    dialog = h.manager.OpenSelectFile("English", SelectFileMode::ImportComList, "Import");
    QTest::mouseClick(dialog->BrowseButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog->Picker());
    EXPECT_EQ(dialog->Picker()->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->Picker()->fileMode(), QFileDialog::ExistingFile);
    dialog->Picker()->reject();
    dialog->PathChosen(QString::fromStdString(env.root() + "/missing.ini"));
    EXPECT_TRUE(dialog->PathField()->text().isEmpty());
    EXPECT_EQ(h.Messages().back(), "error: " + h.Text("ID_BAD_INI_FILE"));
}

TEST(SelectFileDialog, ThePickersFilterIsInTheDialogsLanguage)
{
    struct Case {
        SelectFileMode mode;
        const char* english;
        const char* chinese;
    } cases[] = {
        { SelectFileMode::ExportSettings, "Config File (*.ini)", "配置文件 (*.ini)" },
        { SelectFileMode::ImportSettings, "Config File (*.ini)", "配置文件 (*.ini)" },
        { SelectFileMode::ImportComList, "COM Settings (*.ini)", "COM 设置文件 (*.ini)" },
        { SelectFileMode::SaveInfoLog, "Log File (*.txt)", "日志文件 (*.txt)" },
        { SelectFileMode::UpdateFirmware, "Firmware (*)", "固件文件 (*)" },
    };
    for (const Case& c : cases) {
        for (const char* language : { "English", "ChineseS" }) {
            SCOPED_TRACE(std::to_string(int(c.mode)) + " " + language);
            Harness h;
            LogBook log("Log - ", "Log - 0");
            QPointer<SelectFileDialog> dialog = h.manager.OpenSelectFile(language, c.mode, "File", &log);
            QTest::mouseClick(dialog->BrowseButton(), Qt::LeftButton);
            ASSERT_TRUE(dialog->Picker());
            EXPECT_EQ(dialog->Picker()->nameFilters(),
                      QStringList { QString::fromUtf8(language == std::string("English") ? c.english : c.chinese) });
            dialog->Picker()->reject();
            dialog->reject();
            Settle();
        }
    }
}

TEST(SelectFileDialog, OkRunsTheModesWorkAndStaysOpenWhenItFails)
{
    Harness h;
    ztest::TestEnv env;
    LoadMappings(h.state.Mappings, MappingBox("10.0.0.5", { MappingPort(1, 7) }));
    QSignalSpy focus(&h.manager, &DialogManager::ComListFocusWanted);
    QSignalSpy changed(&h.manager, &DialogManager::ComMappingsChanged);

    // Export into a folder that is not there: the failure names the path; the dialog stays.
    QPointer<SelectFileDialog> dialog = h.manager.OpenSelectFile("English", SelectFileMode::ExportComList, "Export");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(h.messages.messages.empty()) << "nothing chosen: OK does nothing";
    const std::string bad = env.root() + "/no/such/folder/com.ini";
    dialog->PathChosen(QString::fromStdString(bad));
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.messages.messages.back().first, MessageKind::Plain);
    EXPECT_EQ(h.messages.messages.back().second, "Open " + bad + " failed.(" + std::to_string(ENOENT) + ")");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->PathField()->text().toStdString(), bad);

    const std::string path = env.root() + "/com.ini";
    dialog->PathChosen(QString::fromStdString(path));
    QTest::keyClick(dialog, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(h.main.isEnabled());
    EXPECT_EQ(h.Messages().back(), "info: " + h.Text("ID_EXPORT_COM_OK"));
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(changed.count(), 0) << "an export changes no mapping";

    // The file imported back: the box is mapped already.
    dialog = h.manager.OpenSelectFile("English", SelectFileMode::ImportComList, "Import");
    dialog->PathChosen(QString::fromStdString(path));
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(h.Messages().back(), "error: " + h.Text("ID_SAME_IP_ADDR"));
    EXPECT_TRUE(dialog->isVisible());
    // Into an empty list it maps the box and hands over to the apply.
    h.state.Mappings.Load({});
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(h.state.Mappings.ComMappingList().size(), 1u);
    EXPECT_EQ(h.state.Mappings.ComMappingList()[0].IP, "10.0.0.5");
    EXPECT_TRUE(h.state.Mappings.PendingComList().Contains(7));

    // A log save tells whether it wrote the log when it ends.
    LogBook log("Information Log - ", "Information Log - 0");
    log.Add("now", "one");
    QSignalSpy ended(&h.manager, &DialogManager::LogSaveEnded);
    dialog = h.manager.OpenSelectFile("English", SelectFileMode::SaveInfoLog, "Save Information Log to file", &log);
    dialog->reject();
    Settle();
    dialog = h.manager.OpenSelectFile("English", SelectFileMode::SaveInfoLog, "Save Information Log to file", &log);
    dialog->PathChosen(QString::fromStdString(env.root() + "/log.txt"));
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    Settle();
    ASSERT_EQ(ended.count(), 2);
    EXPECT_FALSE(ended[0][0].toBool());
    EXPECT_TRUE(ended[1][0].toBool());
    EXPECT_EQ(h.messages.messages.back().second, "Log saved OK.");
    EXPECT_EQ(ztest::read_file(env.root() + "/log.txt"), "1\tnow one\n");
}
