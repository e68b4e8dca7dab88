// The tests' sanitizer setup: a program a test starts detects leaks, and its report reaches the
// test program instead of a file nobody reads.
#include "sanitizer_setup.h"

#include "test_env.h"
#include "test_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ::testing::HasSubstr;

TEST(SanitizerSetup, AStartedProgramThatLeaksFailsAndItsReportReachesTheTestProgram)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a build without AddressSanitizer";
#endif
    ztest::TestEnv env;
    ztest::TestProcess leaker("leak_on_purpose", {}, env.root());
    ASSERT_TRUE(leaker.wait(60000));
    EXPECT_NE(leaker.exit_code(), 0) << "a leak fails the program that has it";
    const std::vector<std::string> reports = ztest::take_child_reports();
    ASSERT_EQ(reports.size(), 1u) << leaker.err();
    EXPECT_THAT(reports[0], HasSubstr("ERROR: LeakSanitizer: detected memory leaks"));
    EXPECT_THAT(reports[0], HasSubstr("leak_on_purpose.cpp"));
}
