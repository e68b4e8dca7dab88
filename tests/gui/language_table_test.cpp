// The shipped language file: the text table keeps its rules, the file the build wrote gives the
// table's texts through the GUI's reader, and every key the GUI's code asks for is in it.
#include "box_setting_rows.h"
#include "device/device_list.h"
#include "files/language_file.h"
#include "files/language_texts.h"
#include "files/safe_file.h"
#include "text_table.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace zgui;

namespace {

const std::string SIMPLIFIED_ZH = "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87"; // 简体中文
const std::string NO_BREAK_SPACE = "\xC2\xA0";

std::string ReadOrFail(const std::string& path)
{
    std::string content, error;
    EXPECT_TRUE(ReadWholeFile(path, &content, nullptr, &error)) << path << ": " << error;
    return content;
}

TextTable ShippedTable() { return ReadTextTable(ReadOrFail(ZERN_TEXT_TABLE)); }

// The "ID_..." string literals of a source text.
std::set<std::string> KeysInSource(std::string_view source)
{
    auto is_key_char
        = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    std::set<std::string> keys;
    for (size_t at = source.find("\"ID_"); at != std::string_view::npos; at = source.find("\"ID_", at + 1)) {
        size_t end = at + 4;
        while (end < source.size() && is_key_char(source[end]))
            ++end;
        if (end > at + 4 && end < source.size() && source[end] == '"')
            keys.insert(std::string(source.substr(at + 1, end - at - 1)));
    }
    return keys;
}

bool IsSourceFile(const std::filesystem::path& path)
{
    static const std::set<std::string> EXTENSIONS = { ".h", ".hpp", ".cpp", ".cc", ".cxx", ".ui" };
    return EXTENSIONS.count(path.extension().string()) > 0;
}

} // namespace

TEST(LanguageTable, ShippedTableKeepsEveryRule)
{
    TextTable table = ShippedTable();
    for (const std::string& problem : table.problems)
        ADD_FAILURE() << problem;
    EXPECT_FALSE(table.rows.empty());
}

