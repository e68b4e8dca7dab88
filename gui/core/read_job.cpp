// The settings reader (see read_job.h).
#include "read_job.h"

#include "address_checks.h"
#include "config_export.h"
#include "gui_request.h"
#include "safe_file.h"
#include "text_codec.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <algorithm>
#include <utility>

namespace zgui {

using namespace guiwire;

namespace {

// What a reply carries after its status byte.
enum class Shape { U32, U16, U8, Text, ReportServer };

// Holds one decoded reply. Decode fills number for the numeric shapes, text for Shape::Text and
// both for Shape::ReportServer; a member the shape doesn't use keeps its default.
struct Value {
    uint32_t number = 0;
    std::string text;
};

// False when the reply is too short for its value.
bool Decode(Shape shape, const std::vector<uint8_t>& p, Value* v)
{
    // The decoders need somewhere to put the status byte. It isn't looked at here, because Ask
    // judges the reply by its kind before it decodes.
    uint8_t status = 0;
    switch (shape) {
    case Shape::U32: return decode_reply_u32(p.data(), p.size(), &status, &v->number);
    case Shape::U16: {
        // The decoder writes exactly 16 bits, so the value passes through a local and is then
        // widened. The store function of a U16 query can cast number back to uint16_t without
        // loss.
        uint16_t n = 0;
        bool ok = decode_reply_u16(p.data(), p.size(), &status, &n);
        v->number = n;
        return ok;
    }
    case Shape::U8: {
        uint8_t n = 0;
        bool ok = decode_reply_u8(p.data(), p.size(), &status, &n);
        v->number = n;
        return ok;
    }
    case Shape::Text: return decode_reply_text(p.data(), p.size(), &status, &v->text);
    case Shape::ReportServer: return decode_reply_report_server(p.data(), p.size(), &status, &v->number, &v->text);
    }
    // Reached only by a value outside the enumeration. It counts as undecodable, so Ask would skip
    // the query.
    return false;
}

// Addresses are cached in normalised form because DiffersFromCached normalises only the dialog's
// side. Another spelling of the same address stored here would look like a change.
std::string Ipv6(const Value& v) { return NormaliseIPv6Text(v.text); }

// One query: its request code, the shape of its reply and where its value goes.
template <typename Record>
struct Query {
    uint8_t code;
    Shape shape;
    // A plain function pointer, so the table lambdas can't capture. AskAll copies it into the
    // patch together with the value.
    void (*store)(Record&, const Value&);
};
using DeviceQuery = Query<CDeviceInfo>;
using PortQuery = Query<CPortInfo>;

// The device queries in the order they are asked.
const DeviceQuery kDeviceQueries[] = {
    { GUI_REQ_FIRMWARE_VERSION, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.FirmwareVersion = CutText(v.text, FIRMWARE_VERSION_SIZE); } },
    { GUI_REQ_UP_TIME_QUERY, Shape::U32, [](CDeviceInfo& d, const Value& v) { d.UpTime = v.number; } },
    { GUI_REQ_TIMEZONE_QUERY, Shape::U32, [](CDeviceInfo& d, const Value& v) { d.TimeZone = v.number; } },
    { GUI_REQ_DATE_TIME_QUERY, Shape::U32, [](CDeviceInfo& d, const Value& v) { d.DateTime = v.number; } },
    { GUI_REQ_TIME_SERVER_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.TimeServer = CutText(v.text, TIME_SERVER_SIZE); } },
    { GUI_REQ_CONSOLE_STATE_QUERY, Shape::U32, [](CDeviceInfo& d, const Value& v) { d.ConsoleState = v.number; } },
    { GUI_REQ_IP_CONFIG_QUERY, Shape::U32, [](CDeviceInfo& d, const Value& v) { d.IPv4Config = v.number; } },
    { GUI_REQ_SUBMASK_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.SubMask = CutText(v.text, IPV4_SIZE); } },
    { GUI_REQ_GATEWAY_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.Gatewayv4 = CutText(v.text, IPV4_SIZE); } },
    { GUI_REQ_DNS_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.DNSv4 = CutText(v.text, IPV4_SIZE); } },
    { GUI_REQ_2_DNS_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.DNSv4_2 = CutText(v.text, IPV4_SIZE); } },
    { GUI_REQ_IP6_CONFIG_QUERY, Shape::U32, [](CDeviceInfo& d, const Value& v) { d.IPv6Config = v.number; } },
    { GUI_REQ_PREFIX_QUERY, Shape::U8, [](CDeviceInfo& d, const Value& v) { d.Prefix = uint8_t(v.number); } },
    { GUI_REQ_GATEWAY6_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.Gatewayv6 = Ipv6(v); } },
    { GUI_REQ_DNS6_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.DNSv6 = Ipv6(v); } },
    { GUI_REQ_DNS6_2_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.DNSv6_2 = Ipv6(v); } },
    { GUI_REQ_SNMP_STATE_QUERY, Shape::U8, [](CDeviceInfo& d, const Value& v) { d.SnmpState = uint8_t(v.number); } },
    { GUI_REQ_SNMP_COMMUNITY_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.Community = CutText(v.text, SNMP_TEXT_SIZE); } },
    { GUI_REQ_SNMP_LOCATION_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.Location = CutText(v.text, SNMP_TEXT_SIZE); } },
    { GUI_REQ_SNMP_CONTACT_QUERY, Shape::Text, [](CDeviceInfo& d, const Value& v) { d.Contact = CutText(v.text, SNMP_TEXT_SIZE); } },
};

