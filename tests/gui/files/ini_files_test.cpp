// ZERN.ini, exported COM lists and GUI.ini: the exact bytes written, what reading keeps and
// drops, where the files live, and that a failed save keeps the old file.
#include "file_faults.h"
#include "files/com_mapping_file.h"
#include "files/gui_options_file.h"
#include "files/ini_paths.h"
#include "files/safe_file.h"
#include "gui_fakes.h"
#include "test_env.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace zgui;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the line ends exactly as given. The stream closes on return, so the next read
// sees the whole content.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// "#<id> <IP>(<kind>) <model>/<server>: <port>><COM><+ enabled|- not>[c created] ..." per box,
// joined by "; ".
std::string Summary(const ComInfoList& list)
{
    std::string s;
    for (const auto& e : list) {
        if (!s.empty())
            s += "; ";
        s += "#" + std::to_string(e->Id) + " " + e->IP + "(" + std::to_string(e->AddressKind) + ") " + e->ModelName
            + "/" + e->ServerName + ":";
        for (const CComPortInfo& p : e->Ports)
            s += " " + std::to_string(p.PortNumber) + ">" + std::to_string(p.ComPort) + (p.Enabled ? "+" : "-")
                + (p.Created ? "c" : "");
        // Shown only when PortCount disagrees with the port vector. Expected summaries without
        // this part therefore also check that loading sets PortCount correctly.
        if (e->PortCount != e->Ports.size())
            s += " (port count " + std::to_string(e->PortCount) + ")";
    }
    return s;
}

// The search goes on one byte after each hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1))
        ++n;
    return n;
}

// Three boxes that differ in what reading has to work out: an IPv4 box with two ports, an IPv6 box
// without a server name, and a box without ports. Their order matters, because SAMPLE_FILE numbers
// them by position.
ComInfoList SampleMappings()
{
    ComInfoList list;
    auto a = std::make_unique<CComInfo>();
    // The id is not stored: this box is written as Device 1 and reads back as #1.
    a->Id = 40;
    a->ModelName = "NV5402";
    a->ServerName = "line-7";
    a->IP = "192.168.1.20";
    CComPortInfo p1(1), p2(2);
    p1.ComPort = 3;
    p1.Enabled = 1;
    p1.CreateFailed = 1; // flags and status are not stored
    p2.ComPort = 4;
    a->Ports = { p1, p2 };
    a->PortCount = 2;
    // PortCount is not set for this box, yet its port has to appear in SAMPLE_FILE, so the writer
    // must go by the port vector.
    auto b = std::make_unique<CComInfo>();
    b->ModelName = "NV5401";
    b->IP = "fe80::1";
    b->AddressKind = ADDRESS_KIND_IPV6;
    CComPortInfo p3(1);
    // The highest COM number that reading accepts; 257 is dropped.
    p3.ComPort = 256;
    p3.Enabled = 1;
    b->Ports = { p3 };
    auto c = std::make_unique<CComInfo>(); // no ports: written, not read back
    c->ModelName = "X";
    c->IP = "10.0.0.9";
    list.push_back(std::move(a));
    list.push_back(std::move(b));
    list.push_back(std::move(c));
    return list;
}

// What FormatComMappings must give for SampleMappings. Boxes count from 1 by position, an empty
// name keeps its key, and a blank line follows each end line. The address kind has no key of its
// own, so reading must derive it from the IP text.
const char* const SAMPLE_FILE = "[Device 1]\r\nModelName=NV5402\r\nServerName=line-7\r\nIP=192.168.1.20\r\n"
                                "[Port 1]\r\nComPort=3\r\nEnabled=1\r\n[Port 2]\r\nComPort=4\r\nEnabled=0\r\n"
                                "[End Device 1]\r\n\r\n"
                                "[Device 2]\r\nModelName=NV5401\r\nServerName=\r\nIP=fe80::1\r\n"
                                "[Port 1]\r\nComPort=256\r\nEnabled=1\r\n[End Device 2]\r\n\r\n"
                                "[Device 3]\r\nModelName=X\r\nServerName=\r\nIP=10.0.0.9\r\n[End Device 3]\r\n\r\n";

} // namespace