TEST(LanguageTable, ChecksRefuseBrokenRows)
{
    const std::string good = "ID_OK\tOK\t\xE7\xA1\xAE\xE5\xAE\x9A\n";
    struct Case {
        const char* what;
        std::string table;
        const char* problem; // a part of the one problem expected; empty for none
    } cases[] = {
        { "a good row, CR LF, comments and empty lines", "# texts\r\n\r\n" + good + "ID_S\ts\ts\r\n", "" },
        { "a text joined with a no-break space", "ID_REBOOTING_COLON\tRestarting:" + NO_BREAK_SPACE + "\tx\n", "" },
        { "two fields", "ID_OK\tOK\n", "line 1: want a key" },
        { "four fields", "ID_OK\tOK\tok\textra\n", "line 1: want a key" },
        { "no ID_ prefix", "OK\tOK\tok\n", "\"OK\" is no key" },
        { "blank in a key", "ID_O K\tOK\tok\n", "\"ID_O K\" is no key" },
        { "a key twice, other case", good + "# x\nID_Ok\tFine\tfine\n", "line 3: ID_Ok repeats the key of line 1" },
        { "English missing", "ID_OK\t\tok\n", "English text of ID_OK is missing" },
        { "Chinese missing", "ID_OK\tOK\t\n", "Chinese text of ID_OK is missing" },
        { "not UTF-8", "ID_OK\tOK\t\xE7\xA1\n", "Chinese text of ID_OK is not valid UTF-8" },
        { "100 bytes", "ID_OK\t" + std::string(100, 'x') + "\tok\n", "has 100 bytes" },
        { "99 bytes fit", "ID_OK\t" + std::string(99, 'x') + "\tok\n", "" },
        { "33 Chinese characters fit",
          "ID_OK\tOK\t" +
              [] {
                  std::string t;
                  for (int i = 0; i < 33; ++i)
                      t += "\xE7\xA1\xAE";
                  return t;
              }()
              + "\n",
          "" },
        { "34 Chinese characters do not",
          "ID_OK\tOK\t" +
              [] {
                  std::string t;
                  for (int i = 0; i < 34; ++i)
                      t += "\xE7\xA1\xAE";
                  return t;
              }()
              + "\n",
          "has 102 bytes" },
        { "a control character", "ID_OK\tO\x01K\tok\n", "control character" },
        { "a trailing blank", "ID_OK\tOK \tok\n", "starts or ends with a blank" },
        { "a leading blank", "ID_OK\tOK\t ok\n", "Chinese text of ID_OK starts or ends with a blank" },
        { "countdown unit without 's'", "ID_S\ts\t\xE7\xA7\x92\n", "ID_S must end with 's'" },
        { "login text ending in 's'", "ID_LATCHED\tNeeds login\tLogins\n", "ID_LATCHED must not end with 's'" },
        { "logged-in text ending in 's'", "ID_LOGGED_IN\tOK\tYes\n", "ID_LOGGED_IN must not end with 's'" },
        { "alive texts alike", "ID_ALIVE\tOnline\ta\nID_NOT_ALIVE\tOffline\ta\n", "line 2: ID_NOT_ALIVE must differ" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextTable table = ReadTextTable(c.table);
        if (*c.problem == '\0') {
            EXPECT_TRUE(table.problems.empty()) << table.problems.front();
            continue;
        }
        ASSERT_EQ(table.problems.size(), 1u) << (table.problems.empty() ? "" : table.problems.front());
        EXPECT_NE(table.problems.front().find(c.problem), std::string::npos) << table.problems.front();
    }
}

TEST(LanguageTable, GeneratedFileGivesTheTableTexts)
{
    TextTable table = ShippedTable();
    ASSERT_TRUE(table.problems.empty());
    std::string content = ReadOrFail(ZERN_LANGUAGE_FILE);
    EXPECT_EQ(content, LanguageFileContent(table.rows)) << "the language file is older than the table";
    // Part of the program, read by every user who runs it.
    const auto perms = std::filesystem::status(ZERN_LANGUAGE_FILE).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_read, std::filesystem::perms::others_read);

    // Every line ends in CR LF.
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    for (size_t lf = content.find('\n'); lf != std::string::npos; lf = content.find('\n', lf + 1))
        ASSERT_TRUE(lf > 0 && content[lf - 1] == '\r') << "bare line feed at byte " << lf;
    // The reader ignores the case of keys; the file still spells these two as the GUI names them.
    EXPECT_NE(content.find("\r\nID_About=About\r\n"), std::string::npos);
    EXPECT_NE(content.find("\r\nID_Exit=Exit\r\n"), std::string::npos);

    LanguageFile file;
    ASSERT_TRUE(file.Load(ZERN_LANGUAGE_FILE));
    EXPECT_EQ(file.ReadInteger("Language", "ID_NUMBER", 0), 2);
    EXPECT_EQ(file.ReadString("Language", "0", "Error"), "English");
    EXPECT_EQ(file.ReadString("Language", "1", "Error"), "ChineseS");
    EXPECT_EQ(file.ReadString("Language", "DefaultLanguage", "Error"), "0");
    EXPECT_EQ(file.ReadString("Language_group", "0", "Error"), "456E676C697368");
    EXPECT_EQ(TranslateText(file.ReadString("Language_group", "1", "Error"), "ChineseS"), SIMPLIFIED_ZH);

    // A few texts as written in the table, then every text of both languages.
    EXPECT_EQ(LanguageTexts(file, "English")("ID_OK"), "OK");
    EXPECT_EQ(LanguageTexts(file, "ChineseS")("ID_OK"), "\xE7\xA1\xAE\xE5\xAE\x9A"); // 确定
    EXPECT_EQ(LanguageTexts(file, "English")("ID_REBOOTING_COLON") + "25" + LanguageTexts(file, "English")("ID_S"),
              "Restarting:" + NO_BREAK_SPACE + "25s");
    EXPECT_EQ(file.ReadString("ChineseS", "ID_S", "Error"), "73");
    for (const TextRow& row : table.rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(LanguageTexts(file, "English")(row.key), row.english);
        EXPECT_EQ(LanguageTexts(file, "ChineseS")(row.key), row.chinese);
        EXPECT_EQ(file.ReadString("ChineseS", row.key, ""), HexText(row.chinese));
    }
}

