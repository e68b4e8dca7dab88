// Wiping a password from memory.
#include "secret.h"

#include <gtest/gtest.h>

TEST(Secret, WipesEveryHeldByteAndEmptiesTheString)
{
    std::string s(64, 'p');
    s.resize(10); // 54 bytes of the old text stay in the buffer past the size
    const char* buffer = s.data();
    const size_t held = s.capacity();
    secret::wipe(&s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.data(), buffer) << "wiped in place, never moved";
    for (size_t i = 0; i < held; ++i)
        ASSERT_EQ(buffer[i], 0) << i;

    char field[8] = "secret";
    secret::wipe(field);
    for (char c : field)
        EXPECT_EQ(c, 0);
}
