// The main window and its own files: what start-up could not read is told once, and is kept.
#include "fake_message_display.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "guarded_application.h"
#include "files/ini_paths.h"
#include "main_window.h"
#include "engine/pipe_client.h"
#include "qt_test_app.h"
#include "files/safe_file.h"
#include "window_fakes.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <QAction>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;
namespace fs = std::filesystem;

namespace {

class NoPrompts : public IWindowPrompts {
public:
    SaveAnswer AskSaveBeforeClear() override { return SaveAnswer::Cancel; }
};

std::vector<ReplyFrame> EngineReplies(const SentFrame& f)
{
    if (f.code == GUI_REQ_COM_MAP_QUERY) {
        Bytes map(33, 0);
        map[0] = STATUS_OK;
        return { ReplyTo(f.code, map) };
    }
    return { ReplyTo(f.code, { STATUS_OK }) };
}

} // namespace

TEST(MainWindowFiles, FilesThatCannotBeReadAreToldOnceAndKept)
{
    TestApplication<GuardedApplication>();
    ztest::TestEnv env;
    std::string zern_ini, gui_ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &zern_ini));
    ASSERT_TRUE(MakeIniPath(IniFile::Gui, &gui_ini));
    for (const std::string& path : { zern_ini, gui_ini }) {
        std::ofstream(path) << "StartMinimized=0\r\n";
        fs::resize_file(path, FILE_READ_MAX + 1);
    }

    FakeChannel channel;
    channel.script = EngineReplies;
    RecordingDialogs dialogs;
    FakeMessageDisplay messages;
    RecordingUrls urls;
    NoPrompts prompts;
    MainWindowParts parts;
    parts.channel = &channel;
    parts.open_pipe = [] { return PIPE_OPEN_OK; };
    parts.language_file = ZERN_LANGUAGE_FILE;
    parts.dialogs = &dialogs;
    parts.messages = &messages;
    parts.urls = &urls;
    parts.prompts = &prompts;
    testing::internal::CaptureStderr();
    MainWindow window(parts);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].first, MessageKind::Plain);
    EXPECT_EQ(messages.messages[0].second, "Open " + zern_ini + " failed.(" + std::to_string(EFBIG) + ")");

    // An option changed: GUI.ini is not saved over, and the user is told why.
    window.StartMinimizedAction()->trigger();
    ASSERT_EQ(messages.messages.size(), 2u);
    EXPECT_EQ(messages.messages[1].first, MessageKind::Error);
    EXPECT_EQ(messages.messages[1].second,
              "Could not save the options:\nGUI.ini could not be read at start, so it is kept as it is.");
    for (const std::string& path : { zern_ini, gui_ini })
        EXPECT_EQ(fs::file_size(path), FILE_READ_MAX + 1) << path;
}
