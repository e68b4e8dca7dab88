// The COM mapping page's commands on the selected rows: Modify (its checks; the COM number
// dialog does the renumbering, com_renumber.h), Remove, Enable and Disable, and the port checks
// they share. A row finds its mapping by its key (address and port), never by its texts. Each
// command asks the engine what it must know, has the COM mappings make the change
// (com_mappings.h) and says what the window does next: show refusals, rebuild or refresh the
// list, run the apply step (com_apply.h), open the dialog.
//
// The commands that check ports (Modify, Remove, Disable) ask the engine two questions per port,
// hundreds with hundreds of mappings: they run in the three steps of com_status_poll.h, so that
// a worker asks while the window goes on:
//  1. on the GUI thread, the check is taken: the rows selected when the command was given, the
//     ports it looks at as they stand, and its questions (BeginComCheck);
//  2. anywhere, the engine is asked (AskComStatuses, as the check says);
//  3. on the GUI thread again, the command decides from the answers over the mappings as they
//     stand then (FinishComCheck). A port removed or changed in between (its COM number, or
//     whether it is enabled or created) counts as a row that no longer names a mapping.
// GUI thread only, but for step 2.
#pragma once

#include "com/com_status_poll.h"
#include "engine/request_channel.h"
#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/row_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zgui {

// The selected rows of the COM list, in list order (ComRowKey: com_mappings.h).
std::vector<ComRowKey> SelectedComRows(const IRowList& rows);

// What the engine says about one COM port. An answer that does not come, or does not belong,
// is Unknown: a command never takes it for "not open", as it could then delete a port an
// application holds.
enum class ComPortAnswer { No, Yes, Unknown };

// Whether an application has the port open (the status query; 1 and 2 are open).
ComPortAnswer AskComPortOpen(IRequestChannel& channel, uint32_t com);
// Whether the engine holds the port (the existence query).
ComPortAnswer AskComPortExists(IRequestChannel& channel, uint32_t com);

// What the window does after a command, in this order.
struct ComCommandAnswer {
    std::vector<std::string> messages; // error boxes, shown first, in order
    bool rebuild_list = false;         // rows came or went: rebuild the COM list
    bool refresh_status = false;       // refresh the COM list's states
    bool apply = false;                // run the apply step
    std::vector<ComRowKey> dialog_rows; // not empty: open the COM number dialog on these rows
};

// The commands that check ports before they act:
//  - Modify: every selected, created and enabled mapping is checked. An open port refuses
//    (ID_CLOSE_BEFORE_MODIFY, each such row's number), then a port whose state is not known
//    (ID_COM_STATE_UNKNOWN), then a port the engine does not hold yet (ID_WAIT_BEFORE_MODIFY);
//    existence is asked only while nothing refuses. Otherwise the dialog opens on the selected
//    rows that name a mapping, none when the first selected row names none. Nothing changes here.
//  - Remove: the whole mapped box of the first selected row that names one. Each of its created,
//    enabled ports is checked as Modify checks (ID_CLOSE_BEFORE_REMOVE, ID_COM_STATE_UNKNOWN,
//    ID_REMOVE_COM_FAILED for a port not there yet, though never for one whose create was
//    refused; numbers listed once); a refusal changes nothing. Otherwise the box is removed
//    (ComMappings::RemoveBox). Then the list is rebuilt and the apply runs. A box that changed
//    while the engine was asked is not removed.
//  - Disable: each selected enabled mapping is disabled, but for its port's state. A port never
//    created just goes (its number leaves PendingComList and ReservedComList); a created port is
//    asked whether it is open: not open, it is disabled and its number pending (ascending; the
//    apply deletes the port); open, it stays on and is listed under ID_CLOSE_BEFORE_DISABLE (once
//    per row); no answer, it stays on and is listed under ID_COM_STATE_UNKNOWN. The refusals come
//    first, then the refresh and the apply for the rest.
enum class ComCheckCommand { Modify, Remove, Disable };

// A port a check looks at, as it stood when the command was given.
struct ComCheckedPort {
    ComRowKey key;
    uint16_t com = 0;
    uint8_t enabled = 0;
    uint8_t created = 0;
    uint8_t create_failed = 0;
};

struct ComCheck {
    ComCheckCommand command = ComCheckCommand::Modify;
    std::vector<ComRowKey> rows;       // selected when the command was given, in list order
    std::string target;                // Remove: the address of the box it removes, "" for none
    std::vector<ComCheckedPort> ports; // Modify, Disable: of the rows that named a mapping; Remove: the box's
    std::vector<ComStatusQuestion> questions; // for the engine; none: the decision needs no answer
    ComAsk ask = ComAsk::Both;
};

// Step 1: the check of `command` on `rows`, the rows selected when it was given.
ComCheck BeginComCheck(ComCheckCommand command, const GuiState& state, std::vector<ComRowKey> rows);
// Step 3: the command's decision and its changes, from the answers to the check's questions.
ComCommandAnswer FinishComCheck(GuiState& state, const ComCheck& check, const std::vector<ComStatusAnswer>& answers,
                                const LanguageTexts& texts);

// The three steps at once on the selected rows, asking on the calling thread.
ComCommandAnswer ModifyComCheck(GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                const LanguageTexts& texts);
ComCommandAnswer RemoveComTarget(GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                 const LanguageTexts& texts);
ComCommandAnswer DisableComPorts(GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                 const LanguageTexts& texts);

// Enable: each selected disabled mapping is enabled; one whose port still exists takes its number
// out of PendingComList (the port stays), any other puts it in (ascending; the apply creates the
// port). Asks nothing; the states are refreshed and the apply runs even when nothing changed.
ComCommandAnswer EnableComPorts(GuiState& state, const IRowList& rows);

} // namespace zgui
