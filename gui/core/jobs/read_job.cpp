// The settings reader (see read_job.h).
#include "jobs/read_job.h"

#include "pipe/gui_request.h"
#include "files/config_export.h"
#include "files/safe_file.h"
#include "model/address_checks.h"
#include "model/text_codec.h"
#include "settings/box_settings.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <algorithm>
#include <utility>

namespace zgui {

using namespace guiwire;

namespace {

struct Value {
    uint32_t number = 0;
    std::string text;
};

// What a reply carries after its status byte.
enum class ReplyValue { Text, Byte, Half, Word, ReportServer };

// A number travels in the width of the member that keeps it.
ReplyValue ReplyValueOf(size_t width)
{
    switch (width) {
    case 0: return ReplyValue::Text;
    case 1: return ReplyValue::Byte;
    case 2: return ReplyValue::Half;
    default: return ReplyValue::Word;
    }
}
ReplyValue ReplyValueOf(const DeviceSetting& s)
{
    return s.kind == SettingKind::ReportServer ? ReplyValue::ReportServer : ReplyValueOf(NumberWidth(s));
}
ReplyValue ReplyValueOf(const PortSetting& s) { return IsText(s) ? ReplyValue::Text : ReplyValue::Word; }

// False when the reply is too short for its value.
bool Decode(ReplyValue shape, const std::vector<uint8_t>& p, Value* v)
{
    uint8_t status = 0;
    switch (shape) {
    case ReplyValue::Word: return decode_reply_u32(p.data(), p.size(), &status, &v->number);
    case ReplyValue::Half: {
        uint16_t n = 0;
        bool ok = decode_reply_u16(p.data(), p.size(), &status, &n);
        v->number = n;
        return ok;
    }
    case ReplyValue::Byte: {
        uint8_t n = 0;
        bool ok = decode_reply_u8(p.data(), p.size(), &status, &n);
        v->number = n;
        return ok;
    }
    case ReplyValue::Text: return decode_reply_text(p.data(), p.size(), &status, &v->text);
    case ReplyValue::ReportServer: return decode_reply_report_server(p.data(), p.size(), &status, &v->number, &v->text);
    }
    return false;
}

// Where a device setting's value goes: texts cut to their field, IPv6 texts normalised ("" when
// not an address); the report server's reply carries its address kind as well.
void Store(CDeviceInfo& d, const DeviceSetting& s, const Value& v)
{
    if (s.kind == SettingKind::ReportServer)
        d.ReportAddressKind = v.number;
    if (!IsText(s))
        SetCachedNumber(d, s, v.number);
    else if (s.kind == SettingKind::IPv6)
        CachedText(d, s) = NormaliseIPv6Text(v.text);
    else
        CachedText(d, s) = CutText(v.text, s.size);
}

void Store(CPortInfo& p, const PortSetting& s, const Value& v)
{
    if (IsText(s))
        PortText(p, s) = CutText(v.text, s.size);
    else
        PortIndex(p, s) = v.number;
}

enum class Asked { Stored, Skipped, Ended };

class Reader {
public:
    Reader(const ReadJobInput& input, IRequestChannel& channel, const std::atomic<bool>& stop, IJobSink& sink)
        : device_(input.device), key_(KeyOf(input.device, input.use_ipv6)), channel_(channel), stop_(stop), sink_(sink)
    {}

    Reply Send(uint8_t code, const std::vector<uint8_t>& payload)
    {
        sink_.Waiting(true);
        Reply reply = Exchange(channel_, code, payload);
        sink_.Waiting(false);
        return reply;
    }

    // One query after the alive query: the check point, the request, its value. `value` is
    // filled when Stored; `ended_as` tells why when Ended.
    Asked Ask(uint8_t code, ReplyValue shape, const std::vector<uint8_t>& payload, Value* value)
    {
        if (stop_.load()) {
            ended_as_ = JobOutcome::Stopped;
            return Asked::Ended;
        }
        Reply reply = Send(code, payload);
        if (reply.kind == ReplyKind::Refused || reply.kind == ReplyKind::NoReply) {
            ended_as_ = JobOutcome::Failed;
            return Asked::Ended;
        }
        if (reply.kind == ReplyKind::Mismatched || !Decode(shape, reply.payload, value)) {
            skipped_ = true;
            return Asked::Skipped;
        }
        return Asked::Stored;
    }