TEST(ComMappingFile, WritesTheExactBytesAndReadsThemBack)
{
    ztest::TestEnv env;
    ComInfoList list = SampleMappings();
    EXPECT_EQ(FormatComMappings(list), SAMPLE_FILE);
    // No boxes means an empty text, and an empty file in turn loads as an empty list.
    EXPECT_EQ(FormatComMappings({}), "");

    std::string path = env.root() + "/ZERN.ini";
    ASSERT_TRUE(SaveComMappings(path, list));
    EXPECT_EQ(ztest::read_file(path), SAMPLE_FILE);

    // ZERN.ini: the engine holds the enabled mappings, so they count as created.
    ComInfoList loaded;
    ASSERT_TRUE(LoadComMappings(ComMappingSource::MappingFile, path, &loaded));
    // Port 2 is not enabled, so it gets no "c" even from the mapping file. The kind (1) of fe80::1
    // comes from the address alone, and the third box is gone because it has no ports.
    EXPECT_EQ(Summary(loaded), "#1 192.168.1.20(0) NV5402/line-7: 1>3+c 2>4-; #2 fe80::1(1) NV5401/: 1>256+c");
    // The sample had this flag set; since the file does not hold it, it must come back as 0.
    EXPECT_EQ(loaded[0]->Ports[0].CreateFailed, 0);
    EXPECT_EQ(loaded[0]->AllPortsIdle, 1);
    // An imported list: nothing created yet.
    ASSERT_TRUE(LoadComMappings(ComMappingSource::ImportFile, path, &loaded));
    // The same list variable is loaded a second time. Two boxes rather than four show that loading
    // replaces the list instead of adding to it.
    EXPECT_EQ(Summary(loaded), "#1 192.168.1.20(0) NV5402/line-7: 1>3+ 2>4-; #2 fe80::1(1) NV5401/: 1>256+");
}

