// The main window and its own files: what start-up could not read is told once, and is kept.
#include "file_faults.h"
#include "files/ini_paths.h"
#include "files/safe_file.h"
#include "main_window.h"
#include "window_rig.h"

#include <QAction>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;
namespace fs = std::filesystem;

TEST(MainWindowFiles, FilesThatCannotBeReadAreToldOnceAndKept)
{
    Rig rig("", "");
    std::string zern_ini, gui_ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &zern_ini));
    ASSERT_TRUE(MakeIniPath(IniFile::Gui, &gui_ini));
    for (const std::string& path : { zern_ini, gui_ini }) {
        std::ofstream(path) << "StartMinimized=0\r\n";
        fs::resize_file(path, FILE_READ_MAX + 1);
    }

    testing::internal::CaptureStderr();
    MainWindow& window = rig.Start(false);
    testing::internal::GetCapturedStderr();
    const FakeMessageDisplay& messages = rig.messages;
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].first, MessageKind::Plain);
    EXPECT_EQ(messages.messages[0].second, "Open " + zern_ini + " failed.(" + std::to_string(EFBIG) + ")");

    // An option changed: GUI.ini is not saved over, and the user is told why.
    FindStartMinimizedAction(window)->trigger();
    ASSERT_EQ(messages.messages.size(), 2u);
    EXPECT_EQ(messages.messages[1].first, MessageKind::Error);
    EXPECT_EQ(messages.messages[1].second,
              "Could not save the options:\nGUI.ini could not be read at start, so it is kept as it is.");
    for (const std::string& path : { zern_ini, gui_ini })
        EXPECT_EQ(fs::file_size(path), FILE_READ_MAX + 1) << path;
}

// ZERN.ini and GUI.ini that are FIFOs: the window starts at once (it once waited for a writer for
// good, holding the window lock), names ZERN.ini's fault, and saves over neither.
TEST(MainWindowFiles, FilesThatAreNoRegularFilesAreNotWaitedOnAndKept)
{
    Rig rig("", "");
    std::string zern_ini, gui_ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &zern_ini));
    ASSERT_TRUE(MakeIniPath(IniFile::Gui, &gui_ini));
    fs::remove(zern_ini); // made empty by MakeIniPath
    FifoFile zern_fifo(zern_ini);
    FifoFile gui_fifo(gui_ini);
    ASSERT_TRUE(zern_fifo.Made() && gui_fifo.Made());

    testing::internal::CaptureStderr();
    MainWindow& window = rig.Start(false);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(zern_fifo.WaitedForAWriter());
    EXPECT_FALSE(gui_fifo.WaitedForAWriter());
    EXPECT_EQ(rig.start_result, PIPE_OPEN_OK);
    const FakeMessageDisplay& messages = rig.messages;
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].second,
              "Open " + zern_ini + " failed.(" + std::to_string(NOT_A_REGULAR_FILE)
                  + ")\nThis is not a regular file (it may be a pipe or a device), so "
                    "nothing was read from it.");

    FindStartMinimizedAction(window)->trigger();
    ASSERT_EQ(messages.messages.size(), 2u);
    EXPECT_NE(messages.messages[1].second.find("GUI.ini could not be read at start"), std::string::npos);
    for (const std::string& path : { zern_ini, gui_ini }) {
        struct stat st {};
        EXPECT_TRUE(::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << path << " is kept";
    }
}
