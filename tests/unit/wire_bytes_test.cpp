// Byte order helpers and bounded texts of the wire formats.
#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <array>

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
    put_le16(b.data(), 0xABCD);
    EXPECT_EQ(b[0], 0xCD);
    EXPECT_EQ(get_le16(b.data()), 0xABCD);
    put_be16(b.data(), 0xABCD);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(get_be16(b.data()), 0xABCD);
    put_le32s(b.data(), -2);
    EXPECT_EQ(get_le32s(b.data()), -2);
    put_be32s(b.data(), -300);
    EXPECT_EQ(get_be32s(b.data()), -300);
}

TEST(WireBytes, TextFieldsAreCutAndTerminated)
{
    std::array<uint8_t, 6> f;
    f.fill(0xEE);
    put_text(f.data(), f.size(), "abcdefgh");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data())), "abcde");
    EXPECT_EQ(f[5], 0);
    put_text(f.data(), f.size(), "ab");
    EXPECT_EQ(f, (std::array<uint8_t, 6> { 'a', 'b', 0, 0, 0, 0 }));

    bool terminated = true;
    const uint8_t raw[4] = { 'w', 'x', 'y', 'z' };
    EXPECT_EQ(get_text(raw, 4, &terminated), "wxyz");
    EXPECT_FALSE(terminated);
    EXPECT_EQ(get_text(f.data(), f.size(), &terminated), "ab");
    EXPECT_TRUE(terminated);

    char small[4];
    EXPECT_FALSE(copy_text(small, sizeof small, "hello"));
    EXPECT_STREQ(small, "hel");
    EXPECT_TRUE(copy_text(small, sizeof small, "hi"));
    EXPECT_STREQ(small, "hi");
}

TEST(WireBytes, ReaderRefusesToReadPastTheEnd)
{
    const uint8_t data[7] = { 1, 0, 0, 0, 0x12, 0x34, 9 };
    Reader r(data, sizeof data);
    EXPECT_EQ(r.le32(), 1u);
    EXPECT_EQ(r.be16(), 0x1234);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 1u);
    EXPECT_EQ(r.le32(), 0u); // only one byte left
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0u);   // stays failed
    EXPECT_EQ(r.remaining(), 0u);

    Reader t(data, 3);
    bool terminated = true;
    EXPECT_EQ(t.text(8, &terminated), "");
    EXPECT_FALSE(t.ok());
}

TEST(WireBytes, TextThatTheBlockEndCutsShort)
{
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
    w.be32(0x01020304);
    w.le16(0x0506);
    EXPECT_TRUE(w.ok());
    w.u8(7);
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(buf, (std::array<uint8_t, 6> { 1, 2, 3, 4, 6, 5 }));
}