// Runs ParseComMappings on small texts, one rule per case, and checks both the boxes that remain
// and the number of messages. A fault costs as little as possible: a bad port does not take its
// box along, and a bad box does not harm the next one.
TEST(ComMappingFile, ReadingKeepsWhatIsSoundAndDropsTheRest)
{
    // A complete section for box port 1 on COM 3, which shows as "1>3+c" in the summaries.
    const std::string port3 = "[Port 1]\nComPort=3\nEnabled=1\n";
    // Some cases traced: a box with no end line is dropped once the next header starts, so its
    // ports never reach that box. Box port 257 must not wrap round to 1. For a key given twice the
    // first value stays, so IP and ComPort each cost one message. The comment line of exactly 4095
    // bytes is ';' plus 4094 letters, while the 5011 bytes of the long ServerName line lose that
    // line only.
    struct Case {
        const char* what;
        // A std::string, not a plain pointer, because one case carries a zero byte in the middle
        // of a line.
        std::string content;
        // Names are cut to 15 bytes: NV5402-with-long-name becomes NV5402-with-lon. An Enabled
        // value counts as set for 1, for 2 and for 1 after a blank, but not when empty, "abc" or
        // absent.
        const char* summary;
        // One message per dropped item, not per line: the unusable box 70000 costs one, although
        // its section spans several lines. In the COM number case 0, -5, 257, 70000, "abc" and a
        // port with no ComPort make 6. Cutting a name or skipping a box without ports is silent.
        size_t dropped; // lines on standard error
    } cases[] = {
        { "empty file", "", "", 0 },
        { "LF line ends", "[Device 1]\nIP=10.0.0.1\n" + port3 + "[End Device 1]\n", "#1 10.0.0.1(0) /: 1>3+c", 0 },
        { "no line end at the end", "[Device 4]\nIP=10.0.0.1\n" + port3 + "[End Device 4]", "#4 10.0.0.1(0) /: 1>3+c",
          0 },
        { "comments and blanks in headers",
          "; saved by hand\n[Device 1] ; first\nIP=10.0.0.1\n[Port  2 ]\nComPort=3\n[End Device 1]\n",
          "#1 10.0.0.1(0) /: 2>3-", 0 },
        { "missing end line: the next box keeps its own ports",
          "[Device 1]\nIP=10.0.0.1\n" + port3
              + "[Device 2]\nIP=10.0.0.2\n[Port 1]\nComPort=4\nEnabled=1\n[End Device 2]\n",
          "#2 10.0.0.2(0) /: 1>4+c", 1 },
        { "box still open at the end", "[Device 1]\nIP=10.0.0.1\n" + port3, "", 1 },
        { "box without ports", "[Device 1]\nIP=10.0.0.1\n[End Device 1]\n", "", 0 },
        { "blank before '=' makes another key", "[Device 1]\nIP =10.0.0.1\n" + port3 + "[End Device 1]\n",
          "#1 (0) /: 1>3+c", 0 },
        { "';' ends a value", "[Device 1]\nServerName=line;7\nIP=10.0.0.1\n" + port3 + "[End Device 1]\n",
          "#1 10.0.0.1(0) /line: 1>3+c", 0 },
        { "texts cut to their fields",
          "[Device 1]\nModelName=NV5402-with-long-name\nServerName=12345678901234567890\nIP=10.0.0.1\n" + port3
              + "[End Device 1]\n",
          "#1 10.0.0.1(0) NV5402-with-lon/123456789012345: 1>3+c", 0 },
        { "enabled flags",
          "[Device 1]\nIP=10.0.0.1\n[Port 1]\nComPort=1\nEnabled=2\n[Port 2]\nComPort=2\nEnabled=\n"
          "[Port 3]\nComPort=3\nEnabled=abc\n[Port 4]\nComPort=4\n[Port 5]\nComPort=5\nEnabled= 1\n[End Device 1]\n",
          "#1 10.0.0.1(0) /: 1>1+c 2>2- 3>3- 4>4- 5>5+c", 0 },
        { "COM numbers outside 1 to 256",
          "[Device 1]\nIP=10.0.0.1\n[Port 1]\nComPort=0\n[Port 2]\nComPort=-5\n[Port 3]\nComPort=257\n"
          "[Port 4]\nComPort=70000\n[Port 5]\nComPort=abc\n[Port 6]\nEnabled=1\n[Port 7]\nComPort=256\n"
          "[Port 8]\nComPort= 7 \n[End Device 1]\n",
          "#1 10.0.0.1(0) /: 7>256- 8>7-", 6 },
        { "a COM number is the number its value starts with",
          "[Device 1]\nIP=10.0.0.1\n[Port 1]\nComPort=5abc\nEnabled=1\n[Port 2]\nComPort=+6 x\n"
          "[Port 3]\nComPort=99999999999\n[End Device 1]\n",
          "#1 10.0.0.1(0) /: 1>5+c 2>6-", 1 },
        { "box ports outside 1 to 8",
          "[Device 1]\nIP=10.0.0.1\n[Port 0]\nComPort=1\n[Port 9]\nComPort=2\n[Port 257]\nComPort=3\n"
          "[Port 1x]\nComPort=4\n[Port 8]\nComPort=5\n[End Device 1]\n",
          "#1 10.0.0.1(0) /: 8>5-", 4 },
        { "a box port twice", "[Device 1]\nIP=10.0.0.1\n" + port3 + "[Port 1]\nComPort=4\n[End Device 1]\n",
          "#1 10.0.0.1(0) /: 1>3+c", 1 },
        { "a key twice", "[Device 1]\nIP=10.0.0.1\nIP=10.0.0.2\n[Port 1]\nComPort=3\nComPort=4\n[End Device 1]\n",
          "#1 10.0.0.1(0) /: 1>3-", 2 },
        { "box numbers outside 0 to 65535",
          "[Device 70000]\nIP=10.0.0.1\n" + port3 + "[End Device 70000]\n[Device x]\nIP=10.0.0.3\n" + port3
              + "[End Device x]\n[Device 2]\nIP=10.0.0.2\n" + port3 + "[End Device 2]\n",
          "#2 10.0.0.2(0) /: 1>3+c", 2 },
        { "addresses normalised",
          "[Device 1]\nIP=FE80::0001\n" + port3 + "[End Device 1]\n[Device 2]\nIP=fe80::2%eth0\n" + port3
              + "[End Device 2]\n[Device 3]\nIP=box.example\n" + port3
              + "[End Device 3]\n[Device 4]\nIP=::FFFF:10.0.0.4\n" + port3 + "[End Device 4]\n",
          "#1 fe80::1(1) /: 1>3+c; #2 fe80::2(1) /: 1>3+c; #3 box.example(0) /: 1>3+c; #4 10.0.0.4(0) /: 1>3+c", 0 },
        { "one box under two spellings: the later dropped",
          "[Device 1]\nIP=10.0.0.1\n" + port3
              + "[End Device 1]\n[Device 2]\nIP=::ffff:10.0.0.1\n[Port 2]\nComPort=4\n"
                "[End Device 2]\n[Device 3]\nIP=FE80::1\n"
              + port3 + "[End Device 3]\n[Device 4]\nIP=fe80:0::1\n" + port3 + "[End Device 4]\n",
          "#1 10.0.0.1(0) /: 1>3+c; #3 fe80::1(1) /: 1>3+c", 2 },
        { "a line over 4095 bytes",
          "[Device 1]\nServerName=" + std::string(5000, 'x') + "\nIP=10.0.0.1\n" + port3 + "[End Device 1]\n",
          "#1 10.0.0.1(0) /: 1>3+c", 1 },
        { "a line of exactly 4095 bytes",
          "[Device 1]\n;" + std::string(4094, 'x') + "\nIP=10.0.0.1\n" + port3 + "[End Device 1]\n",
          "#1 10.0.0.1(0) /: 1>3+c", 0 },
        { "a zero byte ends a line's text",
          "[Device 1]\nServerName=ab\0cd\nIP=10.0.0.1\n"s + port3 + "[End Device 1]\n", "#1 10.0.0.1(0) /ab: 1>3+c",
          0 },
        { "8-bit bytes and a lone carriage return kept",
          "[Device 1]\r\nServerName=\xE9t\xE9\ra\r\nIP=10.0.0.1\r\n" + port3 + "[End Device 1]\r\n",
          "#1 10.0.0.1(0) /\xE9t\xE9\ra: 1>3+c", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capturing covers the parse alone and must end before the next round starts its own, as
        // googletest allows one capture of this stream at a time.
        testing::internal::CaptureStderr();
        // The name is used for the messages; the content comes from the string, and no file is
        // opened.
        ComInfoList list = ParseComMappings(c.content, ComMappingSource::MappingFile, "ZERN.ini");
        std::string diagnostics = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Summary(list), c.summary);
        EXPECT_EQ(Count(diagnostics, "dropped"), c.dropped) << diagnostics;
        // Equal to the count above, so each drop message must also give the file name and a line.
        EXPECT_EQ(Count(diagnostics, "ZERN.ini line "), c.dropped) << diagnostics;
    }
}

