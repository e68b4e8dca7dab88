// Main of every test program. Whatever starts the tests, discovery never leaves loopback.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::setenv("ZERN_BROADCAST", "127.255.255.255", 1);
    ::setenv("ZERN_MCAST6", "::1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
