// The COM mapping page's Modify, Remove, Enable and Disable commands (see com_commands.h).
#include "com_commands.h"

#include "com_apply.h"
#include "com_list.h"
#include "model_lookups.h"

#include "gui_codes.h"

#include <algorithm>
#include <cstdlib>

namespace zgui {

namespace {

// Decides what the COM page's four commands do with the selected rows. Rows become address and
// port keys, which are looked up again in the state, so no command relies on a row index. Modify,
// Remove and Disable ask the engine about each created and enabled port they consider before going
// on, while Enable asks nothing. The commands edit the mappings and the lists of pending,
// reserved, busy and waiting numbers, then return a ComCommandAnswer telling the caller which
// messages to show and whether to rebuild, refresh or apply. No request to create or delete a port
// is sent from here.
ComPortAnswer Ask(IRequestChannel& channel, uint8_t code, uint32_t com)
{
    uint32_t value = 0;
    if (!AskComPort(channel, code, uint16_t(com), &value))
        return ComPortAnswer::Unknown;
    return value != 0 ? ComPortAnswer::Yes : ComPortAnswer::No;
}

// Keeps a number from being named twice in one message when several ports share it or two checks
// report it.
void AppendOnce(ComNumberList& list, uint32_t n)
{
    if (!list.Contains(n))
        list.Append(n);
}

// The refusals a check found; the first list that holds numbers is the one the user is told of.
struct PortCheck {
    // Ports that an application has open, so the user has to close them first.
    ComNumberList open;
    // Ports for which the open or the existence query got no usable answer. They refuse the
    // command just as an open port does.
    ComNumberList unknown;
    // Ports marked Created that the engine says do not exist yet.
    ComNumberList waiting;

    bool Refuses() const { return !open.empty() || !unknown.empty() || !waiting.empty(); }

