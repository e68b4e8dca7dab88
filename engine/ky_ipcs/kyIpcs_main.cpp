// Entry of the IPC hub role. The role itself is not built yet: it ends at once.
#include "kyIpcs.h"

#include "ky_log.h"

int kyIpcs_main()
{
    ky_log("%s : the IPC hub role is not available in this build\n", KY_TAG_TOP);
    return 0;
}
