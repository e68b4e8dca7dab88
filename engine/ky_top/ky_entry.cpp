// Program entry of ky_top (see ky_entry.h).
#include "ky_entry.h"

#include "kyTop.h"
#include "ky_log.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns the argument list into one role and runs it. The table maps each option text to a role,
// ky_select_role scans the arguments against it, and ky_main uses the index found there both to
// cut off the program's own part of the command line and to check what follows "-vmcc".
struct RoleOption {
    const char* text;
    KyRole role;
    int top_type;
};

// Compared in this order against each argument.
constexpr RoleOption kRoleOptions[] = {
    { "-gui", KyRole::Top, KY_TOP_GUI },
    { "-gui_only", KyRole::Top, KY_TOP_GUI_ONLY },
    { "-cli", KyRole::Top, KY_TOP_CLI },
    { "-cli_only", KyRole::Top, KY_TOP_CLI_ONLY },
    { "-ad", KyRole::Ad, 0 },
    { "-vmcc", KyRole::Vmcc, 0 },
    { "-zern", KyRole::Zern, 0 },
    { "-ipcs", KyRole::Ipcs, 0 },
};

} // namespace

KyRoleChoice ky_select_role(int argc, char** argv)
{
    KyRoleChoice choice;
    // Position on the command line outranks table order: "-ad -cli" selects Ad, and the later
    // option is ignored.
    for (int i = 0; i < argc; ++i) {
        for (const RoleOption& opt : kRoleOptions) {
            if (std::strcmp(argv[i], opt.text) == 0) {
                choice.role = opt.role;
                choice.top_type = opt.top_type;
                choice.option_index = i;
                choice.option = opt.text;
                return choice;
            }
        }
    }
    // Without a match the defaults stand: role Top, top_type 0, index -1 and a null option.
    return choice;
}

int ky_main(int argc, char** argv, const KyRoleMains& mains)
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, ">>\n");
    ky_log_create();
    ky_log_open();
    for (int i = 0; i < argc; ++i)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s: argv[%0d] = {%s}\n\n", KY_TAG_TOP, i, argv[i]);

    KyRoleChoice choice = ky_select_role(argc, argv);
    int i = choice.option_index;
    // Counts only the arguments before the role option, or all of them without one; this must
    // precede the role's main, which may start other roles.
    build_program_path(i < 0 ? argc : i, argv);

    if (choice.option && std::strcmp(choice.option, "-gui") == 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE,
               "\n\n~~~~~~~~~~~~~~~~~~  new kyTop w/ GUI interface ~~~~~~~~~~~~~~~~~~~~~\n\n");
    else if (choice.option && std::strcmp(choice.option, "-cli") == 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE,
               "\n\n~~~~~~~~~~~~~~~~~~  new kyTop w/ CLI interface ~~~~~~~~~~~~~~~~~~~~~\n\n");

    int result = 0;
    switch (choice.role) {
    case KyRole::Top: result = mains.top(choice.top_type); break;
    case KyRole::Ad: result = mains.ad(); break;
    case KyRole::Vmcc:
        // Two arguments must follow the option: with "-vmcc" at index 1, argc must be at least 4.
        if (argc <= i + 2) {
            std::fprintf(stderr, "Error: illegal -vmcc option. It should be \"-vmcc <ip_str> <port_num>\"\n");
            return -1;
        }
        result = mains.vmcc(argc, argv);
        break;
    case KyRole::Zern: result = mains.zern(); break;
    case KyRole::Ipcs: result = mains.ipcs(); break;
    }
    // A role's 0 or negative result becomes -1, which a POSIX shell sees as 255.
    int exit_code = result >= 1 ? 0 : -1;
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<< ret=%d\n", exit_code);
    return exit_code;
}
