// ZERN.ini and GUI.ini as the user's own files: one that start-up could not read is told and
// never saved over, one the user made read-only is not replaced, and a config folder that others
// can change is refused, for reading and for saving.
#include "com_apply_at_once.h"
#include "com_engine.h"
#include "files/com_mapping_file.h"
#include "mapping_fixtures.h"
#include "gui_fakes.h"
#include "files/ini_paths.h"
#include "window/main_startup.h"
#include "files/own_files.h"
#include "pipe/pipe_client.h"
#include "files/safe_file.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace zgui;
using namespace zgui::fakes;
namespace fs = std::filesystem;

namespace {

// Each text reads as its key.
LanguageFile KeyTexts()
{
    // The [Language] part declares English as language 0 and the default, and the loop fills
    // [English]. Because a key's text is the key itself, the tests can compare messages without
    // depending on any real wording. The keys listed are the ones the expectations below name.
    std::string content = "[Language]\nID_NUMBER=1\n0=English\nDefaultLanguage=0\n[English]\n";
    for (const char* key : { "ID_ZERN_INI_KEPT", "ID_GUI_INI_KEPT", "ID_CONFIG_FOLDER_REFUSED", "ID_CONFIG_FOLDER_FIX",
                             "ID_SAVE_OPTIONS_FAILED", "ID_COM_USED_IN_OS" })
        content += std::string(key) + "=" + key + "\n";
    LanguageFile file;
    file.LoadText(content);
    return file;
}

// A user's 256 mappings: 32 boxes of 8 ports on COM1 to COM256.
std::string TwoHundredFiftySixMappings()
{
    ComInfoList list;
    for (int box = 0; box < 32; ++box) {
        std::vector<CComPortInfo> ports;
        for (int p = 1; p <= 8; ++p)
            ports.push_back(MappingPort(uint8_t(p), uint16_t(box * 8 + p), 1, 1));
        list.push_back(MappingBox("10.1.0." + std::to_string(box + 1), ports));
    }
    return FormatComMappings(list);
}

// The stream is a temporary that closes at the end of the statement, so the content is on file
// before a test resizes the file or changes its mode. Binary mode keeps the \r\n endings as given.
void Write(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// One start of the GUI's core over the test's config folder, without an engine, then applies.
struct Rig {
    // The order of the members matters, as they are initialised from top to bottom: folder needs
    // env, the two paths need folder, and texts needs file.
    ztest::TestEnv env;
    std::string folder = env.root() + "/config/ZERN";
    std::string zern_ini = folder + "/ZERN.ini";
    std::string gui_ini = folder + "/GUI.ini";
    LanguageFile file = KeyTexts();
    LanguageTexts texts { file, "English" };
    GuiState state;
    ComEngine engine;
    FakeInfoLog log;
    MessageLog messages;

    Rig() { fs::create_directories(folder); }

    // The callback stands in for opening the pipe and reports a time-out, so the two files are
    // read although no engine answers. The mappings end up in state, while what the user is to be
    // told comes back in the result.
    StartupResult Start()
    {
        return StartUp(state, file, engine.channel, log, [] { return PIPE_OPEN_TIMED_OUT; });
    }

    // The user adds a box of two ports by its address (COM1 and COM2), and the apply step runs.
    ComApplyReport AddBoxAndApply()
    {
        auto box = MappingBox("10.9.9.9", {});
        box->PortCount = 2;
        EXPECT_TRUE(state.Mappings.AddTypedBox(std::move(box)));
        // The numbers are COM1 and COM2 both when no mapping is loaded and when the loaded list
        // already holds all of COM1 to COM256, which the read-only test relies on.
        EXPECT_EQ(Numbers(state.Mappings.PendingComList()), (std::vector<uint32_t> { 1, 2 }));
        // Call this after Start(): what start-up noted in state about an unreadable file or a
        // refused folder decides whether this apply may save.
        ComApplyReport report = ApplyComChanges(state, engine.channel, zern_ini, log);
        messages.Record(ComApplyMessages(report, texts));
        return report;
    }

    // The prefix tells just two groups apart: "P:" is Plain, and "E:" stands for whichever other
    // kind, so an Information message would read "E:" here too.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const auto& [kind, text] : messages.messages)
            out.push_back(std::string(kind == MessageKind::Plain ? "P:" : "E:") + text);
        return out;
    }
};

// Start-up messages are WindowMessage structs, not the pairs that MessageLog keeps. This gives
// them the same "P:" and "E:" form as Shown(), so both can be compared with the same kind of text.
std::vector<std::string> Texts(const std::vector<WindowMessage>& messages)
{
    std::vector<std::string> out;
    for (const WindowMessage& m : messages)
        out.push_back(std::string(m.kind == MessageKind::Plain ? "P:" : "E:") + m.text);
    return out;
}

} // namespace

