// The port-monitor page's list (see monitor_list.h).
#include "monitor/monitor_list.h"

#include "model/model_lookups.h"
#include "model/numstr.h"


namespace zgui {

namespace {

// Keeps a row list in step with the monitor targets through functions that hold no state of their
// own. The build makes the rows in target and port order, and each refresh finds a row's port
// again by its key and overwrites its cells. The alive state last shown is read back from the
// cell's text, so refresh and restyle must be given the same language texts the build used, or a
// change goes unnoticed. Styles come last, because they are worked out from the check boxes and
// alive cells already written.
constexpr const char* OP_MODES[] = { "Disabled", "ZERN Mode", "TCP Server Mode", "TCP Client Mode", "UDP Mode",
                                     "Remote Pair Slave Mode", "Remote Pair Master Mode", "Serial Telnet Mode",
                                     "RFC 2217 Mode" };
// Indexed by the connection state. The refresh tests for 0 to 3 by number, so that test has to
// follow when an entry is added.
constexpr const char* CONNECTIONS[] = { "Listen", "Established", "Connecting", "Connected" };
// The position is the code: 12 stands for 9600 and 16 for 115200.
constexpr const char* BAUD_RATES[] = { "50",   "75",   "110",  "134",   "150",   "300",   "600",
                                       "1200", "1800", "2400", "4800",  "7200",  "9600",  "19200",
                                       "38400", "57600", "115200", "230400", "460800", "921600" };
constexpr const char* PARITIES[] = { "N", "O", "E", "M", "S" };
constexpr const char* DATA_BITS[] = { "5", "6", "7", "8" };
constexpr const char* STOP_BITS[] = { "1", "1.5/2" };
constexpr const char* FLOWS[] = { "No flowctrl", "RTS/CTS", "XON/XOFF", "DTR/DSR" };

// The table's text for `index`, `fallback` for any index outside it.
template <size_t N>
const char* Pick(const char* const (&table)[N], int32_t index, const char* fallback)
{
    // The bound is the table's own length, so a new entry widens the accepted range by itself.
    // With 20 baud rates, index 20 already gives the fallback.
    return index >= 0 && size_t(index) < N ? table[index] : fallback;
}

// One of the two texts is appended as it stands, so each entry after the first brings its own
// comma.
struct LineSignal {
    uint32_t mask;
    const char* set;
    const char* clear;
};
// Listed in display order, not in bit order. The entry without a comma has to stay first.
constexpr LineSignal LINE_SIGNALS[] = {
    { 0x01, "RTS", "rts" }, { 0x10, ",DTR", ",dtr" }, { 0x02, ",CTS", ",cts" },
    { 0x04, ",DSR", ",dsr" }, { 0x08, ",DCD", ",dcd" },
};

std::string AliveText(const CMonitorInfo& target, const LanguageTexts& texts)
{
    return texts(target.Alive ? "ID_ALIVE" : "ID_NOT_ALIVE");
}

// The cells every pass writes (the refresh and the build alike).
void WritePortCells(IRowList& rows, int row, const CMonitorInfo& target, const CMonitorPortInfo& port,
                    const LanguageTexts& texts)
{
    rows.SetText(row, MON_COL_REMOTE, MonitorRemoteText(port));
    rows.SetText(row, MON_COL_SERIAL, MonitorSerialText(port));
    rows.SetText(row, MON_COL_LINES, MonitorLineText(port.LineStatus));
    rows.SetText(row, MON_COL_COUNT_MONITOR, numstr(port.TxSinceMonitor) + "/" + numstr(port.RxSinceMonitor));
    rows.SetText(row, MON_COL_COUNT_BOOT, numstr(port.TxSinceBoot) + "/" + numstr(port.RxSinceBoot));
    rows.SetText(row, MON_COL_COM, MonitorComText(port, texts));
    rows.SetText(row, MON_COL_DEVICE_NAME, target.ServerName);
    rows.SetText(row, MON_COL_PORT_NAME, port.Description);
}

// The row's target and monitored port, null when either is gone or the port is not monitored.
const CMonitorPortInfo* RowPort(GuiState& state, const IRowList& rows, int row, const CMonitorInfo** target)
{
    // `*target` is set as soon as the target is found, even if the port is then missing, so a
    // caller must test the returned port before using either.
    const RowKey key = rows.Key(row);
    CMonitorInfo* found = FindMonitorByIp(state, key.id);
    if (!found)
        return nullptr;
    *target = found;
    return FindMonitorPortByNumber(*found, key.port);
}

} // namespace

std::string MonitorOpModeText(int32_t op_mode)
{
    return Pick(OP_MODES, op_mode, "ZERN Mode");
}

std::string MonitorConnectionText(int32_t state)
{
    return Pick(CONNECTIONS, state, "Listen");
}

std::string MonitorRemoteText(const CMonitorPortInfo& port)
{
    // The four peer slots are independent: an empty slot is skipped and a later one still shown.
    // Each part ends in a blank, so the text does too; with no peers it is empty.
    std::string text;
    for (int i = 0; i < 4; ++i)
        if (port.RemotePort[i] != 0)
            text += "[" + port.RemoteIP[i] + ":" + numstr(uint32_t(port.RemotePort[i])) + "] ";
    return text;
}

std::string MonitorSerialText(const CMonitorPortInfo& port)
{
    // The codes 12, 0, 3, 0, 0 read "9600,N,8,1,No flowctrl". A code outside its table falls back
    // alone, without touching the other parts; if all five are outside, the text is
    // "921600,N,8,1,RTS/CTS".
    return std::string(Pick(BAUD_RATES, port.Baudrate, "921600")) + "," + Pick(PARITIES, port.Parity, "N") + ","
        + Pick(DATA_BITS, port.DataBits, "8") + "," + Pick(STOP_BITS, port.StopBits, "1") + ","
        + Pick(FLOWS, port.FlowControl, "RTS/CTS");
}

std::string MonitorLineText(uint32_t line_status)
{
    // A status of 0x13 has the bits 0x01, 0x10 and 0x02 set and reads "RTS,DTR,CTS,dsr,dcd".
    std::string text;
    for (const LineSignal& signal : LINE_SIGNALS)
        text += (line_status & signal.mask) ? signal.set : signal.clear;
    return text;
}

std::string MonitorComText(const CMonitorPortInfo& port, const LanguageTexts& texts)
{
    return port.ComPort ? std::string(numstr(uint32_t(port.ComPort))) : texts("ID_DISABLED");
}

RowStyle MonitorRowStyle(bool monitoring, bool checked, const std::string& alive_cell, const LanguageTexts& texts)
{
    // This test comes first, so a lost box whose row is unchecked is drawn dim and not as lost.
    if (!monitoring || !checked)
        return RowStyle::Unwatched;
    if (alive_cell == texts("ID_NOT_ALIVE"))
        return RowStyle::Lost;
    return RowStyle::Normal;
}

void RebuildMonitorList(GuiState& state, IRowList& rows, const LanguageTexts& texts)
{
    // Cleared before the test for no targets, so that removing the last target also empties the
    // page.
    rows.Clear();
    if (state.MonitorTargetList.empty()) {
        // Only the flag changes here; no stop request is sent.
        state.MonitorRunning = false;
        return;
    }
    // Counts rows, not targets: two targets with 2 and 3 ports are numbered 1 to 5.
    uint32_t number = 0;
    for (const auto& target : state.MonitorTargetList) {
        for (const CMonitorPortInfo& port : target->Ports) {
            // The eight cells given here fill the columns from MON_COL_NO to MON_COL_CONNECTION in
            // enum order; WritePortCells fills the eight after them. A column moved in the enum
            // must move here too.
            rows.AddRow({ target->IP, port.PortNumber }, { numstr(++number), target->ModelName, target->Mac, target->IP,
                          numstr(uint32_t(port.PortNumber)), MonitorOpModeText(port.OpMode),
                          AliveText(*target, texts), MonitorConnectionText(port.ConnectionState) });
            const int row = rows.RowCount() - 1;
            WritePortCells(rows, row, *target, port, texts);
            rows.SetChecked(row, port.Monitored != 0);
        }
    }
    RestyleMonitorList(state, rows, texts);
}

void RefreshMonitorList(GuiState& state, IRowList& rows, const LanguageTexts& texts,
                        const std::function<void(const std::string&)>& monitor_log)
{
    for (int row = 0; row < rows.RowCount(); ++row) {
        const CMonitorInfo* target = nullptr;
        const CMonitorPortInfo* port = RowPort(state, rows, row, &target);
        // The port's flag decides, not the row's check box, so a click must have been copied to
        // the flag before it counts here.
        if (!port || !port->Monitored)
            continue;
        // The MAC may have been unknown when the row was built and learned by a later poll.
        rows.SetText(row, MON_COL_MAC, target->Mac);
        // MonitorOpModeText would turn an unknown mode into "ZERN Mode", so the range is tested
        // here to keep the last valid text.
        if (port->OpMode >= 0 && port->OpMode <= 8)
            rows.SetText(row, MON_COL_OP_MODE, MonitorOpModeText(port->OpMode));
        // Only a change is written, and logged once per row: the cell shows the opposite state.
        const std::string was = texts(target->Alive ? "ID_NOT_ALIVE" : "ID_ALIVE");
        // When a box is lost, `was` is the alive text and the cell still reads it, so the cell is
        // rewritten and one line is logged. On the next refresh the cell already reads not alive
        // and nothing is logged. A box with three monitored ports logs three lines.
        if (rows.Text(row, MON_COL_ALIVE) == was) {
            rows.SetText(row, MON_COL_ALIVE, AliveText(*target, texts));
            monitor_log(target->ModelName + " (" + target->Mac + ") Port" + numstr(uint32_t(port->PortNumber))
                        + (target->Alive ? " is alive again." : " is lost connection."));
        }
        if (port->ConnectionState >= 0 && port->ConnectionState <= 3)
            rows.SetText(row, MON_COL_CONNECTION, MonitorConnectionText(port->ConnectionState));
        WritePortCells(rows, row, *target, *port, texts);
    }
    RestyleMonitorList(state, rows, texts);
}

void RestyleMonitorList(const GuiState& state, IRowList& rows, const LanguageTexts& texts)
{
    for (int row = 0; row < rows.RowCount(); ++row)
        rows.SetRowStyle(row, MonitorRowStyle(state.MonitorRunning, rows.IsChecked(row),
                                              rows.Text(row, MON_COL_ALIVE), texts));
    rows.Repaint();
}

} // namespace zgui