    void Update(std::function<void(CDeviceInfo&)> change)
    {
        change(device_);
        sink_.Patch({ std::move(change), {} });
    }

    void StepOnce()
    {
        if (!stop_.load())
            sink_.Step(1);
    }

    // Asks for each device setting that is read before (or after) the serial ports, with the
    // key alone; false when the job has ended.
    bool AskDeviceSettings(bool after_ports, const std::vector<uint8_t>& key)
    {
        for (const DeviceSetting& s : DeviceSettings()) {
            if (s.get == 0 || ComesAfterPorts(s) != after_ports)
                continue;
            Value v;
            Asked a = Ask(s.get, ReplyValueOf(s), key, &v);
            if (a == Asked::Ended)
                return false;
            if (a == Asked::Stored) {
                Update([s = &s, v](CDeviceInfo& d) { Store(d, *s, v); });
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

JobResult RunReadJob(const ReadJobInput& input, IRequestChannel& channel, const std::atomic<bool>& stop, IJobSink& sink)
{
    Reader r(input, channel, stop, sink);
    const std::vector<uint8_t> key = KeyPayload(r.key_);

    if (stop.load())
        return { JobOutcome::Stopped };
    Reply alive = r.Send(GUI_REQ_DEVICE_ALIVE_QUERY, key);
    switch (alive.kind) {
    case ReplyKind::Accepted:
        if (!stop.load())
            sink.AliveAnswered();
        r.Update([](CDeviceInfo& d) { d.Alive = 1; });
        break;
    case ReplyKind::Refused: r.Update([](CDeviceInfo& d) { d.Alive = 0; }); return { JobOutcome::NotAlive };
    case ReplyKind::NoReply: return { JobOutcome::Failed }; // Alive as it was
    case ReplyKind::Mismatched: break;                      // go on; Alive as it was
    }

    PendingFile file;
    if (input.export_to_file && !file.Open(input.export_path)) {
        sink.Diagnostic("fopen Error: " + std::to_string(file.ErrorNumber()));
        return { JobOutcome::ExportFailed, file.ErrorNumber() };
    }

    if (!r.AskDeviceSettings(false, key))
        return { r.ended_as_ };

    r.Update([](CDeviceInfo& d) { d.Ports.clear(); });
    const int ports = std::min<int>(input.device.PortCount, MAX_PORT_COUNT);
    for (int n = 1; n <= ports; ++n) {
        CPortInfo port;
        port.PortNumber = uint8_t(n);
        const std::vector<uint8_t> port_key = encode_key_byte(r.key_, uint8_t(n));
        for (const PortSetting& s : PortSettings()) {
            Value v;
            Asked a = r.Ask(s.get, ReplyValueOf(s), port_key, &v);
            if (a == Asked::Ended)
                return { r.ended_as_ };
            if (a == Asked::Stored) {
                Store(port, s, v);
                r.StepOnce();
            }
        }
        r.Update([port](CDeviceInfo& d) { d.Ports.push_back(port); });
    }

    if (!r.AskDeviceSettings(true, key))
        return { r.ended_as_ };

    // A value that did not come would be written as if the box had it.
    if (r.skipped_)
        return { JobOutcome::Failed };
    if (stop.load()) // a stopped export leaves no file
        return { JobOutcome::Stopped };
    if (input.export_to_file && !WriteConfigExportFile(&file, r.device_)) {
        sink.Diagnostic(file.Error());
        return { JobOutcome::ExportFailed, file.ErrorNumber() };
    }
    return { stop.load() ? JobOutcome::Stopped : JobOutcome::Completed };
}

} // namespace zgui
