// Entry of the virtual serial port bridge role. The role itself is not built yet: it ends at once.
#include "kyZern.h"

#include "ky_log.h"

int kyZern_main()
{
    ky_log("%s : the virtual serial port bridge role is not available in this build\n", KY_TAG_TOP);
    return 0;
}
