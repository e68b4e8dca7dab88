// The settings writer (see write_job.h).
#include "jobs/write_job.h"

#include "pipe/gui_request.h"
#include "model/address_checks.h"
#include "model/model_lookups.h"
#include "model/text_codec.h"
#include "settings/box_settings.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <functional>
#include <optional>
#include <utility>

namespace zgui {

using namespace guiwire;

namespace {

// The setting a request carries, as a failed write names it: the language key of its label and,
// for a serial port's setting, the port's number.
struct SettingName {
    const char* label = nullptr;
    int port = 0;
};

// One request of the job, built from the snapshot before anything is sent.
struct Row {
    uint8_t code = 0;
    std::string name; // of the diagnostic line, "<name> OkFault: <status>"
    std::vector<uint8_t> payload;
    std::function<void(CDeviceInfo&)> cache; // on acceptance
    std::function<void(CDeviceInfo&)> found; // on acceptance, the search result (may be empty)
    int steps = 1;
    SettingName setting; // a port's setting: that port must exist once the box accepted it
};

bool Plausible(const ConfigValues& v)
{
    return v.Year >= 2000 && v.Year <= 2063 && v.Month >= 1 && v.Month <= 12 && v.Day >= 1 && v.Day <= 31
        && v.Hour <= 23 && v.Minute <= 59 && v.Second <= 59;
}

JobResult FailedOn(const SettingName& setting)
{
    JobResult result { JobOutcome::Failed };
    result.failed_setting = setting.label ? setting.label : "";
    result.failed_port = setting.port;
    return result;
}

// Builds the rows of the settings that differ; `bad` names a value that cannot be sent.
class RowBuilder {
public:
    RowBuilder(const DeviceKey& key, const CDeviceInfo& cached) : key_(key), cached_(cached) {}

    // One setting of the table, by its shape, when it differs from the cached value.
    void Setting(const DeviceSetting& s, const ConfigValues& v)
    {
        if (!DiffersFromCached(s, v, cached_))
            return;
        switch (s.kind) {
        case SettingKind::Text: Text(s, FormText(v, s)); break;
        case SettingKind::IPv4:
        case SettingKind::IPv6: Address(s, FormText(v, s)); break;
        case SettingKind::Choice: {
            const int32_t item = FormItem(v, s);
            Number(s, uint32_t(item) + s.lowest, item >= 0 && uint32_t(item) <= s.highest - s.lowest);
            break;
        }
        case SettingKind::Switch: Number(s, FormSwitch(v, s) ? 1 : 0, true); break;
        case SettingKind::Switches: {
            uint32_t word = 0, mask = 0;
            for (const SwitchBit& b : s.switches) {
                mask |= b.bit;
                word |= v.*b.form ? b.bit : 0;
            }
            Number(s, word, true, mask);
            break;
        }
        case SettingKind::Prefix: Prefix(s, FormText(v, s)); break;
        case SettingKind::DateTime: DateTime(s, v); break;
        case SettingKind::Number:
        case SettingKind::ReportServer: break; // never sent
        }
    }

    // Whether a text fits the box's field of `width` bytes; if not, it is the value that cannot be sent.
    bool Fits(const std::string& name, const SettingName& setting, const std::string& text, size_t width)
    {
        if (FitsField(text, width))
            return true;
        Bad(name, setting, "the text is longer than the " + std::to_string(width - 1) + " bytes the device keeps");
        return false;
    }

    void Add(std::string name, const SettingName& setting, uint8_t code, std::vector<uint8_t> payload,
             std::function<void(CDeviceInfo&)> cache, int steps = 1)
    {
        rows_.push_back({ code, std::move(name), std::move(payload), std::move(cache), {}, steps, setting });
    }

    // The first value that cannot be sent, named by its setting.
    void Bad(const std::string& name, const SettingName& setting, const std::string& why)
    {
        if (bad_.empty()) {
            bad_ = name + ": " + why;
            bad_setting_ = setting;
        }
    }

    std::vector<Row> rows_;
    std::string bad_;
    SettingName bad_setting_;

private:
    // A text, in a field of the box's size; a text that does not fit cannot be sent (it is never cut).
    void Text(const DeviceSetting& s, const std::string& value)
    {
        if (!Fits(s.name, { s.label }, value, s.size))
            return;
        Add(s.name, { s.label }, s.set, encode_key_text(key_, value, s.size),
            [s = &s, value](CDeviceInfo& d) { CachedText(d, *s) = value; });
    }

