// The COM number dialog's decisions (see com_renumber.h).
#include "com/com_renumber.h"

#include <utility>

namespace zgui {

ComNumberChoices ComNumberChoicesFor(const GuiState& state, const std::vector<ComRowKey>& rows,
                                     const std::string& in_use)
{
    const ComMappings& mappings = state.Mappings;
    ComNumberChoices choices;
    // Only the first row is looked up here, whereas RenumberComPorts goes on to the first row that
    // still names a mapping.
    const CComPortInfo* first = rows.empty() ? nullptr : mappings.ResolveComRow(rows.front());
    if (!first)
        return choices;
    // Item n holds COM n+1, so a port on COM7 preselects item 6; COM 0 or a number above
    // GUI_COM_MAX falls back to item 0.
    choices.chosen = first->ComPort >= 1 && first->ComPort <= GUI_COM_MAX ? first->ComPort - 1 : 0;
    for (uint32_t n = 1; n <= GUI_COM_MAX; ++n) {
        std::string item = "COM" + std::to_string(n);
        if (mappings.UsedComList().Contains(n) || mappings.PendingComList().Contains(n))
            item += " " + in_use;
        choices.items.push_back(std::move(item));
    }
    return choices;
}

RenumberAnswer RenumberComPorts(GuiState& state, const std::vector<ComRowKey>& rows, int chosen)
{
    RenumberAnswer answer;
    // ComNumberChoicesFor leaves chosen at -1 when it has no items; the answer then has neither a
    // message nor done.
    if (chosen < 0 || chosen >= int(GUI_COM_MAX))
        return answer;
    const uint32_t c = uint32_t(chosen) + 1;
    const ComMappings& mappings = state.Mappings;
    const CComPortInfo* first_port = nullptr;
    for (const ComRowKey& key : rows)
        if ((first_port = mappings.ResolveComRow(key)))
            break;
    // The inequality holds when just one list has the number. The first port's own number skips
    // this test, as does a selection in which no row resolves.
    if (first_port && c != first_port->ComPort
        && mappings.UsedComList().Contains(c) != mappings.PendingComList().Contains(c)) {
        answer.message_key = "ID_PORT_USED";
        return answer;
    }
    if (!state.Mappings.Renumber(rows, c)) {
        answer.message_key = "ID_NO_FREE_COM_SELECTED";
        return answer;
    }
    answer.done = true;
    return answer;
}

} // namespace zgui
