// Byte texts: cutting to a field, UTF-8 validity, and comparing texts as they are shown.
#include "model/text_codec.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace std::string_literals;

// Pins how byte texts are cut, measured, validated and compared. Field sizes count one byte for
// the terminator, so a field of 16 holds 15 bytes; CutText shortens a text to that limit and
// FitsField tells whether it would survive uncut. Text that is not valid UTF-8 is shown as
// Latin-1, which lets SameWideText match two encodings of one word.
TEST(TextCodec, CutTextKeepsTheFieldsBytesAndWholeCharacters)
{
    EXPECT_EQ(CutText("0123456789ABCDEFGH", 16), "0123456789ABCDE");
    EXPECT_EQ(CutText("short", 16), "short");
    // The s suffix keeps the zero byte inside the string; the cut then ends at it although the
    // field has room.
    EXPECT_EQ(CutText("ab\0cd"s, 16), "ab");
    // A field of 5 leaves 4 bytes. The second character would need bytes 4 to 6, so it is dropped
    // whole and 3 bytes remain.
    EXPECT_EQ(CutText("\xE6\x90\x9C\xE7\xB4\xA2", 5), "\xE6\x90\x9C") << "搜 whole, 索 left out";
    EXPECT_EQ(CutText("B\xC3\xBCro-Server-123", 16), "B\xC3\xBCro-Server-12");
    EXPECT_EQ(CutText("abc", 0), "");
}

TEST(TextCodec, AFieldFitsTheBytesOfATextNotItsCharacters)
{
    struct Case {
        std::string text;
        size_t field;
        bool fits;
    } cases[] = {
        { std::string(15, 'a'), 16, true },                                           // ASCII at the limit
        { std::string(16, 'a'), 16, false },                                          // one byte over
        { "B\xC3\xBCro-Server-12", 16, true },                                        // 14 letters, 15 bytes
        { "B\xC3\xBCro-Server-123", 16, false },                                      // 15 letters, 16 bytes
        { "\xE5\x8C\x97\xE4\xBA\xAC\xE5\x8A\x9E\xE5\x85\xAC\xE5\xAE\xA4", 16, true }, // 北京办公室: 15 bytes
        { "\xE5\x8C\x97\xE4\xBA\xAC\xE5\x8A\x9E\xE5\x85\xAC\xE5\xAE\xA4"
          "a",
          16, false },
        { "", 16, true },
        { "a\0b"s, 16, false }, // a zero byte would end it early
        { "a", 0, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitsField(c.text, c.field), c.fits) << c.text;
}

TEST(TextCodec, Utf8ValidityByTable)
{
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        { "", true },
        { "plain", true },
        { "\xC3\xA9", true },
        { "\xE6\x90\x9C\xE7\xB4\xA2", true },
        { "\xF0\x9F\x98\x80", true },
        { "\xE9", false },             // a Latin-1 byte alone
        { "\xC3", false },             // cut short
        { "\xC0\xAF", false },         // overlong
        { "\xE0\x80\xAF", false },     // overlong
        { "\xED\xA0\x80", false },     // a surrogate
        { "\xF4\x90\x80\x80", false }, // beyond U+10FFFF
        { "\xC3\x28", false },         // bad continuation
    };
    for (const Case& c : cases) {
        // PrintToString escapes the raw bytes, so the trace stays readable for rows that are not
        // valid UTF-8.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    }
}

TEST(TextCodec, SameWideTextComparesWhatIsShown)
{
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        { "", "", true },
        { "Alive", "Alive", true },
        { "Alive", "alive", false },
        { "Alive", "Alive ", false },
        { "\xC3\xA9t\xC3\xA9", "\xE9t\xE9", true }, // UTF-8 and Latin-1 of the same word
        { "\xE9", "\xC3\xA9", true },
        { "\xE9", "\xEA", false },
        { "", "\0"s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a) + " " + testing::PrintToString(c.b));
        EXPECT_EQ(SameWideText(c.a, c.b), c.same);
    }
    EXPECT_EQ(ShownText("\xE6\x90\x9C"), U"\u641C");
    // A lone E9 makes the text invalid as UTF-8, so its bytes are taken one by one and E9 becomes
    // U+00E9.
    EXPECT_EQ(ShownText("a\xE9"), U"a\u00E9");
}

TEST(TextCodec, OneLineTextBlanksLineBreaks)
{
    // CR, LF and the zero byte each turn into one space, hence the two spaces after x. The length
    // stays the same.
    EXPECT_EQ(OneLineText("x\r\nIPv4=10.0.0.1\0y"s), "x  IPv4=10.0.0.1 y");
    EXPECT_EQ(OneLineText("a;b=c"), "a;b=c");
}