    // An address text, sent and cached in normalised form ("" stays ""); a new address of the
    // box waits as pending and shows in the search result.
    void Address(const DeviceSetting& s, const std::string& value)
    {
        const bool ipv6 = s.kind == SettingKind::IPv6;
        std::string text = ipv6 ? NormaliseIPv6Text(value) : NormaliseIPv4Text(value);
        if (text.empty() && !value.empty()) {
            Bad(s.name, { s.label }, "\"" + value + "\" is no " + (ipv6 ? "IPv6" : "IPv4") + " address");
            return;
        }
        if (!s.pending) {
            Add(s.name, { s.label }, s.set, encode_key_text(key_, text, s.size),
                [s = &s, text](CDeviceInfo& d) { CachedText(d, *s) = text; });
            return;
        }
        Add(s.name, { s.label }, s.set, encode_key_text(key_, text, s.size), [s = &s, text](CDeviceInfo& d) {
            d.*s->pending = text;
            d.AddressChangePending = 1;
        });
        rows_.back().found = [s = &s, text](CDeviceInfo& found) { CachedText(found, *s) = text; };
    }

    // A number in the width of its member (a u32 at 60, a u16 or byte at 58); `valid` tells
    // whether it may be sent; `mask`: the bits of the cached word it holds (the others are kept).
    void Number(const DeviceSetting& s, uint32_t value, bool valid, uint32_t mask = ~0u)
    {
        if (!valid) {
            Bad(s.name, { s.label }, "value " + std::to_string(int32_t(value)) + " is out of range");
            return;
        }
        Add(s.name, { s.label }, s.set, EncodeNumber(s, value),
            [s = &s, value, mask](CDeviceInfo& d) { SetCachedNumber(d, *s, (CachedNumber(d, *s) & ~mask) | value); });
    }

    std::vector<uint8_t> EncodeNumber(const DeviceSetting& s, uint32_t value) const
    {
        switch (NumberWidth(s)) {
        case 2: return encode_key_u16(key_, uint16_t(value));
        case 1: return encode_key_byte(key_, uint8_t(value));
        default: return encode_key_u32(key_, value);
        }
    }

    // The prefix edit's text: what is sent is the length its leading digits give, as the dialog's
    // check reads it ("64x" sends 64).
    void Prefix(const DeviceSetting& s, const std::string& typed)
    {
        const int32_t prefix = PrefixLengthOfText(typed);
        if (prefix > int32_t(s.highest)) {
            Bad(s.name, { s.label }, "\"" + typed + "\" is longer than " + std::to_string(s.highest));
            return;
        }
        Add(s.name, { s.label }, s.set, EncodeNumber(s, uint32_t(prefix)),
            [s = &s, prefix](CDeviceInfo& d) { SetCachedNumber(d, *s, uint32_t(prefix)); });
    }

    // The date and time pickers, sent packed.
    void DateTime(const DeviceSetting& s, const ConfigValues& v)
    {
        if (!Plausible(v)) {
            Bad(s.name, { s.label }, "the date or time is out of range");
            return;
        }
        const uint32_t packed = PackDateTime(v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second);
        Add(s.name, { s.label }, s.set, EncodeNumber(s, packed),
            [s = &s, packed](CDeviceInfo& d) { SetCachedNumber(d, *s, packed); });
    }

