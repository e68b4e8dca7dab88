// Entry of the top process. Start-up and the services are not built yet: it ends at once.
#include "kyTop.h"

#include "ky_log.h"

int kyTop_main(int top_type)
{
    ky_log("%s : the top process (type %d) is not available in this build\n", KY_TAG_TOP, top_type);
    return 0;
}
