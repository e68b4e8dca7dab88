// The information log in the main window offscreen: numbered rows, and a clear only as the user
// says (saved first, or not at all).
#include "main_window.h"
#include "window_rig.h"

#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

TEST(InfoLogView, InformationLogNumbersRowsAndClearsOnlyAsTheUserSays)
{
    Rig rig;
    MainWindow& w = rig.Start();
    for (const char* text : { "one", "two", "three" })
        w.AddInfoLog(text);
    EXPECT_EQ(FindLogTabs(w)->tabText(0), "Information Log - 3");
    EXPECT_EQ(FindInfoLog(w)->currentItem(), FindInfoLog(w)->topLevelItem(2));
    EXPECT_EQ(Cell(FindInfoLog(w), 2, 0), "3");
    EXPECT_EQ(Cell(FindInfoLog(w), 2, 2), "three");

    rig.prompts.answer = SaveAnswer::Cancel;
    FindInfoLog(w)->AskClear();
    EXPECT_EQ(FindInfoLog(w)->topLevelItemCount(), 3);
    EXPECT_EQ(OpenSelectFile(w), nullptr);
    rig.prompts.answer = SaveAnswer::Yes; // and then the file dialog cancelled: nothing is lost
    FindInfoLog(w)->AskClear();
    QPointer<SelectFileDialog> dialog = OpenSelectFile(w);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Save Information Log to file");
    EXPECT_FALSE(w.isEnabled());
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FindInfoLog(w)->topLevelItemCount(), 3);
    EXPECT_TRUE(w.isEnabled());
    // A save on its own later keeps the log: the clear that was asked for ended with that dialog.
    const std::string path = rig.env.root() + "/log.txt";
    FindInfoLog(w)->SaveAction()->trigger();
    ChooseAndConfirm(OpenSelectFile(w), path);
    EXPECT_TRUE(SelectFileGone(w));
    EXPECT_EQ(FindInfoLog(w)->topLevelItemCount(), 3);
    EXPECT_EQ(rig.messages.messages.back().second, "Log saved OK.");
    // Yes and a file saved: the log is cleared. (A file of that name is there: it is replaced
    // once the user says so.)
    FindInfoLog(w)->AskClear();
    dialog = OpenSelectFile(w);
    dialog->PathChosen(QString::fromStdString(path));
    ASSERT_TRUE(dialog->ReplaceQuestion());
    dialog->ReplaceQuestion()->button(QMessageBox::Yes)->click();
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenSelectFile(w), nullptr);
    EXPECT_EQ(FindInfoLog(w)->topLevelItemCount(), 0);
    EXPECT_EQ(FindLogTabs(w)->tabText(0), "Information Log - 0");
    const std::string saved = ztest::read_file(path);
    EXPECT_NE(saved.find("1\t"), std::string::npos);
    EXPECT_NE(saved.find(" three\n"), std::string::npos);
    EXPECT_EQ(rig.messages.messages.back().second, "Log saved OK.");

    w.AddInfoLog("four");
    EXPECT_EQ(Cell(FindInfoLog(w), 0, 0), "1");
    rig.prompts.answer = SaveAnswer::No;
    FindInfoLog(w)->AskClear();
    EXPECT_EQ(FindInfoLog(w)->topLevelItemCount(), 0);
}