    DeviceKey key_;
    const CDeviceInfo& cached_;
};

// Every port of the dialog's working list, each sent whole whether or not a value changed: each
// text of the port in a request of its own, then its six indexes together in one request.
void AddPorts(RowBuilder& b, const DeviceKey& key, const std::vector<CPortInfo>& ports)
{
    for (const CPortInfo& p : ports) {
        const int number = p.PortNumber;
        const std::string port_name = "Port " + std::string(numstr(number)) + " ";
        for (const PortSetting& s : PortSettings()) {
            if (!IsText(s))
                continue;
            const std::string& text = PortText(p, s);
            const SettingName setting { s.label, number };
            if (!b.Fits(port_name + s.key, setting, text, s.size))
                return;
            b.Add(port_name + s.key, setting, s.set, encode_port_text(key, p.PortNumber, text, s.size),
                  [number, s = &s, text](CDeviceInfo& d) {
                      if (CPortInfo* port = FindDevicePortByNumber(d, number))
                          PortText(*port, *s) = text;
                  });
        }
        SerialSettingsRequest request {
            key, p.PortNumber, p.Baudrate, { p.DataBits, p.StopBits, p.Parity, p.FlowControl, p.Interface }
        };
        b.Add(
            port_name + "Attribute", { "ID_SERIAL_SETTINGS", number }, GUI_REQ_SERIAL_SETTINGS_ASSIGN,
            encode_serial_settings(request),
            [number, p](CDeviceInfo& d) {
                if (CPortInfo* port = FindDevicePortByNumber(d, number))
                    for (const PortSetting& s : PortSettings())
                        if (!IsText(s))
                            PortIndex(*port, s) = PortIndex(p, s);
            },
            2);
    }
}

std::vector<Row> BuildRows(const WriteJobInput& in, std::string* bad, SettingName* bad_setting)
{
    const ConfigValues& v = in.values;
    const DeviceKey key = KeyOf(in.device, in.use_ipv6);
    RowBuilder b(key, in.device);
    for (const DeviceSetting* s : SendOrder())
        b.Setting(*s, v);
    if (in.serial_settings_changed)
        AddPorts(b, key, in.working_ports);
    // The password: changed when any of its boxes is filled, to the new one.
    if (!v.CurrentPWD.empty() || !v.NewPWD.empty() || !v.ConfirmPWD.empty()) {
        const std::string& password = v.NewPWD;
        const SettingName setting { "ID_NEW_PASSWORD" };
        if (b.Fits("Password", setting, password, boxtext::PASSWORD_SIZE))
            b.Add("Password", setting, GUI_REQ_PASSWORD_CHANGE, encode_key_text(key, password, boxtext::PASSWORD_SIZE),
                  [password](CDeviceInfo& d) { d.Password = password; });
    }
    *bad = b.bad_;
    *bad_setting = b.bad_setting_;
    return std::move(b.rows_);
}

} // namespace

uint32_t PackDateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
{
    return (uint32_t((year - 2000) & 63) << 26) | (uint32_t(month & 15) << 22) | (uint32_t(day & 31) << 17)
        | (uint32_t(hour & 31) << 12) | (uint32_t(minute & 63) << 6) | uint32_t(second & 63);
}

JobResult RunWriteJob(const WriteJobInput& input, IRequestChannel& channel, const std::atomic<bool>& stop,
                      IJobSink& sink)
{
    std::string bad;
    SettingName bad_setting;
    std::vector<Row> rows = BuildRows(input, &bad, &bad_setting);
    if (!bad.empty()) {
        sink.Diagnostic(bad + " (nothing sent)");
        return FailedOn(bad_setting);
    }
    CDeviceInfo device = input.device; // the job's own copy, kept as the GUI's will be
    auto update = [&](std::function<void(CDeviceInfo&)> change, std::function<void(CDeviceInfo&)> found = {}) {
        change(device);
        sink.Patch({ std::move(change), std::move(found) });
    };

    // The serial ports count as changed once the dialog says so, even with none in its list.
    if (input.serial_settings_changed && rows.empty()) {
        if (stop.load())
            return { JobOutcome::Stopped };
        update([](CDeviceInfo& d) { d.SettingsChanged = 1; });
    }

    std::optional<SettingName> skipped; // the first setting whose reply was missing
    for (Row& row : rows) {
        if (stop.load())
            return { JobOutcome::Stopped };
        if (device.SettingsChanged != 1)
            update([](CDeviceInfo& d) { d.SettingsChanged = 1; });
        sink.Waiting(true);
        Reply reply = Exchange(channel, row.code, row.payload);
        sink.Waiting(false);
        if (reply.kind == ReplyKind::Refused)
            return FailedOn(row.setting);
        if (reply.kind == ReplyKind::Accepted) {
            const int port = row.setting.port;
            if (port != 0 && !FindDevicePortByNumber(device, port)) {
                sink.Diagnostic("Port " + std::string(numstr(port)) + " is not a port of the device");
                return FailedOn(row.setting);
            }
            update(std::move(row.cache), std::move(row.found));
            if (!stop.load())
                sink.Step(row.steps);
        } else if (!skipped) {
            skipped = row.setting;
        }
        sink.Diagnostic(row.name + " OkFault: " + std::string(numstr(uint32_t(reply.status))));
    }
    if (skipped)
        return FailedOn(*skipped);
    return { stop.load() ? JobOutcome::Stopped : JobOutcome::Completed };
}

} // namespace zgui
