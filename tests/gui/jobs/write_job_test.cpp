// The settings writer over a scripted request channel: which settings it sends and how (code,
// length, value bytes), the cached values and flags it changes, the serial ports and the
// password, values that cannot be sent, and how refused, missing and mismatched replies and a
// stop end the job.
#include "fake_channel.h"
#include "jobs/write_job.h"
#include "recording_sink.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "wire_bytes.h"

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

const std::string kMac = "00:90:E8:11:22:33";

// A device as the reader left it, and the dialog showing exactly its values.
WriteJobInput Unchanged()
{
    // Dialog values and cached values use different forms, and the writer has to see them as
    // equal. ZoneIndex counts from 0 and TimeZone from 1, so 12 matches 13. The prefix is text in
    // the dialog and a number in the device. A test that adds a field here must set both sides, or
    // it sends a request of its own.
    WriteJobInput in;
    CDeviceInfo& d = in.device;
    d.Mac = kMac;
    d.IPv4 = "192.168.1.20";
    d.IPv6 = "fe80::20";
    d.ServerName = "box-20";
    d.TimeZone = 13;
    d.DateTime = PackDateTime(2024, 5, 17, 10, 30, 45);
    d.TimeServer = "pool.example";
    // 0x105 is bits 0, 2 and 8. The dialog covers bits 0 to 2 (web, telnet, protection), and bit 8
    // is there to prove that a write keeps it in the cache.
    d.ConsoleState = 0x105; // web console, reset-button protection, and a bit the dialog does not show
    d.SubMask = "255.255.255.0";
    d.Gatewayv4 = "192.168.1.1";
    d.DNSv4 = "192.168.1.2";
    d.IPv4Config = 0;
    d.IPv6Config = 1;
    d.Prefix = 64;
    d.Gatewayv6 = "2001:db8::1";
    d.SnmpState = 0;
    d.Community = "public";
    d.PortCount = 4;
    // The fields are port number, description, baud, parity, data bits, stop bits, flow control
    // and interface, the order in which the port tests below compare them.
    for (uint8_t p = 1; p <= 4; ++p)
        d.Ports.push_back({ p, "line", 12, 0, 3, 0, 0, 0 });

    ConfigValues& v = in.values;
    v.ServerName = d.ServerName;
    v.ZoneIndex = 12;
    v.Year = 2024;
    v.Month = 5;
    v.Day = 17;
    v.Hour = 10;
    v.Minute = 30;
    v.Second = 45;
    v.TimeServer = d.TimeServer;
    v.EnableWeb = true;
    v.EnableProtect = true;
    v.IP = d.IPv4;
    v.Netmask = d.SubMask;
    v.Gateway = d.Gatewayv4;
    v.DNS = d.DNSv4;
    v.IPConfig6Index = 1;
    v.IP6 = d.IPv6;
    v.Prefix = "64";
    v.Gateway6 = "2001:DB8:0::1"; // the same address, spelled otherwise
    v.Community = d.Community;
    // The working ports are the dialog's own copy, so a test can edit them while device.Ports
    // keeps what the reader found.
    in.working_ports = d.Ports;
    return in;
}

// Holds what one job leaves behind: its result, the frames sent, what the sink recorded, and the
// two device records after the sink's patches were applied to them.
struct Run {
    JobResult result;
    FakeChannel channel;
    RecordingSink sink;
    CDeviceInfo device;
    CDeviceInfo found;
};

