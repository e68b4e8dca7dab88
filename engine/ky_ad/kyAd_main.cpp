// Entry of the discovery role. The role itself is not built yet: it ends at once.
#include "kyAd.h"

#include "ky_log.h"

int kyAd_main()
{
    ky_log("%s : the discovery role is not available in this build\n", KY_TAG_TOP);
    return 0;
}
