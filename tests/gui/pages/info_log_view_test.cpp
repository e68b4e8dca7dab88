// The information log in the main window offscreen: numbered rows, a clear only as the user
// says (saved first, or not at all), and the rows of a step that logs many at once shown as one
// change.
#include "main_window.h"
#include "window_rig.h"

#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "mapping_fixtures.h"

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

// The apply step logs a row for each of hundreds of COM ports it makes (an imported COM list):
// they join the list as one change, so that the list, and a screen reader listening to it, is
// told once rather than once per row (which held the window's thread past 100 ms).
TEST(InfoLogView, ManyRowsOfOneStepJoinTheListAsOneChange)
{
    Rig rig;
    MainWindow& w = rig.Start();
    for (int box = 1; box <= 8; ++box) {
        std::vector<CComPortInfo> ports;
        for (int port = 1; port <= 8; ++port)
            ports.push_back(MappingPort(uint8_t(port), uint16_t(box * 8 + port)));
        AppendMapping(w.Work().state.Mappings, MappingBox("10.0.1." + std::to_string(box), std::move(ports)));
    }
    FindComPage(w).RebuildComList();
    rig.Settle();
    const int before = FindInfoLog(w)->topLevelItemCount();
    int inserted = 0;
    QObject::connect(FindInfoLog(w)->model(), &QAbstractItemModel::rowsInserted, FindInfoLog(w),
                     [&inserted] { ++inserted; });
    ApplyComMappings(w);
    rig.Settle();
    ASSERT_EQ(FindInfoLog(w)->topLevelItemCount(), before + 64);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(Cell(FindInfoLog(w), before, 2), "COM Port Added: 10.0.1.1,Port1,COM9");
    EXPECT_EQ(FindInfoLog(w)->currentItem(), FindInfoLog(w)->topLevelItem(before + 63));
    EXPECT_EQ(FindLogTabs(w)->tabText(0), QString("Information Log - %1").arg(before + 64));
}
