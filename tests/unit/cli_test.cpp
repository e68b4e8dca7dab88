// The engine's command line: tokens, built-in commands, command files and the hand-over to the
// command groups.
#include "kyTop_cli.h"

#include "test_env.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using ::testing::HasSubstr;
using ::testing::Not;
using ztest::read_file;

namespace {

// Feeds command text to the engine's command loop and checks what it prints and which token lists
// reach the command groups. The fixture installs record() as the handler, run() sends standard
// output into a file while the loop works, and the tests then compare g_seen and the returned
// text. Both globals outlive a test, so SetUp resets them; a test that wants its lines refused
// sets g_fits to 0 before run().
std::vector<std::vector<std::string>> g_seen; // tokens each group call got
int g_fits = 1;

// Copies the tokens, so they can be checked after the loop has moved on to other lines. A result
// of 0 makes the loop report an illegal format.
int record(KyCliLine* cli)
{
    std::vector<std::string> t(cli->tokens, cli->tokens + cli->count);
    g_seen.push_back(t);
    return g_fits;
}
void ad_help() { std::printf("\tad bc <timeout_second>\n"); }
void vmcc_help() { std::printf("\tvmcc list\n"); }

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        g_fits = 1;
        // Three groups share record(), so g_seen holds their lines in the order in which they ran.
        kyTop_cli_set_groups({ record, record, record, ad_help, vmcc_help, nullptr, nullptr, nullptr });
    }

    std::string file(const std::string& name, const std::string& text)
    {
        std::string path = env.root() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    // Runs the loop on a command file, or on standard input fed from a pipe; returns what it
    // printed.
    std::string run(const std::string& commands, bool on_stdin = false)
    {
        std::string in = file("commands", commands);
        std::string out = env.root() + "/out";
        // Text still buffered from before must leave now, or it would end up in the captured file.
        fflush(stdout);
        int saved = dup(1);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
        if (on_stdin) {
            int saved_in = dup(0);
            int p[2];
            EXPECT_EQ(pipe(p), 0);
            // Nobody reads yet, so the whole text has to fit in the pipe's buffer; the largest one
            // here is a little over 5000 bytes.
            EXPECT_EQ(write(p[1], commands.data(), commands.size()), ssize_t(commands.size()));
            // With the last write end closed, the loop meets the end of input instead of waiting
            // for more.
            close(p[1]);
            dup2(p[0], 0);
            close(p[0]);
            EXPECT_EQ(kyTop_main_cli(stdin), 1);
            dup2(saved_in, 0);
            close(saved_in);
        } else {
            FILE* f = fopen(in.c_str(), "r");
            EXPECT_EQ(kyTop_main_cli(f), 1);
            fclose(f);
        }
        // The loop's buffered output has to reach the file before descriptor 1 is the old output
        // again.
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        return read_file(out);
    }

    ztest::TestEnv env;
};

} // namespace

TEST(KyCliLineTest, SplitsIntoAtMostTenTokens)
{
    KyCliLine cli;
    EXPECT_EQ(kyCli_split(&cli, "  zern\tcreate 5  0 127.0.0.2 1\r\n"), 6);
    EXPECT_STREQ(cli.tokens[0], "zern");
    EXPECT_STREQ(cli.tokens[5], "1");
    // Twelve words give ten tokens; "k" and "l" are dropped, not joined to the last token.
    EXPECT_EQ(kyCli_split(&cli, "a b c d e f g h i j k l"), 10);
    EXPECT_STREQ(cli.tokens[9], "j");
    EXPECT_EQ(kyCli_split(&cli, " \t \n"), 0);
    std::string longer(300, 'x');
    // A token keeps at most 127 characters: the 300 are cut, and the rest does not become a second
    // token.
    EXPECT_EQ(kyCli_split(&cli, longer.c_str()), 1);
    EXPECT_EQ(std::strlen(cli.tokens[0]), 127u);
}

TEST(KyCliLineTest, PasswordsAreNeverShown)
{
    struct Case {
        const char* line;
        const char* shown;
    };
    // The mask is four stars whatever the length, so "old" and "s3cret" look alike. Which tokens
    // are hidden depends on the command: the fifth one is masked in a vmcc login but shown in a
    // req.
    const Case cases[] = {
        { "ad cross_net login 00:11 admin s3cret", "ad cross_net login 00:11 admin **** " },
        { "vmcc 0 login admin s3cret", "vmcc 0 login admin **** " },
        { "vmcc 1 change_password admin old new", "vmcc 1 change_password admin **** **** " },
        { "vmcc 1 req get_str Ss_FV", "vmcc 1 req get_str Ss_FV " },
    };
    for (const Case& c : cases) {
        KyCliLine cli;
        kyCli_split(&cli, c.line);
        std::string text;
        for (const std::string& t : kyCli_shown_tokens(cli))
            text += t + " ";
        EXPECT_EQ(text, c.shown);
    }
}

