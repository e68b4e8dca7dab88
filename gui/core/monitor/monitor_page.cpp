// The port-monitor page's list (see monitor_page.h).
#include "monitor/monitor_page.h"

#include "model/model_lookups.h"
#include "model/text_codec.h"

namespace zgui {

namespace {

// Keeps the page's rows in step with the monitor targets and carries check-box changes back to the
// ports. The build makes rows with a key of address and port number, and the refresh and
// CheckChanged find the records again by that key. alive_shown_ remembers the alive state each row
// last showed: the build fills it, the refresh compares and updates it, and Restyle picks the lost
// style by it. While the page writes rows writing_ is set, so a CheckChanged that arrives
// meanwhile does nothing.
constexpr const char* OP_MODES[] = { "Disabled",
                                     "ZERN Mode",
                                     "TCP Server Mode",
                                     "TCP Client Mode",
                                     "UDP Mode",
                                     "Remote Pair Slave Mode",
                                     "Remote Pair Master Mode",
                                     "Serial Telnet Mode",
                                     "RFC 2217 Mode" };
// Indexed by the connection state; the refresh's test for 0 to 3 has to match the number of
// entries.
constexpr const char* CONNECTIONS[] = { "Listen", "Established", "Connecting", "Connected" };
// The position is the code: 0 stands for 50 and 19, the last, for 921600.
constexpr const char* BAUD_RATES[]
    = { "50",   "75",   "110",  "134",   "150",   "300",   "600",    "1200",   "1800",   "2400",
        "4800", "7200", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600" };
constexpr const char* PARITIES[] = { "N", "O", "E", "M", "S" };
constexpr const char* DATA_BITS[] = { "5", "6", "7", "8" };
constexpr const char* STOP_BITS[] = { "1", "1.5/2" };
constexpr const char* FLOWS[] = { "No flowctrl", "RTS/CTS", "XON/XOFF", "DTR/DSR" };

// The table's text for `index`, `fallback` for any index outside it.
template <size_t N>
const char* Pick(const char* const (&table)[N], int32_t index, const char* fallback)
{
    // N is taken from the table, so the range follows its length. Parity 5 is just past the five
    // entries and gives the fallback.
    return index >= 0 && size_t(index) < N ? table[index] : fallback;
}

struct LineSignal {
    uint32_t mask;
    const char* set;
    const char* clear;
};
// Display order, which differs from bit order: DTR has the highest mask but comes second. The
// commas belong to the texts, so only the first entry may lack one.
constexpr LineSignal LINE_SIGNALS[] = {
    { 0x01, "RTS", "rts" },   { 0x10, ",DTR", ",dtr" }, { 0x02, ",CTS", ",cts" },
    { 0x04, ",DSR", ",dsr" }, { 0x08, ",DCD", ",dcd" },
};

std::string AliveText(bool alive, const LanguageTexts& texts) { return texts(alive ? "ID_ALIVE" : "ID_NOT_ALIVE"); }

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

// The port number is part of the key, so the ports of one box each keep their own shown state.
std::pair<std::string, int> ShownKey(const RowKey& key) { return { key.id, key.port }; }

// Marks the page as writing its rows for as long as it lives.
class WritingRows {
public:
    // The earlier value is kept and put back, so an inner scope that ends does not clear the flag
    // while an outer one is still writing.
    explicit WritingRows(bool& writing) : writing_(writing), before_(writing) { writing_ = true; }
    ~WritingRows() { writing_ = before_; }
    // A copy would put the flag back a second time, perhaps while rows are still being written.
    WritingRows(const WritingRows&) = delete;
    WritingRows& operator=(const WritingRows&) = delete;

private:
    bool& writing_;
    bool before_;
};

} // namespace

std::string MonitorOpModeText(int32_t op_mode) { return Pick(OP_MODES, op_mode, "ZERN Mode"); }

std::string MonitorConnectionText(int32_t state) { return Pick(CONNECTIONS, state, "Listen"); }

std::string MonitorRemoteText(const CMonitorPortInfo& port)
{
    // Only the port number tells whether a slot is in use: a slot with an address but port 0 is
    // left out.
    std::string text;
    for (int i = 0; i < 4; ++i)
        if (port.RemotePort[i] != 0)
            text += "[" + port.RemoteIP[i] + ":" + numstr(uint32_t(port.RemotePort[i])) + "] ";
    return text;
}

std::string MonitorSerialText(const CMonitorPortInfo& port)
{
    // Each part falls back on its own: baud code 25 with 0, 3, 0, 1 for the rest reads
    // "921600,N,8,1,RTS/CTS".
    return std::string(Pick(BAUD_RATES, port.Baudrate, "921600")) + "," + Pick(PARITIES, port.Parity, "N") + ","
        + Pick(DATA_BITS, port.DataBits, "8") + "," + Pick(STOP_BITS, port.StopBits, "1") + ","
        + Pick(FLOWS, port.FlowControl, "RTS/CTS");
}

std::string MonitorLineText(uint32_t line_status)
{
    std::string text;
    // Each signal adds exactly one of its texts, so the result has five parts for any status; 0
    // gives "rts,dtr,cts,dsr,dcd".
    for (const LineSignal& signal : LINE_SIGNALS)
        text += (line_status & signal.mask) ? signal.set : signal.clear;
    return text;
}

std::string MonitorComText(const CMonitorPortInfo& port, const LanguageTexts& texts)
{
    // COM number 0 means the port has none and is shown as disabled.
    return port.ComPort ? std::string(numstr(uint32_t(port.ComPort))) : texts("ID_DISABLED");
}

// Looked up afresh from the row's key on each call, so a row that outlives its target gives null
// and not a dangling pointer.
CMonitorInfo* MonitorPage::RowTarget(int row) const { return FindMonitorByIp(p_.state, p_.rows.Key(row).id); }

void MonitorPage::RebuildMonitorList()
{
    // Covers the whole build, the early return included, as the destructor puts the flag back on
    // every way out.
    const WritingRows writing(writing_);
    IRowList& rows = p_.rows;
    rows.Clear();
    // Emptied together with the rows, or states of removed targets would stay behind.
    alive_shown_.clear();
    if (p_.state.MonitorTargetList.empty()) {
        // With nothing left to watch, monitoring ends here, by the flag alone and without a
        // request.
        p_.state.MonitorRunning = false;
        return;
    }
    // Runs on across targets: after a target with four ports, the next one starts at 5.
    uint32_t number = 0;
    for (const auto& target : p_.state.MonitorTargetList) {
        for (const CMonitorPortInfo& port : target->Ports) {
            const RowKey key { target->IP, port.PortNumber };
            rows.AddRow(key,
                        { numstr(++number), target->ModelName, target->Mac, target->IP,
                          numstr(uint32_t(port.PortNumber)), MonitorOpModeText(port.OpMode),
                          AliveText(target->Alive != 0, p_.texts), MonitorConnectionText(port.ConnectionState) });
            // Recorded along with the cell's text, so the first refresh logs only what changed
            // since the build.
            alive_shown_[ShownKey(key)] = target->Alive != 0;
            const int row = rows.RowCount() - 1;
            WritePortCells(rows, row, *target, port, p_.texts);
            // Setting a check box in code must not be taken for a user's click; the guard above
            // sees to that.
            rows.SetChecked(row, port.Monitored != 0);
        }
    }
    Restyle();
}

void MonitorPage::RefreshMonitorList()
{
    const WritingRows writing(writing_);
    IRowList& rows = p_.rows;
    for (int row = 0; row < rows.RowCount(); ++row) {
        const RowKey key = rows.Key(row);
        CMonitorInfo* target = RowTarget(row);
        const CMonitorPortInfo* port = target ? FindMonitorPortByNumber(*target, key.port) : nullptr;
        if (!port || !port->Monitored)
            continue;
        rows.SetText(row, MON_COL_MAC, target->Mac);
        // The text function has an answer for every value, so without this test an unknown mode
        // would replace the last valid one by "ZERN Mode".
        if (port->OpMode >= 0 && port->OpMode <= 8)
            rows.SetText(row, MON_COL_OP_MODE, MonitorOpModeText(port->OpMode));
        // A change is logged once per row: when the row showed the opposite state.
        const bool alive = target->Alive != 0;
        // A reference into the map, so the assignment below is what the next refresh and Restyle
        // see. A key without an entry starts as not alive.
        bool& shown = alive_shown_[ShownKey(key)];
        // A box that goes from alive to lost finds true here against false, logs once and stores
        // false; the next refresh finds both false and stays silent.
        if (shown != alive) {
            shown = alive;
            p_.monitor_log(target->ModelName + " (" + target->Mac + ") Port" + numstr(uint32_t(port->PortNumber))
                           + (alive ? " is alive again." : " is lost connection."));
        }
        // Written on every pass, not only after a change. The state is kept apart from its text,
        // so a different wording in the language texts is taken over without a log line.
        rows.SetText(row, MON_COL_ALIVE, AliveText(shown, p_.texts));
        if (port->ConnectionState >= 0 && port->ConnectionState <= 3)
            rows.SetText(row, MON_COL_CONNECTION, MonitorConnectionText(port->ConnectionState));
        WritePortCells(rows, row, *target, *port, p_.texts);
    }
    Restyle();
}

void MonitorPage::CheckChanged()
{
    // Changes that the page makes itself are ignored; otherwise a half-written row could be copied
    // back into its port's flag.
    if (writing_)
        return;
    const WritingRows writing(writing_);
    IRowList& rows = p_.rows;
    for (int row = 0; row < rows.RowCount(); ++row) {
        CMonitorInfo* target = RowTarget(row);
        CMonitorPortInfo* port = target ? FindMonitorPortByNumber(*target, rows.Key(row).port) : nullptr;
        if (!port)
            continue;
        const uint8_t checked = rows.IsChecked(row) ? 1 : 0;
        if (checked != port->Monitored) {
            // One call takes over one change, the first in row order; further differing rows wait
            // for the next call. The styles are redone because an unchecked row is drawn as
            // unwatched.
            port->Monitored = checked;
            Restyle();
            return;
        }
    }
}

void MonitorPage::Restyle()
{
    IRowList& rows = p_.rows;
    for (int row = 0; row < rows.RowCount(); ++row) {
        // Unwatched wins over lost, and lost needs a recorded state of false. A row without a
        // recorded state stays normal if it is watched.
        RowStyle style = RowStyle::Normal;
        if (!p_.state.MonitorRunning || !rows.IsChecked(row))
            style = RowStyle::Unwatched;
        else if (auto shown = alive_shown_.find(ShownKey(rows.Key(row))); shown != alive_shown_.end() && !shown->second)
            style = RowStyle::Lost;
        rows.SetRowStyle(row, style);
    }
    // Asked for once after the loop, when every row has its style.
    rows.Repaint();
}

} // namespace zgui
