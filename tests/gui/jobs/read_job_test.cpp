// The settings reader over a scripted request channel: every request in order with its key, the
// values it stores (cut, normalised), its progress steps, and how refused, missing, mismatched
// and short replies, a stop and the export file end the job.
#include "fake_channel.h"
#include "files/config_export.h"
#include "jobs/read_job.h"
#include "recording_sink.h"
#include "settings_table.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <atomic>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// Runs the reader synchronously against a fake channel whose script answers each request from a
// table. Read ties the parts together: it attaches a Box to the channel, calls RunReadJob, then
// applies the patches collected by the sink to a copy of the input device. Tests therefore compare
// three things: the requests sent, the sink's steps and events, and the resulting device. A test
// changes the box's behaviour by overriding single replies, or by hooking in just before a reply
// is given.
const std::string kMac = "00:90:E8:11:22:33";

// Starts with Alive at 0 and one made-up port 9, so a test can see whether the read changed them:
// Alive turns 1 only after an answer, and port 9 stays until the read replaces the port list.
CDeviceInfo Device(uint8_t ports)
{
    CDeviceInfo d;
    d.Mac = kMac;
    d.IPv4 = "192.168.1.20";
    d.IPv6 = "fe80::20";
    d.PortCount = ports;
    d.Alive = 0;
    d.Ports = { CPortInfo { 9, "old" } };
    return d;
}

// What the simulated box answers, by request code; a per-port value adds the port number.
ReplyFrame BoxReply(const SentFrame& f)
{
    // A per-port request carries its port in one byte after the device key. A request without that
    // byte counts as port 0.
    const uint8_t port = f.payload.size() > KEY_VALUE_OFFSET ? f.payload[KEY_VALUE_OFFSET] : 0;
    switch (f.code) {
    case GUI_REQ_FIRMWARE_VERSION: return ReplyTo(f.code, reply_text(1, "2.7.1"));
    case GUI_REQ_UP_TIME_QUERY: return ReplyTo(f.code, reply_u32(1, 3600));
    case GUI_REQ_TIMEZONE_QUERY: return ReplyTo(f.code, reply_u32(1, 13));
    case GUI_REQ_DATE_TIME_QUERY: return ReplyTo(f.code, reply_u32(1, 0x61234567));
    case GUI_REQ_TIME_SERVER_QUERY: return ReplyTo(f.code, reply_text(1, "pool.example"));
    case GUI_REQ_CONSOLE_STATE_QUERY: return ReplyTo(f.code, reply_u32(1, 5));
    case GUI_REQ_IP_CONFIG_QUERY: return ReplyTo(f.code, reply_u32(1, 1));
    case GUI_REQ_SUBMASK_QUERY: return ReplyTo(f.code, reply_text(1, "255.255.255.0"));
    case GUI_REQ_GATEWAY_QUERY: return ReplyTo(f.code, reply_text(1, "192.168.1.1"));
    case GUI_REQ_DNS_QUERY: return ReplyTo(f.code, reply_text(1, "192.168.1.2"));
    case GUI_REQ_2_DNS_QUERY: return ReplyTo(f.code, reply_text(1, ""));
    case GUI_REQ_IP6_CONFIG_QUERY: return ReplyTo(f.code, reply_u32(1, 2));
    case GUI_REQ_PREFIX_QUERY: return ReplyTo(f.code, reply_u8(1, 64));
    // The address values are chosen to test normalising: a long form that must be shortened, a
    // text that is no address and must be stored empty, and a link-local address whose zone suffix
    // must be dropped.
    case GUI_REQ_GATEWAY6_QUERY: return ReplyTo(f.code, reply_text(1, "2001:0DB8:0000:0000:0000:0000:0000:0001"));
    case GUI_REQ_DNS6_QUERY: return ReplyTo(f.code, reply_text(1, "not an address"));
    case GUI_REQ_DNS6_2_QUERY: return ReplyTo(f.code, reply_text(1, "fe80::9%3"));
    case GUI_REQ_SNMP_STATE_QUERY: return ReplyTo(f.code, reply_u8(1, 1));
    // Longer than the field, which keeps 255 characters.
    case GUI_REQ_SNMP_COMMUNITY_QUERY: return ReplyTo(f.code, reply_text(1, std::string(300, 'c')));
    case GUI_REQ_SNMP_LOCATION_QUERY: return ReplyTo(f.code, reply_text(1, "rack 4"));
    case GUI_REQ_SNMP_CONTACT_QUERY: return ReplyTo(f.code, reply_text(1, "ops"));
    case GUI_REQ_PORT_DESCRIPTION_QUERY:
        return ReplyTo(f.code, reply_text(1, "line " + std::to_string(port) + " to the long far end"));
    // Baud rate and flow control depend on the port, so values stored under the wrong port show
    // up: port 2 gives 12 and 2, port 1 gives 11 and 1.
    case GUI_REQ_BAUDRATE_QUERY: return ReplyTo(f.code, reply_u32(1, 10 + port));
    case GUI_REQ_PARITY_QUERY: return ReplyTo(f.code, reply_u32(1, 2));
    case GUI_REQ_DATA_BITS_QUERY: return ReplyTo(f.code, reply_u32(1, 3));
    case GUI_REQ_STOP_BITS_QUERY: return ReplyTo(f.code, reply_u32(1, 1));
    case GUI_REQ_FLOW_CONTROL_QUERY: return ReplyTo(f.code, reply_u32(1, port % 4));
    case GUI_REQ_INTERFACE_TYPE_QUERY: return ReplyTo(f.code, reply_u32(1, 3));
    case GUI_REQ_REPORT_SERVER_QUERY: return ReplyTo(f.code, reply_report_server(1, 1, "2001:db8::77"));
    case GUI_REQ_REPORT_PORT_QUERY: return ReplyTo(f.code, reply_u16(1, 4001));
    case GUI_REQ_REPORT_PERIOD_QUERY: return ReplyTo(f.code, reply_u8(1, 30));
    default: // the alive query, and any other setting: nothing kept
        return ReplyTo(f.code, EmptySettingReply(f.code).value_or(reply_status(1)));
    }
}

