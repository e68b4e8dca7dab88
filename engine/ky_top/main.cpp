// ky_top: one program that runs as the top process, the IPC hub, the virtual serial port bridge,
// the discovery role or a device manager, as its command line says. Here the top process's
// services and command groups are joined to the parts that carry them out.
#include "kyAd.h"
#include "kyIpc.h"
#include "kyIpcs.h"
#include "kyTop.h"
#include "kyTop_ad.h"
#include "kyTop_cli.h"
#include "kyTop_gui.h"
#include "kyTop_services.h"
#include "kyTop_upkeep.h"
#include "kyTop_vmcc.h"
#include "kyTop_zern.h"
#include "kyVmcc.h"
#include "kyZern.h"
#include "ky_entry.h"

#include <csignal>
#include <cstdio>

namespace {

int start_hub() { return ky_start_role({ "-ipcs" }); }

int hook_master()
{
    KyIpcHook* hook = kyIpc_hook(KY_HOOK_NAME_MASTER, KY_HOOK_MASTER);
    kyIpc_set_master(hook);
    return hook ? 1 : 0;
}

void unhook_master()
{
    if (KyIpcHook* hook = kyIpc_master()) {
        kyIpc_set_master(nullptr);
        kyIpc_unhook(hook);
    }
}

int zern_start() { return kyTop_zern_start(); }
void vmcc_init() { kyTop_vmcc_init(quote_program_path().c_str()); }
int ad_start() { return kyTop_ad_start(); }
void ad_terminate() { kyTop_ad_terminate(); }

int main_cli()
{
    kyTop_cli_set_groups({ kyTop_cli_ad, kyTop_cli_vmcc, kyTop_cli_zern, kyTop_ad_help, kyTop_vmcc_help, kyIpc_master(),
                           kyTop_upkeep_fd, kyTop_upkeep });
    return kyTop_main_cli(stdin);
}

} // namespace

int main(int argc, char** argv)
{
    // A peer that goes away must end a send with an error, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    kyTop_set_services({ start_hub, hook_master, unhook_master, zern_start, vmcc_init, ad_start, ad_terminate,
                         kyTop_vmcc_terminate_all, kyTop_main_gui, main_cli, kyTop_show_busynote });
    const KyRoleMains mains { kyTop_main, kyAd_main, kyVmcc_main, kyZern_main, kyIpcs_main };
    return ky_main(argc, argv, mains);
}