// A countdown reads as one in Chinese as in English, by its final 's'; how the row is drawn
// follows the device, whatever its text says.
TEST(LanguageTable, AChineseCountdownEndsInItsSAndTheRowFollowsTheDevice)
{
    LanguageFile file;
    ASSERT_TRUE(file.Load(ZERN_LANGUAGE_FILE));
    const LanguageTexts zh(file, "ChineseS");
    CDeviceInfo device;
    device.LoginState = LOGIN_LOGGED_IN;
    device.RebootCountdown = 25;
    const std::string counting = DeviceInfoText(device, zh, true);
    EXPECT_EQ(counting,
              "\xE6\xAD\xA3\xE5\x9C\xA8\xE9\x87\x8D\xE5\x90\xAF\xEF\xBC\x9A"
              "25s"); // 正在重启：25s
    EXPECT_EQ(DeviceRowStyle(device, true), RowStyle::Countdown);

    device.RebootCountdown = 0;
    EXPECT_EQ(DeviceInfoText(device, zh, true), "\xE5\xB7\xB2\xE7\x99\xBB\xE5\xBD\x95"); // 已登录
    EXPECT_EQ(DeviceRowStyle(device, true), RowStyle::Normal);
    // A login state the window does not know keeps the text its row showed, even the last second
    // of a countdown: the row is no longer drawn as counting.
    device.LoginState = 9;
    EXPECT_EQ(DeviceInfoText(device, zh, true, counting), counting);
    EXPECT_EQ(DeviceRowStyle(device, true), RowStyle::Normal);
}

// Every key the window can show is in both languages, wherever it is named: in the window's code,
// in the code it shares with the engine (the setting rows' labels live in common/), and in the
// rows themselves.
TEST(LanguageTable, EveryKeyTheGuiUsesIsInBothLanguages)
{
    EXPECT_EQ(KeysInSource("Text(\"ID_OK\"); \"ID_\" \"ID_Exit\" \"xID_NO\" \"ID_NO x\" ID_BARE \"ID_S\""),
              (std::set<std::string> { "ID_Exit", "ID_OK", "ID_S" }));

    LanguageFile file;
    ASSERT_TRUE(file.Load(ZERN_LANGUAGE_FILE));
    const std::string missing = "\x01missing";
    auto in_both = [&](const std::string& key) {
        return file.ReadString("English", key, missing) != missing
            && file.ReadString("ChineseS", key, missing) != missing;
    };
    for (const char* folder : { ZERN_GUI_SOURCE_DIR, ZERN_COMMON_SOURCE_DIR }) {
        size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || !IsSourceFile(entry.path()))
                continue;
            ++files;
            for (const std::string& key : KeysInSource(ReadOrFail(entry.path().string()))) {
                SCOPED_TRACE(entry.path().string() + ": " + key);
                if (key == "ID_NUMBER") // the count of languages, in the language list
                    EXPECT_NE(file.ReadString("Language", key, missing), missing);
                else
                    EXPECT_TRUE(in_both(key));
            }
        }
        EXPECT_GT(files, 0u) << "no source found under " << folder;
    }

    std::vector<std::string> row_keys;
    for (const boxrows::DeviceRow& row : boxrows::device_rows()) {
        if (row.label)
            row_keys.push_back(row.label);
        for (const char* item : row.items)
            row_keys.push_back(item);
        for (const boxrows::Switch& s : row.switches)
            row_keys.push_back(s.label);
    }
    for (const boxrows::PortRow& row : boxrows::port_rows())
        if (row.label)
            row_keys.push_back(row.label);
    EXPECT_FALSE(row_keys.empty());
    for (const std::string& key : row_keys)
        EXPECT_TRUE(in_both(key)) << "a setting row's key: " << key;
}
