// The settings relay (see gui_relay.h).
#include "gui_relay.h"

#include "kyIpc.h"
#include "ky_log.h"

#include <cstdio>

// Turns one get or set into a single call on the box's manager and reduces the answer to 0 or 1.
// Operation, slot and value type are checked first, so a setting is asked for or changed only on a
// slot in use and as a u32 or a text. A successful get fills just the result field of its type; a
// set leaves the result alone.
int kyTop_GuiToVmcc(GuiBackends& backends, const GuiToVmccRequest& request, GuiToVmccResult* result)
{
    if (request.operation != GUI_TO_VMCC_GET && request.operation != GUI_TO_VMCC_SET)
        return 0;
    // The range test comes first, so the backend is asked only about slots 0 to 7; the default
    // slot -1 ends here.
    if (request.slot < 0 || request.slot > 7 || !backends.vmcc_slot_used(request.slot)) {
        std::printf("Error: illegal VMCC serial\n");
        std::fflush(stdout);
        return 1;
    }
    if (request.value_type != GUI_TO_VMCC_U32 && request.value_type != GUI_TO_VMCC_TEXT) {
        // The service never relays s32 settings.
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "not implemented yet\n");
        return 1;
    }
    const bool text = request.value_type == GUI_TO_VMCC_TEXT;
    if (request.operation == GUI_TO_VMCC_GET) {
        int answer = text ? backends.vmcc_get_str(request.slot, request.name, &result->text)
                          : backends.vmcc_get_u32(request.slot, request.name, &result->word);
        int expected = text ? VMCC_RSP_GET_STR_OK : VMCC_RSP_GET_U32_OK;
        if (answer != expected) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "Error: rsp ERROR (%0d), expected %s (%0d)\n", answer,
                   text ? "RSP_GET_STR_OK" : "RSP_GET_U32_OK", expected);
            return 1;
        }
        return 0;
    }
    int answer = text ? backends.vmcc_set_str(request.slot, request.name, request.value_text)
                      : backends.vmcc_set_u32(request.slot, request.name, request.value_u32);
    if (answer != RSP_OK) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "Error: rsp ERROR\n");
        return 1;
    }
    return 0;
}