// Per port, in this order (parity before data bits).
const PortQuery kPortQueries[] = {
    { GUI_REQ_PORT_DESCRIPTION_QUERY, Shape::Text, [](CPortInfo& p, const Value& v) { p.Description = CutText(v.text, NAME_SIZE); } },
    { GUI_REQ_BAUDRATE_QUERY, Shape::U32, [](CPortInfo& p, const Value& v) { p.Baudrate = v.number; } },
    { GUI_REQ_PARITY_QUERY, Shape::U32, [](CPortInfo& p, const Value& v) { p.Parity = v.number; } },
    { GUI_REQ_DATA_BITS_QUERY, Shape::U32, [](CPortInfo& p, const Value& v) { p.DataBits = v.number; } },
    { GUI_REQ_STOP_BITS_QUERY, Shape::U32, [](CPortInfo& p, const Value& v) { p.StopBits = v.number; } },
    { GUI_REQ_FLOW_CONTROL_QUERY, Shape::U32, [](CPortInfo& p, const Value& v) { p.FlowControl = v.number; } },
    { GUI_REQ_INTERFACE_TYPE_QUERY, Shape::U32, [](CPortInfo& p, const Value& v) { p.Interface = v.number; } },
};

// Kept apart from kDeviceQueries because these are asked after the ports. The report server's
// reply gives two fields in one query: the kind of address and its text.
const DeviceQuery kReportQueries[] = {
    { GUI_REQ_REPORT_SERVER_QUERY, Shape::ReportServer, [](CDeviceInfo& d, const Value& v) {
         d.ReportAddressKind = v.number;
         d.ReportTo = CutText(v.text, ADDRESS_SIZE);
     } },
    { GUI_REQ_REPORT_PORT_QUERY, Shape::U16, [](CDeviceInfo& d, const Value& v) { d.ReportPort = uint16_t(v.number); } },
    { GUI_REQ_REPORT_PERIOD_QUERY, Shape::U8, [](CDeviceInfo& d, const Value& v) { d.ReportPeriod = uint8_t(v.number); } },
};

// Stored means the value was filled. Skipped means a reply came but couldn't be used: reading goes
// on, yet the job can't complete. Ended means no more requests may be sent, and ended_as_ holds
// the reason.
enum class Asked { Stored, Skipped, Ended };

// Carries the state of one read. The channel, stop flag and sink are held by reference and must
// outlive it; the device is copied, so the worker thread never works on the GUI's record.
class Reader {
public:
    Reader(const ReadJobInput& input, IRequestChannel& channel, const std::atomic<bool>& stop, IJobSink& sink)
        : device_(input.device), key_(KeyOf(input.device, input.use_ipv6)), channel_(channel), stop_(stop), sink_(sink)
    {
    }

    // Marks the request as waiting for exactly as long as the exchange lasts, which keeps the
    // dialog's watchdog from counting that time. The stop flag isn't tested here, so callers test
    // it first.
    Reply Send(uint8_t code, const std::vector<uint8_t>& payload)
    {
        sink_.Waiting(true);
        Reply reply = Exchange(channel_, code, payload);
        sink_.Waiting(false);
        return reply;
    }

    // One query after the alive query: the check point, the request, its value. `value` is
    // filled when Stored; `ended_as` tells why when Ended.
    Asked Ask(uint8_t code, Shape shape, const std::vector<uint8_t>& payload, Value* value)
    {
        // Testing before each request means a stop takes effect once the exchange in progress has
        // returned, with no further query sent.
        if (stop_.load()) {
            ended_as_ = JobOutcome::Stopped;
            return Asked::Ended;
        }
        Reply reply = Send(code, payload);
        if (reply.kind == ReplyKind::Refused || reply.kind == ReplyKind::NoReply) {
            ended_as_ = JobOutcome::Failed;
            return Asked::Ended;
        }
        // A mismatched reply is not decoded at all. skipped_ is never cleared, so one unusable
        // value makes RunReadJob end as Failed even when the later queries succeed.
        if (reply.kind == ReplyKind::Mismatched || !Decode(shape, reply.payload, value)) {
            skipped_ = true;
            return Asked::Skipped;
        }
        return Asked::Stored;
    }

    // Keeps the job's copy and the GUI's record in step by running the same change on both. The
    // change must own what it captures, since the sink's copy may run after the caller's locals
    // are gone.
    void Update(std::function<void(CDeviceInfo&)> change)
    {
        // Must come before the move below, which leaves the function without a usable target.
        change(device_);
        sink_.Patch({ std::move(change), {} });
    }

