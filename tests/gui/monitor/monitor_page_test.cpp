// The port-monitor page's logic: the list's cells, its in-place refresh with the monitor log, the
// commands (check boxes, remove, go, stop, COM mappings as targets), the poll with good, short,
// refused and missing replies, and the add-device dialog's monitor mode.
#include "monitor/add_monitor_choice.h"
#include "mapping_fixtures.h"
#include "fake_channel.h"
#include "fake_engine.h"
#include "pipe_replies.h"
#include "test_env.h"
#include "gui_fakes.h"
#include "mem_row_list.h"
#include "monitor/monitor_page.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zgui;
using namespace zgui::fakes;

namespace {

// Each text is its own key, so that a test reads which text came.
LanguageFile KeyTexts()
{
    LanguageFile file;
    // Just these three keys have a text. A test that reads another one gets the fallback, as the
    // LoadComTargets check near the end does with "Error".
    file.LoadText("[Language]\nID_NUMBER=1\n0=English\n[English]\nID_ALIVE=ID_ALIVE\nID_NOT_ALIVE=ID_NOT_ALIVE\n"
                  "ID_DISABLED=ID_DISABLED\n");
    return file;
}

// Port p gets COM number p + 4, so ports 1 and 2 show COM 5 and 6, and a cell that mixes up the
// two numbers is noticed. The MAC stays at its default, which the poll treats as unknown.
std::unique_ptr<CMonitorInfo> Target(const std::string& ip, int ports, const std::string& model = "NV540")
{
    auto t = std::make_unique<CMonitorInfo>();
    t->ModelName = model;
    t->IP = ip;
    // A colon alone decides the address kind; the text is not parsed.
    t->AddressKind = ip.find(':') != std::string::npos ? ADDRESS_KIND_IPV6 : ADDRESS_KIND_IPV4;
    t->PortCount = uint8_t(ports);
    for (int p = 1; p <= ports; ++p)
        t->Ports.emplace_back(uint8_t(p), uint16_t(p + 4));
    return t;
}

// One page with fakes around it. Members are initialised in the order written and destroyed in
// reverse, so the page must stay last: it works on the objects declared above it.
struct Rig {
    GuiState state;
    MemRowList rows;
    FakeChannel channel;
    FakeInfoLog info;
    // Takes the lines about boxes lost and found again. Start and stop messages go to info
    // instead, so tests can check the two apart.
    std::vector<std::string> monitor_log;
    LanguageFile file = KeyTexts();
    LanguageTexts texts { file, "English" };
    ViewContext view { VIEW_PORT_MONITOR };
    // The log callback captures this, so a Rig must stay where it was built: a copy or move would
    // leave the callback writing to the old object.
    MonitorPage page { { state, rows, channel, texts, info,
                         [this](const std::string& line) { monitor_log.push_back(line); }, view } };

