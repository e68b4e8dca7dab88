// The COM mapping page's Modify, Remove, Enable and Disable commands (see com_commands.h).
#include "com/com_commands.h"

#include "com/com_apply.h"
#include "com/com_list.h"
#include "model/model_lookups.h"

#include "gui_codes.h"


namespace zgui {

namespace {

// Turns one engine query into three answers: no usable reply gives Unknown, 0 gives No, and any
// other value gives Yes, so the open states 1 and 2 need no telling apart. Modify, Remove and
// Disable count on Unknown staying separate from No, because for the open query only No lets them
// go on.
ComPortAnswer Ask(IRequestChannel& channel, uint8_t code, uint32_t com)
{
    uint32_t value = 0;
    if (!AskComPort(channel, code, uint16_t(com), &value))
        return ComPortAnswer::Unknown;
    return value != 0 ? ComPortAnswer::Yes : ComPortAnswer::No;
}

// For lists that name a COM number once even when several of the checked mappings carry it.
void AppendOnce(ComNumberList& list, uint32_t n)
{
    if (!list.Contains(n))
        list.Append(n);
}

// The refusals a check found; the first list that holds numbers is the one the user is told of.
struct PortCheck {
    ComNumberList BusyComList;    // open in an application
    ComNumberList UnknownComList; // the engine did not tell
    ComNumberList WaitingComList; // not made yet

    bool Refuses() const { return !BusyComList.empty() || !UnknownComList.empty() || !WaitingComList.empty(); }