// The box, with single replies changed: by code (and port, 0 for any), a reply or none.
struct Box {
    // An entry with an empty list means that the box stays silent, which differs from having no
    // entry, where the normal reply is given.
    std::map<std::pair<int, int>, std::vector<ReplyFrame>> changed;
    std::function<void(const SentFrame&)> seen;

    void Change(int code, int port, std::vector<ReplyFrame> replies) { changed[{ code, port }] = std::move(replies); }

    // The script keeps a pointer to this Box, so the Box must stay alive and in place for as long
    // as requests are sent on the channel.
    void Attach(FakeChannel& channel)
    {
        channel.script = [this](const SentFrame& f) {
            // Called before the reply is chosen, so whatever the hook does happens while the
            // request is still out.
            if (seen)
                seen(f);
            const int port = f.payload.size() > KEY_VALUE_OFFSET ? f.payload[KEY_VALUE_OFFSET] : 0;
            // An override for the exact port wins over one for port 0, which covers all ports. A
            // change for port 2 thus leaves port 1 with its normal reply.
            for (int p : { port, 0 }) {
                auto it = changed.find({ f.code, p });
                if (it != changed.end())
                    return it->second;
            }
            return std::vector<ReplyFrame> { BoxReply(f) };
        };
    }
};

// Handed around by pointer because the sink contains a mutex, so a Run cannot be moved or copied
// out of Read.
struct Run {
    JobResult result;
    FakeChannel channel;
    RecordingSink sink;
    CDeviceInfo device; // the snapshot with every patch applied
};

// Takes the box by value, so the caller's Box can be used again. Without a stop flag the job gets
// a local one that stays false; both live until RunReadJob has returned, which is as long as the
// job needs them.
std::unique_ptr<Run> Read(const ReadJobInput& input, Box box = {}, std::atomic<bool>* stop = nullptr)
{
    auto run = std::make_unique<Run>();
    box.Attach(run->channel);
    std::atomic<bool> no_stop { false };
    run->result = RunReadJob(input, run->channel, stop ? *stop : no_stop, run->sink);
    // The patches go onto a copy of the input, so a field that no patch touched keeps the value
    // the test gave it.
    run->device = input.device;
    run->sink.ApplyTo(run->device);
    return run;
}

