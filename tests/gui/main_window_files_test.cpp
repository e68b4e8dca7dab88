// The main window and its own files: what start-up could not read is told once, and is kept.
#include "files/ini_paths.h"
#include "files/safe_file.h"
#include "main_window.h"
#include "window_rig.h"

#include <QAction>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