    // Call only when Refuses() is true: the last return takes the waiting list unseen, and with
    // three empty lists it would give the waiting text without a number. A port open in an
    // application outranks an unknown state, which outranks a port not made yet.
    std::string Message(const LanguageTexts& texts, const char* open_key, const char* waiting_key) const
    {
        if (!BusyComList.empty())
            return ComNumberMessage(texts(open_key), BusyComList);
        if (!UnknownComList.empty())
            return ComNumberMessage(texts("ID_COM_STATE_UNKNOWN"), UnknownComList);
        return ComNumberMessage(texts(waiting_key), WaitingComList);
    }
};

} // namespace

// Walks the rows from the top, so the front key is the topmost selected row; ModifyComCheck and
// RemoveComTarget both depend on that order.
std::vector<ComRowKey> SelectedComRows(const IRowList& rows)
{
    std::vector<ComRowKey> keys;
    for (int row = 0; row < rows.RowCount(); ++row)
        if (rows.IsSelected(row))
            keys.push_back(ComRowOf(rows, row));
    return keys;
}

ComPortAnswer AskComPortOpen(IRequestChannel& channel, uint32_t com)
{
    return Ask(channel, guiwire::GUI_REQ_COM_STATUS_QUERY, com);
}

ComPortAnswer AskComPortExists(IRequestChannel& channel, uint32_t com)
{
    return Ask(channel, guiwire::GUI_REQ_COM_EXIST_QUERY, com);
}

// Gathers refusals over the whole selection before deciding, so one message can name several
// ports. It changes no mapping: the result is either a message or the rows for the dialog.
ComCommandAnswer ModifyComCheck(const GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                const LanguageTexts& texts)
{
    ComCommandAnswer answer;
    PortCheck check;
    std::vector<ComRowKey> resolved;
    for (const ComRowKey& key : SelectedComRows(rows)) {
        const CComPortInfo* port = state.Mappings.ResolveComRow(key);
        if (!port)
            continue;
        // Kept before the created and enabled test, so a disabled or not yet created mapping still
        // reaches the dialog, only without being asked about.
        resolved.push_back(key);
        if (!port->Created || !port->Enabled)
            continue; // no COM port to be open
        const ComPortAnswer open = AskComPortOpen(channel, port->ComPort);
        // Appended without a duplicate check, unlike the other two lists: the message names the
        // number of each open row.
        if (open == ComPortAnswer::Yes)
            check.BusyComList.Append(port->ComPort);
        else if (open == ComPortAnswer::Unknown)
            AppendOnce(check.UnknownComList, port->ComPort);
        // Later ports are still asked whether they are open, so the refusal lists them too; only
        // the second query is saved. Numbers already in WaitingComList stay there, but Message
        // puts the other lists first.
        if (!check.BusyComList.empty() || !check.UnknownComList.empty())
            continue; // refused already: the existence no longer matters
        const ComPortAnswer exists = AskComPortExists(channel, port->ComPort);
        if (exists == ComPortAnswer::No)
            AppendOnce(check.WaitingComList, port->ComPort);
        else if (exists == ComPortAnswer::Unknown)
            AppendOnce(check.UnknownComList, port->ComPort);
    }
    if (check.Refuses()) {
        answer.messages.push_back(check.Message(texts, "ID_CLOSE_BEFORE_MODIFY", "ID_WAIT_BEFORE_MODIFY"));
        return answer;
    }
    // The dialog works from the first selected row: when that one names no mapping, it stays shut.
    const std::vector<ComRowKey> selected = SelectedComRows(rows);
    // With rows 2 and 5 selected and row 2 naming no mapping, dialog_rows stays empty although row
    // 5 was resolved.
    if (!selected.empty() && state.Mappings.ResolveComRow(selected.front()))
        answer.dialog_rows = resolved;
    return answer;
}

// All or nothing for one box: a single port that refuses keeps the whole box. Ports that are
// disabled or were never created are not asked about and cannot hold the removal back.
ComCommandAnswer RemoveComTarget(GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                 const LanguageTexts& texts)
{
    ComCommandAnswer answer;
    const CComInfo* target = nullptr;
    std::string address; // the row's key that found it
    // Stops at the first selected row whose address has a mapping entry; further selected rows
    // have no effect, even when they belong to other boxes.
    for (const ComRowKey& key : SelectedComRows(rows)) {
        if ((target = FindComInfoByIp(state, key.ip))) {
            address = key.ip;
            break;
        }
    }

    PortCheck check;
    if (target) {
        for (const CComPortInfo& port : target->Ports) {
            if (!port.Created || !port.Enabled)
                continue;
            const ComPortAnswer open = AskComPortOpen(channel, port.ComPort);
            if (open == ComPortAnswer::Yes)
                AppendOnce(check.BusyComList, port.ComPort);
            else if (open == ComPortAnswer::Unknown)
                AppendOnce(check.UnknownComList, port.ComPort);
            if (!check.BusyComList.empty() || !check.UnknownComList.empty())
                continue;
            const ComPortAnswer exists = AskComPortExists(channel, port.ComPort);
            // A port whose create was refused is not waited for: it may never come.
            if (exists == ComPortAnswer::No && !port.CreateFailed)
                AppendOnce(check.WaitingComList, port.ComPort);
            else if (exists == ComPortAnswer::Unknown)
                AppendOnce(check.UnknownComList, port.ComPort);
        }
        // Runs before the refusal returns, so the mappings are told the outcome of the check in
        // both cases: true when nothing refused, false otherwise.
        state.Mappings.NoteBoxIdle(address, !check.Refuses());
    }
    if (check.Refuses()) {
        answer.messages.push_back(check.Message(texts, "ID_CLOSE_BEFORE_REMOVE", "ID_REMOVE_COM_FAILED"));
        return answer;
    }

    // Without a target nothing is removed, yet the list is still rebuilt and the apply still runs.
    if (target)
        state.Mappings.RemoveBox(address);
    answer.rebuild_list = true;
    answer.apply = true;
    return answer;
}

// Needs no query, since enabling takes no port away from an application; creating the port is left
// to the apply step.
ComCommandAnswer EnableComPorts(GuiState& state, const IRowList& rows)
{
    for (const ComRowKey& key : SelectedComRows(rows))
        state.Mappings.Enable(key);
    ComCommandAnswer answer;
    answer.refresh_status = true;
    answer.apply = true;
    return answer;
}

// Decides row by row, unlike RemoveComTarget: with COM3 closed, COM5 open and COM6 unanswered,
// COM3 is disabled, COM5 and COM6 stay on and get a message each, and the apply still runs for
// COM3.
ComCommandAnswer DisableComPorts(GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                 const LanguageTexts& texts)
{
    ComNumberList BusyComList;
    ComNumberList unknown;
    for (const ComRowKey& key : SelectedComRows(rows)) {
        const CComPortInfo* port = state.Mappings.ResolveComRow(key);
        // Rows already disabled are passed over, so they are neither asked about nor listed in a
        // message.
        if (!port || !port->Enabled)
            continue;
        // A port never created has nothing an application could hold open.
        if (!port->Created) {
            state.Mappings.Disable(key);
            continue;
        }
        switch (AskComPortOpen(channel, port->ComPort)) {
        case ComPortAnswer::Yes:
            BusyComList.Append(port->ComPort);
            break;
        case ComPortAnswer::Unknown:
            unknown.Append(port->ComPort);
            break;
        case ComPortAnswer::No:
            state.Mappings.Disable(key);
            break;
        }
    }
    ComCommandAnswer answer;
    if (!BusyComList.empty())
        answer.messages.push_back(ComNumberMessage(texts("ID_CLOSE_BEFORE_DISABLE"), BusyComList));
    if (!unknown.empty())
        answer.messages.push_back(ComNumberMessage(texts("ID_COM_STATE_UNKNOWN"), unknown));
    answer.refresh_status = true;
    answer.apply = true;
    return answer;
}

} // namespace zgui
