// The COM mapping page's decisions over its list: which commands a selection enables, what the
// commands on the selected mappings answer (com_commands.h), the list's build, and what its poll
// does (ask the engine for the COM states while the page shows; redraw the states last known
// while the engine works for a box). Rows are found by the mapping each carries (its key), never
// by their texts. It opens nothing itself; the window shows what it answers. GUI thread only.
#pragma once

#include "com/com_commands.h"
#include "com/com_status_poll.h"
#include "engine/request_channel.h"
#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"
#include "window/main_texts.h"
#include "window/row_list.h"

#include <cstdint>
#include <vector>

namespace zgui {

struct ComPageParts {
    GuiState& state;
    IRowList& rows; // the COM list
    IRequestChannel& channel;
    const LanguageTexts& texts; // of the window's current language
    const int32_t& view_context;
};

class ComPage {
public:
    explicit ComPage(ComPageParts parts) : p_(parts) {}

    // Whether the commands on selected mappings (Modify, Remove, Enable, Disable) are enabled:
    // while some row is selected.
    bool CommandsEnabled() const { return AnyRowSelected(p_.rows); }

    // Rows came or went: one row per port mapping, numbered from 1.
    void Rebuild();
    // Asks the engine for each mapping's COM state and rewrites the rows.
    void RefreshStatus();
    // The same refresh in the steps of com_status_poll.h, so that a worker can ask: the questions
    // now, then the answers once they came (kept on the mappings, the rows rewritten).
    std::vector<ComStatusQuestion> StatusQuestions() const;
    void AdoptStatus(const std::vector<ComStatusAnswer>& answers);
    // Rewrites the rows from the states last known, asking nothing (the texts follow the language).
    void RedrawStatus();
    // Whether the poll timer's tick refreshes the states: only while the page shows.
    bool PollDue() const { return p_.view_context == VIEW_COM_MAPPING; }

    // The commands that check ports (Modify, Remove, Disable) in the steps of com_commands.h, so
    // that a worker can ask: the check of the rows selected now, then, once its questions were
    // answered, what the window does next.
    ComCheck BeginCheck(ComCheckCommand command) const;
    ComCommandAnswer FinishCheck(const ComCheck& check, const std::vector<ComStatusAnswer>& answers);
    // The commands on the selected mappings at once (a check asks on this thread); each says what
    // the window does next.
    ComCommandAnswer Modify();
    ComCommandAnswer Remove();
    ComCommandAnswer Enable();
    ComCommandAnswer Disable();

private:
    ComPageParts p_;
};

} // namespace zgui
