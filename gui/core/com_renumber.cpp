// The COM number dialog's decisions (see com_renumber.h).
#include "com_renumber.h"

#include "com_manage.h"

#include <utility>

namespace zgui {

namespace {

uint32_t After(uint32_t n) { return n >= GUI_COM_MAX ? 1 : n + 1; }

// The lowest free number from `start`, going round to COM1 after COM256; 0 when none is free.
uint32_t FreeFrom(const GuiState& state, uint32_t start)
{
    const uint32_t n = FindFreeComNumber(state, start);
    return n != 0 || start <= 1 ? n : FindFreeComNumber(state, 1);
}

// An enabled mapping gives up its number: the COM port the engine holds is to be deleted, a
// number that only waited to be created is free again.
void ReleaseComNumber(GuiState& state, const CComInfo& entry, CComPortInfo& port)
{
    if (port.Created) {
        state.PendingDeletions.push_back({ port.ComPort, entry.IP, port.PortNumber });
        state.PendingComList.Append(port.ComPort);
        port.Created = 0;
    } else {
        state.PendingComList.RemoveFirst(port.ComPort);
    }
}

// What the OK step changed, to put back when a later row finds no free number.
struct Undo {
    ComNumberList pending;
    std::vector<ComPortDeletion> deletions;
    std::vector<std::pair<CComPortInfo*, CComPortInfo>> ports;

    explicit Undo(const GuiState& state) : pending(state.PendingComList), deletions(state.PendingDeletions) {}
    void Restore(GuiState& state)
    {
        state.PendingComList = pending;
        state.PendingDeletions = deletions;
        for (auto& [port, before] : ports)
            *port = before;
    }
};

} // namespace

ComNumberChoices ComNumberChoicesFor(GuiState& state, const std::vector<ComRowKey>& rows, const std::string& in_use)
{
    ComNumberChoices choices;
    const CComPortInfo* first = rows.empty() ? nullptr : ResolveComRow(state, rows.front());
    if (!first)
        return choices;
    choices.chosen = first->ComPort >= 1 && first->ComPort <= GUI_COM_MAX ? first->ComPort - 1 : 0;
    for (uint32_t n = 1; n <= GUI_COM_MAX; ++n) {
        std::string item = "COM" + std::to_string(n);
        if (state.UsedComList.Contains(n) || state.PendingComList.Contains(n))
            item += " " + in_use;
        choices.items.push_back(std::move(item));
    }
    return choices;
}

RenumberAnswer RenumberComPorts(GuiState& state, const std::vector<ComRowKey>& rows, int chosen)
{
    RenumberAnswer answer;
    if (chosen < 0 || chosen >= int(GUI_COM_MAX))
        return answer;
    const uint32_t c = uint32_t(chosen) + 1;
    const CComPortInfo* first_port = nullptr;
    for (const ComRowKey& key : rows)
        if ((first_port = ResolveComRow(state, key)))
            break;
    if (first_port && c != first_port->ComPort
        && state.UsedComList.Contains(c) != state.PendingComList.Contains(c)) {
        answer.message_key = "ID_PORT_USED";
        return answer;
    }

    Undo undo(state);
    bool first = true;
    bool changed = false;
    uint32_t next = 0;
    for (const ComRowKey& key : rows) {
        CComInfo* entry = nullptr;
        CComPortInfo* port = ResolveComRow(state, key, &entry);
        if (!port)
            continue;
        undo.ports.emplace_back(port, *port);
        // The first row keeps a number it already has; each further one gives up its number
        // before it looks for the next free one.
        const bool renumber = port->Enabled && (!first || c != port->ComPort);
        if (renumber)
            ReleaseComNumber(state, *entry, *port);
        const uint32_t number = first ? c : FreeFrom(state, next);
        if (number == 0) {
            undo.Restore(state);
            answer.message_key = "ID_NO_FREE_COM_SELECTED";
            return answer;
        }
        if (renumber) {
            state.PendingComList.Append(number);
            changed = true;
        }
        port->ComPort = uint16_t(number);
        first = false;
        next = After(number);
    }
    if (changed)
        state.PendingComList.SortAscending();
    answer.done = true;
    return answer;
}

} // namespace zgui
