// What every save of a user's file keeps safe: every file written readable by the user alone
// (a replaced one too), read-only files not replaced, links that another user made not followed,
// and the temporaries of saves that were killed half way removed without touching a save in progress;
// and what a whole-file read refuses at once: anything but a regular file, and a file too large.
#include "file_faults.h"
#include "files/com_mapping_file.h"
#include "mapping_fixtures.h"
#include "files/config_export.h"
#include "files/gui_options_file.h"
#include "files/ini_paths.h"
#include "window/log_book.h"
#include "files/language_texts.h"
#include "files/safe_file.h"
#include "files/select_file.h"

#include "plat_seqpacket.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zgui;
using namespace zgui::fakes;
namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A umask for one scope, given back however the scope ends (a failed ASSERT too).
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;
    const mode_t old;
};

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A save killed half way: a child opens the save of `path`, writes part of it, and is killed.
// Returns the child's pid (gone by then).
pid_t SaveKilledHalfWay(const std::string& path)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        PendingFile file;
        if (!file.Open(path) || ::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    const bool opened = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return opened ? child : -1;
}

} // namespace

TEST(SafeFile, EveryFileTheWindowWritesEndsTheUsersAlone)
{
    ztest::TestEnv env;
    const Umask mask(022);
    const LanguageFile file;
    const LanguageTexts texts(file, "English");
    GuiState state;
    LoadMappings(state.Mappings, MappingBox("10.0.0.1", { MappingPort(1, 3, 1, 1) }));
    LogBook log("Log - ", "Log - 0");
    log.Add("1/2/25 10:00:00", "one");
    CDeviceInfo device;

    struct Case {
        const char* what;
        std::function<bool(const std::string&)> save;
    } cases[] = {
        { "ZERN.ini", [&](const std::string& p) { return SaveComMappings(p, state.Mappings.ComMappingList()); } },
        { "GUI.ini",
          [&](const std::string& p) {
              return SaveGuiOptions(p, GuiOptions { 1, 0, 1 }.Packed());
          } },
        { "an exported COM list", [&](const std::string& p) { return ExportComList(state, p, texts).done; } },
        { "a saved log", [&](const std::string& p) { return SaveLog(log, p).done; } },
        { "a settings export (it holds the SNMP community)",
          [&](const std::string& p) {
              PendingFile pending;
              return pending.Open(p) && WriteConfigExportFile(&pending, device);
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = env.root() + "/new.ini";
        ASSERT_TRUE(c.save(path));
        EXPECT_EQ(ModeOf(path), 0600u);
        // An old file that others could read (an export of an earlier version) is closed to them
        // by the next save over it.
        for (mode_t old_mode : { 0644, 0640, 0666, 0700 }) {
            ::chmod(path.c_str(), old_mode);
            ASSERT_TRUE(c.save(path));
            EXPECT_EQ(ModeOf(path), 0600u) << "was " << std::oct << old_mode;
        }
        // A umask that takes the owner's write bit away makes no read-only file either.
        fs::remove(path);
        {
            const Umask narrow(0277);
            EXPECT_TRUE(c.save(path));
            EXPECT_EQ(ModeOf(path), 0600u);
            EXPECT_TRUE(c.save(path)) << "saved again over it";
        }
        fs::remove(path);
    }

    env.set("XDG_CONFIG_HOME", env.root() + "/fresh");
    std::string zern_ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &zern_ini));
    EXPECT_EQ(ModeOf(zern_ini), 0600u);
    EXPECT_EQ(ModeOf(env.root() + "/fresh/ZERN"), 0700u);
}

TEST(SafeFile, AReadOnlyFileIsNotReplacedWhoeverRunsTheProgram)
{
    ztest::TestEnv env;
    const std::string path = env.root() + "/list.ini";
    for (mode_t mode : { 0444, 0400, 0040 }) {
        SCOPED_TRACE(mode);
        {
            std::ofstream(path) << "old\r\n";
        }
        ::chmod(path.c_str(), mode);
        std::string error;
        int number = 0;
        EXPECT_FALSE(WriteFileSafely(path, "new\r\n", &error, &number));
        EXPECT_EQ(number, EACCES);
        EXPECT_EQ(error, "open " + path + ": Permission denied");
        ::chmod(path.c_str(), 0600);
        EXPECT_EQ(ztest::read_file(path), "old\r\n");
        EXPECT_EQ(Names(env.root()), (std::vector<std::string> { "config", "list.ini", "run", "tmp" }))
            << "no temporary left";
    }
}

