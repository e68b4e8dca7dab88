// ky_top: one program that runs as the top process, the IPC hub, the virtual serial port bridge,
// the discovery role or a device manager, as its command line says.
#include "kyAd.h"
#include "kyIpcs.h"
#include "kyTop.h"
#include "kyVmcc.h"
#include "kyZern.h"
#include "ky_entry.h"

#include <csignal>

int main(int argc, char** argv)
{
    // A peer that goes away must end a send with an error, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    const KyRoleMains mains { kyTop_main, kyAd_main, kyVmcc_main, kyZern_main, kyIpcs_main };
    return ky_main(argc, argv, mains);
}