TEST_F(CliTest, BuiltInCommands)
{
    std::string out = run("\n   \nHelp\nsource\nsource a b\nhelp\nexit\nzern never_reached\n");
    // The 20 characters are 3 for the empty line, 6 for the line of three blanks, 7 for "> Help"
    // and 4 of its answer; blank lines get no answer.
    EXPECT_EQ(out.substr(0, 20), "> \n>    \n> Help\n\tUnk");                        // a prompt, then the echoed line
    EXPECT_TRUE(out.size() >= 7 && out.substr(out.size() - 7) == "> exit\n") << out; // nothing after exit
    size_t unknown = 0;
    for (size_t p = out.find("\tUnknown command\n"); p != std::string::npos; p = out.find("\tUnknown command\n", p + 1))
        ++unknown;
    // The three are "Help", since case counts, "source" without a file and "source" with two.
    EXPECT_EQ(unknown, 3u);
    EXPECT_THAT(out,
                HasSubstr("\thelp\n\tquit\n\texit\t// the same as quit\n\tsource <command_file_name>\n"
                          "\tad bc <timeout_second>\n"));
    EXPECT_THAT(out, HasSubstr("\tad bc <timeout_second>\n\tvmcc list\n\tzern stop\n"));
    EXPECT_THAT(out, HasSubstr("\tzern status <zern_num> \n"));
    // Built-in commands stay inside the loop, and the zern line after exit would have been
    // recorded here.
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(CliTest, GroupsGetTheirLinesAndBadFormatsAreShownMasked)
{
    g_fits = 0;
    std::string out = run("zern a b c d e f g h i j k\nad cross_net login 00:11 admin s3cret\nvmcc list");
    ASSERT_EQ(g_seen.size(), 3u); // the last line has no line end and still runs
    // The line has twelve words, but the group gets the ten that the splitter keeps.
    EXPECT_EQ(g_seen[0].size(), 10u);
    // The group needs the real password; the mask is for the printed text alone.
    EXPECT_EQ(g_seen[1][5], "s3cret");
    EXPECT_EQ(g_seen[2], (std::vector<std::string> { "vmcc", "list" }));
    EXPECT_THAT(out, HasSubstr("\tillegal format: {zern a b c d e f g h i }\n"));
    EXPECT_THAT(out, HasSubstr("\tillegal format: {ad cross_net login 00:11 admin **** }\n"));
    EXPECT_THAT(out, Not(HasSubstr("s3cret")));
}

TEST_F(CliTest, CommandFilesNestAndEndOnTheirOwnQuit)
{
    std::string inner = file("inner", "zern from_inner\nquit\nzern after_quit\n");
    std::string self = env.root() + "/self";
    file("self", "source " + self + "\n");
    std::string out
        = run("source " + inner + "\nzern after_inner\nsource " + env.root() + "/missing\nsource " + self + "\n");
    // "after_quit" is missing because quit ends the inner file, while "after_inner" shows that the
    // outer file goes on.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0][1], "from_inner");
    EXPECT_EQ(g_seen[1][1], "after_inner");
    // A file that cannot be opened gives two messages: the reason, then the refused line.
    EXPECT_THAT(out, HasSubstr("\tError: can not open file " + env.root() + "/missing\n\tillegal format: {source "));
    EXPECT_THAT(out, HasSubstr("\tError: command files nest deeper than 8\n")); // a file that sources itself ends
}

TEST_F(CliTest, StandardInputGivesTheSameLinesAsAFileWithoutTheEcho)
{
    // A line longer than 127 characters is refused whole (never cut, its rest never run); one of
    // 127 runs; the last line needs no line end.
    const std::string secret(5000, 'p'); // more than one read of standard input
    // The 5 characters of "zern " and 122 more make exactly 127, the longest line that still runs.
    const std::string longest = "zern " + std::string(122, 'x');
    const std::string commands
        = "zern a\nvmcc 0 change_password admin old " + secret + "\n" + longest + "\nHelp\nad last";
    std::string from_file = run(commands);
    // The second run appends to the same list, so the first result is copied before the list is
    // emptied.
    auto seen_file = g_seen;
    g_seen.clear();
    std::string from_stdin = run(commands, true);
    EXPECT_EQ(g_seen, seen_file);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0][0], "zern");
    EXPECT_EQ(g_seen[1][1], std::string(122, 'x'));
    EXPECT_EQ(g_seen[2][0], "ad");
    const std::string refused = "\tError: a command line holds at most 127 characters; this one was not run\n";
    // Six prompts: one for each of the five lines and one more before the end of input is seen.
    // The lines given to a group print nothing, as g_fits is 1.
    EXPECT_EQ(from_stdin, "> > " + refused + "> > \tUnknown command\n> > ") << "prompts and answers only";
    // Even with the echo on, the refused line is not repeated, so its password stays out of the
    // output.
    EXPECT_THAT(from_file, HasSubstr("> " + refused + "> " + longest + "\n> Help\n\tUnknown command\n"));
    EXPECT_THAT(from_file, Not(HasSubstr("ppp")));
}
