// The COM mapping page's decisions over its list: the list itself (one row per port mapping with
// the columns "#", model, box address, box port, "COM<n>" and the connection state), which
// commands a selection enables, what its poll does (ask the engine for the COM states while the
// page shows; redraw the states last known while the engine works for a box), and the commands
// on the selected mappings: Modify (its checks; the COM number dialog does the renumbering,
// com_renumber.h), Remove, Enable and Disable. Rows are found by the mapping each carries (its
// key: address and port), never by their texts. Each command asks the engine what it must know,
// has the COM mappings make the change (com_mappings.h) and says what the window does next; the
// page opens nothing itself. The list is com_page.cpp, the commands com_page_commands.cpp.
//
// The commands that check ports (Modify, Remove, Disable) ask the engine two questions per port,
// hundreds with hundreds of mappings: they run in the three steps of com_status_poll.h, so that
// a worker asks while the window goes on:
//  1. on the GUI thread, the check is taken: the rows selected when the command was given, the
//     ports it looks at as they stand, and its questions (BeginCheck);
//  2. anywhere, the engine is asked (AskComStatuses, as the check says);
//  3. on the GUI thread again, the command decides from the answers over the mappings as they
//     stand then (FinishCheck). A port removed or changed in between (its COM number, or
//     whether it is enabled or created) counts as a row that no longer names a mapping.
// GUI thread only, but for step 2.
#pragma once

#include "com/com_status_poll.h"
#include "pipe/request_channel.h"
#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"
#include "window/main_texts.h"
#include "window/row_list.h"
#include "window/view_context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zgui {

enum ComColumn {
    COM_COL_NO = 0,
    COM_COL_TYPE,
    COM_COL_IP,
    COM_COL_PORT,
    COM_COL_COM_PORT,
    COM_COL_STATUS,
    COM_COLUMNS,
};

// What the window does after a command, in this order.
struct ComCommandAnswer {
    std::vector<std::string> messages;  // error boxes, shown first, in order
    bool rebuild_list = false;          // rows came or went: rebuild the COM list
    bool refresh_status = false;        // refresh the COM list's states
    bool apply = false;                 // run the apply step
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
    std::vector<ComRowKey> rows;              // selected when the command was given, in list order
    std::string target;                       // Remove: the address of the box it removes, "" for none
    std::vector<ComCheckedPort> ports;        // Modify, Disable: of the rows that named a mapping; Remove: the box's
    std::vector<ComStatusQuestion> questions; // for the engine; none: the decision needs no answer
    ComAsk ask = ComAsk::Both;
};

struct ComPageParts {
    GuiState& state;
    IRowList& rows; // the COM list
    IRequestChannel& channel;
    const LanguageTexts& texts; // of the window's current language
    const ViewContext& view_context;
};

class ComPage {
public:
    explicit ComPage(ComPageParts parts) : p_(parts) {}

    // Whether the commands on selected mappings (Modify, Remove, Enable, Disable) are enabled:
    // while some row is selected.
    bool CommandsEnabled() const { return AnyRowSelected(p_.rows); }

    // Rows came or went: empties the list and adds one row per port mapping, entry by entry,
    // numbered from 1. No request is sent.
    void RebuildComList();
    // For each row's enabled mapping asks the engine whether an application has its COM port open
    // and whether the port exists, keeps the answers on the mapping (an unanswered question keeps
    // the last answer) and rewrites the row; a disabled mapping is shown closed without asking. A
    // COM number seen to exist is no longer reserved. The steps below at once, on this thread.
    void RefreshComStatus();
    // The same refresh in the steps of com_status_poll.h, so that a worker can ask: the questions
    // now, then the answers once they came (kept on the mappings, the rows rewritten).
    std::vector<ComStatusQuestion> StatusQuestions() const;
    void AdoptStatus(const std::vector<ComStatusAnswer>& answers);
    // Rewrites each row from the answers its mapping keeps, asking nothing (while the engine works
    // for a box; the texts follow the language); a disabled mapping reads closed.
    void RedrawStatus();
    // Whether the poll timer's tick refreshes the states: only while the page shows.
    bool PollDue() const { return p_.view_context.Value() == VIEW_COM_MAPPING; }

    // The commands that check ports (Modify, Remove, Disable) in the steps above.
    // Step 1: the check of `command` on the rows selected now.
    ComCheck BeginCheck(ComCheckCommand command) const;
    // Step 3: the command's decision and its changes, from the answers to the check's questions.
    ComCommandAnswer FinishCheck(const ComCheck& check, const std::vector<ComStatusAnswer>& answers);
    // The three steps at once on the selected rows, asking on this thread; each says what the
    // window does next.
    ComCommandAnswer Modify();
    ComCommandAnswer Remove();
    ComCommandAnswer Disable();
    // Enable: each selected disabled mapping is enabled; one whose port still exists takes its
    // number out of PendingComList (the port stays), any other puts it in (ascending; the apply
    // creates the port). Asks nothing; the states are refreshed and the apply runs even when
    // nothing changed.
    ComCommandAnswer Enable();

private:
    // The mapping a row stands for (its key).
    ComRowKey RowKeyOf(int row) const;
    // The selected rows, in list order.
    std::vector<ComRowKey> SelectedRows() const;
    ComCommandAnswer CheckAtOnce(ComCheckCommand command);

    ComPageParts p_;
};

} // namespace zgui
