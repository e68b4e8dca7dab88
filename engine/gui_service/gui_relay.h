// The settings relay: one get or set of one box setting through the box's device manager.
#pragma once

#include "gui_backends.h"

#include <cstdint>
#include <string>

enum GuiToVmccOperation : int32_t { GUI_TO_VMCC_SET = 0, GUI_TO_VMCC_GET = 1 };
enum GuiToVmccType : int32_t { GUI_TO_VMCC_U32 = 0, GUI_TO_VMCC_S32 = 1, GUI_TO_VMCC_TEXT = 2 };

struct GuiToVmccRequest {
    int32_t operation = GUI_TO_VMCC_GET;
    std::string name; // setting name, already formatted ("SP_P2_BR")
    int32_t value_type = GUI_TO_VMCC_U32;
    int32_t slot = -1;
    uint32_t value_u32 = 0; // set of a u32
    std::string value_text; // set of a text
};

// The relay's result of a successful get.
struct GuiToVmccResult {
    uint32_t word = 0;
    std::string text;
};

// 0 on success, 1 on failure. A slot that is not a manager in use fails without any request.
int kyTop_GuiToVmcc(GuiBackends& backends, const GuiToVmccRequest& request, GuiToVmccResult* result);