// The list starts with three boxes, so a load that clears it before reading would show up in the
// size checks.
TEST(ComMappingFile, AFileThatCannotBeReadLeavesTheListAsItWas)
{
    ztest::TestEnv env;
    ComInfoList list = SampleMappings();
    std::string path = env.root() + "/missing.ini";
    testing::internal::CaptureStderr();
    int error_number = 0;
    // The error number is handed back for the text shown to the user, while standard error gets
    // the detailed message.
    EXPECT_FALSE(LoadComMappings(ComMappingSource::ImportFile, path, &list, &error_number));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fopen Error: 2 (open " + path + ": No such file or directory)\n");
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(error_number, 2);
    EXPECT_EQ(OpenFailedText(path, error_number), "Open " + path + " failed.(2)");

    // A folder in place of the file cannot be read either.
    testing::internal::CaptureStderr();
    // On Linux a folder can be opened for reading and fails only at the read, so the message names
    // "read" here and "open" above. The error number argument may be left out.
    EXPECT_FALSE(LoadComMappings(ComMappingSource::MappingFile, env.root(), &list));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fopen Error: " + std::to_string(EISDIR) + " (read " + env.root() + ": Is a directory)\n");
    EXPECT_EQ(list.size(), 3u);
}

TEST(SafeFile, AFailedSaveKeepsTheOldFile)
{
    ztest::TestEnv env;
    std::string folder = env.root() + "/files";
    // A folder of its own, so that the count below is exactly one; the root already holds other
    // entries.
    fs::create_directory(folder);
    std::string path = folder + "/ZERN.ini";
    WriteFile(path, "old content\r\n");
    // Run after failed saves: the content must be unchanged and the target the only entry, which
    // also catches a temporary file left beside it.
    auto only_the_old_file = [&] {
        EXPECT_EQ(ztest::read_file(path), "old content\r\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << "a temporary file was left";
    };

    std::string error;
    {
        // The sample text is much longer than 64 bytes, so the save fails after part of it is
        // written. The limit ends with the block, before the checks run.
        fakes::FileSizeLimit limit(64); // the disk fills up half-way
        EXPECT_FALSE(SaveComMappings(path, SampleMappings(), &error));
    }
    // The message has to name the step that failed, here the write, not just that saving failed.
    EXPECT_NE(error.find("write"), std::string::npos) << error;
    only_the_old_file();

    EXPECT_FALSE(SaveGuiOptions(folder + "/missing/GUI.ini", 0, &error));
    // The folder is not made by a save; the message must contain the path that could not be used.
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    // An empty path must be refused with a plain failure.
    EXPECT_FALSE(SaveComMappings("", SampleMappings(), &error));

    // A folder where the file should be is not replaced.
    fs::create_directory(folder + "/GUI.ini");
    EXPECT_FALSE(SaveGuiOptions(folder + "/GUI.ini", 0, &error));
    EXPECT_TRUE(fs::is_directory(folder + "/GUI.ini"));
    // Clears the folder away again, as the count in only_the_old_file allows just the one entry.
    fs::remove(folder + "/GUI.ini");
    only_the_old_file();

    // A save that works replaces the content and keeps a link to it; the file ends 0600.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    // The link lies outside the folder, so a save that replaced the link itself would leave the
    // target with its old content.
    std::string link = env.root() + "/link.ini";
    fs::create_symlink(path, link);
    // Option text is saved over the mapping file on purpose: the new bytes cannot be confused with
    // the old ones.
    ASSERT_TRUE(SaveGuiOptions(link, GuiOptions { 1, 0, 2 }.Packed(), &error)) << error;
    // Renaming a finished file onto the link's own path would turn the link into a plain file, so
    // the save has to reach the file behind it.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ztest::read_file(path), "StartMinimized=1\r\nRunOnStartup=0\r\nDefaultLanguage=2\r\n");
    // The mask leaves the nine read, write and execute bits, so other mode bits do not disturb the
    // comparison.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Follows a first start in order: the folder is made, the mapping file is made empty, and the
// options file stays absent until something is saved.
TEST(IniPaths, FirstStartMakesTheFolderAndAnEmptyMappingFile)
{
    ztest::TestEnv env;
    // This test makes neither "new" nor "new/config" itself, so MakeIniPath has to create several
    // levels at once.
    env.set("XDG_CONFIG_HOME", env.root() + "/new/config");
    std::string mapping, gui, error;
    ASSERT_TRUE(MakeIniPath(IniFile::Gui, &gui, &error)) << error;
    EXPECT_EQ(gui, env.root() + "/new/config/ZERN/GUI.ini");
    EXPECT_TRUE(fs::is_directory(env.root() + "/new/config/ZERN"));
    // Asking for the options path makes the folder only; the mapping path below also makes its
    // file.
    EXPECT_FALSE(fs::exists(gui));
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &mapping, &error)) << error;
    EXPECT_EQ(mapping, env.root() + "/new/config/ZERN/ZERN.ini");
    EXPECT_TRUE(fs::is_regular_file(mapping));
    // Starts with boxes in it, so the empty result must come from loading the new file.
    ComInfoList list = SampleMappings();
    ASSERT_TRUE(LoadComMappings(ComMappingSource::MappingFile, mapping, &list));
    EXPECT_TRUE(list.empty());

    // No GUI.ini until an option is saved: that is no error, and nothing is said.
    GuiOptions options { 1, 1, 3 };
    testing::internal::CaptureStderr();
    int error_number = 0;
    EXPECT_FALSE(LoadGuiOptions(gui, &options, &error_number));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The caller can tell "not saved yet" from a real failure by this number, since nothing is
    // printed.
    EXPECT_EQ(error_number, ENOENT);
    EXPECT_EQ(options, (GuiOptions { 1, 1, 3 }));

    // Any other failure names the file.
    fs::create_directory(gui);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadGuiOptions(gui, &options));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fopen Error: " + std::to_string(EISDIR) + " (read " + gui + ": Is a directory)\n");
    EXPECT_EQ(options, (GuiOptions { 1, 1, 3 }));
    fs::remove(gui);

    // An existing mapping file is never emptied.
    WriteFile(mapping, SAMPLE_FILE);
    // The path call runs at later starts too, so it must make the file only when it is absent;
    // otherwise the user's mappings would be lost.
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &mapping));
    EXPECT_EQ(ztest::read_file(mapping), SAMPLE_FILE);
}

