// Program entry of ky_top: picks the role from the command line, records how to start the other
// roles, and hands over to the role's main function.
#pragma once

#include "ky_program_path.h"

enum class KyRole { Top, Ad, Vmcc, Zern, Ipcs };

// What the command line asks for.
struct KyRoleChoice {
    KyRole role = KyRole::Top;
    int top_type = 0;      // for KyRole::Top (KyTopType)
    int option_index = -1; // index of the deciding option, -1 when none was found
    const char* option = nullptr;
};

// The first argument (from argv[0] on) that equals a role option decides; options are compared
// exactly, in the order -gui, -gui_only, -cli, -cli_only, -ad, -vmcc, -zern, -ipcs.
KyRoleChoice ky_select_role(int argc, char** argv);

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