ReadJobInput Input(uint8_t ports)
{
    ReadJobInput in;
    in.device = Device(ports);
    return in;
}

// The alive query comes first and is not part of ReadQueries, which is also why the step counts
// below are compared with ReadQueries alone.
std::vector<int> ExpectedCodes(int ports)
{
    std::vector<int> codes = { GUI_REQ_DEVICE_ALIVE_QUERY };
    for (int code : ReadQueries(ports))
        codes.push_back(code);
    return codes;
}

bool IsPortQuery(int code)
{
    for (const PortSetting& s : PortSettings())
        if (s.get == code)
            return true;
    return false;
}

} // namespace

// The full path with a box that answers everything. The expected values are those of BoxReply
// after cutting and normalising.
TEST(ReadJob, ReadsEverySettingInOrderIntoTheDevice)
{
    auto run = Read(Input(2));
    EXPECT_EQ(run->result.outcome, JobOutcome::Completed);
    EXPECT_EQ(run->channel.codes(), ExpectedCodes(2));
    for (const SentFrame& f : run->channel.sent()) {
        SCOPED_TRACE(int(f.code));
        EXPECT_EQ(f.tag, f.code);
        const bool per_port = IsPortQuery(f.code);
        // The key takes 58 bytes, and a per-port request adds one for the port.
        ASSERT_EQ(f.payload.size(), per_port ? 59u : 58u);
        DeviceKey key;
        ASSERT_TRUE(decode_device_key(f.payload.data(), f.payload.size(), &key));
        EXPECT_EQ(key.address, "192.168.1.20");
        EXPECT_EQ(key.mac, kMac);
    }
    EXPECT_EQ(run->sink.steps, int(ReadQueries(2).size())) << "every reply but the alive query's";
    EXPECT_EQ(run->sink.alive_answers, 1);

    const CDeviceInfo& d = run->device;
    EXPECT_EQ(d.Alive, 1);
    EXPECT_EQ(d.FirmwareVersion, "2.7.1");
    EXPECT_EQ(d.UpTime, 3600u);
    EXPECT_EQ(d.TimeZone, 13u);
    EXPECT_EQ(d.DateTime, 0x61234567u);
    EXPECT_EQ(d.TimeServer, "pool.example");
    EXPECT_EQ(d.ConsoleState, 5u);
    EXPECT_EQ(d.IPv4Config, 1u);
    EXPECT_EQ(d.SubMask, "255.255.255.0");
    EXPECT_EQ(d.Gatewayv4, "192.168.1.1");
    EXPECT_EQ(d.DNSv4, "192.168.1.2");
    EXPECT_EQ(d.DNSv4_2, "");
    EXPECT_EQ(d.IPv6Config, 2u);
    EXPECT_EQ(d.Prefix, 64);
    EXPECT_EQ(d.Gatewayv6, "2001:db8::1") << "spelled out in full, stored canonical";
    EXPECT_EQ(d.DNSv6, "") << "not an address";
    EXPECT_EQ(d.DNSv6_2, "fe80::9");
    EXPECT_EQ(d.SnmpState, 1);
    EXPECT_EQ(d.Community, std::string(255, 'c')) << "cut to its field";
    EXPECT_EQ(d.Location, "rack 4");
    EXPECT_EQ(d.Contact, "ops");
    ASSERT_EQ(d.Ports.size(), 2u) << "the old list is replaced";
    EXPECT_EQ(d.Ports[0], (CPortInfo { 1, "line 1 to the l", 11, 2, 3, 1, 1, 3 }));
    EXPECT_EQ(d.Ports[1], (CPortInfo { 2, "line 2 to the l", 12, 2, 3, 1, 2, 3 }));
    EXPECT_EQ(d.ReportAddressKind, 1u);
    EXPECT_EQ(d.ReportTo, "2001:db8::77");
    EXPECT_EQ(d.ReportPort, 4001);
    EXPECT_EQ(d.ReportPeriod, 30);

    // Every request is announced as waiting, then answered, so the watchdog rests meanwhile.
    const auto& ev = run->sink.events;
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "wait"), long(ExpectedCodes(2).size()));
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "replied"), long(ExpectedCodes(2).size()));
    EXPECT_FALSE(run->sink.waiting_now);
}

