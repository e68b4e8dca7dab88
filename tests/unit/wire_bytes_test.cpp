// Byte order helpers and bounded texts of the wire formats.
#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace wire;

TEST(WireBytes, IntegersKeepTheirByteOrder)
{
    std::array<uint8_t, 4> b {};
    put_le32(b.data(), 0x11223344);
    EXPECT_EQ(b, (std::array<uint8_t, 4> { 0x44, 0x33, 0x22, 0x11 }));
    EXPECT_EQ(get_le32(b.data()), 0x11223344u);
    put_be32(b.data(), 0x11223344);
    EXPECT_EQ(b, (std::array<uint8_t, 4> { 0x11, 0x22, 0x33, 0x44 }));
    EXPECT_EQ(get_be32(b.data()), 0x11223344u);
    // The 16-bit helpers write just the first two bytes, so b[0] is enough to tell the orders
    // apart.
    put_le16(b.data(), 0xABCD);
    EXPECT_EQ(b[0], 0xCD);
    EXPECT_EQ(get_le16(b.data()), 0xABCD);
    put_be16(b.data(), 0xABCD);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(get_be16(b.data()), 0xABCD);
    // Negative values must survive the round trip: -2 is stored as FE FF FF FF, and -300 in
    // big-endian order as FF FF FE D4.
    put_le32s(b.data(), -2);
    EXPECT_EQ(get_le32s(b.data()), -2);
    put_be32s(b.data(), -300);
    EXPECT_EQ(get_be32s(b.data()), -300);
}

TEST(WireBytes, TextFieldsAreCutAndTerminated)
{
    std::array<uint8_t, 6> f;
    // The 0xEE filling makes a byte that put_text leaves unwritten visible. A field of 6 holds 5
    // characters and the zero.
    f.fill(0xEE);
    put_text(f.data(), f.size(), "abcdefgh");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data())), "abcde");
    EXPECT_EQ(f[5], 0);
    // Written over "abcde": the whole rest of the field must be zeroed, or "de" would remain
    // behind the new text.
    put_text(f.data(), f.size(), "ab");
    EXPECT_EQ(f, (std::array<uint8_t, 6> { 'a', 'b', 0, 0, 0, 0 }));

    bool terminated = true;
    const uint8_t raw[4] = { 'w', 'x', 'y', 'z' };
    // With no zero in the field all four bytes are the text, and the flag is how a caller learns
    // that the terminator was absent.
    EXPECT_EQ(get_text(raw, 4, &terminated), "wxyz");
    EXPECT_FALSE(terminated);
    EXPECT_EQ(get_text(f.data(), f.size(), &terminated), "ab");
    EXPECT_TRUE(terminated);

    char small[4];
    // False reports the cut, but the buffer still holds a terminated text: three characters and
    // the zero.
    EXPECT_FALSE(copy_text(small, sizeof small, "hello"));
    EXPECT_STREQ(small, "hel");
    EXPECT_TRUE(copy_text(small, sizeof small, "hi"));
    EXPECT_STREQ(small, "hi");
}

