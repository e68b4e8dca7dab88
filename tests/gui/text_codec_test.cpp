// Byte texts: cutting to a field, UTF-8 validity, and comparing texts as they are shown.
#include "text_codec.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace std::string_literals;

// Feeds fixed byte strings to the text helpers and compares the exact bytes or code points that
// come back. The tests share no state and can run in any order.
TEST(TextCodec, CutTextKeepsTheFieldsBytes)
{
    // A field of 16 gives at most 15 bytes, leaving one for the ending zero: of these 18
    // characters the last kept is 'E'.
    EXPECT_EQ(CutText("0123456789ABCDEFGH", 16), "0123456789ABCDE");
    EXPECT_EQ(CutText("short", 16), "short");
    EXPECT_EQ(CutText("ab\0cd"s, 16), "ab");
    // Four bytes fit: the whole first character (three bytes) and the lead byte of the second, so
    // a cut text may no longer be valid UTF-8.
    EXPECT_EQ(CutText("\xE6\x90\x9C\xE7\xB4\xA2", 5), "\xE6\x90\x9C\xE7"); // bytes, not characters
    EXPECT_EQ(CutText("abc", 0), "");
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
        { "\xE9", false },              // a Latin-1 byte alone
        { "\xC3", false },              // cut short
        { "\xC0\xAF", false },          // overlong
        { "\xE0\x80\xAF", false },      // overlong
        { "\xED\xA0\x80", false },      // a surrogate
        { "\xF4\x90\x80\x80", false },  // beyond U+10FFFF
        { "\xC3\x28", false },          // bad continuation
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(ShownText("a\xE9"), U"a\u00E9");
}

TEST(TextCodec, OneLineTextBlanksLineBreaks)
{
    // CR, LF and the zero byte each turn into one blank, so the CR LF pair leaves two and the
    // length stays the same.
    EXPECT_EQ(OneLineText("x\r\nIPv4=10.0.0.1\0y"s), "x  IPv4=10.0.0.1 y");
    EXPECT_EQ(OneLineText("a;b=c"), "a;b=c");
}
