// The COM mapping page's list (see com_list.h).
#include "com/com_list.h"

#include "com/com_status_poll.h"
#include "engine/gui_request.h"
#include "model/numstr.h"

#include "gui_codes.h"
#include "gui_payloads.h"


namespace zgui {

namespace {

// Enabled is tested first, so a disabled mapping is not shown as missing when its port does not
// exist.
RowStyle ComRowStyle(const CComPortInfo& port)
{
    if (!port.Enabled)
        return RowStyle::Disabled;
    return port.ComExists ? RowStyle::Normal : RowStyle::Missing;
}

} // namespace

// The payload is decoded only for an accepted reply, and a payload that does not decode also gives
// false. Use *value only after true; the decoded status byte is not looked at.
bool AskComPort(IRequestChannel& channel, uint8_t code, uint16_t com, uint32_t* value)
{
    Reply reply = Exchange(channel, code, guiwire::encode_com_number(com));
    uint8_t status = 0;
    return reply.kind == ReplyKind::Accepted
        && guiwire::decode_reply_u32(reply.payload.data(), reply.payload.size(), &status, value);
}

// Status 0, which RedrawComStatus notes for disabled mappings, takes the default text, as does any
// value other than 1 and 2.
std::string ComStatusText(const CComPortInfo& port, const LanguageTexts& texts)
{
    switch (port.ConnectionStatus) {
    case 1:
        return texts("ID_DISCONNECTED");
    case 2:
        return texts("ID_CONNECTED");
    default:
        return texts("ID_NA");
    }
}

ComRowKey ComRowOf(const IRowList& rows, int row)
{
    RowKey key = rows.Key(row);
    return { std::move(key.id), key.port };
}

void RebuildComList(const GuiState& state, IRowList& rows, const LanguageTexts& texts)
{
    rows.Clear();
    // Runs on across entries: a box with two ports and then a box with one give rows 1, 2 and 3.
    uint32_t number = 0;
    for (const CComInfo& entry : state.Mappings.ComMappingList()) {
        for (const CComPortInfo& port : entry.Ports) {
            rows.AddRow({ entry.IP, port.PortNumber }, { numstr(++number), entry.ModelName, entry.IP, numstr(uint32_t(port.PortNumber)),
                          "COM" + numstr(uint32_t(port.ComPort)), ComStatusText(port, texts) });
            // Styles the last row, so it relies on AddRow putting the new row at the end.
            rows.SetRowStyle(rows.RowCount() - 1, ComRowStyle(port));
        }
    }
    rows.Repaint();
}

void RefreshComStatus(GuiState& state, IRequestChannel& channel, IRowList& rows, const LanguageTexts& texts)
{
    // The answers are stored on the mappings before the redraw, because RedrawComStatus reads the
    // mappings and not the answers.
    AdoptComStatuses(state.Mappings, AskComStatuses(channel, ComStatusQuestions(state.Mappings)));
    RedrawComStatus(state, rows, texts);
}

void RedrawComStatus(GuiState& state, IRowList& rows, const LanguageTexts& texts)
{
    ComMappings& mappings = state.Mappings;
    for (int row = 0; row < rows.RowCount(); ++row) {
        const ComRowKey key = ComRowOf(rows, row);
        const CComPortInfo* port = mappings.ResolveComRow(key);
        // A row whose mapping is gone keeps its old texts until the list is rebuilt.
        if (!port)
            continue;
        // Done before the status text is written, so the row does not show a connection left over
        // from when the mapping was enabled.
        if (!port->Enabled)
            mappings.NoteConnectionStatus(key, 0); // a disabled mapping's port is never open
        rows.SetText(row, COM_COL_COM_PORT, "COM" + numstr(uint32_t(port->ComPort)));
        rows.SetText(row, COM_COL_STATUS, ComStatusText(*port, texts));
        rows.SetRowStyle(row, ComRowStyle(*port));
    }
    rows.Repaint();
}

} // namespace zgui