// A cut never splits a UTF-8 character: the field keeps the characters that fit whole.
TEST(WireBytes, TextsAreCutBetweenCharacters)
{
    // max counts text bytes without the closing zero, and kept is how many remain after the cut.
    // For example "a" plus a four-byte character needs 5 bytes, so a max of 4 keeps 1. A byte that
    // does not begin a valid sequence, such as E9 before "s", counts as a character by itself.
    struct Case {
        const char* what;
        std::string text;
        size_t max;
        size_t kept;
    } cases[] = {
        { "ASCII that fits", "abc", 3, 3 },
        { "ASCII one over", "abcd", 3, 3 },
        { "two-byte letter straddling", "B\xC3\xBCro", 2, 1 }, // "Bü" needs 3
        { "two-byte letter that fits", "B\xC3\xBCro", 3, 3 },
        { "Büro-Server-123 in 15 bytes", "B\xC3\xBCro-Server-123", 15, 15 },
        { "CJK, first byte only", "\xE6\x90\x9C\xE7\xB4\xA2", 4, 3 }, // 搜索
        { "CJK, two of three bytes", "\xE6\x90\x9C\xE7\xB4\xA2", 5, 3 },
        { "CJK that fits", "\xE6\x90\x9C\xE7\xB4\xA2", 6, 6 },
        { "four-byte character", "a\xF0\x9F\x98\x80", 4, 1 }, // a😀
        { "nothing fits", "\xE6\x90\x9C", 2, 0 },
        { "Latin-1 bytes are characters", "caf\xE9s", 4, 4 }, // cafés in Latin-1
        { "stray continuation bytes", "\x80\x80\x80\x80\x80", 3, 3 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_length(c.text, c.max), c.kept) << c.what;
        // One byte more than max, for the zero. put_text and copy_text must both cut where
        // fit_length says.
        std::vector<uint8_t> field(c.max + 1, 0xEE);
        put_text(field.data(), field.size(), c.text);
        EXPECT_EQ(get_text(field.data(), field.size()), c.text.substr(0, c.kept)) << c.what;
        std::vector<char> copy(c.max + 1);
        // copy_text returns true exactly when nothing was cut off.
        EXPECT_EQ(copy_text(copy.data(), copy.size(), c.text), c.kept == c.text.size()) << c.what;
        EXPECT_EQ(std::string(copy.data()), c.text.substr(0, c.kept)) << c.what;
    }
}

TEST(WireBytes, ReaderRefusesToReadPastTheEnd)
{
    const uint8_t data[7] = { 1, 0, 0, 0, 0x12, 0x34, 9 };
    Reader r(data, sizeof data);
    EXPECT_EQ(r.le32(), 1u);
    EXPECT_EQ(r.be16(), 0x1234);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 1u);
    // Four plus two bytes are used and one is left. The failed read gives 0 and also drops what
    // remains, so the 9 is not handed out by the later u8.
    EXPECT_EQ(r.le32(), 0u); // only one byte left
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0u); // stays failed
    EXPECT_EQ(r.remaining(), 0u);

    // Three bytes cannot fill a field of 8, so text gives nothing and fails instead of returning
    // the part that is there.
    Reader t(data, 3);
    bool terminated = true;
    EXPECT_EQ(t.text(8, &terminated), "");
    EXPECT_FALSE(t.ok());
}

TEST(WireBytes, TextThatTheBlockEndCutsShort)
{
    // Unlike text, text_or_end lets the end of the block close a field. After skipping 4, a field
    // of 8 finds 4 bytes and gives "cdef" as terminated; a field of exactly 4 is complete without
    // a zero, so it is not.
    const uint8_t data[] = { 'a', 'b', 0, 'z', 'c', 'd', 'e', 'f' };
    struct Case {
        const char* name;
        size_t skip, field, size;
        const char* text;
        bool terminated;
    } cases[] = {
        { "zero inside the field", 0, 4, 8, "ab", true },
        { "the block ends inside the field", 4, 8, 8, "cdef", true },
        { "the block ends where the field begins", 8, 8, 8, "", true },
        { "a whole field without a zero", 4, 4, 8, "cdef", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(data, c.size);
        r.skip(c.skip);
        // Starts as the opposite of the expected flag, so the call has to set it.
        bool terminated = !c.terminated;
        EXPECT_EQ(r.text_or_end(c.field, &terminated), c.text);
        EXPECT_EQ(terminated, c.terminated);
        EXPECT_TRUE(r.ok());
    }
}

TEST(WireBytes, WriterRefusesToWritePastTheEnd)
{
    std::array<uint8_t, 6> buf {};
    Writer w(buf.data(), buf.size());
    // Four and two bytes fill the buffer exactly. The next byte is refused and the six already
    // written stay as they are.
    w.be32(0x01020304);
    w.le16(0x0506);
    EXPECT_TRUE(w.ok());
    w.u8(7);
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(buf, (std::array<uint8_t, 6> { 1, 2, 3, 4, 6, 5 }));
}