// Runs the job to its end before returning. Without a script the channel accepts the requests,
// which is why tests of the plain path pass none. Without a stop flag the job gets one that stays
// false.
std::unique_ptr<Run> Write(const WriteJobInput& input,
                           std::function<std::vector<ReplyFrame>(const SentFrame&)> script = {},
                           std::atomic<bool>* stop = nullptr)
{
    auto run = std::make_unique<Run>();
    if (script)
        run->channel.script = script;
    std::atomic<bool> no_stop { false };
    // Both operands are lvalues of the same atomic type, so the conditional passes on the caller's
    // own flag. A test can therefore set it from inside the script while the job is running.
    run->result = RunWriteJob(input, run->channel, stop ? *stop : no_stop, run->sink);
    // The job takes its input as const and reports its changes through the sink. They reach these
    // copies only in ApplyTo, so the device's old values remain readable in the input.
    run->device = input.device;
    // The entry for the search result gets just the two addresses, the fields a pending address
    // change is expected to alter.
    run->found.IPv4 = "192.168.1.20";
    run->found.IPv6 = "fe80::20";
    run->sink.ApplyTo(run->device, &run->found);
    return run;
}

} // namespace

// The differently spelled IPv6 gateway is part of this input, so the test also shows that
// addresses are compared in normalised form. No patch at all is recorded, so SettingsChanged stays
// 0 and no save is called for.
TEST(WriteJob, NothingChangedSendsNothing)
{
    auto run = Write(Unchanged());
    EXPECT_EQ(run->result.outcome, JobOutcome::Completed);
    EXPECT_TRUE(run->channel.sent().empty());
    EXPECT_TRUE(run->sink.patches.empty());
    EXPECT_EQ(run->device.SettingsChanged, 0);
    EXPECT_EQ(run->sink.steps, 0);
}

