// ky_top: one program that runs as the top process, the IPC hub, the virtual serial port bridge,
// the discovery role or a device manager, as its command line says.
#include "kyAd.h"
#include "kyIpcs.h"
#include "kyTop.h"
#include "kyTop_services.h"
#include "kyVmcc.h"
#include "kyZern.h"
#include "ky_entry.h"
#include "ky_log.h"

#include <csignal>

namespace {

int start_hub() { return ky_start_role({ "-ipcs" }); }
int not_built()
{
    ky_log("%s : the IPC client is not available in this build\n", KY_TAG_TOP);
    return 0;
}
void nothing() {}

} // namespace

int main(int argc, char** argv)
{
    // A peer that goes away must end a send with an error, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    kyTop_set_services({ start_hub, not_built, nothing, not_built, nothing, not_built, nothing, nothing,
                         not_built, not_built, kyTop_show_busynote });
    const KyRoleMains mains { kyTop_main, kyAd_main, kyVmcc_main, kyZern_main, kyIpcs_main };
    return ky_main(argc, argv, mains);
}
