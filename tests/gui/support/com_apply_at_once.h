// The COM page's apply step in one call on the calling thread, as the window runs it in two: its
// requests on a worker (AskComPortWork with ComPortWork::Apply), then the rest on the GUI thread
// (FinishComApply).
#pragma once

#include "com/com_apply.h"

namespace zgui {

inline ComApplyReport ApplyComChanges(GuiState& state, IRequestChannel& channel, const std::string& zern_ini,
                                      IInfoLog& log)
{
    const ComPortAnswers answers = AskComPortWork(ComPortWork::Apply, state.Mappings.Copy(), channel);
    return FinishComApply(state, answers, zern_ini, log);
}

} // namespace zgui