TEST(OwnFiles, AZernIniThatCannotBeReadIsToldAtStartAndNeverSavedOver)
{
    struct Case {
        // error_number is the errno expected in the message, and it also picks out the permission
        // case for the steps that differ. spoil runs on a complete, valid file: one case grows it
        // to a single byte over the read limit, the other takes all its permission bits away.
        const char* what;
        int error_number;
        std::function<void(const std::string&)> spoil;
    } cases[] = {
        { "over 16 MiB", EFBIG, [](const std::string& path) { fs::resize_file(path, FILE_READ_MAX + 1); } },
        { "no read permission", EACCES, [](const std::string& path) { ::chmod(path.c_str(), 0); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error_number == EACCES && ::geteuid() == 0)
            continue; // root reads it all the same
        Rig rig;
        Write(rig.zern_ini, TwoHundredFiftySixMappings());
        c.spoil(rig.zern_ini);
        // The size is what can be compared while the file is spoilt, since asking for it needs no
        // read permission on the file itself.
        const uintmax_t size = fs::file_size(rig.zern_ini);

        // Captured output is dropped here to keep the diagnostics out of the test log. Google Test
        // allows one stderr capture at a time, so each has to be fetched before the next begins.
        testing::internal::CaptureStderr();
        const StartupResult started = rig.Start();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(
            Texts(started.file_messages),
            std::vector<std::string> { "P:Open " + rig.zern_ini + " failed.(" + std::to_string(c.error_number) + ")" });
        // This empty list is why a save would do harm: it would hold just the box added next, in
        // place of the 256 mappings.
        EXPECT_TRUE(rig.state.Mappings.ComMappingList().empty());

        // The user maps a box: its COM ports are made, the file is not touched, and the user is told.
        testing::internal::CaptureStderr();
        const ComApplyReport report = rig.AddBoxAndApply();
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(report.saved);
        // kept sets this case apart from a write that was tried and failed. The ports are still
        // made in the engine, so the user can work with them although the mapping is not on file.
        EXPECT_TRUE(report.kept);
        EXPECT_EQ(rig.engine.ports, (std::set<int> { 1, 2 }));
        EXPECT_EQ(fs::file_size(rig.zern_ini), size) << "the 256 mappings were saved over";
        EXPECT_EQ(rig.Shown(), std::vector<std::string> { "E:ID_ZERN_INI_KEPT" });
        ::chmod(rig.zern_ini.c_str(), 0600);
        // The content is compared in the permission case alone. The oversized file was extended
        // past its text, so it no longer equals the original string and its size has to do as
        // evidence.
        if (c.error_number == EACCES) {
            EXPECT_EQ(ztest::read_file(rig.zern_ini), TwoHundredFiftySixMappings());
        }
    }
}

TEST(OwnFiles, AMissingZernIniIsMadeAndSavedWithoutAWord)
{
    Rig rig;
    testing::internal::CaptureStderr();
    const StartupResult started = rig.Start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a first start is no error";
    EXPECT_TRUE(started.file_messages.empty());
    // A file that does not exist must not count as one that could not be read. If either flag were
    // set here, the saves below would be refused on a first start.
    EXPECT_FALSE(rig.state.MappingFileKept);
    EXPECT_FALSE(rig.state.OptionsFileKept) << "no GUI.ini yet is no failure";
    const ComApplyReport report = rig.AddBoxAndApply();
    EXPECT_TRUE(report.saved);
    EXPECT_NE(ztest::read_file(rig.zern_ini).find("IP=10.9.9.9"), std::string::npos);
    // An empty string means saved. The values 1, 0, 0 land in the file as StartMinimized,
    // RunOnStartup and DefaultLanguage, in that order.
    EXPECT_EQ(SaveOptionsFile(rig.state, GuiOptions { 1, 0, 0 }, rig.texts), "");
    EXPECT_EQ(ztest::read_file(rig.gui_ini), "StartMinimized=1\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n");
}

// An earlier import could write one box under two spellings; at start-up it is one box with one
// COM port per box port, and the line dropped is named.
TEST(OwnFiles, OneBoxUnderTwoSpellingsInZernIniMakesOneComPortPerBoxPort)
{
    Rig rig;
    const std::string box = "ModelName=NV540-4\r\nServerName=S\r\n";
    Write(rig.zern_ini,
          "[Device 1]\r\n" + box
              + "IP=10.0.0.1\r\n[Port 1]\r\nComPort=3\r\nEnabled=1\r\n"
                "[Port 2]\r\nComPort=4\r\nEnabled=1\r\n[End Device 1]\r\n\r\n"
                "[Device 2]\r\n"
              + box
              + "IP=::ffff:10.0.0.1\r\n[Port 1]\r\nComPort=5\r\nEnabled=1\r\n"
                "[Port 2]\r\nComPort=6\r\nEnabled=1\r\n[End Device 2]\r\n\r\n"
                "[Device 3]\r\n"
              + box
              + "IP=10.0.0.2\r\n[Port 1]\r\nComPort=7\r\nEnabled=1\r\n"
                "[End Device 3]\r\n\r\n");
    testing::internal::CaptureStderr();
    // Rig::Start() reports a time-out, so this test calls StartUp itself with a pipe that opens;
    // otherwise no create request would reach the engine to be checked.
    StartUp(rig.state, rig.file, rig.engine.channel, rig.log, [] { return PIPE_OPEN_OK; });
    const std::string diagnostics = testing::internal::GetCapturedStderr();

    EXPECT_EQ(rig.engine.Requests(), (std::vector<std::string> { "create 3", "create 4", "create 7", "code 161" }))
        << "the second spelling's COM5 and COM6 are not made";
    ASSERT_EQ(rig.state.Mappings.ComMappingList().size(), 2u);
    EXPECT_EQ(rig.state.Mappings.ComMappingList()[1].IP, "10.0.0.2");
    EXPECT_NE(diagnostics.find(rig.zern_ini + " line 13: box 10.0.0.1 is the box of line 1; box dropped"),
              std::string::npos)
        << diagnostics;
}

TEST(OwnFiles, AReadOnlyFileIsNotReplaced)
{
    Rig rig;
    Write(rig.zern_ini, TwoHundredFiftySixMappings());
    Write(rig.gui_ini, "StartMinimized=1\r\n");
    rig.Start();
    ASSERT_EQ(rig.state.Mappings.ComMappingList().size(), 32u);
    // Start() runs without an engine, so the ports are set by hand. Holding COM1 and COM2 makes
    // the box added below collide with them.
    rig.engine.ports = { 1, 2, 3 }; // what the start made
    ::chmod(rig.zern_ini.c_str(), 0444);
    ::chmod(rig.gui_ini.c_str(), 0400);

    testing::internal::CaptureStderr();
    const ComApplyReport report = rig.AddBoxAndApply();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(report.saved);
    // This start read the file without trouble, so the refusal comes from the save itself. It
    // rests on the missing write bit of the owner and is expected for root as well, which is why
    // this test skips no user.
    EXPECT_EQ(report.save_errno, EACCES);
    EXPECT_EQ(ztest::read_file(rig.zern_ini), TwoHundredFiftySixMappings());
    EXPECT_EQ(rig.Shown(),
              (std::vector<std::string> { "P:Open ZERN.ini failed.(13)", "E:ID_COM_USED_IN_OS\n\nCOM1\nCOM2" }));

    const std::string problem = SaveOptionsFile(rig.state, GuiOptions {}, rig.texts);
    // rfind with position 0 tests whether the text starts with the key; the system's reason
    // follows on a later line.
    EXPECT_EQ(problem.rfind("ID_SAVE_OPTIONS_FAILED\n", 0), 0u) << problem;
    EXPECT_NE(problem.find("Permission denied"), std::string::npos) << problem;
    EXPECT_EQ(ztest::read_file(rig.gui_ini), "StartMinimized=1\r\n");
}

TEST(OwnFiles, AGuiIniThatCannotBeReadIsKept)
{
    Rig rig;
    Write(rig.gui_ini, "StartMinimized=1\r\nDefaultLanguage=0\r\n");
    fs::resize_file(rig.gui_ini, FILE_READ_MAX + 1);
    testing::internal::CaptureStderr();
    const StartupResult started = rig.Start();
    // The whole diagnostic is compared, so a second line on stderr would fail the test too. EFBIG
    // is 27 on Linux.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fopen Error: " + std::to_string(EFBIG) + " (read " + rig.gui_ini + ": File too large)\n");
    EXPECT_FALSE(started.options_read);
    EXPECT_TRUE(started.file_messages.empty()) << "GUI.ini is only told when saved";
    // The first line says that the save failed and the second why: start-up noted that GUI.ini was
    // not read, so the save leaves it alone instead of replacing settings nobody has seen.
    EXPECT_EQ(SaveOptionsFile(rig.state, GuiOptions { 0, 1, 0 }, rig.texts), "ID_SAVE_OPTIONS_FAILED\nID_GUI_INI_KEPT");
    EXPECT_EQ(fs::file_size(rig.gui_ini), FILE_READ_MAX + 1);
}

// Another user who can change the folder could put a link there in place of ZERN.ini, and the
// next save would write over the file it leads to.
TEST(OwnFiles, AConfigFolderOthersCanChangeIsRefused)
{
    struct Case {
        const char* what;
        bool needs_root;
        const char* reason;
        std::function<void(Rig&)> spoil;
    } cases[] = {
        { "open to all", false, "its group or others may write in it (mode 0777)",
          [](Rig& rig) { ::chmod(rig.folder.c_str(), 0777); } },
        { "open to its group", false, "its group or others may write in it (mode 0770)",
          [](Rig& rig) { ::chmod(rig.folder.c_str(), 0770); } },
        { "another user's", true, "belongs to another user (uid 65534)",
          [](Rig& rig) { ASSERT_EQ(::chown(rig.folder.c_str(), ztest::kOtherUid, ztest::kOtherUid), 0); } },
        { "a link to another user's folder", true, "belongs to another user (uid 65534)",
          [](Rig& rig) {
              // The link left in place of the folder belongs to the user and just its target
              // changes hands. The check must therefore look at the owner of the folder the link
              // leads to, while the message still names the path the user knows.
              const std::string theirs = rig.env.root() + "/theirs";
              fs::rename(rig.folder, theirs);
              fs::create_directory_symlink(theirs, rig.folder);
              ASSERT_EQ(::chown(theirs.c_str(), ztest::kOtherUid, ztest::kOtherUid), 0);
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !ztest::can_switch_user())
            continue;
        Rig rig;
        // Both files are valid and readable, so an empty list after the start can come from the
        // folder alone.
        Write(rig.zern_ini, TwoHundredFiftySixMappings());
        Write(rig.gui_ini, "StartMinimized=1\r\n");
        c.spoil(rig);
        const std::string refusal
            = "ID_CONFIG_FOLDER_REFUSED\n" + rig.folder + ": " + c.reason + "\nID_CONFIG_FOLDER_FIX";

        testing::internal::CaptureStderr();
        const StartupResult started = rig.Start();
        testing::internal::GetCapturedStderr();
        // One message covers both files; a refused folder is not told once for ZERN.ini and again
        // for GUI.ini.
        EXPECT_EQ(Texts(started.file_messages), std::vector<std::string> { "E:" + refusal });
        EXPECT_TRUE(rig.state.Mappings.ComMappingList().empty()) << "nothing is read from it";
        EXPECT_FALSE(started.options_read);
        std::string path, error;
        EXPECT_FALSE(MakeIniPath(IniFile::Mapping, &path, &error));
        EXPECT_EQ(error, rig.folder + ": " + c.reason);

        // Someone swaps ZERN.ini and GUI.ini for links to the user's files: no save follows them.
        const std::string bashrc = rig.env.root() + "/bashrc";
        Write(bashrc, "# the user's own\n");
        // These links belong to the user running the test, and a save follows a user's own link.
        // It is the check of the folder that keeps bashrc from being written.
        for (const std::string& file : { rig.zern_ini, rig.gui_ini }) {
            fs::remove(file);
            fs::create_symlink(bashrc, file);
        }
        testing::internal::CaptureStderr();
        const ComApplyReport report = rig.AddBoxAndApply();
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(report.saved);
        // The saves say why: the folder, named, not a file that could not be read.
        EXPECT_EQ(rig.Shown(), std::vector<std::string> { "E:" + refusal });
        EXPECT_EQ(SaveOptionsFile(rig.state, GuiOptions {}, rig.texts), "ID_SAVE_OPTIONS_FAILED\n" + refusal);

        // A folder refused only after a good start is refused by the save itself.
        GuiState later;
        // A fresh GuiState carries neither the kept flag nor a refusal from start-up, so
        // SaveOwnFile has to examine the folder again by itself to return FolderRefused.
        const OwnFileSaveResult saved
            = SaveOwnFile(later.MappingFileKept, later.ConfigFolderRefusal, rig.zern_ini, "x");
        EXPECT_EQ(saved.outcome, OwnFileSave::FolderRefused);
        // The report is filled by hand with the reason just returned, to show that a late refusal
        // reads word for word like the one at start-up.
        ComApplyReport late;
        late.saved = false;
        late.folder_refusal = saved.reason;
        MessageLog shown;
        shown.Record(ComApplyMessages(late, rig.texts));
        ASSERT_EQ(shown.messages.size(), 1u);
        EXPECT_EQ(shown.messages[0].second, refusal);
        EXPECT_EQ(ztest::read_file(bashrc), "# the user's own\n");
        ::chmod(rig.folder.c_str(), 0700);
    }
}
