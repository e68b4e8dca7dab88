// The COM mapping page's list and its status refresh (see com_page.h).
#include "com/com_page.h"

#include "model/text_codec.h"

#include <utility>

namespace zgui {

namespace {

RowStyle ComRowStyle(const CComPortInfo& port)
{
    // Tested before existence, so Missing marks only enabled mappings whose port is not there.
    if (!port.Enabled)
        return RowStyle::Disabled;
    return port.ComExists ? RowStyle::Normal : RowStyle::Missing;
}

// "Not open", "Open, not connected" or "Connected" for a mapping's connection status.
std::string ComStatusText(const CComPortInfo& port, const LanguageTexts& texts)
{
    // Any value other than 1 or 2, not just 0, reads as not open.
    switch (port.ConnectionStatus) {
    case 1: return texts("ID_DISCONNECTED");
    case 2: return texts("ID_CONNECTED");
    default: return texts("ID_NA");
    }
}

} // namespace

ComRowKey ComPage::RowKeyOf(int row) const
{
    RowKey key = p_.rows.Key(row);
    // The key is a local copy, so moving its id out leaves the row's own key intact.
    return { std::move(key.id), key.port };
}

std::vector<ComRowKey> ComPage::SelectedRows() const
{
    std::vector<ComRowKey> keys;
    for (int row = 0; row < p_.rows.RowCount(); ++row)
        if (p_.rows.IsSelected(row))
            keys.push_back(RowKeyOf(row));
    return keys;
}

void ComPage::RebuildComList()
{
    IRowList& rows = p_.rows;
    rows.Clear();
    uint32_t number = 0;
    for (const CComInfo& entry : p_.state.Mappings.ComMappingList()) {
        for (const CComPortInfo& port : entry.Ports) {
            // The count runs on across boxes: boxes with 2 and 3 ports give rows 1 to 5.
            rows.AddRow({ entry.IP, port.PortNumber },
                        { numstr(++number), entry.ModelName, entry.IP, numstr(uint32_t(port.PortNumber)),
                          "COM" + numstr(uint32_t(port.ComPort)), ComStatusText(port, p_.texts) });
            rows.SetRowStyle(rows.RowCount() - 1, ComRowStyle(port));
        }
    }
    rows.Repaint();
}

void ComPage::RefreshComStatus() { AdoptStatus(AskComStatuses(p_.channel, StatusQuestions())); }

std::vector<ComStatusQuestion> ComPage::StatusQuestions() const { return ComStatusQuestions(p_.state.Mappings); }

void ComPage::AdoptStatus(const std::vector<ComStatusAnswer>& answers)
{
    // The answers go onto the mappings first, because RedrawStatus reads only what those keep.
    AdoptComStatuses(p_.state.Mappings, answers);
    RedrawStatus();
}

void ComPage::RedrawStatus()
{
    ComMappings& mappings = p_.state.Mappings;
    IRowList& rows = p_.rows;
    for (int row = 0; row < rows.RowCount(); ++row) {
        const ComRowKey key = RowKeyOf(row);
        const CComPortInfo* port = mappings.ResolveComRow(key);
        // The mapping may have gone since the list was built; its row keeps the old texts until
        // RebuildComList.
        if (!port)
            continue;
        // Must come before the status text is made below, or the row could still show the last
        // state from when the mapping was enabled.
        if (!port->Enabled)
            mappings.NoteConnectionStatus(key, 0); // a disabled mapping's port is never open
        // Only the COM number, state and style are rewritten; a change to the model name or the
        // set of ports needs RebuildComList.
        rows.SetText(row, COM_COL_COM_PORT, "COM" + numstr(uint32_t(port->ComPort)));
        rows.SetText(row, COM_COL_STATUS, ComStatusText(*port, p_.texts));
        rows.SetRowStyle(row, ComRowStyle(*port));
    }
    rows.Repaint();
}

} // namespace zgui
