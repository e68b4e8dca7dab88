// The rows a command was given (see row_selection.h).
#include "pipe/row_selection.h"

#include <algorithm>

namespace zgui {

// Keeps a selection as record keys instead of row numbers. CommandListOf picks the list a command
// works on, Take copies the keys of its selected rows, and Restore later marks those same records.
CommandList CommandListOf(MainText command)
{
    switch (command) {
    case MainText::DeviceAssign:
    case MainText::DeviceConfigure:
    case MainText::DeviceExport:
    case MainText::DeviceImport:
    case MainText::DeviceLogin:
    case MainText::DeviceLogout:
    case MainText::DeviceRemove:
    case MainText::DeviceUpgrade:
    case MainText::DeviceWeb: return CommandList::Devices;
    case MainText::ComDisable:
    case MainText::ComEnable:
    case MainText::ComModify:
    case MainText::ComRemove: return CommandList::ComMappings;
    default: return CommandList::None;
    }
}

RowSelection RowSelection::Take(const IRowList& rows, CommandList list)
{
    RowSelection taken;
    taken.list_ = list;
    // With None the rows are not read, and Restore then leaves the current selection alone.
    if (list == CommandList::None)
        return taken;
    for (int row = 0; row < rows.RowCount(); ++row)
        if (rows.IsSelected(row))
            taken.keys_.push_back(rows.Key(row));
    return taken;
}

void RowSelection::Restore(IRowList& rows) const
{
    if (list_ == CommandList::None)
        return;
    for (int row = 0; row < rows.RowCount(); ++row) {
        // Rows outside the keys are deselected too, so an empty key list clears the selection; a
        // key whose row is gone matches nothing.
        const bool given = std::find(keys_.begin(), keys_.end(), rows.Key(row)) != keys_.end();
        if (rows.IsSelected(row) != given)
            rows.SetSelected(row, given);
    }
}

} // namespace zgui
