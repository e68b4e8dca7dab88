// The language file and TranslateText: the file format the program ships (plain English,
// hex-coded UTF-8 Chinese, the language list), lenient names, and the decoding rules.
#include "files/language_file.h"
#include "files/language_texts.h"
#include "test_env.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace zgui;
using namespace std::string_literals;

namespace {

const std::string SEARCH_ZH = "\xE6\x90\x9C\xE7\xB4\xA2";                             // 搜索
const std::string SIMPLIFIED_ZH = "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87"; // 简体中文

// The bytes are taken as unsigned char because a signed one such as E6 would be negative and index
// before the digits. E6 gives 14 and 6, hence "E6". The digits are upper-case since TranslateText
// does not accept lower-case ones as hex.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// English texts are plain, while ChineseS texts and both names in Language_group are hex.
std::string ShippedFile()
{
    return "; texts of zerngui\r\n"
           "[Language]\r\nID_NUMBER=2\r\n0=English\r\n1=ChineseS\r\nDefaultLanguage=0\r\n"
           "[Language_group]\r\n0="
        + Hex("English") + "\r\n1=" + Hex(SIMPLIFIED_ZH)
        + "\r\n"
          "[English]\r\nID_SEARCH=Search devices\r\nID_S=s\r\nID_EMPTY=\r\n"
          "[ChineseS]\r\nID_SEARCH="
        + Hex(SEARCH_ZH) + "\r\nID_S=73\r\n";
}

} // namespace

TEST(LanguageFile, ReadsTheShippedFormat)
{
    LanguageFile file;
    file.LoadText(ShippedFile());
    // The fallback is 1, so a 2 can only come from the file.
    EXPECT_EQ(file.ReadInteger("Language", "ID_NUMBER", 1), 2);
    EXPECT_EQ(file.ReadString("Language", "1", "Error"), "ChineseS");
    EXPECT_EQ(file.ReadString("Language", "DefaultLanguage", "Error"), "0");
    // The language argument selects the decoding. The list names are hex even for English, so
    // "ChineseS" is passed here whatever the entry.
    EXPECT_EQ(TranslateText(file.ReadString("Language_group", "1", "Error"), "ChineseS"), SIMPLIFIED_ZH);

    EXPECT_EQ(LanguageTexts(file, "English")("ID_SEARCH"), "Search devices");
    EXPECT_EQ(LanguageTexts(file, "ChineseS")("ID_SEARCH"), SEARCH_ZH);
    // The file holds 73, which is the hex code of "s".
    EXPECT_EQ(LanguageTexts(file, "ChineseS")("ID_S"), "s");
    EXPECT_EQ(LanguageTexts(file, "English")("ID_EMPTY"), "");
    // A missing key, section or file shows "Error" in every language.
    EXPECT_EQ(LanguageTexts(file, "English")("ID_NOT_THERE"), "Error");
    // "Error" is not valid hex, so decoding leaves it as it is and the fallback stays readable in
    // ChineseS as well.
    EXPECT_EQ(LanguageTexts(file, "ChineseS")("ID_NOT_THERE"), "Error");
    EXPECT_EQ(LanguageTexts(file, "Klingon")("ID_SEARCH"), "Error");
    // The value is there but is text, so the fallback 7 is returned.
    EXPECT_EQ(file.ReadInteger("English", "ID_SEARCH", 7), 7);
}

TEST(LanguageFile, NamesIgnoreCaseAndBlanks)
{
    LanguageFile file;
    // "[ english ]" and "[English]" name the same section, so the later one adds ID_LATE to it.
    // Blanks are trimmed around names and values alike.
    file.LoadText("[ english ]\n  id_search =  Search devices  \nID_SEARCH=second\n; ID_X=comment\n"
                  "key outside=x\n[Language]\nid_number = 3\n"
                  "[English]\nID_LATE=merged\n");
    EXPECT_EQ(file.ReadString("English", "ID_SEARCH", "Error"), "Search devices"); // the first counts
    EXPECT_EQ(file.ReadString("ENGLISH", "Id_Search", "Error"), "Search devices");
    EXPECT_EQ(file.ReadString("English", "; ID_X", "Error"), "Error");
    EXPECT_EQ(file.ReadString("English", "ID_LATE", "Error"), "merged");
    EXPECT_EQ(file.ReadInteger("language", "ID_NUMBER", 1), 3);
}

TEST(LanguageFile, LoadsFromDiskAndFallsBackWithoutAFile)
{
    ztest::TestEnv env;
    std::string path = LanguageFilePath(env.root() + "/zerngui");
    EXPECT_EQ(path, env.root() + "/zerngui.ini");
    LanguageFile file;
    // A failed load leaves the object usable: each read then returns its fallback.
    EXPECT_FALSE(file.Load(path));
    EXPECT_EQ(LanguageTexts(file, "English")("ID_SEARCH"), "Error");
    EXPECT_EQ(file.ReadInteger("Language", "ID_NUMBER", 1), 1);

    std::ofstream(path, std::ios::binary) << ShippedFile();
    ASSERT_TRUE(file.Load(path));
    EXPECT_EQ(LanguageTexts(file, "ChineseS")("ID_SEARCH"), SEARCH_ZH);

    // Only the ending of the last path part is replaced; the dot in the folder name zern.d does
    // not count.
    EXPECT_EQ(LanguageFilePath("/opt/zern.d/bin/zerngui.exe"), "/opt/zern.d/bin/zerngui.ini");
    EXPECT_EQ(LanguageFilePath("/opt/zern.d/zerngui"), "/opt/zern.d/zerngui.ini");
    // A leading dot belongs to the name and starts no ending, so ".ini" is added.
    EXPECT_EQ(LanguageFilePath("/opt/.zerngui"), "/opt/.zerngui.ini");
}

TEST(LanguageFile, TranslateTextByTable)
{
    // Traced: 41424 splits into 41, 42 and a lone 4, which is read as 40, giving "AB@". 250 digits
    // decode to 125 bytes, of which 99 stay. In 41004243 the second byte is zero, so only "A"
    // remains.
    struct Case {
        const char* what;
        std::string value;
        // Decoding needs the exact name "ChineseS"; with "chineses" the digits are shown as plain
        // text.
        const char* language;
        std::string text;
    } cases[] = {
        { "hex, odd length", "41424", "ChineseS", "AB@" },
        { "language differing in case is plain", "41424", "chineses", "41424" },
        { "plain language", "414243", "English", "414243" },
        { "empty plain", "", "English", "" },
        { "empty hex", "", "ChineseS", "" },
        { "plain cut to 99 bytes", std::string(150, 'p'), "English", std::string(99, 'p') },
        { "hex cut to 99 bytes", std::string(250, 'A'), "ChineseS", std::string(99, '\xAA') },
        { "a decoded zero byte ends the text", "41004243", "ChineseS", "A" },
        { "lower-case digits are no hex", "4a4b", "ChineseS", "4a4b" },
        { "a value that is no hex is shown as it stands", "Error", "ChineseS", "Error" },
        { "8-bit bytes kept", "\xE9t\xE9", "English", "\xE9t\xE9" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TranslateText(c.value, c.language), c.text);
    }
}