    // Takes ownership and puts the target behind those already there, which fixes its index for T.
    // The list's rows do not follow until RebuildMonitorList runs.
    void Add(std::unique_ptr<CMonitorInfo> target) { state.MonitorTargetList.push_back(std::move(target)); }
    void RebuildMonitorList() { page.RebuildMonitorList(); }
    void RefreshMonitorList() { page.RefreshMonitorList(); }
    // Uses at, so a wrong index throws instead of reading past the list.
    CMonitorInfo& T(size_t i) { return *state.MonitorTargetList.at(i); }
    std::vector<std::string> Targets() const
    {
        std::vector<std::string> out;
        for (const auto& t : state.MonitorTargetList)
            out.push_back(t->IP);
        return out;
    }
};

// One port-query reply part.
guiwire::MonitorPortReply Part(uint32_t part, uint8_t port)
{
    guiwire::MonitorPortReply m;
    // The poll tests use three values: 2 means that more parts follow, 1 marks the last part, and
    // 0 says that the box gave no data.
    m.part = part;
    m.port = port;
    m.op_mode = 2;
    m.connection = 3;
    m.remote_address[0] = "10.0.0.7";
    m.remote_port[0] = 4001;
    m.serial[0] = 16;
    m.serial[2] = 3;
    m.line_status = 0x03;
    // This is the largest unsigned 32-bit value, so a signed or narrower counter on the way to the
    // port would change it.
    m.tx_since_monitor = 4294967295u;
    m.rx_since_monitor = 12;
    m.device_description = "hall";
    // The port number in the text lets a test tell which part ended up in which port.
    m.port_description = "scale-" + std::to_string(port);
    return m;
}

// Wraps a part as the engine's reply to a port query. The status can be set to a failure while the
// data stays intact, which shows that the page checks the status before it takes the data.
ReplyFrame QueryReply(const guiwire::MonitorPortReply& m, uint8_t status = guiwire::STATUS_OK)
{
    return ReplyTo(guiwire::GUI_REQ_MONITOR_PORT_QUERY, guiwire::reply_monitor_port(status, m));
}

// The engine answers port queries with `parts`, MAC queries with `mac` (none when "-"), and
// everything else with a bare accept.
void Answer(FakeChannel& channel, std::vector<ReplyFrame> parts, std::string mac = "-")
{
    // Captured by value, because the channel keeps the script after Answer has returned. The parts
    // are not used up: a later query gets the same ones again.
    channel.script = [parts, mac](const SentFrame& f) {
        if (f.code == guiwire::GUI_REQ_MONITOR_PORT_QUERY)
            return parts;
        if (f.code == guiwire::GUI_REQ_ARP_ACTION) {
            // "-" means that no reply comes at all, while an empty mac still yields an accept that
            // consists of the status byte alone.
            if (mac == "-")
                return std::vector<ReplyFrame> {};
            // The MAC follows the status byte as bare characters, with no terminator.
            Bytes payload { guiwire::STATUS_OK };
            payload.insert(payload.end(), mac.begin(), mac.end());
            return std::vector<ReplyFrame> { ReplyTo(f.code, payload) };
        }
        return std::vector<ReplyFrame> { ReplyTo(f.code, { guiwire::STATUS_OK }) };
    };
}

// ---- The list --------------------------------------------------------------------------------

TEST(MonitorList, CellTextsFollowTheTables)
{
    // The last two rows lie outside the known modes: 9 and -1 both read "ZERN Mode". For the
    // connection, the values here other than 3 read "Listen".
    struct Case {
        int32_t value;
        std::string op_mode, connection;
    } cases[] = { { 0, "Disabled", "Listen" },
                  { 3, "TCP Client Mode", "Connected" },
                  { 8, "RFC 2217 Mode", "Listen" },
                  { 9, "ZERN Mode", "Listen" },
                  { -1, "ZERN Mode", "Listen" } };
    for (const Case& c : cases) {
        EXPECT_EQ(MonitorOpModeText(c.value), c.op_mode) << c.value;
        EXPECT_EQ(MonitorConnectionText(c.value), c.connection) << c.value;
    }
    EXPECT_EQ(MonitorLineText(0), "rts,dtr,cts,dsr,dcd");
    EXPECT_EQ(MonitorLineText(0x1F), "RTS,DTR,CTS,DSR,DCD");
    // Upper case means that the signal is on. Bits 0 and 1 are RTS and CTS, although CTS comes
    // third in the text, so the bit order is not the order shown.
    EXPECT_EQ(MonitorLineText(0x03), "RTS,dtr,CTS,dsr,dcd");

    CMonitorPortInfo port(1, 0);
    // The serial fields hold table indexes, not the values themselves: 16 stands for 115200 baud
    // and 3 for 8 data bits.
    port.Baudrate = 16;
    port.DataBits = 3;
    EXPECT_EQ(MonitorSerialText(port), "115200,N,8,1,No flowctrl");
    port.Baudrate = 25;
    // Parity 9 still reads N, and DataBits 7 reads 8 as index 3 did, so indexes like these yield a
    // text instead of reading outside a table.
    port.Parity = 9;
    port.DataBits = 7;
    port.StopBits = 1;
    port.FlowControl = 8;
    EXPECT_EQ(MonitorSerialText(port), "921600,N,8,1.5/2,RTS/CTS");

    // A slot counts as used by its port number, not its address. The first slot has an address but
    // port 0 and is left out; the second has port 80 and shows with an empty address. Each slot
    // shown ends with a space.
    port.RemoteIP[0] = "10.0.0.1";
    port.RemotePort[0] = 0;  // slot not in use
    port.RemotePort[1] = 80; // in use with an empty address
    port.RemoteIP[2] = "fe80::1";
    port.RemotePort[2] = 4001;
    EXPECT_EQ(MonitorRemoteText(port), "[:80] [fe80::1:4001] ");
}

TEST(MonitorList, BuildListsEveryPortOfEveryTarget)
{
    Rig rig;
    // Set before the rebuild so that the change to false below can come from nothing but the empty
    // target list.
    rig.state.MonitorRunning = true;
    rig.RebuildMonitorList();
    EXPECT_EQ(rig.rows.RowCount(), 0);
    EXPECT_FALSE(rig.state.MonitorRunning); // no target: monitoring ends

    rig.Add(Target("192.168.1.10", 2, "A"));
    rig.Add(Target("fe80::9", 2, "B"));
    // COM number 0 means that no COM port is mapped, and the cell then shows the disabled text
    // instead of a number.
    rig.T(0).Ports[1].ComPort = 0;
    rig.T(0).Ports[1].Monitored = 0;
    rig.T(1).Alive = 0;
    rig.state.MonitorRunning = true;
    rig.RebuildMonitorList();
    // Two targets with two ports give four rows, rows 0 and 1 for the first target. ASSERT guards
    // the indexed reads below.
    ASSERT_EQ(rig.rows.RowCount(), 4);
    // The row number runs on across targets, while the port column starts again at 1 for the
    // second one.
    EXPECT_EQ(rig.rows.Column(MON_COL_NO), (std::vector<std::string> { "1", "2", "3", "4" }));
    EXPECT_EQ(rig.rows.Column(MON_COL_TYPE), (std::vector<std::string> { "A", "A", "B", "B" }));
    EXPECT_EQ(rig.rows.Column(MON_COL_PORT), (std::vector<std::string> { "1", "2", "1", "2" }));
    EXPECT_EQ(rig.rows.Column(MON_COL_COM), (std::vector<std::string> { "5", "ID_DISABLED", "5", "6" }));
    EXPECT_EQ(rig.rows.Column(MON_COL_ALIVE),
              (std::vector<std::string> { "ID_ALIVE", "ID_ALIVE", "ID_NOT_ALIVE", "ID_NOT_ALIVE" }));
    EXPECT_EQ(rig.rows.Text(0, MON_COL_MAC), UNKNOWN_MAC);
    // A fresh port has its serial indexes at 0, which read as 50 baud and 5 data bits.
    EXPECT_EQ(rig.rows.Text(0, MON_COL_SERIAL), "50,N,5,1,No flowctrl");
    EXPECT_EQ(rig.rows.Text(0, MON_COL_COUNT_BOOT), "0/0");
    for (const auto& row : rig.rows.rows)
        EXPECT_EQ(row.cells.size(), size_t(MONITOR_COLUMNS));
    // Check boxes follow the monitor flags; unchecked rows dim, lost boxes yellow.
    EXPECT_TRUE(rig.rows.IsChecked(0));
    EXPECT_FALSE(rig.rows.IsChecked(1));
    EXPECT_EQ(rig.rows.rows[0].style, RowStyle::Normal);
    EXPECT_EQ(rig.rows.rows[1].style, RowStyle::Unwatched);
    EXPECT_EQ(rig.rows.rows[2].style, RowStyle::Lost);
    EXPECT_TRUE(rig.state.MonitorRunning);

    // With monitoring off every row is dim.
    rig.state.MonitorRunning = false;
    // A refresh restyles the rows in place, including the lost ones: with monitoring off, the dim
    // style wins over yellow.
    rig.RefreshMonitorList();
    for (const auto& row : rig.rows.rows)
        EXPECT_EQ(row.style, RowStyle::Unwatched);
}

// A refresh writes the current values into existing rows. Values outside the tables leave the cell
// alone, unlike the build, which needs some text for them.
TEST(MonitorList, RefreshRewritesMonitoredRowsAndLogsEachAliveChangeOnce)
{
    Rig rig;
    rig.Add(Target("192.168.1.10", 2, "ABC"));
    rig.Add(Target("192.168.1.11", 1, "XYZ"));
    rig.T(0).Mac = "00:11:22:33:44:55";
    rig.RebuildMonitorList();

    // The reference stays usable through the refreshes, since they change rows and not the
    // target's port list.
    CMonitorPortInfo& port = rig.T(0).Ports[0];
    port.OpMode = 9;          // out of range: the cell keeps its text
    port.ConnectionState = 4; // likewise
    port.LineStatus = 0x1F;
    port.ComPort = 0;
    rig.T(0).ServerName = "hall";
    rig.T(1).Ports[0].Monitored = 0; // its row stays as it was
    rig.T(1).Alive = 0;
    rig.T(0).Alive = 0;
    rig.RefreshMonitorList();
    EXPECT_EQ(rig.rows.Text(0, MON_COL_OP_MODE), "ZERN Mode");
    EXPECT_EQ(rig.rows.Text(0, MON_COL_CONNECTION), "Listen");
    EXPECT_EQ(rig.rows.Text(0, MON_COL_LINES), "RTS,DTR,CTS,DSR,DCD");
    EXPECT_EQ(rig.rows.Text(0, MON_COL_COM), "ID_DISABLED");
    EXPECT_EQ(rig.rows.Text(0, MON_COL_DEVICE_NAME), "hall");
    EXPECT_EQ(rig.rows.Text(0, MON_COL_MAC), "00:11:22:33:44:55");
    // Row 2 belongs to the second target. Its port is not monitored, so the row keeps its old
    // alive text and the loss of the box is not logged.
    EXPECT_EQ(rig.rows.Text(2, MON_COL_ALIVE), "ID_ALIVE");
    // Logging goes by port, not by box: one lost box with two monitored ports gives two lines.
    EXPECT_EQ(rig.monitor_log,
              (std::vector<std::string> { "ABC (00:11:22:33:44:55) Port1 is lost connection.",
                                          "ABC (00:11:22:33:44:55) Port2 is lost connection." }));

    rig.RefreshMonitorList(); // no change: nothing logged
    EXPECT_EQ(rig.monitor_log.size(), 2u);

    rig.T(0).Alive = 1;
    port.OpMode = 3;
    rig.RefreshMonitorList();
    EXPECT_EQ(rig.rows.Text(0, MON_COL_OP_MODE), "TCP Client Mode");
    // The return is logged for both ports too, which adds two lines to the two about the loss.
    ASSERT_EQ(rig.monitor_log.size(), 4u);
    EXPECT_EQ(rig.monitor_log[2], "ABC (00:11:22:33:44:55) Port1 is alive again.");
}

// Whether a row shows its box alive is the page's own state, not the cell's text: after a change
// of language a box lost, and back, is still logged once each and drawn as it is.
TEST(MonitorList, AnAliveChangeIsSeenWhateverLanguageTheRowShows)
{
    Rig rig;
    // The ChineseS values are the hex digits of UTF-8 bytes: E7A6BBE7BABF must appear in the cell
    // as the six bytes expected below.
    rig.file.LoadText("[Language]\nID_NUMBER=2\n0=English\n1=ChineseS\n"
                      "[English]\nID_ALIVE=Online\nID_NOT_ALIVE=Offline\n"
                      "[ChineseS]\nID_ALIVE=E59CA8E7BABF\nID_NOT_ALIVE=E7A6BBE7BABF\n");
    rig.Add(Target("192.168.1.10", 1, "ABC"));
    rig.T(0).Mac = "00:11:22:33:44:55";
    rig.state.MonitorRunning = true;
    rig.RebuildMonitorList();
    ASSERT_EQ(rig.rows.Text(0, MON_COL_ALIVE), "Online");

    // The page works with this same object, so assigning to it switches the language without
    // building a new page. The row still shows "Online" from before, which no longer equals either
    // text of the new language.
    rig.texts = LanguageTexts(rig.file, "ChineseS");
    rig.T(0).Alive = 0;
    rig.RefreshMonitorList();
    // The second refresh sees no change and must not log the loss again.
    rig.RefreshMonitorList();
    EXPECT_EQ(rig.rows.Text(0, MON_COL_ALIVE), "\xE7\xA6\xBB\xE7\xBA\xBF"); // 离线
    EXPECT_EQ(rig.rows.rows[0].style, RowStyle::Lost);
    EXPECT_EQ(rig.monitor_log, (std::vector<std::string> { "ABC (00:11:22:33:44:55) Port1 is lost connection." }));

    rig.texts = LanguageTexts(rig.file, "English");
    rig.T(0).Alive = 1;
    rig.RefreshMonitorList();
    EXPECT_EQ(rig.rows.Text(0, MON_COL_ALIVE), "Online");
    EXPECT_EQ(rig.rows.rows[0].style, RowStyle::Normal);
    ASSERT_EQ(rig.monitor_log.size(), 2u);
    EXPECT_EQ(rig.monitor_log[1], "ABC (00:11:22:33:44:55) Port1 is alive again.");
}

// ---- The commands ------------------------------------------------------------------------------

TEST(MonitorCommands, AClickedCheckBoxSetsOnlyItsPortsFlag)
{
    Rig rig;
    rig.Add(Target("192.168.1.10", 2));
    rig.RebuildMonitorList();
    // Called while the boxes still agree with the flags, as can happen when the list reports
    // something other than a click.
    rig.page.CheckChanged();
    EXPECT_EQ(rig.T(0).Ports[1].Monitored, 1) << "no box changed: no flag changes";
    rig.rows.SetChecked(1, false);
    rig.page.CheckChanged();
    EXPECT_EQ(rig.T(0).Ports[0].Monitored, 1);
    EXPECT_EQ(rig.T(0).Ports[1].Monitored, 0);
    // A check box changes a flag in the GUI and nothing else; the engine is not told.
    EXPECT_TRUE(rig.channel.sent().empty());
}

// The selected rows belong to the first two targets. The first is selected through both of its
// rows but is stopped once, hence two stops and not three. When the first stop is refused, the
// second target is still asked to stop, yet it stays in the list as well.
TEST(MonitorCommands, RemoveStopsWhileMonitoringAndKeepsTargetsFromTheFirstRefusal)
{
    struct Case {
        const char* name;
        bool running;
        int refuse_stop_of; // target index whose stop is refused, -1 none
        std::vector<std::string> left;
        size_t stops;
    } cases[] = {
        { "off: no stop request", false, -1, { "192.168.1.12" }, 0 },
        { "on: each stopped", true, -1, { "192.168.1.12" }, 2 },
        { "on: a refused stop keeps it and the later ones",
          true,
          0,
          { "192.168.1.10", "192.168.1.11", "192.168.1.12" },
          2 },
        { "on: a later refusal keeps only that one", true, 1, { "192.168.1.11", "192.168.1.12" }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (const char* ip : { "192.168.1.10", "192.168.1.11", "192.168.1.12" })
            rig.Add(Target(ip, 2));
        rig.RebuildMonitorList();
        rig.state.MonitorRunning = c.running;
        // Copied as text before RemoveTargets runs, because a removed target takes its own string
        // with it.
        const std::string refused = c.refuse_stop_of >= 0 ? rig.T(size_t(c.refuse_stop_of)).IP : "";
        rig.channel.script = [refused](const SentFrame& f) {
            // The address starts at offset 4 of the payload and is read up to its zero byte, so
            // the refusal depends on the target and not on the order of requests.
            const bool refuse
                = !refused.empty() && std::string(reinterpret_cast<const char*>(f.payload.data()) + 4) == refused;
            return std::vector<ReplyFrame> { ReplyTo(f.code, { refuse ? guiwire::STATUS_FAIL : guiwire::STATUS_OK }) };
        };
        // Both rows of the first target and one of the second are selected.
        for (int r : { 0, 1, 2 })
            rig.rows.SetSelected(r, true);
        rig.page.RemoveTargets();
        std::vector<std::string> left;
        for (const auto& t : rig.state.MonitorTargetList)
            left.push_back(t->IP);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(rig.channel.sent().size(), c.stops);
        for (const SentFrame& f : rig.channel.sent())
            EXPECT_EQ(f.code, guiwire::GUI_REQ_MONITOR_PORT_STOP);
    }
}

// Monitoring runs as soon as one start is accepted. Refused targets get a failure line in target
// order, and the "Started" line comes last; with no acceptance, or no target, it is missing.
TEST(MonitorCommands, GoLogsStartedOnlyWhenTheEngineAccepted)
{
    struct Case {
        const char* name;
        int targets;
        std::vector<bool> accept;
        bool running;
        std::vector<std::string> log;
    } cases[] = {
        { "every start accepted", 3, { true, true, true }, true, { "Port Monitor Started." } },
        { "one refused",
          2,
          { false, true },
          true,
          { "Port Monitor Start Failed: 192.168.1.10", "Port Monitor Started." } },
        { "every start refused",
          2,
          { false, false },
          false,
          { "Port Monitor Start Failed: 192.168.1.10", "Port Monitor Start Failed: 192.168.1.11" } },
        { "no target", 0, {}, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (int i = 0; i < c.targets; ++i) {
            rig.Add(Target("192.168.1.1" + std::to_string(i), 1));
            // Begins as lost, so the Alive value of 1 checked below must come from Go. It is set
            // for refused targets too.
            rig.T(size_t(i)).Alive = 0;
        }
        // The script takes one answer from the front per request. A lambda that is not mutable
        // cannot change its captured copies, so the queue sits behind a shared pointer, which
        // copies of the script then also share.
        auto answers = std::make_shared<std::vector<bool>>(c.accept);
        rig.channel.script = [answers](const SentFrame& f) {
            // Once the answers have run out, further requests are refused.
            const bool ok = !answers->empty() && answers->front();
            if (!answers->empty())
                answers->erase(answers->begin());
            return std::vector<ReplyFrame> { ReplyTo(f.code, { ok ? guiwire::STATUS_OK : guiwire::STATUS_FAIL }) };
        };
        rig.page.Go();
        EXPECT_EQ(rig.state.MonitorRunning, c.running);
        EXPECT_EQ(rig.info.lines, c.log);
        // One request per target: a refusal does not keep the later targets from being asked.
        EXPECT_EQ(rig.channel.sent().size(), size_t(c.targets));
        for (const auto& t : rig.state.MonitorTargetList)
            EXPECT_EQ(t->Alive, 1);
        for (const SentFrame& f : rig.channel.sent()) {
            EXPECT_EQ(f.code, guiwire::GUI_REQ_MONITOR_PORT_START);
            EXPECT_EQ(f.payload.size(), guiwire::MONITOR_TARGET_SIZE);
        }
    }
}

// Both stops go unanswered here, yet monitoring ends and the message is logged. The user can thus
// end monitoring even when the engine does not respond.
TEST(MonitorCommands, StopStopsEveryTargetWhateverTheReplies)
{
    Rig rig;
    rig.Add(Target("192.168.1.10", 1));
    rig.Add(Target("fe80::9", 1));
    rig.state.MonitorRunning = true;
    rig.channel.script = [](const SentFrame&) { return std::vector<ReplyFrame> {}; };
    rig.page.Stop();
    EXPECT_FALSE(rig.state.MonitorRunning);
    EXPECT_EQ(rig.channel.codes(),
              (std::vector<int> { guiwire::GUI_REQ_MONITOR_PORT_STOP, guiwire::GUI_REQ_MONITOR_PORT_STOP }));
    // The second target goes by IPv6: kind 1 and its address.
    const Bytes payload = rig.channel.sent()[1].payload;
    EXPECT_EQ(payload[0], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(payload.data()) + 4, "fe80::9");
    EXPECT_EQ(rig.info.lines, (std::vector<std::string> { "Port Monitor Stopped." }));
}

TEST(MonitorCommands, LoadingComMappingsAddsEachAddressOnce)
{
    Rig rig;
    // The third argument 0 disables the mapping of port 2. Its COM number 8 must therefore not
    // reach the target, which gets 0.
    LoadMappings(rig.state.Mappings, MappingBox("192.168.1.10", { MappingPort(1, 7), MappingPort(2, 8, 0) }),
                 MappingBox("192.168.1.11", { MappingPort(1, 9) }));
    rig.Add(Target("192.168.1.11", 1));
    rig.page.LoadComTargets();
    // The address ending in 11 was a target already, so one new entry joins it. The second call
    // then finds both present and adds nothing.
    EXPECT_EQ(rig.state.MonitorTargetList.size(), 2u);
    rig.page.LoadComTargets();
    ASSERT_EQ(rig.state.MonitorTargetList.size(), 2u);
    // New targets go behind the existing one, so the loaded box is at index 1.
    const CMonitorInfo& loaded = rig.T(1);
    EXPECT_EQ(loaded.IP, "192.168.1.10");
    EXPECT_EQ(loaded.Mac, UNKNOWN_MAC);
    ASSERT_EQ(loaded.Ports.size(), 2u);
    EXPECT_EQ(loaded.Ports[0].ComPort, 7);
    EXPECT_EQ(loaded.Ports[1].ComPort, 0); // disabled mapping
    EXPECT_TRUE(rig.channel.sent().empty());
}

// ---- The poll ----------------------------------------------------------------------------------

TEST(MonitorPoll, ReplyLayoutHasItsFieldsAtTheirOffsets)
{
    // Fixes the byte positions that writer and reader of the reply must agree on. Byte 0 is the
    // status, and the numbers between the part flag and the first address are four bytes apart.
    const Bytes b = guiwire::reply_monitor_port(guiwire::STATUS_OK, Part(guiwire::MONITOR_MORE_PARTS, 3));
    ASSERT_EQ(b.size(), guiwire::MONITOR_PORT_REPLY_SIZE);
    EXPECT_EQ(b[1], 2);    // part flag
    EXPECT_EQ(b[5], 3);    // port number
    EXPECT_EQ(b[9], 2);    // operating mode
    EXPECT_EQ(b[13], 3);   // connection state
    EXPECT_EQ(b[17], '1'); // first remote address
    // The low byte comes first: 4001 is 0x0FA1, so byte 177 holds A1 and byte 178 holds 0F.
    EXPECT_EQ(b[177] | (b[178] << 8), 4001);
    EXPECT_EQ(b[185], 16); // baud rate index
    EXPECT_EQ(b[213], 3);  // line signals
    EXPECT_EQ(b[217], 0xFF);
    EXPECT_EQ(b[221], 12);
    EXPECT_EQ(b[233], 'h');
    // The port description begins 16 bytes after the device description at 233, so that field
    // holds 15 bytes and a terminator.
    EXPECT_EQ(b[249], 's');
}

// Each case is one tick against one box with three monitored ports. The returned flag tells
// whether a usable reply came, not whether the box is alive: a "no data" part returns true and
// marks the box lost. With no usable reply the tick returns false and the box keeps its alive
// state, so silence from the engine is not taken for a lost box.
TEST(MonitorPoll, RepliesFillTheMonitoredPorts)
{
    struct Case {
        const char* name;
        std::vector<ReplyFrame> replies;
        bool got;
        uint8_t alive;
        std::vector<std::string> descriptions; // of ports 1 to 3
    } cases[] = {
        { "three parts fill three ports",
          { QueryReply(Part(2, 1)), QueryReply(Part(2, 2)), QueryReply(Part(1, 3)) },
          true,
          1,
          { "scale-1", "scale-2", "scale-3" } },
        { "no data: the box is lost", { QueryReply(Part(0, 1)), QueryReply(Part(1, 2)) }, true, 0, { "", "", "" } },
        { "a last part ends the poll",
          { QueryReply(Part(1, 1)), QueryReply(Part(1, 2)) },
          true,
          1,
          { "scale-1", "", "" } },
        { "a port the box lacks is skipped",
          { QueryReply(Part(2, 9)), QueryReply(Part(1, 2)) },
          true,
          1,
          { "", "scale-2", "" } },
        { "a refused part ends the poll, earlier data stays",
          { QueryReply(Part(2, 1)), QueryReply(Part(1, 2), guiwire::STATUS_FAIL) },
          true,
          1,
          { "scale-1", "", "" } },
        { "a short reply is not taken",
          { ReplyTo(guiwire::GUI_REQ_MONITOR_PORT_QUERY, Bytes(100, 1)) },
          false,
          1,
          { "", "", "" } },
        { "a missing next part ends the poll", { QueryReply(Part(2, 1)) }, true, 1, { "scale-1", "", "" } },
        { "no reply", {}, false, 1, { "", "", "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.Add(Target("192.168.1.10", 3));
        // With a known MAC the tick sends no MAC query, which would otherwise show up in the codes
        // checked below.
        rig.T(0).Mac = "00:90:E8:00:00:01";
        Answer(rig.channel, c.replies);
        EXPECT_EQ(rig.page.Tick(), c.got);
        EXPECT_EQ(rig.T(0).Alive, c.alive);
        for (size_t p = 0; p < 3; ++p)
            EXPECT_EQ(rig.T(0).Ports[p].Description, c.descriptions[p]) << "port " << p + 1;
        // The parts are several replies to a single request, so even three ports cost one query.
        EXPECT_EQ(rig.channel.codes(), (std::vector<int> { guiwire::GUI_REQ_MONITOR_PORT_QUERY }));
    }
}

TEST(MonitorPoll, StoresEveryFieldButSkipsUnmonitoredPorts)
{
    Rig rig;
    rig.Add(Target("192.168.1.10", 2));
    rig.T(0).Mac = "00:90:E8:00:00:01";
    rig.T(0).Ports[1].Monitored = 0;
    guiwire::MonitorPortReply first = Part(2, 1);
    first.device_description = "0123456789abcdefXYZ"; // longer than its field: cut
    // The second part is for the unmonitored port 2. It carries data and ends the poll, but must
    // not be stored.
    Answer(rig.channel, { QueryReply(first), QueryReply(Part(1, 2)) });
    ASSERT_TRUE(rig.page.Tick());
    const CMonitorPortInfo& port = rig.T(0).Ports[0];
    EXPECT_EQ(port.OpMode, 2);
    EXPECT_EQ(port.ConnectionState, 3);
    EXPECT_EQ(port.RemoteIP[0], "10.0.0.7");
    EXPECT_EQ(port.RemotePort[0], 4001);
    EXPECT_EQ(port.Baudrate, 16);
    EXPECT_EQ(port.DataBits, 3);
    EXPECT_EQ(port.LineStatus, 3u);
    EXPECT_EQ(port.TxSinceMonitor, 4294967295u);
    EXPECT_EQ(port.RxSinceMonitor, 12u);
    // The device name sent has 19 bytes and keeps 15. It arrives with a port's part but is stored
    // on the target.
    EXPECT_EQ(rig.T(0).ServerName, "0123456789abcde");
    EXPECT_EQ(rig.T(0).Ports[1].Description, ""); // not monitored: keeps its data
}

TEST(MonitorPoll, AnUnknownMacIsAskedUntilLearned)
{
    Rig rig;
    rig.Add(Target("192.168.1.10", 1));
    Answer(rig.channel, { QueryReply(Part(1, 1)) }); // the MAC query goes unanswered
    rig.page.Tick();
    EXPECT_EQ(rig.T(0).Mac, UNKNOWN_MAC);
    // The port query comes first, because its reply decides whether the box is alive and so
    // whether its MAC is worth asking for.
    EXPECT_EQ(rig.channel.codes(),
              (std::vector<int> { guiwire::GUI_REQ_MONITOR_PORT_QUERY, guiwire::GUI_REQ_ARP_ACTION }));

    // Accepted without a MAC text (as the engine answers today): still unknown, asked again.
    Answer(rig.channel, { QueryReply(Part(1, 1)) }, "");
    rig.page.Tick();
    EXPECT_EQ(rig.T(0).Mac, UNKNOWN_MAC);
    // Two more requests, since an accept without a text leaves the MAC unknown and it is asked for
    // again.
    EXPECT_EQ(rig.channel.codes().size(), 4u);

    // The reply is longer than a MAC text; the first 17 characters are kept.
    Answer(rig.channel, { QueryReply(Part(1, 1)) }, "00:90:E8:00:00:01-and-more");
    rig.page.Tick();
    EXPECT_EQ(rig.T(0).Mac, "00:90:E8:00:00:01");
    rig.page.Tick();
    // Three ticks with two requests each make 6, and the fourth tick adds the port query alone.
    EXPECT_EQ(rig.channel.codes().size(), 7u); // known now: no further MAC query

    // A lost box is not asked.
    Rig lost;
    lost.Add(Target("192.168.1.10", 1));
    // The engine would give the MAC here, so the missing query shows that the page itself did not
    // ask.
    Answer(lost.channel, { QueryReply(Part(0, 1)) }, "00:90:E8:00:00:01");
    lost.page.Tick();
    EXPECT_EQ(lost.channel.codes(), (std::vector<int> { guiwire::GUI_REQ_MONITOR_PORT_QUERY }));
}

// Here the real pipe client talks to a fake engine over a socket, which shows that several reply
// frames to one request arrive in order and stay apart from the reply to the next request.
TEST(MonitorPoll, AQueryAnsweredInPartsComesThroughThePipe)
{
    // Declared first and so destroyed last: the socket lies in its root directory and the engine
    // and client must be gone before it.
    ztest::TestEnv env;
    const std::string path = env.root() + "/gui.sock";
    FakeEngine engine(path);
    // A reply repeats the request's tag and uses its code plus one. The client relies on these to
    // match replies to the request it has open.
    engine.SetHandler([](uint8_t tag, uint8_t code, const FakeEngine::Bytes&) {
        std::vector<FakeEngine::Bytes> out;
        if (code == guiwire::GUI_REQ_MONITOR_PORT_QUERY)
            for (uint8_t p = 1; p <= 3; ++p)
                out.push_back(FakeEngine::Frame(
                    tag, code + 1, guiwire::reply_monitor_port(guiwire::STATUS_OK, Part(p < 3 ? 2 : 1, p))));
        if (code == guiwire::GUI_REQ_ARP_ACTION)
            out.push_back(
                FakeEngine::Frame(tag, code + 1, guiwire::reply_text(guiwire::STATUS_OK, "00:90:E8:00:00:01")));
        return out;
    });
    // The engine has to be listening before the client opens the pipe.
    ASSERT_TRUE(engine.Start());
    PipeClient client(path, TestPipeBounds(5000, 2000));
    ASSERT_EQ(client.PipeOpen(GUI_CHANNEL), PIPE_OPEN_OK);

    GuiState state;
    state.MonitorTargetList.push_back(Target("192.168.1.10", 3));
    MemRowList rows;
    // Loaded with nothing: polling stores data and does not depend on any text being present.
    const LanguageFile file;
    const LanguageTexts texts(file, "English");
    FakeInfoLog info;
    const ViewContext view { VIEW_PORT_MONITOR };
    MonitorPage page({ state, rows, client, texts, info, [](const std::string&) {}, view });
    ASSERT_TRUE(page.Tick());
    const CMonitorInfo& target = *state.MonitorTargetList[0];
    for (uint8_t p = 0; p < 3; ++p)
        EXPECT_EQ(target.Ports[p].Description, "scale-" + std::to_string(p + 1));
    EXPECT_EQ(target.Mac, "00:90:E8:00:00:01");
}

TEST(MonitorPoll, NoTargetSendsNothing)
{
    Rig rig;
    // With nobody to ask there is no reply to take, so the tick reports false.
    EXPECT_FALSE(rig.page.Tick());
    EXPECT_TRUE(rig.channel.sent().empty());
}

// ---- The add-device dialog in monitor mode ----------------------------------------------------

std::unique_ptr<CDeviceInfo> Found(const std::string& mac, const std::string& ipv4, uint8_t ports)
{
    auto d = std::make_unique<CDeviceInfo>();
    d->Mac = mac;
    d->IPv4 = ipv4;
    d->ModelName = "NV540";
    d->PortCount = ports;
    return d;
}

// Runs once with monitoring off and once with it on. The targets that result are the same; what
// differs is whether the engine is asked to start them right away.
TEST(AddMonitorChoice, TargetsTakeTheMappedComNumbersAndStartWhileMonitoring)
{
    for (bool running : { false, true }) {
        SCOPED_TRACE(running ? "monitoring" : "stopped");
        Rig rig;
        rig.state.FoundDeviceList.push_back(Found("00:90:E8:00:00:01", "192.168.1.10", 3));
        rig.state.FoundDeviceList.push_back(Found("00:90:E8:00:00:02", "192.168.1.11", 1));
        // Set to something other than the default, so that the Id found on the new target must
        // have been copied from the search result.
        rig.state.FoundDeviceList[0]->Id = 4;
        // Port 1 has no mapping and port 3 a disabled one, so both get COM number 0; port 2 takes
        // its 9.
        LoadMappings(rig.state.Mappings, MappingBox("192.168.1.10", { MappingPort(2, 9), MappingPort(3, 12, 0) }));
        rig.state.MonitorRunning = running;
        // The last argument selects IPv6 addresses when true; here the rows are for IPv4.
        std::vector<AddDeviceRow> rows = AddDeviceRows(rig.state, AddDeviceMode::Monitor, false);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(rows[0].checked && rows[1].checked);

        const AddMonitorAnswer answer = AddCheckedMonitors(rig.state, rig.channel, rows, false);
        EXPECT_EQ(answer.message_key, "");
        EXPECT_EQ(answer.added, 2);
        const CMonitorInfo& t = rig.T(0);
        EXPECT_EQ(t.Id, 4);
        EXPECT_EQ(t.Mac, "00:90:E8:00:00:01");
        EXPECT_EQ(t.IP, "192.168.1.10");
        ASSERT_EQ(t.Ports.size(), 3u);
        EXPECT_EQ(t.Ports[0].ComPort, 0);
        EXPECT_EQ(t.Ports[1].ComPort, 9);
        EXPECT_EQ(t.Ports[2].ComPort, 0); // mapped but disabled
        // While monitoring, each new target gets one start request; otherwise the targets wait for
        // Go.
        EXPECT_EQ(rig.channel.sent().size(), running ? 2u : 0u);

        // Now both are targets: their rows start unchecked, and choosing one again is refused.
        rows = AddDeviceRows(rig.state, AddDeviceMode::Monitor, false);
        EXPECT_FALSE(rows[0].checked || rows[1].checked);
        // Checks the row as a user could by hand, since boxes that are already targets come
        // unchecked.
        rows[1].checked = true;
        EXPECT_EQ(AddCheckedMonitors(rig.state, rig.channel, rows, false).message_key, "ID_SAME_IP4");
        EXPECT_EQ(rig.state.MonitorTargetList.size(), 2u);
    }
}

TEST(AddMonitorChoice, ARefusalAddsNoTarget)
{
    Rig rig;
    rig.state.FoundDeviceList.push_back(Found("00:90:E8:00:00:01", "192.168.1.10", 1));
    rig.state.FoundDeviceList.push_back(Found("00:90:E8:00:00:02", "192.168.1.11", 1));
    rig.Add(Target("192.168.1.11", 1));
    std::vector<AddDeviceRow> rows = AddDeviceRows(rig.state, AddDeviceMode::Monitor, false);
    // The first row is valid and comes pre-checked. It must not be added either: one conflicting
    // row refuses the whole choice, and the list stays at one target.
    rows[1].checked = true; // the second box is a target already
    EXPECT_EQ(AddCheckedMonitors(rig.state, rig.channel, rows, false).message_key, "ID_SAME_IP4");
    EXPECT_EQ(rig.state.MonitorTargetList.size(), 1u);
    EXPECT_EQ(AddCheckedMonitors(rig.state, rig.channel, AddDeviceRows(rig.state, AddDeviceMode::Monitor, true), true)
                  .message_key,
              "ID_NO_DEVICE_SELECTED"); // no IPv6 address: nothing pre-checked
}

} // namespace

// ---- The page's core ---------------------------------------------------------------------------

TEST(MonitorPage, ATickAsksEveryTargetAndRedrawsOnlyWhileThePageShows)
{
    // The poll goes on behind other views, so the data is current when the user comes back. Only
    // the redraw depends on the view.
    const struct {
        int32_t view;
        bool redrawn;
    } cases[] = { { VIEW_PORT_MONITOR, true }, { VIEW_COM_MAPPING, false }, { VIEW_DEVICE_IPV4, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        Rig rig;
        rig.view.Set(c.view);
        rig.Add(Target("192.168.1.10", 1));
        rig.T(0).Ports[0].Monitored = 1;
        // Fills the row before the poll, with operating mode 0. The cell therefore shows the text
        // for mode 2 afterwards only if the tick redrew it.
        rig.page.RebuildMonitorList();
        Answer(rig.channel, { QueryReply(Part(1, 1)) }); // the last part, with data
        rig.page.Tick();
        EXPECT_EQ(rig.T(0).Ports[0].OpMode, 2) << "the reply is taken whatever shows";
        // Compares two booleans: whether the cell has the new text, and whether this view should
        // have brought it there.
        EXPECT_EQ(rig.rows.Text(0, MON_COL_OP_MODE) == MonitorOpModeText(2), c.redrawn);
    }
}

// Each command must leave targets, running state, rows and log in agreement. The two targets have
// two ports and one port, which gives three rows to start with.
TEST(MonitorPage, CommandsChangeTargetsMonitoringAndTheListTogether)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> command;
        bool running;
        std::vector<std::string> targets;
        int rows;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        { "go starts every target",
          [](Rig& r) { r.page.Go(); },
          true,
          { "192.168.1.10", "192.168.1.11" },
          3,
          { "Port Monitor Started." } },
        { "stop ends monitoring",
          [](Rig& r) { r.page.Stop(); },
          false,
          { "192.168.1.10", "192.168.1.11" },
          3,
          { "Port Monitor Stopped." } },
        { "remove takes the selected rows' targets",
          [](Rig& r) {
              // Rows 0 and 1 belong to the first target, so row 2 is the single row of the second.
              r.rows.SetSelected(2, true);
              r.page.RemoveTargets();
          },
          true,
          { "192.168.1.10" },
          2,
          {} },
        { "removing the last target ends monitoring",
          [](Rig& r) {
              // Selects the rows of both targets. The rebuild after the removal then finds no
              // target and ends monitoring, with no "Stopped" line in the log.
              for (int row = 0; row < r.rows.RowCount(); ++row)
                  r.rows.SetSelected(row, true);
              r.page.RemoveTargets();
          },
          false,
          {},
          0,
          {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.Add(Target("192.168.1.10", 2));
        rig.Add(Target("192.168.1.11", 1));
        // No port query is made here, so the empty list of parts does not matter; starts and stops
        // get a plain accept.
        Answer(rig.channel, {});
        // Monitoring is on beforehand, so the removals also send stop requests, and the cases that
        // expect false show a real change.
        rig.state.MonitorRunning = true;
        rig.page.RebuildMonitorList();
        // Nothing is selected after a rebuild, so there is nothing to remove yet.
        EXPECT_FALSE(rig.page.RemoveEnabled());
        c.command(rig);
        // The poll must follow the monitoring state that the command leaves behind.
        EXPECT_EQ(rig.page.PollRuns(), c.running);
        EXPECT_EQ(rig.Targets(), c.targets);
        EXPECT_EQ(rig.rows.RowCount(), c.rows);
        EXPECT_EQ(rig.info.lines, c.log);
    }

    Rig rig;
    LoadMappings(rig.state.Mappings, MappingBox("192.168.1.20", { MappingPort(1, 7) }));
    EXPECT_EQ(rig.page.LoadComTargets(), "Error") << "the completion text (this rig's file lacks it)";
    EXPECT_EQ(rig.Targets(), std::vector<std::string> { "192.168.1.20" });
    // LoadComTargets has rebuilt the list itself; no separate call is needed before the row can be
    // selected.
    EXPECT_EQ(rig.rows.RowCount(), 1);
    rig.rows.SetSelected(0, true);
    EXPECT_TRUE(rig.page.RemoveEnabled());
}

// A row stands for the target and port of its key, whatever its cells show: the first row shows
// the second target's address and port, and a check box and Remove Target still act on its own.
TEST(MonitorPage, ChecksAndRemovalFindATargetByTheRowsKeyNotByItsTexts)
{
    Rig rig;
    rig.Add(Target("192.168.1.10", 1));
    rig.Add(Target("192.168.1.11", 2));
    for (size_t t = 0; t < 2; ++t)
        for (CMonitorPortInfo& port : rig.T(t).Ports)
            port.Monitored = 1;
    rig.page.RebuildMonitorList();
    // Row 0 belongs to the first target's only port. These two texts now name port 2 of the second
    // target, which is the port a lookup by cell text would hit.
    rig.rows.SetText(0, MON_COL_IP, "192.168.1.11");
    rig.rows.SetText(0, MON_COL_PORT, "2");

    rig.rows.SetChecked(0, false);
    rig.page.CheckChanged();
    EXPECT_EQ(rig.T(0).Ports[0].Monitored, 0) << "the row's own port";
    EXPECT_EQ(rig.T(1).Ports[1].Monitored, 1) << "not the one its texts name";
    // The row is dimmed by CheckChanged itself, without a refresh in between.
    EXPECT_EQ(rig.rows.rows[0].style, RowStyle::Unwatched);

    // Removal must follow the key as well: the target ending in 10 goes, although the row shows
    // the address ending in 11.
    rig.rows.SetSelected(0, true);
    rig.page.RemoveTargets();
    EXPECT_EQ(rig.Targets(), std::vector<std::string> { "192.168.1.11" });
}
