// The COM mapping page's commands on the selected rows: Modify (its checks; the COM number
// dialog does the renumbering, com_renumber.h), Remove, Enable and Disable, and the port checks
// they share. A row finds its mapping by its key (address and port), never by its texts. Each
// command asks the engine what it must know, has the COM mappings make the change
// (com_mappings.h) and says what the window does next: show refusals, rebuild or refresh the
// list, run the apply step (com_apply.h), open the dialog. GUI thread only; the checks wait for the engine's replies.
#pragma once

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

// Modify: every selected, created and enabled mapping is checked. An open port refuses
// (ID_CLOSE_BEFORE_MODIFY, each such row's number), then a port whose state is not known
// (ID_COM_STATE_UNKNOWN), then a port the engine does not hold yet (ID_WAIT_BEFORE_MODIFY);
// existence is asked only while nothing refuses. Otherwise the dialog opens on the selected rows
// that name a mapping, none when the first selected row names none. Nothing changes here.
ComCommandAnswer ModifyComCheck(const GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                const LanguageTexts& texts);

// Remove: the whole mapped box of the first selected row that names one. Each of its created,
// enabled ports is checked as Modify checks (ID_CLOSE_BEFORE_REMOVE, ID_COM_STATE_UNKNOWN,
// ID_REMOVE_COM_FAILED for a port not there yet, though never for one whose create was refused;
// numbers listed once); a refusal changes nothing. Otherwise the box is removed
// (ComMappings::RemoveBox). Then the list is rebuilt and the apply runs.
ComCommandAnswer RemoveComTarget(GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                 const LanguageTexts& texts);

// Enable: each selected disabled mapping is enabled; one whose port still exists takes its number
// out of PendingComList (the port stays), any other puts it in (ascending; the apply creates the
// port). Asks nothing; the states are refreshed and the apply runs even when nothing changed.
ComCommandAnswer EnableComPorts(GuiState& state, const IRowList& rows);

// Disable: each selected enabled mapping is disabled, but for its port's state. A port never
// created just goes (its number leaves PendingComList and ReservedComList); a created port is
// asked whether it is open: not open, it is disabled and its number pending (ascending; the apply
// deletes the port); open, it stays on and is listed under ID_CLOSE_BEFORE_DISABLE (once per
// row); no answer, it stays on and is listed under ID_COM_STATE_UNKNOWN. The refusals come first,
// then the refresh and the apply for the rest.
ComCommandAnswer DisableComPorts(GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                 const LanguageTexts& texts);

} // namespace zgui
