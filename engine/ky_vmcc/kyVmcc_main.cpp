// Entry of the device-manager role. The role itself is not built yet: it ends at once.
#include "kyVmcc.h"

#include "ky_log.h"

int kyVmcc_main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    ky_log("%s : the device manager role is not available in this build\n", KY_TAG_TOP);
    return 0;
}