    // Call only when Refuses() is true: with all three lists empty it would build the waiting
    // message around no numbers. If COM5 is open and COM7 is unknown, the text names COM5 alone.
    std::string Message(const LanguageTexts& texts, const char* open_key, const char* waiting_key) const
    {
        if (!open.empty())
            return ComNumberMessage(texts(open_key), open);
        if (!unknown.empty())
            return ComNumberMessage(texts("ID_COM_STATE_UNKNOWN"), unknown);
        return ComNumberMessage(texts(waiting_key), waiting);
    }
};

} // namespace

std::vector<ComRowKey> SelectedComRows(const IRowList& rows)
{
    std::vector<ComRowKey> keys;
    // The port text goes through atoi, so text that is not a number gives port 0 rather than an
    // error.
    for (int row = 0; row < rows.RowCount(); ++row)
        if (rows.IsSelected(row))
            keys.push_back({ rows.Text(row, COM_COL_IP), std::atoi(rows.Text(row, COM_COL_PORT).c_str()) });
    return keys;
}

// Gives null when either the box or the port is not found. *entry is written only on success, so a
// caller's pointer keeps its earlier value otherwise, and callers that need only the port may
// leave it out.
CComPortInfo* ResolveComRow(GuiState& state, const ComRowKey& row, CComInfo** entry)
{
    CComInfo* box = FindComInfoByIp(state, row.ip);
    CComPortInfo* port = box ? FindComPortByPort(*box, row.port) : nullptr;
    if (port && entry)
        *entry = box;
    return port;
}

ComPortAnswer AskComPortOpen(IRequestChannel& channel, uint32_t com)
{
    return Ask(channel, guiwire::GUI_REQ_COM_STATUS_QUERY, com);
}

ComPortAnswer AskComPortExists(IRequestChannel& channel, uint32_t com)
{
    return Ask(channel, guiwire::GUI_REQ_COM_EXIST_QUERY, com);
}

// Checks the whole selection before it allows the dialog, and changes no mapping. One port that is
// open, unknown or still waiting refuses all rows.
ComCommandAnswer ModifyComCheck(GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                const LanguageTexts& texts)
{
    ComCommandAnswer answer;
    PortCheck check;
    std::vector<ComRowKey> resolved;
    for (const ComRowKey& key : SelectedComRows(rows)) {
        CComPortInfo* port = ResolveComRow(state, key);
        // A row whose mapping is gone is dropped without a message.
        if (!port)
            continue;
        resolved.push_back(key);
        if (!port->Created || !port->Enabled)
            continue; // no COM port to be open
        // This query runs for every created and enabled port, even after a refusal, so that the
        // message can name all the open ones. With COM3 open and COM4 open, both are listed, but
        // neither is asked whether it exists.
        const ComPortAnswer open = AskComPortOpen(channel, port->ComPort);
        if (open == ComPortAnswer::Yes)
            check.open.Append(port->ComPort);
        else if (open == ComPortAnswer::Unknown)
            AppendOnce(check.unknown, port->ComPort);
        if (!check.open.empty() || !check.unknown.empty())
            continue; // refused already: the existence no longer matters
        const ComPortAnswer exists = AskComPortExists(channel, port->ComPort);
        if (exists == ComPortAnswer::No)
            AppendOnce(check.waiting, port->ComPort);
        else if (exists == ComPortAnswer::Unknown)
            AppendOnce(check.unknown, port->ComPort);
    }
    // Both lists are replaced on success too, which clears the numbers left by an earlier refusal.
    state.BusyComList = check.open;
    state.WaitingComList = check.waiting;
    if (check.Refuses()) {
        answer.messages.push_back(check.Message(texts, "ID_CLOSE_BEFORE_MODIFY", "ID_WAIT_BEFORE_MODIFY"));
        return answer;
    }
    // The dialog works from the first selected row: when that one names no mapping, it stays shut.
    const std::vector<ComRowKey> selected = SelectedComRows(rows);
    if (!selected.empty() && ResolveComRow(state, selected.front()))
        answer.dialog_rows = resolved;
    return answer;
}

// Removes one box's whole mapping, with all its ports, or nothing at all. Every query is made
// before the first change, so a refusal leaves the mapping and the pending lists as they were.
ComCommandAnswer RemoveComTarget(GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                 const LanguageTexts& texts)
{
    ComCommandAnswer answer;
    CComInfo* target = nullptr;
    // The first selected row whose address has a mapping decides the box. Only the address counts
    // here, not the port, and other selected boxes are left for another call.
    for (const ComRowKey& key : SelectedComRows(rows))
        if ((target = FindComInfoByIp(state, key.ip)))
            break;

    PortCheck check;
    if (target) {
        // Set before the queries and taken back below if any of them refuses the removal.
        target->AllPortsIdle = 1;
        for (const CComPortInfo& port : target->Ports) {
            if (!port.Created || !port.Enabled)
                continue;
            const ComPortAnswer open = AskComPortOpen(channel, port.ComPort);
            if (open == ComPortAnswer::Yes)
                AppendOnce(check.open, port.ComPort);
            else if (open == ComPortAnswer::Unknown)
                AppendOnce(check.unknown, port.ComPort);
            if (!check.open.empty() || !check.unknown.empty())
                continue;
            const ComPortAnswer exists = AskComPortExists(channel, port.ComPort);
            // A port whose create was refused is not waited for: it may never come.
            if (exists == ComPortAnswer::No && !port.CreateFailed)
                AppendOnce(check.waiting, port.ComPort);
            else if (exists == ComPortAnswer::Unknown)
                AppendOnce(check.unknown, port.ComPort);
        }
        // With no enabled and created port there is nothing to refuse, and the flag stays 1.
        if (check.Refuses())
            target->AllPortsIdle = 0;
    }
    state.BusyComList = check.open;
    state.WaitingComList = check.waiting;
    if (check.Refuses()) {
        answer.messages.push_back(check.Message(texts, "ID_CLOSE_BEFORE_REMOVE", "ID_REMOVE_COM_FAILED"));
        return answer;
    }

    if (target) {
        // The position stays valid until the erase, since the loop between them changes only the
        // number lists.
        auto at = std::find_if(state.ComMappingList.begin(), state.ComMappingList.end(),
                               [target](const auto& e) { return e.get() == target; });
        bool added = false;
        for (const CComPortInfo& port : target->Ports) {
            // The pending number keeps FindFreeComNumber from handing it out while the deletion is
            // outstanding. The deletion record carries the address and box port because the
            // mapping itself is erased below.
            if (port.Created && port.Enabled) {
                // The engine holds its COM port: the apply deletes it.
                state.PendingDeletions.push_back({ port.ComPort, target->IP, port.PortNumber });
                state.PendingComList.Append(port.ComPort);
                added = true;
            } else if (!port.Created && port.Enabled) {
                // Its number only waited to be created: free it again.
                state.PendingComList.RemoveFirst(port.ComPort);
                state.ReservedComList.RemoveFirst(port.ComPort);
            }
        }
        // Must follow the loop: the list holds its entries through smart pointers, so erasing this
        // one can destroy target and its ports.
        state.ComMappingList.erase(at);
        // Taking numbers out keeps the order, so only an append calls for a sort.
        if (added)
            state.PendingComList.SortAscending();
    }
    // Also reached when no selected row had a mapping. The list is then rebuilt and the apply
    // requested with nothing removed.
    answer.rebuild_list = true;
    answer.apply = true;
    return answer;
}

// PendingComList holds numbers whose creation or deletion is still to be applied, so enabling
// either cancels a deletion or asks for a creation. If COM5 is created and was just disabled, its
// number is pending; enabling it takes the number out again and the port is simply kept.
ComCommandAnswer EnableComPorts(GuiState& state, const IRowList& rows)
{
    bool added = false;
    for (const ComRowKey& key : SelectedComRows(rows)) {
        CComPortInfo* port = ResolveComRow(state, key);
        // Rows already enabled are skipped, so a repeated command does not append a number twice.
        if (!port || port->Enabled)
            continue;
        if (port->Created) {
            state.PendingComList.RemoveFirst(port->ComPort); // its COM port stays
        } else {
            state.PendingComList.Append(port->ComPort);
            added = true;
        }
        port->Enabled = 1;
    }
    if (added)
        state.PendingComList.SortAscending();
    ComCommandAnswer answer;
    answer.refresh_status = true;
    answer.apply = true;
    return answer;
}

// Each row is decided by itself, unlike in Modify and Remove. With COM3 open and COM4 closed, COM4
// is disabled while COM3 stays enabled and is named in the message.
ComCommandAnswer DisableComPorts(GuiState& state, IRequestChannel& channel, const IRowList& rows,
                                 const LanguageTexts& texts)
{
    ComNumberList open;
    ComNumberList unknown;
    bool added = false;
    for (const ComRowKey& key : SelectedComRows(rows)) {
        CComPortInfo* port = ResolveComRow(state, key);
        if (!port || !port->Enabled)
            continue;
        if (!port->Created) {
            // Nothing to delete: the number only waited to be created.
            port->Enabled = 0;
            state.PendingComList.RemoveFirst(port->ComPort);
            state.ReservedComList.RemoveFirst(port->ComPort);
            continue;
        }
        // Only a definite No disables the port. An unknown state leaves it enabled, because it
        // might be in use.
        switch (AskComPortOpen(channel, port->ComPort)) {
        case ComPortAnswer::Yes:
            open.Append(port->ComPort);
            break;
        case ComPortAnswer::Unknown:
            unknown.Append(port->ComPort);
            break;
        case ComPortAnswer::No:
            port->Enabled = 0;
            // The port stays marked Created, which is how a later enable knows that the COM port
            // is still there and only the pending entry has to go.
            state.PendingComList.Append(port->ComPort);
            added = true;
            break;
        }
    }
    state.BusyComList = open;
    ComCommandAnswer answer;
    // Both messages can appear in one answer, the open ports first.
    if (!open.empty())
        answer.messages.push_back(ComNumberMessage(texts("ID_CLOSE_BEFORE_DISABLE"), open));
    if (!unknown.empty())
        answer.messages.push_back(ComNumberMessage(texts("ID_COM_STATE_UNKNOWN"), unknown));
    if (added)
        state.PendingComList.SortAscending();
    // Set even when some or all rows were refused, since the others may have changed.
    answer.refresh_status = true;
    answer.apply = true;
    return answer;
}

} // namespace zgui