// Covers a device without ports, where the list must end up empty although it held port 9 before.
// Only the run with 8 ports uses IPv6, and its key must then carry the IPv6 address.
TEST(ReadJob, StepsFollowThePortCountAndTheKeyTheAddressFamily)
{
    for (uint8_t ports : { 0, 1, 8 }) {
        SCOPED_TRACE(int(ports));
        ReadJobInput in = Input(ports);
        in.use_ipv6 = ports == 8;
        auto run = Read(in);
        EXPECT_EQ(run->result.outcome, JobOutcome::Completed);
        EXPECT_EQ(run->channel.codes(), ExpectedCodes(ports));
        EXPECT_EQ(run->sink.steps, int(ReadQueries(ports).size()));
        EXPECT_EQ(run->device.Ports.size(), size_t(ports));
        DeviceKey key;
        // Only the first 58 bytes are decoded, so the check works whether or not the last request
        // carries a port byte.
        ASSERT_TRUE(decode_device_key(run->channel.sent().back().payload.data(), 58, &key));
        EXPECT_EQ(key.address, ports == 8 ? "fe80::20" : "192.168.1.20");
    }
}

TEST(ReadJob, TheAliveQueryDecidesWhetherTheReadGoesOn)
{
    {
        Box box;
        // A status of 0 is a definite answer, so Alive is set from 1 to 0. Silence, in the next
        // block, says nothing about the box and leaves the field alone.
        box.Change(GUI_REQ_DEVICE_ALIVE_QUERY, 0, { ReplyTo(GUI_REQ_DEVICE_ALIVE_QUERY, { 0 }) });
        ReadJobInput in = Input(2);
        in.device.Alive = 1;
        auto run = Read(in, box);
        EXPECT_EQ(run->result.outcome, JobOutcome::NotAlive);
        EXPECT_EQ(run->channel.codes(), std::vector<int> { GUI_REQ_DEVICE_ALIVE_QUERY });
        EXPECT_EQ(run->device.Alive, 0);
        EXPECT_EQ(run->sink.alive_answers, 0);
    }
    {
        Box box;
        box.Change(GUI_REQ_DEVICE_ALIVE_QUERY, 0, {}); // no reply
        ReadJobInput in = Input(2);
        in.device.Alive = 1;
        auto run = Read(in, box);
        EXPECT_EQ(run->result.outcome, JobOutcome::Failed);
        EXPECT_EQ(run->channel.codes().size(), 1u);
        EXPECT_EQ(run->device.Alive, 1) << "unknown, so unchanged";
    }
    {
        // A reply in another code: the read goes on, Alive stays as it was.
        Box box;
        // The tag matches and only the code is wrong. Unlike the same mismatch on a setting, this
        // does not fail the job at its end.
        box.Change(GUI_REQ_DEVICE_ALIVE_QUERY, 0, { { GUI_REQ_DEVICE_ALIVE_QUERY, 99, { 1 } } });
        auto run = Read(Input(1), box);
        EXPECT_EQ(run->result.outcome, JobOutcome::Completed);
        EXPECT_EQ(run->channel.codes(), ExpectedCodes(1));
        EXPECT_EQ(run->device.Alive, 0);
        EXPECT_EQ(run->sink.steps, int(ReadQueries(1).size()));
    }
}