TEST(SafeFile, ALinkThatAnotherUserMadeIsNotFollowed)
{
    if (!ztest::can_switch_user())
        GTEST_SKIP() << "needs root and a second user";
    ztest::TestEnv env;
    const std::string mine = env.root() + "/bashrc";
    const std::string link = env.root() + "/export.ini";
    {
        std::ofstream(mine) << "# mine\n";
    }
    fs::create_symlink(mine, link);
    ASSERT_EQ(::lchown(link.c_str(), ztest::kOtherUid, ztest::kOtherUid), 0);
    int number = 0;
    EXPECT_FALSE(WriteFileSafely(link, "x", nullptr, &number));
    EXPECT_EQ(number, EPERM);
    EXPECT_EQ(ztest::read_file(mine), "# mine\n");
    EXPECT_TRUE(fs::is_symlink(link));

    // A link the user made is followed, and stays a link.
    ASSERT_EQ(::lchown(link.c_str(), ::geteuid(), ::getegid()), 0);
    EXPECT_TRUE(WriteFileSafely(link, "x", nullptr, &number));
    EXPECT_EQ(ztest::read_file(mine), "x");
    EXPECT_TRUE(fs::is_symlink(link));
}

// The rule: a temporary ".<name>.tmp-<pid>-<n>" goes when no process <pid> runs any more. A save
// in progress (its process runs: this one, or another program's) keeps its temporary.
TEST(SafeFile, TemporariesOfKilledSavesAreRemovedAndSavesInProgressKeepTheirs)
{
    ztest::TestEnv env;
    const std::string folder = env.root() + "/config/ZERN";
    fs::create_directories(folder);
    const std::string zern_ini = folder + "/ZERN.ini";
    // Each save clears what the killed ones before it left: at most the last one's stays.
    for (int i = 0; i < 20; ++i)
        ASSERT_GT(SaveKilledHalfWay(zern_ini), 0);
    ASSERT_GT(SaveKilledHalfWay(folder + "/GUI.ini"), 0);
    ASSERT_EQ(Names(folder).size(), 2u) << "killed saves pile up";
    const std::string gui_temp = Names(folder).front(); // ".GUI.ini.tmp-..." sorts first
    ASSERT_EQ(gui_temp.rfind(".GUI.ini.tmp-", 0), 0u);

    // Temporaries of saves still running: in this process, and in another one (pid 1 runs).
    const std::string ours = ".ZERN.ini.tmp-" + std::to_string(::getpid()) + "-9999";
    const std::string running = ".ZERN.ini.tmp-1-0";
    const std::string unlike = ".ZERN.ini.tmp-x-1"; // not a name a save gives
    for (const std::string& name : { ours, running, unlike })
        std::ofstream(folder + "/" + name) << "part";

    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_TRUE(SaveComMappings(zern_ini, {}));
    EXPECT_EQ(Names(folder), sorted({ gui_temp, ours, running, unlike, "ZERN.ini" }));

    // Start-up clears those of GUI.ini too.
    std::string gui_ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Gui, &gui_ini));
    EXPECT_EQ(Names(folder), sorted({ ours, running, unlike, "ZERN.ini" }));
}

// A read never waits: a FIFO, a device or a socket in place of a file is refused at once (a FIFO
// held the window's start-up until a writer came, for good).
TEST(SafeFile, AWholeFileReadRefusesAtOnceWhatIsNoRegularFile)
{
    ztest::TestEnv env;
    FifoFile fifo(env.root() + "/fifo.ini");
    ASSERT_TRUE(fifo.Made());
    const std::string big = env.root() + "/big.ini";
    std::ofstream(big) << "x";
    fs::resize_file(big, FILE_READ_MAX + 1);
    const std::string socket_path = env.root() + "/socket.ini";
    std::string error;
    plat::UniqueFd listening = plat::seqpacket_listen(socket_path, &error);
    ASSERT_TRUE(listening.valid());
    struct Case {
        std::string path;
        int error_number;
    } cases[] = {
        { fifo.Path(), NOT_A_REGULAR_FILE },
        { "/dev/null", NOT_A_REGULAR_FILE },
        { socket_path, ENXIO }, // a socket cannot even be opened
        { env.root(), EISDIR },
        { big, EFBIG },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string content = "kept";
        int error_number = 0;
        EXPECT_FALSE(ReadWholeFile(c.path, &content, &error_number));
        EXPECT_EQ(error_number, c.error_number);
        EXPECT_EQ(content, "kept");
    }
    EXPECT_FALSE(fifo.WaitedForAWriter());
}
