// Role choice, the recorded program path and the exit codes of ky_top's entry.
#include "ky_entry.h"

#include "plat_spawn.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how ky_top's entry turns its arguments into a role, a program path and an exit code, with
// fakes in place of the role mains. Args owns the words and offers them as a null-terminated argv;
// a copy of it would still point into the first object's strings. The fakes return g_result, and
// fake_top() notes its type in g_called_type. The recorded path is shared state:
// build_program_path() has to run before the calls that read it.
struct Args {
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Args(std::vector<std::string> w) : words(std::move(w))
    {
        for (auto& s : words)
            ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
    char** argv() { return ptrs.data(); }
};

int g_result = 0;
int g_called_type = -1;
int fake_top(int type)
{
    g_called_type = type;
    return g_result;
}
int fake_role() { return g_result; }
int fake_vmcc(int, char**) { return g_result; }
const KyRoleMains kFakes { fake_top, fake_role, fake_vmcc, fake_role, fake_role };

} // namespace

TEST(KyEntry, RoleChoice)
{
    struct Case {
        std::vector<std::string> args;
        KyRole role;
        int top_type;
        // Position in argv of the option that decided, or -1 when none matched and the default
        // role was taken.
        int index;
    };
    const Case cases[] = {
        { { "ky_top" }, KyRole::Top, 0, -1 },
        { { "ky_top", "-gui" }, KyRole::Top, 0, 1 },
        { { "ky_top", "-gui_only" }, KyRole::Top, 2, 1 },
        { { "ky_top", "-cli" }, KyRole::Top, 1, 1 },
        { { "ky_top", "-cli_only" }, KyRole::Top, 3, 1 },
        { { "ky_top", "-cli", "-gui" }, KyRole::Top, 1, 1 }, // the first option decides
        { { "ky_top", "-GUI" }, KyRole::Top, 0, -1 },        // exact case only
        { { "ky_top", "-guix" }, KyRole::Top, 0, -1 },       // whole arguments only
        { { "ky_top", "x", "-ipcs" }, KyRole::Ipcs, 0, 2 },
        { { "ky_top", "-ad" }, KyRole::Ad, 0, 1 },
        { { "ky_top", "-zern", "-ad" }, KyRole::Zern, 0, 1 },
        { { "ky_top", "-vmcc", "1.2.3.4", "8889" }, KyRole::Vmcc, 0, 1 },
        { { "-ipcs" }, KyRole::Ipcs, 0, 0 }, // argv[0] is compared too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Args a(c.args);
        KyRoleChoice choice = ky_select_role(a.argc(), a.argv());
        EXPECT_EQ(choice.role, c.role);
        EXPECT_EQ(choice.top_type, c.top_type);
        EXPECT_EQ(choice.option_index, c.index);
    }
}

TEST(KyEntry, ProgramPathStartsTheOtherRoles)
{
    Args plain({ "/opt/zern/ky_top", "-gui" });
    // The first argument counts the leading words that belong to the program: with 1 just argv[0]
    // is kept, and "-gui" is not handed on to the other roles.
    build_program_path(1, plain.argv());
    EXPECT_EQ(quote_program_path(), "/opt/zern/ky_top ");
    EXPECT_EQ(ky_role_argv({ "-ipcs" }), (std::vector<std::string> { "/opt/zern/ky_top", "-ipcs" }));
    EXPECT_EQ(ky_role_program(), "/opt/zern/ky_top");

    // Started through PATH: the roles run this very program.
    Args bare({ "ky_top", "-gui" });
    build_program_path(1, bare.argv());
    EXPECT_EQ(ky_role_program(), plat::self_exe_path());

    // Blanks inside the path stay inside one argument; the log text quotes them.
    Args blanks({ "/my apps/zern dir/ky_top", "x", "-cli" });
    build_program_path(2, blanks.argv());
    // Each blank inside the text is quoted, also the one that joins the two words, while the
    // closing blank stays bare.
    EXPECT_EQ(quote_program_path(), "/my\" \"apps/zern\" \"dir/ky_top\" \"x ");
    EXPECT_EQ(ky_role_argv({ "-vmcc", "::1", "8889", "0", "3" }),
              (std::vector<std::string> { "/my apps/zern dir/ky_top", "x", "-vmcc", "::1", "8889", "0", "3" }));
}

TEST(KyEntry, ExitCodeFollowsTheRoleResult)
{
    ztest::TestEnv env;
    struct Case {
        int result;
        int exit_code;
    };
    // A positive role result becomes exit code 0; zero and negative results become -1.
    for (Case c : { Case { 1, 0 }, Case { 5, 0 }, Case { 0, -1 }, Case { -7, -1 } }) {
        SCOPED_TRACE(c.result);
        g_result = c.result;
        Args a({ "ky_top", "-cli_only" });
        // Cleared in each round, or the 3 left by the round before would hide a role that was not
        // called.
        g_called_type = -1;
        EXPECT_EQ(ky_main(a.argc(), a.argv(), kFakes), c.exit_code);
        EXPECT_EQ(g_called_type, 3);
    }
    g_result = 1;
    Args bad({ "ky_top", "-vmcc", "1.2.3.4" });
    // The fakes would return 1 here, so the -1 comes from the missing port and not from the role.
    EXPECT_EQ(ky_main(bad.argc(), bad.argv(), kFakes), -1);
    Args good({ "ky_top", "-vmcc", "1.2.3.4", "8889" });
    EXPECT_EQ(ky_main(good.argc(), good.argv(), kFakes), 0);
}