TEST(IniPaths, HomeByDefaultAndAFolderThatCannotBeMade)
{
    ztest::TestEnv env;
    // An empty XDG_CONFIG_HOME counts as not set, so the path falls back to .config below HOME.
    // Neither home nor .config is made here beforehand.
    env.set("XDG_CONFIG_HOME", "");
    env.set("HOME", env.root() + "/home");
    std::string path, error;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &path, &error)) << error;
    EXPECT_EQ(path, env.root() + "/home/.config/ZERN/ZERN.ini");
    EXPECT_TRUE(fs::exists(path));

    // A plain file where a folder is needed: ZERN cannot be made below it, and the call must fail
    // with that path in its message.
    WriteFile(env.root() + "/plain", "");
    env.set("XDG_CONFIG_HOME", env.root() + "/plain");
    EXPECT_FALSE(MakeIniPath(IniFile::Mapping, &path, &error));
    EXPECT_NE(error.find(env.root() + "/plain"), std::string::npos) << error;
}

TEST(GuiOptionsFile, ExactBytesAndReadingByTable)
{
    EXPECT_EQ(FormatGuiOptions(GuiOptions { 1, 0, 2 }.Packed()),
              "StartMinimized=1\r\nRunOnStartup=0\r\nDefaultLanguage=2\r\n");
    // The lowest bits hold StartMinimized and the bits from 16 up the language: 0x00020001 gives 1
    // and 2, with RunOnStartup 0 between them.
    EXPECT_EQ(GuiOptions::FromPacked(0x00020001), (GuiOptions { 1, 0, 2 }));

    // Language 5 appears in no case's text, so a 5 in the result means the starting value was
    // kept.
    const GuiOptions start { 0, 0, 5 };
    // Numbers traced: 258 is 256 + 2, so its low byte is 2; -1 has the low byte 255. 4294967298 is
    // 2 to the power of 32 plus 2 and would also give 2 if it wrapped, so it is dropped instead. A
    // flag of 2 is stored as 1.
    struct Case {
        const char* what;
        std::string content;
        GuiOptions options;
        // Only unusable numbers are reported. Unknown keys and lines without '=' are passed over
        // in silence.
        size_t dropped;
    } cases[] = {
        { "all three, CRLF", "StartMinimized=1\r\nRunOnStartup=1\r\nDefaultLanguage=2\r\n", { 1, 1, 2 }, 0 },
        { "LF and no line end at the end", "RunOnStartup=1\nDefaultLanguage=0", { 0, 1, 0 }, 0 },
        { "a flag of 2", "StartMinimized=2\n", { 1, 0, 5 }, 0 },
        { "a key without '='", "StartMinimized\n", start, 0 },
        { "keys are exact", "startminimized=1\nStartMinimized =1\n", start, 0 },
        { "a comment after a value", "RunOnStartup=1 ; on\n", { 0, 1, 5 }, 0 },
        // The index is one byte: the low byte of the number the value starts with.
        { "language index over 255", "DefaultLanguage=258\n", { 0, 0, 2 }, 0 },
        { "language index before other text", "DefaultLanguage=1abc\n", { 0, 0, 1 }, 0 },
        { "language index negative", "DefaultLanguage=-1\n", { 0, 0, 255 }, 0 },
        { "language index not a number", "DefaultLanguage=two\nDefaultLanguage=\n", start, 2 },
        { "language index beyond 32 bits", "DefaultLanguage=4294967298\n", start, 1 },
        { "empty file", "", start, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        // Starting values go in and merged ones come out, so a partial file changes just the
        // options it names.
        GuiOptions read = ParseGuiOptions(c.content, start, "GUI.ini");
        std::string diagnostics = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read, c.options);
        EXPECT_EQ(Count(diagnostics, "dropped"), c.dropped) << diagnostics;
    }
}

TEST(GuiOptionsFile, SaveAndLoadAgain)
{
    ztest::TestEnv env;
    std::string path = env.root() + "/GUI.ini";
    ASSERT_TRUE(SaveGuiOptions(path, GuiOptions { 0, 1, 7 }.Packed()));
    GuiOptions options;
    ASSERT_TRUE(LoadGuiOptions(path, &options));
    // Three different values, so two options swapped between saving and loading would show.
    EXPECT_EQ(options, (GuiOptions { 0, 1, 7 }));
}
