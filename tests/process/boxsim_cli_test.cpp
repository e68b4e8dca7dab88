// The box simulator's command line: its help, and options it refuses before a box starts.
#include "test_env.h"
#include "test_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

// Each case runs the simulator as a child process and judges it from outside: help exits with 0
// and prints to standard output, a refusal exits with 2 and gives its reason on standard error.
TEST(BoxsimCommandLine, HelpListsTheOptionsAndWrongOptionsAreRefused)
{
    ztest::TestEnv env;
    ztest::TestProcess help("boxsim", { "--help" }, env.root());
    ASSERT_TRUE(help.wait(10000));
    EXPECT_EQ(help.exit_code(), 0);
    for (const char* option : { "--ipv4", "--ipv6", "--mac", "--name", "--ports", "--password", "--misbehave" })
        EXPECT_THAT(help.out(), HasSubstr(option));
    EXPECT_THAT(help.out(), HasSubstr("its server name, at most 15 bytes"));

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The second row puts a valid option before the bad one, so parsing has to go on to the end.
    // The last name has 15 characters but 16 bytes (1 + 2 + 13): a limit counted in characters
    // would let it through.
    const Case refused[] = {
        { { "--bogus", "1" }, "unknown option --bogus" },
        { { "--ipv4", "127.0.0.2", "--verbose" }, "unknown option --verbose" },
        { { "--ipv4" }, "option --ipv4 needs a value" },
        { { "extra" }, "unknown option extra" },
        { { "--ports", "four" }, "--ports takes a number" },
        { { "--ports", "0" }, "--ports takes a number" },
        { { "--misbehave", "disk=slow" }, "--misbehave takes SIDE=HOW" },
        { { "--misbehave", "mgmt" }, "--misbehave takes SIDE=HOW" },
        // The box keeps 15 bytes of server name, counted in bytes: "ü" takes two.
        { { "--name", "DEVICE-NAME-OF-TWENTY-NINE-BY" }, "--name takes at most 15 bytes" },
        { { "--name", "B\xC3\xBCro-Server-123" }, "--name takes at most 15 bytes" },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.says);
        ztest::TestProcess p("boxsim", c.args, env.root());
        ASSERT_TRUE(p.wait(10000));
        EXPECT_EQ(p.exit_code(), 2);
        // All rows share exit code 2, so the text is what proves that a row was refused for its
        // own reason.
        EXPECT_THAT(p.err(), HasSubstr(c.says));
        EXPECT_THAT(p.out(), ::testing::Not(HasSubstr("ready"))) << "no box started";
    }
}
