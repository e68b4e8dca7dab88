// The apply step of the COM mapping page: brings the engine's virtual COM ports and ZERN.ini in
// line with the COM mappings after a command or dialog changed them (com_mappings.h), and says
// what went wrong. Every change of the mappings ends here; apart from the start-up restore
// (com_manage.h) and the engine's return (engine_link.h) it is the only code that creates or
// deletes virtual COM ports, and the only one that saves ZERN.ini. Its requests run on a worker
// (com_port_work.h: ComPortWork::Apply); the rest of it on the GUI thread.
#pragma once

#include "com/com_number_list.h"
#include "com/com_port_work.h"
#include "pipe/request_channel.h"
#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"

#include <string>
#include <vector>

namespace zgui {

// What an apply could not do: the refusals of its passes (com_mappings.h) and its save.
struct ComApplyReport : ComApplyRefusals {
    bool saved = true;          // ZERN.ini written
    int save_errno = 0;         // why not: the write failed ...
    bool kept = false;          // ... ZERN.ini could not be read at start-up and is kept ...
    std::string folder_refusal; // ... or its folder is refused: the folder and why
};

// The step, in its order:
//  1. asks the engine for the COM numbers in use (QueryUsedComPorts);
//  2. to 5. carries out the mappings' apply plan (ComMappings::ApplyPendingChanges): the new
//     mappings screened against the mappings, not against the list view; creates and disables;
//     the deletions of removed and renumbered mappings; the numbers settled;
//  6. saves ComMappingList to `zern_ini` (a failure keeps the old file and the lists as they are,
//     with "fopen Error: <errno>" on standard error); ZERN.ini is never read back; a ZERN.ini
//     that start-up could not read, or one in a refused folder, is not saved over (own_files.h);
//  7. the device list's COM-number texts and the monitored ports' COM numbers follow the mappings.
// Log lines: "COM Port Added: <IP>,Port<p>,COM<n>" per create, "COM Port Deleted: ..." per delete.
// Steps 1 to 5 run on a worker (StartComPortWork with ComPortWork::Apply); once it has asked the
// engine, FinishComApply takes steps 1 to 5 from its answers, then does 6 and 7. GUI thread.
ComApplyReport FinishComApply(GuiState& state, const ComPortAnswers& answers, const std::string& zern_ini,
                              IInfoLog& log);

// Step 6 alone, asking the engine nothing: the window closes while an apply still waits for
// the engine, and the mappings as they stand are kept for the next start-up to make.
ComApplyReport SaveComMappings(const GuiState& state, const std::string& zern_ini);

// The COM-number text of each device (the created ports of the mapping whose address is one of
// the device's, "" when none) and the COM number of each monitored port (its mapping's, 0 when
// none).
void RefreshMappedComNumbers(GuiState& state);

// A report text: the text, a blank line, then "COM<n>" per number, one a line.
std::string ComNumberMessage(const std::string& text, const ComNumberList& numbers);

// The report's message boxes, each only when it has something to say, in this order: disable and
// removal failures, the save's failure ("Open ZERN.ini failed.(<errno>)", or ID_ZERN_INI_KEPT for
// a file kept, or the folder's refusal), numbers in use, duplicates, refused creates.
std::vector<WindowMessage> ComApplyMessages(const ComApplyReport& report, const LanguageTexts& texts);

} // namespace zgui
