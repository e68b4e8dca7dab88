// Program entry of ky_top: picks the role from the command line, records how to start the other
// roles, and hands over to the role's main function.
#pragma once

#include <string>
#include <vector>

enum class KyRole { Top, Ad, Vmcc, Zern, Ipcs };

// What the command line asks for.
struct KyRoleChoice {
    KyRole role = KyRole::Top;
    int top_type = 0;        // for KyRole::Top (KyTopType)
    int option_index = -1;   // index of the deciding option, -1 when none was found
    const char* option = nullptr;
};

// The first argument (from argv[0] on) that equals a role option decides; options are compared
// exactly, in the order -gui, -gui_only, -cli, -cli_only, -ad, -vmcc, -zern, -ipcs.
KyRoleChoice ky_select_role(int argc, char** argv);

// Records argv[0] .. argv[count-1] as the program path with which the top process starts the
// other roles (and its log text, blanks quoted as the old start command had them).
void build_program_path(int count, char** argv);

// The recorded program path as text: each argument followed by one blank, every blank but the
// final one written as quote, blank, quote. Kept for the log.
std::string quote_program_path();

// The argument vector that starts another role of this program: the recorded program path,
// then `role_args` (for example {"-ipcs"} or {"-vmcc", address, port, "0", n}).
std::vector<std::string> ky_role_argv(const std::vector<std::string>& role_args);

// The role main functions; tests pass their own.
struct KyRoleMains {
    int (*top)(int top_type);
    int (*ad)();
    int (*vmcc)(int argc, char** argv);
    int (*zern)();
    int (*ipcs)();
};

// The whole of main: log, role choice, hand-over. Exit code 0 when the role returned 1 or more,
// -1 otherwise (and after a "-vmcc" argument error).
int ky_main(int argc, char** argv, const KyRoleMains& mains);