TEST(WriteJob, EachChangedSettingIsOneRequestOfItsShape)
{
    // Each row changes one dialog value and expects one request. The prefix is compared as text
    // but sent as a number: "64x" differs from "64", so it is sent, and its leading digits give 64
    // again. "48x" is sent as 48 in the same way.
    struct Case {
        const char* what;
        std::function<void(ConfigValues&)> change;
        int code;
        // Payload length, with the value's field at its end. A word makes 60 + 4 = 64 and a byte
        // 58 + 1 = 59. Short texts have 16 bytes (74), IPv6 texts 40 (98) and the community 256
        // (314), each including a closing zero, so a name may have 15 bytes and a community 255.
        size_t length;
        // Left empty where the bytes are checked elsewhere: the date word is compared after the
        // loop.
        Bytes value; // at 58 (text or byte) or 60 (word)
        size_t at;
        // Checks what the cache holds after acceptance, which can differ from the bytes sent. With
        // telnet switched on the box is sent 7, bits 0 to 2, while the cached state becomes 0x107
        // because bit 8 is carried over. A chosen zone index of 20 is both sent and cached as 21.
        std::function<bool(const CDeviceInfo&)> cached;
    } cases[] = {
        { "server name", [](ConfigValues& v) { v.ServerName = "new-name"; }, 31, 74,
          Bytes { 'n', 'e', 'w', '-', 'n', 'a', 'm', 'e', 0 }, 58,
          [](const CDeviceInfo& d) { return d.ServerName == "new-name"; } },
        { "server name of 14 letters in 15 bytes, whole",
          [](ConfigValues& v) { v.ServerName = "B\xC3\xBCro-Server-12"; }, 31, 74,
          Bytes { 'B', 0xC3, 0xBC, 'r', 'o', '-', 'S', 'e', 'r', 'v', 'e', 'r', '-', '1', '2', 0 }, 58,
          [](const CDeviceInfo& d) { return d.ServerName == "B\xC3\xBCro-Server-12"; } },
        { "time zone UTC+08:00", [](ConfigValues& v) { v.ZoneIndex = 20; }, 33, 64, Bytes { 21, 0, 0, 0 }, 60,
          [](const CDeviceInfo& d) { return d.TimeZone == 21; } },
        { "only the minute", [](ConfigValues& v) { v.Minute = 31; }, 37, 64, Bytes {}, 60,
          [](const CDeviceInfo& d) { return d.DateTime == PackDateTime(2024, 5, 17, 10, 31, 45); } },
        { "only telnet", [](ConfigValues& v) { v.EnableTelnet = true; }, 45, 64, Bytes { 7, 0, 0, 0 }, 60,
          [](const CDeviceInfo& d) { return d.ConsoleState == 0x107; } },
        { "netmask", [](ConfigValues& v) { v.Netmask = "255.255.0.0"; }, 51, 74,
          Bytes { '2', '5', '5', '.', '2', '5', '5', '.', '0', '.', '0', 0 }, 58,
          [](const CDeviceInfo& d) { return d.SubMask == "255.255.0.0"; } },
        { "IPv4 mode", [](ConfigValues& v) { v.IPConfigIndex = 1; }, 63, 64, Bytes { 1, 0, 0, 0 }, 60,
          [](const CDeviceInfo& d) { return d.IPv4Config == 1; } },
        { "prefix", [](ConfigValues& v) { v.Prefix = "128"; }, 69, 59, Bytes { 128 }, 58,
          [](const CDeviceInfo& d) { return d.Prefix == 128; } },
        { "prefix read from its leading digits", [](ConfigValues& v) { v.Prefix = "48x"; }, 69, 59, Bytes { 48 }, 58,
          [](const CDeviceInfo& d) { return d.Prefix == 48; } },
        { "prefix text other than the cached, same length", [](ConfigValues& v) { v.Prefix = "64x"; }, 69, 59,
          Bytes { 64 }, 58, [](const CDeviceInfo& d) { return d.Prefix == 64; } },
        { "IPv6 gateway, normalised", [](ConfigValues& v) { v.Gateway6 = "2001:0DB8:0000:0000:0000:0000:0000:0002"; },
          73, 98, Bytes { '2', '0', '0', '1', ':', 'd', 'b', '8', ':', ':', '2', 0 }, 58,
          [](const CDeviceInfo& d) { return d.Gatewayv6 == "2001:db8::2"; } },
        { "SNMP on", [](ConfigValues& v) { v.EnableSNMP = true; }, 85, 59, Bytes { 1 }, 58,
          [](const CDeviceInfo& d) { return d.SnmpState == 1; } },
        { "community at its limit", [](ConfigValues& v) { v.Community = std::string(255, 'k'); }, 89, 314,
          Bytes(255, 'k'), 58, [](const CDeviceInfo& d) { return d.Community == std::string(255, 'k'); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh input per row keeps earlier changes out, so the single request expected below
        // can only come from this row.
        WriteJobInput in = Unchanged();
        c.change(in.values);
        auto run = Write(in);
        EXPECT_EQ(run->result.outcome, JobOutcome::Completed);
        ASSERT_EQ(run->channel.sent().size(), 1u);
        const SentFrame f = run->channel.sent()[0];
        EXPECT_EQ(f.code, c.code);
        // The request's tag equals its code. Replies are matched to requests by that tag, as the
        // test with a foreign reply shows.
        EXPECT_EQ(f.tag, c.code);
        ASSERT_EQ(f.payload.size(), c.length);
        DeviceKey key;
        ASSERT_TRUE(decode_device_key(f.payload.data(), f.payload.size(), &key));
        EXPECT_EQ(key.address, "192.168.1.20");
        EXPECT_EQ(key.mac, kMac);
        if (!c.value.empty()) {
            // The length check above must come first, since it keeps this range inside the
            // payload. The longest row ends at 58 + 255 = 313 of 314 bytes.
            EXPECT_EQ(Bytes(f.payload.begin() + c.at, f.payload.begin() + c.at + c.value.size()), c.value);
        }
        EXPECT_TRUE(c.cached(run->device));
        // An accepted setting marks the device as changed, which is what later calls for a save,
        // and moves the progress by one step.
        EXPECT_EQ(run->device.SettingsChanged, 1);
        EXPECT_EQ(run->sink.steps, 1);
        ASSERT_EQ(run->sink.diagnostics.size(), 1u);
        // The number at the end is the reply's first byte, so 1 stands for an accepted request.
        EXPECT_TRUE(run->sink.diagnostics[0].ends_with(" OkFault: 1")) << run->sink.diagnostics[0];
    }

    // The date word carries the unchanged date, hour and second with the new minute.
    WriteJobInput in = Unchanged();
    in.values.Minute = 31;
    auto run = Write(in);
    // The word is little-endian at 60. Date and time share it, so changing the minute alone still
    // has to send the other five parts, or the box would lose them.
    EXPECT_EQ(wire::get_le32(run->channel.sent()[0].payload.data() + 60), PackDateTime(2024, 5, 17, 10, 31, 45));
    // The year takes the top six bits, counted from 2000: 2063 gives 63, the largest value they
    // hold. A year before 2000 has no form here and is turned down before sending.
    EXPECT_EQ(PackDateTime(2063, 12, 31, 23, 59, 59) >> 26, 63u);
}

TEST(WriteJob, ANewAddressIsPendingUntilTheRebootAndShowsInTheSearchResult)
{
    WriteJobInput in = Unchanged();
    in.values.IP = "192.168.1.77";
    // Upper case and a written-out zero group make this text differ from the normalised form that
    // is expected on the wire and in the cache.
    in.values.IP6 = "FE80:0::77";
    // Selects the address in the key, not which settings are written: the IPv4 request below is
    // keyed by IPv6 too.
    in.use_ipv6 = true;
    auto run = Write(in);
    ASSERT_EQ(run->result.outcome, JobOutcome::Completed);
    EXPECT_EQ(run->channel.codes(), (std::vector<int> { GUI_REQ_IP_ASSIGN, GUI_REQ_IP6_ASSIGN }));
    // The second request follows an accepted address change and must still use the old key,
    // because the box keeps its address until it restarts.
    for (const SentFrame& f : run->channel.sent()) {
        DeviceKey key;
        ASSERT_TRUE(decode_device_key(f.payload.data(), f.payload.size(), &key));
        EXPECT_EQ(key.address, "fe80::20") << "keyed by the old address the device page shows";
    }
    DeviceKey key;
    std::string sent6;
    const Bytes p6 = run->channel.sent()[1].payload;
    // The text field is 40 bytes wide, which gives the 58 + 40 = 98 bytes checked next.
    ASSERT_TRUE(decode_key_text(p6.data(), p6.size(), IPV6_SIZE, &key, &sent6));
    EXPECT_EQ(p6.size(), 98u);
    EXPECT_EQ(sent6, "fe80::77") << "sent as it is cached: normalised";
    EXPECT_EQ(run->device.IPv4, "192.168.1.20");
    // The new address is stored beside the old one instead of over it, so that later requests, the
    // save and reboot among them, can still be keyed by the address in use.
    EXPECT_EQ(run->device.NewIPv4, "192.168.1.77");
    EXPECT_EQ(run->device.IPv6, "fe80::20");
    EXPECT_EQ(run->device.NewIPv6, "fe80::77");
    // One flag covers both families: two new addresses still give 1.
    EXPECT_EQ(run->device.AddressChangePending, 1);
    // The search result shows the new address at once, unlike the device record, which waits for
    // the reboot.
    EXPECT_EQ(run->found.IPv4, "192.168.1.77");
    EXPECT_EQ(run->found.IPv6, "fe80::77");
}

TEST(WriteJob, ARefusedSettingEndsTheJobThere)
{
    // The three changes are sent in the order name, address, netmask. Refusing the middle one
    // shows both sides: what came before stays written, what comes after is not sent.
    WriteJobInput in = Unchanged();
    in.values.ServerName = "renamed";
    in.values.IP = "192.168.1.77";
    in.values.Netmask = "255.255.0.0";
    auto run = Write(in, [](const SentFrame& f) {
        // The cast is needed because a braced list of bytes does not accept an int that is known
        // only at run time.
        return std::vector<ReplyFrame> { ReplyTo(f.code, { uint8_t(f.code == GUI_REQ_IP_ASSIGN ? 0 : 1) }) };
    });
    EXPECT_EQ(run->result.outcome, JobOutcome::Failed);
    EXPECT_EQ(run->result.failed_setting, "ID_IP_ADDRESS") << "the refused setting is named";
    // Port 0 means that the failed setting does not belong to a serial port.
    EXPECT_EQ(run->result.failed_port, 0);
    EXPECT_EQ(run->channel.codes(), (std::vector<int> { GUI_REQ_SERVER_NAME_ASSIGN, GUI_REQ_IP_ASSIGN }));
    // An accepted setting is cached as soon as its reply is in, so a later refusal does not take
    // the new name back. The box has it already.
    EXPECT_EQ(run->device.ServerName, "renamed");
    EXPECT_EQ(run->device.NewIPv4, "");
    EXPECT_EQ(run->device.AddressChangePending, 0);
    // A refusal is reported through the result and adds no OkFault line of its own.
    EXPECT_EQ(run->sink.diagnostics, std::vector<std::string> { "ServerName OkFault: 1" });
}

// A reply with the wrong code or no reply at all skips one setting and lets the job go on, while a
// proper refusal ends it. The outcome is Failed either way.
TEST(WriteJob, ASkippedSettingFailsTheJobButTheOthersAreWritten)
{
    WriteJobInput in = Unchanged();
    in.values.ServerName = "renamed";
    in.values.TimeServer = "ntp.example";
    in.values.Location = "hall";
    auto run = Write(in, [](const SentFrame& f) {
        // The first frame carries a 1 and would count as success if it were taken for the answer.
        // The OkFault 3 expected below proves that it was passed over and the second frame, with
        // the matching tag, was read.
        if (f.code == GUI_REQ_TIME_SERVER_ASSIGN) // another tag first, then its own in another code
            return std::vector<ReplyFrame> { ReplyTo(GUI_REQ_COM_STATUS_QUERY, { 1 }), { f.code, 0x7F, { 3 } } };
        if (f.code == GUI_REQ_SNMP_LOCATION_ASSIGN)
            return std::vector<ReplyFrame> {}; // no reply in time
        return std::vector<ReplyFrame> { ReplyTo(f.code, { 1 }) };
    });
    EXPECT_EQ(run->result.outcome, JobOutcome::Failed) << "no save and no reboot may follow";
    // Two settings are skipped here, and the result has room for one name, so the earlier one is
    // kept.
    EXPECT_EQ(run->result.failed_setting, "ID_TIME_SERVER") << "the first setting skipped";
    EXPECT_EQ(run->channel.codes(), (std::vector<int> { 31, 41, 93 }));
    EXPECT_EQ(run->device.ServerName, "renamed");
    // Skipped settings keep their old cached value, since nothing confirms that the box took the
    // new one.
    EXPECT_EQ(run->device.TimeServer, "pool.example");
    EXPECT_EQ(run->device.Location, "");
    // Only the accepted name counts as progress. The skipped settings do get their diagnostic
    // lines, with 0 standing in for the reply that did not come.
    EXPECT_EQ(run->sink.steps, 1);
    EXPECT_EQ(run->sink.diagnostics,
              (std::vector<std::string> { "ServerName OkFault: 1", "TimeServer OkFault: 3", "Location OkFault: 0" }));
}

TEST(WriteJob, EditedSerialPortsAreWrittenPortByPort)
{
    WriteJobInput in = Unchanged();
    // This flag decides whether ports are written, and it covers the whole list. Only port 2 is
    // edited, yet all four are sent, each as a description (117) followed by its attributes (115).
    in.serial_settings_changed = true;
    in.working_ports[1].Description = "printer, port 2"; // 15 bytes: the field's limit
    in.working_ports[1].Baudrate = 16;
    in.working_ports[1].Parity = 2;
    in.working_ports[1].FlowControl = 1;
    in.working_ports[1].Interface = 3;
    auto run = Write(in);
    ASSERT_EQ(run->result.outcome, JobOutcome::Completed);
    EXPECT_EQ(run->channel.codes(), (std::vector<int> { 117, 115, 117, 115, 117, 115, 117, 115 }));
    // Four ports make 12 steps, so a port counts for three although it takes two requests. A
    // progress range has to allow for that.
    EXPECT_EQ(run->sink.steps, 12);
    // Frames 0 and 1 belong to port 1, so port 2 has frames 2 and 3.
    const SentFrame description = run->channel.sent()[2];
    // 58 + 1 byte for the port number + 16 for the text = 75. The 15 letters leave one byte for
    // the closing zero, which the string built below relies on to find its end.
    ASSERT_EQ(description.payload.size(), 75u);
    EXPECT_EQ(description.payload[58], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(description.payload.data() + 59)), "printer, port 2");
    const SentFrame attributes = run->channel.sent()[3];
    ASSERT_EQ(attributes.payload.size(), 88u);
    // Index n here is payload byte 58 + n, and 58 + 30 = 88. Starting from zeros means the gaps,
    // index 1 and indexes 22 to 25, are checked as well.
    Bytes expected_tail(30, 0);
    expected_tail[0] = 2;                         // port at 58, then a zero
    wire::put_le32(expected_tail.data() + 2, 16); // baud at 60
    wire::put_le32(expected_tail.data() + 6, 2);  // parity at 64
    wire::put_le32(expected_tail.data() + 10, 3); // data bits at 68
    wire::put_le32(expected_tail.data() + 14, 0); // stop bits at 72
    wire::put_le32(expected_tail.data() + 18, 1); // flow at 76, then four zeros
    wire::put_le32(expected_tail.data() + 26, 3); // interface at 84
    EXPECT_EQ(Bytes(attributes.payload.begin() + 58, attributes.payload.end()), expected_tail);
    // The cached port takes over the edited values once both requests are accepted.
    EXPECT_EQ(run->device.Ports[1], (CPortInfo { 2, "printer, port 2", 16, 2, 3, 0, 1, 3 }));
    EXPECT_EQ(run->device.SettingsChanged, 1);
    EXPECT_EQ(run->sink.diagnostics[2], "Port 2 Description OkFault: 1");
    EXPECT_EQ(run->sink.diagnostics[3], "Port 2 Attribute OkFault: 1");

    // Edited, but the list is empty: nothing to send, yet the box is to be saved.
    WriteJobInput empty = Unchanged();
    empty.serial_settings_changed = true;
    empty.working_ports.clear();
    auto none = Write(empty);
    EXPECT_TRUE(none->channel.sent().empty());
    // The edited flag alone marks the device as changed, without a request, in contrast to an
    // unchanged dialog, which leaves 0.
    EXPECT_EQ(none->device.SettingsChanged, 1);
}

TEST(WriteJob, AWorkingPortTheDeviceLacksEndsTheJobAfterItsDescription)
{
    WriteJobInput in = Unchanged();
    in.serial_settings_changed = true;
    // The new list is built in full before it replaces the old one, so it can still read the first
    // port from it. Port 7 is not among the device's ports 1 to 4.
    in.working_ports = { in.working_ports[0], CPortInfo { 7, "ghost" } };
    auto run = Write(in);
    EXPECT_EQ(run->result.outcome, JobOutcome::Failed);
    // The box accepts the description, but the device record has no port 7 to store it in. The job
    // ends there, names the description and sends no attributes.
    EXPECT_EQ(run->result.failed_setting, "ID_PORT_DESCRIPTION");
    EXPECT_EQ(run->result.failed_port, 7);
    EXPECT_EQ(run->channel.codes(), (std::vector<int> { 117, 115, 117 }));
    // Port 1 accounts for all three steps, so the description that could not be stored adds none.
    EXPECT_EQ(run->sink.steps, 3);
}

TEST(WriteJob, AFilledPasswordBoxChangesThePasswordWithoutShowingIt)
{
    WriteJobInput in = Unchanged();
    in.device.Password = "old-secret";
    // A single filled box is enough to send the change. The new password is then whatever the new
    // box holds, here nothing.
    in.values.CurrentPWD = "old-secret"; // only the current password: the box gets an empty one
    auto run = Write(in);
    ASSERT_EQ(run->channel.sent().size(), 1u);
    const SentFrame f = run->channel.sent()[0];
    EXPECT_EQ(f.code, GUI_REQ_PASSWORD_CHANGE);
    ASSERT_EQ(f.payload.size(), 74u);
    // The new password's 16-byte field is all zeros, an empty text, and the cached password
    // follows it.
    EXPECT_EQ(Bytes(f.payload.begin() + 58, f.payload.end()), Bytes(16, 0));
    EXPECT_EQ(run->device.Password, "");

    WriteJobInput changed = Unchanged();
    changed.values.NewPWD = "n3w-secret";
    changed.values.ConfirmPWD = "n3w-secret";
    auto again = Write(changed);
    EXPECT_EQ(again->device.Password, "n3w-secret");
    // The line names the setting and the reply but not the value, so the password does not end up
    // in the diagnostics.
    EXPECT_EQ(again->sink.diagnostics, std::vector<std::string> { "Password OkFault: 1" });
}

// All values are checked before the first request goes out, so a bad one late in the order leaves
// the box untouched instead of half configured.
TEST(WriteJob, AValueThatCannotBeSentFailsTheJobBeforeAnyRequest)
{
    struct Case {
        const char* what;
        std::function<void(ConfigValues&)> change;
        // Names the dialog field at fault. The limits show against the rows accepted above: a
        // prefix of 128 passes and 200 does not, and leading zeros in an IPv4 part are turned down
        // because some parsers read them as octal.
        const char* named; // the setting the failure names
    } cases[] = {
        { "no time zone chosen", [](ConfigValues& v) { v.ZoneIndex = -1; }, "ID_TIME_ZONE" },
        { "a year the box cannot keep", [](ConfigValues& v) { v.Year = 1999; }, "ID_DATE_TIME" },
        { "an IPv4 address with octal-looking parts", [](ConfigValues& v) { v.IP = "192.168.001.010"; },
          "ID_IP_ADDRESS" },
        { "an IPv6 gateway that does not parse", [](ConfigValues& v) { v.Gateway6 = "2001:db8::g"; }, "ID_GATEWAY6" },
        { "a prefix longer than 128", [](ConfigValues& v) { v.Prefix = "200"; }, "ID_PREFIX" },
        { "an IPv6 mode out of range", [](ConfigValues& v) { v.IPConfig6Index = 3; }, "ID_IP6_CONFIG" },
        // Texts longer than the box keeps, counted in bytes: never cut.
        { "a time server of 64 bytes", [](ConfigValues& v) { v.TimeServer = std::string(64, 't'); }, "ID_TIME_SERVER" },
        { "a location of 86 CJK letters (258 bytes)",
          [](ConfigValues& v) {
              // Each letter takes three bytes, so 86 of them make 258, over the 255 a field of 256
              // bytes can hold, although the letter count looks harmless.
              for (int i = 0; i < 86; ++i)
                  v.Location += "\xE4\xB8\xAD";
          },
          "ID_LOCATION" },
        { "a new password of 16 bytes", [](ConfigValues& v) { v.NewPWD = v.ConfirmPWD = std::string(16, 'p'); },
          "ID_NEW_PASSWORD" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteJobInput in = Unchanged();
        // The name is sent before the other settings, so its absence from the channel proves that
        // checking is a pass of its own and not done request by request.
        in.values.ServerName = "renamed"; // a valid change before it is not sent either
        c.change(in.values);
        auto run = Write(in);
        EXPECT_EQ(run->result.outcome, JobOutcome::Failed);
        EXPECT_EQ(run->result.failed_setting, c.named);
        EXPECT_TRUE(run->channel.sent().empty());
        EXPECT_EQ(run->device.SettingsChanged, 0);
        // The single line is the reason for the failure. No OkFault line appears, because no reply
        // was ever awaited.
        ASSERT_EQ(run->sink.diagnostics.size(), 1u);
        EXPECT_NE(run->sink.diagnostics[0].find("nothing sent"), std::string::npos);
    }
}

TEST(WriteJob, ATextTooLongForTheBoxIsNeverCut)
{
    // 15 letters in 16 bytes: the field holds 15 bytes, and half an "ü" must not reach the box.
    WriteJobInput in = Unchanged();
    // One byte more than the name accepted in the table above. Cutting it to fit would also change
    // the name without telling the user, so the job fails.
    in.values.ServerName = "B\xC3\xBCro-Server-123";
    auto run = Write(in);
    EXPECT_EQ(run->result.outcome, JobOutcome::Failed);
    EXPECT_TRUE(run->channel.sent().empty());
    EXPECT_EQ(run->sink.diagnostics,
              std::vector<std::string> {
                  "ServerName: the text is longer than the 15 bytes the device keeps (nothing sent)" });

    WriteJobInput port = Unchanged();
    port.serial_settings_changed = true;
    // Five letters of three bytes and one "a" make 16 bytes. The "a" stands in a literal of its
    // own because it is a hex digit and would otherwise be read as part of the \xA4 before it.
    port.working_ports[1].Description = "\xE5\x8C\x97\xE4\xBA\xAC\xE5\x8A\x9E\xE5\x85\xAC\xE5\xAE\xA4"
                                        "a";
    auto ports = Write(port);
    EXPECT_EQ(ports->result.outcome, JobOutcome::Failed);
    EXPECT_TRUE(ports->channel.sent().empty()) << "not even the ports before it";
    EXPECT_EQ(ports->result.failed_setting, "ID_PORT_DESCRIPTION");
    // Ports are named by their number, not their index: working_ports[1] is port 2.
    EXPECT_EQ(ports->result.failed_port, 2);
    EXPECT_NE(ports->sink.diagnostics.at(0).find("Port 2 Description: "), std::string::npos);
}

TEST(WriteJob, AStoppedJobSendsNoMoreAndLeavesTheDeviceAlone)
{
    WriteJobInput in = Unchanged();
    in.values.ServerName = "renamed";
    in.values.Contact = "desk";
    // Set before the job starts, so it must end before its first request, although two settings
    // have changed.
    std::atomic<bool> stop { true };
    auto early = Write(in, {}, &stop);
    // Stopped is kept apart from Failed, so a stop is not reported as a setting that went wrong.
    EXPECT_EQ(early->result.outcome, JobOutcome::Stopped);
    EXPECT_TRUE(early->channel.sent().empty());
    EXPECT_TRUE(early->sink.patches.empty()) << "no settings-changed flag for a stopped job";

    stop = false;
    auto late = Write(
        in,
        [&](const SentFrame& f) {
            // The script runs inside the job's own request, so the flag changes after sending and
            // before the reply is handled. The job has to look at it again there, not just between
            // settings.
            stop = true; // asked to stop while the first request is in flight
            return std::vector<ReplyFrame> { ReplyTo(f.code, { 1 }) };
        },
        &stop);
    EXPECT_EQ(late->result.outcome, JobOutcome::Stopped);
    EXPECT_EQ(late->channel.codes(), std::vector<int> { GUI_REQ_SERVER_NAME_ASSIGN });
    // The name was sent and the reply accepts it, but the stop came first, so the reply is not
    // counted as a step and the contact is not sent.
    EXPECT_EQ(late->sink.steps, 0);
}