// A refusal or a missing reply ends the read at once: the refused request is the last one sent and
// earns no step. Patches delivered before it remain.
TEST(ReadJob, ARefusedReplyEndsTheReadKeepingWhatWasStored)
{
    {
        Box box;
        box.Change(GUI_REQ_SNMP_CONTACT_QUERY, 0, { ReplyTo(GUI_REQ_SNMP_CONTACT_QUERY, { 0 }) });
        auto run = Read(Input(2), box);
        EXPECT_EQ(run->result.outcome, JobOutcome::Failed);
        EXPECT_EQ(run->channel.codes().back(), GUI_REQ_SNMP_CONTACT_QUERY);
        EXPECT_EQ(run->device.Location, "rack 4");
        EXPECT_EQ(run->device.Ports, (std::vector<CPortInfo> { { 9, "old" } })) << "ports are replaced after it";
        EXPECT_EQ(run->sink.steps, QueriesBefore(GUI_REQ_SNMP_CONTACT_QUERY, 2));
    }
    {
        Box box;
        // The reply has the full length of a status and a four-byte value, so it is the status of
        // 0 alone that refuses it.
        box.Change(GUI_REQ_STOP_BITS_QUERY, 3, { ReplyTo(GUI_REQ_STOP_BITS_QUERY, { 0, 0, 0, 0, 0 }) });
        auto run = Read(Input(4), box);
        EXPECT_EQ(run->result.outcome, JobOutcome::Failed);
        // A port is added only when all its queries are through. The refusal comes in the middle
        // of port 3, so its earlier values are dropped with it and port 4 is never asked.
        ASSERT_EQ(run->device.Ports.size(), 2u) << "ports 1 and 2; port 3 was not through";
        EXPECT_EQ(run->device.Ports[1].PortNumber, 2);
    }
    {
        Box box;
        box.Change(GUI_REQ_TIMEZONE_QUERY, 0, {}); // no reply in time
        auto run = Read(Input(1), box);
        EXPECT_EQ(run->result.outcome, JobOutcome::Failed);
        EXPECT_EQ(run->channel.codes().back(), GUI_REQ_TIMEZONE_QUERY);
        EXPECT_EQ(run->device.UpTime, 3600u);
    }
}

