// Number parsing, byte swap, hex dump and the stop button.
#include "ky_util.h"

#include <gtest/gtest.h>

#include <array>

// With ok 0 the value is ignored, because the output must then keep what it held.
struct NumberCase {
    const char* text;
    int ok;
    int32_t value;
};

TEST(KyUtil, TextToNumber)
{
    // An empty text and a bare "0x" count as success with value 0. Values from 2^31 up to 2^32 - 1
    // are kept as bits, so 4294967295 reads as -1.
    const NumberCase cases[] = {
        { "0x1F", 1, 31 },       { "0X1F", 0, 0 }, // only a lower-case x starts hex
        { "12a", 0, 0 },         { "", 1, 0 },           { "0x", 1, 0 }, { "966", 1, 966 },
        { "0xffffffff", 1, -1 },                         // 32 bits kept as they are
        { "4294967295", 1, -1 }, { "4294967296", 0, 0 }, // no longer fits 32 bits: refused instead of wrapping
        { "0x100000000", 0, 0 }, { "-5", 0, 0 },         { " 5", 0, 0 },
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A start value that no case produces, so a write on failure is noticed.
        int32_t v = 12345;
        EXPECT_EQ(text_to_number(&v, c.text), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : 12345); // unchanged on failure
    }
}

TEST(KyUtil, TextToSignedNumber)
{
    // One leading minus is taken and the rest is read as above, hex included: "-0x10" gives -16. A
    // second minus is refused.
    const NumberCase cases[] = {
        { "-0x10", 1, -16 }, { "-7", 1, -7 }, { "7", 1, 7 }, { "--7", 0, 0 }, { "-x", 0, 0 },
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t v = 99;
        EXPECT_EQ(text_to_signed_number(&v, c.text), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : 99);
    }
}

TEST(KyUtil, SwapU32)
{
    uint32_t w = 0x11223344;
    swap_u32(&w);
    EXPECT_EQ(w, 0x44332211u);
}

TEST(KyUtil, HexDump16)
{
    char out[128];
    const uint8_t three[] = { 0x01, 0xAB, 0xFF };
    hex_dump16(three, 3, out, sizeof out);
    EXPECT_STREQ(out, ".01.ab.ff");

    std::array<uint8_t, 20> twenty {};
    for (size_t i = 0; i < twenty.size(); ++i)
        twenty[i] = uint8_t(i);
    hex_dump16(twenty.data(), 16, out, sizeof out);
    EXPECT_STREQ(out, ".00.01.02.03.04.05.06.07.08.09.0a.0b.0c.0d.0e.0f");
    // At most 16 bytes are shown; " ..." marks that more followed.
    hex_dump16(twenty.data(), 20, out, sizeof out);
    EXPECT_STREQ(out, ".00.01.02.03.04.05.06.07.08.09.0a.0b.0c.0d.0e.0f ...");

    char tiny[8];
    // Each byte takes three characters. Two of them and the closing zero need 7 of the 8, a third
    // would need 10, so the output stops at a whole byte and the " ..." is dropped too.
    hex_dump16(twenty.data(), 20, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, ".00.01");
}

TEST(KyUtil, StopButton)
{
    // A null button is allowed and counts as not pushed.
    EXPECT_EQ(stop_button_pushed(nullptr), 0);
    KyStopButton b { 0 };
    EXPECT_EQ(stop_button_pushed(&b), 0);
    b.stop = 1;
    EXPECT_EQ(stop_button_pushed(&b), 1);
}
