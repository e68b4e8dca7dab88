// The top process's upkeep between requests (see kyTop_upkeep.h).
//
// A hub that went away is replaced: the top process starts a new one (a second hub ends at its
// lock, so this is harmless when another process started one already) and joins it. The top
// process starts the hub, because it is the one that needs it now and the one that starts it at
// every start-up; the bridge only joins whichever hub it finds, as it runs on when no top process
// is there. With the old hub, discovery and the device managers lost their links and ended; a
// bridge without ports ended too.
#include "kyTop_upkeep.h"

#include "kyIpc.h"
#include "kyTop_ad.h"
#include "kyTop_vmcc.h"
#include "kyTop_zern.h"
#include "ky_bounds.h"
#include "ky_log.h"
#include "ky_program_path.h"

#include <cstring>
#include <string>

namespace {

// Joins a new hub; false when no hub could be joined (tried again at the next upkeep).
bool rejoin_hub()
{
    if (KyIpcHook* old = kyIpc_master()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : the link to the hub has ended: a hub is started and joined again\n",
               KY_TAG_TOP);
        kyIpc_set_master(nullptr);
        kyIpc_unhook(old); // its link is gone: this only frees it
    }
    int rc = ky_start_role({ "-ipcs" });
    if (rc != 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : cannot start the hub : %s\n", KY_TAG_TOP, std::strerror(rc));
    KyIpcHook* hook = kyIpc_hook(KY_HOOK_NAME_MASTER, KY_HOOK_MASTER);
    if (!hook) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE,
               "%s : cannot join the IPC hub as MASTER; tried again after the next command\n", KY_TAG_TOP);
        return false;
    }
    kyIpc_set_master(hook);
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : joined the new hub as MASTER\n", KY_TAG_TOP);
    kyTop_vmcc_forget_all();
    kyTop_zern_recover();
    kyTop_ad_recover();
    return true;
}

} // namespace

int kyTop_upkeep_fd()
{
    KyIpcHook* master = kyIpc_master();
    return master && !kyIpc_M_link_lost() ? master->link.sock : -1;
}

void kyTop_upkeep()
{
    // A recovery may itself lose what it recovers (the new hub dies too): a few rounds, each
    // bounded, and what is left waits for the next upkeep.
    for (int round = 0; round < KY_TOP_UPKEEP_ROUNDS; ++round) {
        const bool hub_gone = !kyIpc_M_take_arrived();
        bool zern_gone = false, ad_gone = false;
        for (const std::string& role : kyIpc_M_take_gone()) {
            zern_gone |= role == KY_HOOK_NAME_ZERN;
            ad_gone |= role == KY_HOOK_NAME_AD;
        }
        if (hub_gone) {
            // A new hub makes the roles' reports moot: every role is recovered with it.
            if (!rejoin_hub())
                return;
            continue;
        }
        if (!zern_gone && !ad_gone)
            return;
        if (zern_gone)
            kyTop_zern_recover();
        if (ad_gone)
            kyTop_ad_recover();
    }
}