// Such a reply is treated more mildly than a refusal: the value is skipped, the remaining queries
// are still sent, and only the final outcome becomes Failed.
TEST(ReadJob, AMismatchedOrShortReplyStoresNothingAndFailsTheJobAtItsEnd)
{
    struct Case {
        const char* what;
        ReplyFrame reply;
    } cases[] = {
        { "another code", { GUI_REQ_BAUDRATE_QUERY, GUI_REQ_BAUDRATE_QUERY, reply_u32(1, 7) } },
        { "three bytes for a word", ReplyTo(GUI_REQ_BAUDRATE_QUERY, { 1, 7, 0 }) },
        { "no status byte", ReplyTo(GUI_REQ_BAUDRATE_QUERY, {}) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ztest::TestEnv env;
        const std::string path = env.tmp() + "/settings.ini";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the job runs.
        std::ofstream(path) << "kept";
        Box box;
        box.Change(GUI_REQ_BAUDRATE_QUERY, 2, { c.reply });
        ReadJobInput in = Input(2);
        in.export_to_file = true;
        in.export_path = path;
        auto run = Read(in, box);
        EXPECT_EQ(run->result.outcome, JobOutcome::Failed);
        EXPECT_EQ(run->channel.codes(), ExpectedCodes(2)) << "the read went on";
        ASSERT_EQ(run->device.Ports.size(), 2u);
        // Zero is what a fresh port entry holds, not something the box sent; port 1 is not
        // affected because the change names port 2.
        EXPECT_EQ(run->device.Ports[1].Baudrate, 0u) << "port 2 is added without its baud rate";
        EXPECT_EQ(run->device.Ports[1].Interface, 3u);
        // One step less than a full read, for the baud rate that was not stored.
        EXPECT_EQ(run->sink.steps, int(ReadQueries(2).size()) - 1);
        EXPECT_EQ(ztest::read_file(path), "kept") << "no export of a value that did not come";
    }
}

// The flag is raised from inside the script, after the request was sent and before its reply is
// handled. That makes the moment of the stop exact without a second thread.
TEST(ReadJob, AStopIsSeenBeforeTheNextRequest)
{
    std::atomic<bool> stop { false };
    Box box;
    box.seen = [&](const SentFrame& f) {
        if (f.code == GUI_REQ_DNS_QUERY)
            stop = true;
    };
    auto run = Read(Input(2), box, &stop);
    EXPECT_EQ(run->result.outcome, JobOutcome::Stopped);
    EXPECT_EQ(run->channel.codes().back(), GUI_REQ_DNS_QUERY);
    EXPECT_EQ(run->device.DNSv4, "192.168.1.2") << "the reply in flight is still stored";
    EXPECT_EQ(run->sink.steps, QueriesBefore(GUI_REQ_DNS_QUERY, 2)) << "but without its step";

    // A stop while the last request of an export is out: nothing more is asked, and no file is
    // written for a read the user stopped.
    ztest::TestEnv env;
    ReadJobInput in = Input(1);
    in.export_to_file = true;
    in.export_path = env.tmp() + "/settings.ini";
    std::ofstream(in.export_path) << "kept";
    std::atomic<bool> late { false };
    Box last;
    last.seen = [&](const SentFrame& f) {
        // Raised during the final query, so no further request is left to notice the stop; the job
        // has to check the flag once more before it writes the file.
        if (f.code == ExpectedCodes(1).back())
            late = true;
    };
    auto stopped = Read(in, last, &late);
    EXPECT_EQ(stopped->result.outcome, JobOutcome::Stopped);
    EXPECT_EQ(stopped->channel.codes(), ExpectedCodes(1));
    EXPECT_EQ(ztest::read_file(in.export_path), "kept");
}

TEST(ReadJob, AnExportIsWrittenWholeOnlyAfterACompleteRead)
{
    ztest::TestEnv env;
    const std::string path = env.tmp() + "/settings.ini";
    ReadJobInput in = Input(2);
    in.export_to_file = true;
    in.export_path = path;
    auto run = Read(in);
    ASSERT_EQ(run->result.outcome, JobOutcome::Completed);
    // The file is compared with the export of the patched device, so it must hold the values just
    // read and not those of the input snapshot.
    EXPECT_EQ(ztest::read_file(path), FormatConfigExport(run->device));

    // A folder that does not exist: the job ends before any setting is asked.
    ReadJobInput nowhere = Input(2);
    nowhere.export_to_file = true;
    // The path is checked after the alive query but before the first setting, so a bad path costs
    // one request instead of a whole read. The error number is passed on in the result, and ENOENT
    // is the 2 in the diagnostic.
    nowhere.export_path = env.tmp() + "/missing/settings.ini";
    auto failed = Read(nowhere);
    EXPECT_EQ(failed->result.outcome, JobOutcome::ExportFailed);
    EXPECT_EQ(failed->result.error_number, ENOENT);
    EXPECT_EQ(failed->channel.codes(), std::vector<int> { GUI_REQ_DEVICE_ALIVE_QUERY });
    EXPECT_EQ(failed->sink.diagnostics, std::vector<std::string> { "fopen Error: 2" });

    // A box that is not alive, and a read that fails half-way: the file is neither made nor touched.
    Box dead;
    dead.Change(GUI_REQ_DEVICE_ALIVE_QUERY, 0, { ReplyTo(GUI_REQ_DEVICE_ALIVE_QUERY, { 0 }) });
    ReadJobInput fresh = Input(1);
    fresh.export_to_file = true;
    fresh.export_path = env.tmp() + "/new.ini";
    EXPECT_EQ(Read(fresh, dead)->result.outcome, JobOutcome::NotAlive);
    // A result other than 0 means the file does not exist: a box that is not alive must not leave
    // an empty export behind.
    EXPECT_NE(::access(fresh.export_path.c_str(), F_OK), 0);

    // Replaces the export written above with a marker. The input still names this path, so a
    // refused read that opened the file for writing too early would wipe the marker.
    std::ofstream(path, std::ios::trunc) << "kept";
    Box refusing;
    refusing.Change(GUI_REQ_REPORT_PERIOD_QUERY, 0, { ReplyTo(GUI_REQ_REPORT_PERIOD_QUERY, { 0, 0 }) });
    EXPECT_EQ(Read(in, refusing)->result.outcome, JobOutcome::Failed);
    EXPECT_EQ(ztest::read_file(path), "kept");
}
