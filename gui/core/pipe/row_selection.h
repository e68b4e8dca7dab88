// The rows a command was given: a command that had to wait (request_gate.h) runs on the rows
// that were selected when the user gave it, not on whatever is selected when its turn comes.
// Rows are known by the keys of their records (a device's MAC; a mapping's address and port), so
// they are found again after the list was rebuilt or sorted.
#pragma once

#include "window/main_texts.h"
#include "window/row_list.h"

#include <string>
#include <vector>

namespace zgui {

// The list whose selection a command works on.
enum class CommandList {
    None,    // it works on no selection (it opens a dialog)
    Devices, // the device page's list
    ComMappings,
};

CommandList CommandListOf(MainText command);

class RowSelection {
public:
    static RowSelection Take(const IRowList& rows, CommandList list);
    // Selects exactly the rows it names that the list still has.
    void Restore(IRowList& rows) const;

private:
    CommandList list_ = CommandList::None;
    std::vector<RowKey> keys_;
};

} // namespace zgui
