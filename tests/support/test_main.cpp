// Main of every test program. Whatever starts the tests, discovery never leaves loopback; what
// the sanitizers find in the programs a test starts fails the test program.
#include "sanitizer_setup.h"

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::setenv("ZERN_BROADCAST", "127.255.255.255", 1);
    ::setenv("ZERN_MCAST6", "::1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ztest::collect_child_reports();
    const int result = RUN_ALL_TESTS();
    return ztest::no_child_reports() ? result : 1;
}