    // A stopped job reports no more progress, though its patches still go to the sink.
    void StepOnce()
    {
        if (!stop_.load())
            sink_.Step(1);
    }

    // Asks each query of a table with the key alone; false when the job has ended.
    template <size_t N>
    bool AskAll(const DeviceQuery (&table)[N], const std::vector<uint8_t>& key)
    {
        for (const DeviceQuery& q : table) {
            Value v;
            Asked a = Ask(q.code, q.shape, key, &v);
            if (a == Asked::Ended)
                return false;
            if (a == Asked::Stored) {
                // The function pointer and the value are captured by copy because v ends with this
                // pass of the loop.
                Update([store = q.store, v](CDeviceInfo& d) { store(d, v); });
                StepOnce();
            }
        }
        return true;
    }

    CDeviceInfo device_; // the job's own copy, kept as the GUI's will be
    guiwire::DeviceKey key_;
    IRequestChannel& channel_;
    const std::atomic<bool>& stop_;
    IJobSink& sink_;
    bool skipped_ = false;
    JobOutcome ended_as_ = JobOutcome::Failed;
};

} // namespace

// Runs in a fixed order: alive query, export file, device queries, ports, report queries, then the
// export. Steps count stored values only, so a full read of a box with 2 ports makes 20 + 2 * 7 +
// 3 = 37 steps; the alive query makes none.
JobResult RunReadJob(const ReadJobInput& input, IRequestChannel& channel, const std::atomic<bool>& stop, IJobSink& sink)
{
    Reader r(input, channel, stop, sink);
    const std::vector<uint8_t> key = KeyPayload(r.key_);

    if (stop.load())
        return { JobOutcome::Stopped };
    // Goes through Send rather than Ask because a refusal here means NotAlive, which lets the
    // dialog start the reader again, whereas a refused later query fails the job.
    Reply alive = r.Send(GUI_REQ_DEVICE_ALIVE_QUERY, key);
    switch (alive.kind) {
    case ReplyKind::Accepted:
        if (!stop.load())
            sink.AliveAnswered();
        r.Update([](CDeviceInfo& d) { d.Alive = 1; });
        break;
    case ReplyKind::Refused:
        r.Update([](CDeviceInfo& d) { d.Alive = 0; });
        return { JobOutcome::NotAlive };
    case ReplyKind::NoReply: return { JobOutcome::Failed }; // Alive as it was
    case ReplyKind::Mismatched: break;                      // go on; Alive as it was
    }

    PendingFile file;
    // Opened before the settings are queried, so an unusable path is reported without a long read
    // first. Opening it after the alive query means a box that is not alive doesn't touch the file
    // on each retry.
    if (input.export_to_file && !file.Open(input.export_path)) {
        sink.Diagnostic("fopen Error: " + std::to_string(file.error_number()));
        return { JobOutcome::ExportFailed, file.error_number() };
    }

    if (!r.AskAll(kDeviceQueries, key))
        return { r.ended_as_ };

    // The old ports go first because the loop below appends. If the job ends midway, the record
    // holds just the ports finished so far.
    r.Update([](CDeviceInfo& d) { d.Ports.clear(); });
    const int ports = std::min<int>(input.device.PortCount, MAX_PORT_COUNT);
    // Port numbers start at 1, both in the record and in the key byte sent to the box.
    for (int n = 1; n <= ports; ++n) {
        CPortInfo port;
        port.PortNumber = uint8_t(n);
        const std::vector<uint8_t> port_key = encode_key_byte(r.key_, uint8_t(n));
        for (const PortQuery& q : kPortQueries) {
            Value v;
            Asked a = r.Ask(q.code, q.shape, port_key, &v);
            if (a == Asked::Ended)
                return { r.ended_as_ };
            // The value goes into the local port, not into a patch. A skipped one leaves the field
            // at its CPortInfo default.
            if (a == Asked::Stored) {
                q.store(port, v);
                r.StepOnce();
            }
        }
        // One patch adds the port once its seven queries are done, so the GUI's record doesn't
        // show a half-read port.
        r.Update([port](CDeviceInfo& d) { d.Ports.push_back(port); });
    }

    if (!r.AskAll(kReportQueries, key))
        return { r.ended_as_ };

    // A value that did not come would be written as if the box had it.
    if (r.skipped_)
        return { JobOutcome::Failed };
    // Written from the job's own copy, which has had every patch applied; the GUI's record belongs
    // to another thread.
    if (input.export_to_file && !WriteConfigExportFile(&file, r.device_)) {
        sink.Diagnostic(file.error());
        return { JobOutcome::ExportFailed, file.error_number() };
    }
    // Catches a stop that came after the last check in Ask, which would otherwise be reported as
    // Completed.
    return { stop.load() ? JobOutcome::Stopped : JobOutcome::Completed };
}

} // namespace zgui
