// The settings writer (see write_job.h).
#include "write_job.h"

#include "address_checks.h"
#include "gui_request.h"
#include "model_lookups.h"
#include "numstr.h"
#include "text_codec.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <functional>
#include <optional>
#include <utility>

namespace zgui {

using namespace guiwire;

namespace {

// One request of the job, built from the snapshot before anything is sent.
struct Row {
    // The request code passed to Exchange together with `payload`.
    uint8_t code = 0;
    std::string name; // of the diagnostic line, "<name>OkFault: <status>"
    std::vector<uint8_t> payload;
    std::function<void(CDeviceInfo&)> cache;       // on acceptance
    std::function<void(CDeviceInfo&)> found;       // on acceptance, the search result (may be empty)
    // Progress reported once the box accepts the row; a port's serial settings count 2.
    int steps = 1;
    int port = 0; // per-port rows: the device's port that must exist once the box accepted
};

// The fields as plain ints, so a value too large for its packed bits can still be seen and
// rejected.
struct DateTimeParts {
    int year, month, day, hour, minute, second;
    bool operator==(const DateTimeParts&) const = default;
};

// Reverses PackDateTime: from the top, 6 bits of years since 2000, 4 of month, 5 of day, 5 of
// hour, 6 of minute and 6 of second. 0x60DEA7AD gives 2024-03-15 10:30:45.
DateTimeParts Unpack(uint32_t w)
{
    return { 2000 + int(w >> 26), int((w >> 22) & 15), int((w >> 17) & 31), int((w >> 12) & 31), int((w >> 6) & 63),
             int(w & 63) };
}

// 2063 is the last year that six bits can hold. Without this test PackDateTime would mask a larger
// value into a different date.
bool Plausible(const DateTimeParts& t)
{
    return t.year >= 2000 && t.year <= 2063 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23
        && t.minute <= 59 && t.second <= 59;
}

// Builds the rows of the settings that differ; `bad` names a value that cannot be sent.
class RowBuilder {
public:
    explicit RowBuilder(const DeviceKey& key) : key_(key) {}

    // A text setting: sent when it differs from the cached one, in a field of the box's size;
    // a text that does not fit cannot be sent (it is never cut).
    void Text(uint8_t code, const char* name, const std::string& value, const std::string& cached, size_t width,
              std::function<void(CDeviceInfo&, const std::string&)> store)
    {
        // Compared before the length check, so an unchanged text is never reported as too long.
        if (value == cached)
            return;
        if (!Fits(name, value, width))
            return;
        // The lambda holds its own copy of the text, because it runs after this call has returned.
        Add(code, name, encode_key_text(key_, value, width), [store, value](CDeviceInfo& d) { store(d, value); });
    }

    // Whether a text fits the box's field of `width` bytes; if not, it is the value that cannot be sent.
    bool Fits(const std::string& name, const std::string& text, size_t width)
    {
        if (FitsField(text, width))
            return true;
        // The message names one byte less than the field: a width of 16 reads as 15.
        Bad(name, "the text is longer than the " + std::to_string(width - 1) + " bytes the device keeps");
        return false;
    }

    // An address text, sent and cached in normalised form ("" stays "").
    void Address(uint8_t code, const char* name, const std::string& value, const std::string& cached, bool ipv6,
                 size_t width, std::function<void(CDeviceInfo&, const std::string&)> store,
                 std::function<void(CDeviceInfo&, const std::string&)> found = {})
    {
        // Normalised before the comparison, so another spelling of the cached address causes no
        // request.
        std::string text = ipv6 ? NormaliseIPv6Text(value) : NormaliseIPv4Text(value);
        if (text == cached)
            return;
        // An empty result from a non-empty input means the text is no address. An emptied field
        // goes on and is sent as "".
        if (text.empty() && !value.empty()) {
            Bad(name, "\"" + value + "\" is no " + (ipv6 ? "IPv6" : "IPv4") + " address");
            return;
        }
        Add(code, name, encode_key_text(key_, text, width), [store, text](CDeviceInfo& d) { store(d, text); });
        // Must directly follow Add, as it completes the row just appended.
        if (found)
            rows_.back().found = [found, text](CDeviceInfo& d) { found(d, text); };
    }

    // A 32-bit setting at 60; `valid` tells whether the value may be sent.
    void Word(uint8_t code, const char* name, uint32_t value, uint32_t cached, bool valid,
              std::function<void(CDeviceInfo&, uint32_t)> store)
    {
        // Compared before `valid` is looked at: an out-of-range value that the device already has
        // is left alone and does not stop the job.
        if (value == cached)
            return;
        if (!valid) {
            // Printed as signed, so an index of -1 reads "-1" and not 4294967295.
            Bad(name, "value " + std::to_string(int32_t(value)) + " is out of range");
            return;
        }
        Add(code, name, encode_key_u32(key_, value), [store, value](CDeviceInfo& d) { store(d, value); });
    }

    void Byte(uint8_t code, const char* name, uint8_t value, uint8_t cached, std::function<void(CDeviceInfo&, uint8_t)> store)
    {
        if (value == cached)
            return;
        Add(code, name, encode_key_byte(key_, value), [store, value](CDeviceInfo& d) { store(d, value); });
    }

    void Add(uint8_t code, std::string name, std::vector<uint8_t> payload, std::function<void(CDeviceInfo&)> cache,
             int steps = 1, int port = 0)
    {
        // The order of the Add calls is the order in which RunWriteJob sends. `found` starts empty
        // and only Address fills it.
        rows_.push_back({ code, std::move(name), std::move(payload), std::move(cache), {}, steps, port });
    }

    // The first value that cannot be sent, named by its setting.
    void Bad(const std::string& setting, const std::string& why)
    {
        // Later bad values are dropped. The setting's name is cut before " OkFault", so "Gateway
        // OkFault: " is reported as "Gateway".
        if (bad_.empty())
            bad_ = setting.substr(0, setting.find(" OkFault")) + ": " + why;
    }

    std::vector<Row> rows_;
    // Stays empty while every value can be sent; anything in it makes RunWriteJob send nothing.
    std::string bad_;

private:
    DeviceKey key_;
};

// Compares the dialog's values with the cached device and makes a row for each difference; serial
// ports and the password go by other tests. A bad value does not end the building, but its message
// in `bad` makes the caller discard the rows.
std::vector<Row> BuildRows(const WriteJobInput& in, std::string* bad)
{
    const CDeviceInfo& c = in.device;
    const ConfigValues& v = in.values;
    // Taken once from the snapshot, so all requests carry the same key even after a row that
    // changes the address.
    const DeviceKey key = KeyOf(c, in.use_ipv6);
    RowBuilder b(key);

    b.Text(GUI_REQ_SERVER_NAME_ASSIGN, "ServerName OkFault: ", v.ServerName, c.ServerName, boxtext::SERVER_NAME_SIZE,
           [](CDeviceInfo& d, const std::string& t) { d.ServerName = t; });
    // The box's number is the list index plus one: indexes 0 to 24 are sent as 1 to 25. With
    // nothing chosen (-1) the value is 0, which passes silently if the cache holds 0 and is
    // reported as out of range otherwise.
    b.Word(GUI_REQ_TIMEZONE_ASSIGN, "TimeZone OkFault: ", uint32_t(v.ZoneIndex + 1), c.TimeZone,
           v.ZoneIndex >= 0 && v.ZoneIndex <= 24, [](CDeviceInfo& d, uint32_t n) { d.TimeZone = n; });
    const DateTimeParts shown { v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second };
    // The parts are compared rather than the packed words: packing masks year 2064 to 2000, which
    // could look unchanged. An implausible time that the device itself holds is not reported while
    // the dialog still shows it.
    if (!(shown == Unpack(c.DateTime))) {
        const uint32_t packed = PackDateTime(v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second);
        if (!Plausible(shown))
            b.Bad("DateTime OkFault: ", "the date or time is out of range");
        else
            b.Add(GUI_REQ_DATE_TIME_ASSIGN, "DateTime OkFault: ", encode_key_u32(key, packed),
                  [packed](CDeviceInfo& d) { d.DateTime = packed; });
    }
    b.Text(GUI_REQ_TIME_SERVER_ASSIGN, "TimeServer OkFault: ", v.TimeServer, c.TimeServer, boxtext::TIME_SERVER_SIZE,
           [](CDeviceInfo& d, const std::string& t) { d.TimeServer = t; });
    // Web is bit 0, Telnet bit 1 and protection bit 2, so Web with protection gives 5.
    const uint32_t console = (v.EnableWeb ? 1u : 0u) | (v.EnableTelnet ? 2u : 0u) | (v.EnableProtect ? 4u : 0u);
    // Just the low three bits are compared and replaced in the cache. A cached 13 compares as 5,
    // and storing 1 makes it 9, with the higher bit kept.
    b.Word(GUI_REQ_CONSOLE_STATE_ASSIGN, "Web_State OkFault: ", console, c.ConsoleState & 7u, true,
           [](CDeviceInfo& d, uint32_t n) { d.ConsoleState = (d.ConsoleState & ~7u) | n; });
    // The device keeps its old IPv4 and notes the new one as pending, while the search result
    // takes the new address at once.
    b.Address(
        GUI_REQ_IP_ASSIGN, "IP OkFault: ", v.IP, c.IPv4, false, IPV4_SIZE,
        [](CDeviceInfo& d, const std::string& t) {
            d.NewIPv4 = t;
            d.AddressChangePending = 1;
        },
        [](CDeviceInfo& found, const std::string& t) { found.IPv4 = t; });
    b.Address(GUI_REQ_SUBMASK_ASSIGN, "Netmask OkFault: ", v.Netmask, c.SubMask, false, IPV4_SIZE,
              [](CDeviceInfo& d, const std::string& t) { d.SubMask = t; });
    b.Address(GUI_REQ_GATEWAY_ASSIGN, "Gateway OkFault: ", v.Gateway, c.Gatewayv4, false, IPV4_SIZE,
              [](CDeviceInfo& d, const std::string& t) { d.Gatewayv4 = t; });
    // A negative index becomes a huge unsigned number, so the range is tested on the signed index.
    b.Word(GUI_REQ_IP_CONFIG_ASSIGN, "IPConfig OkFault: ", uint32_t(v.IPConfigIndex), c.IPv4Config,
           v.IPConfigIndex >= 0 && v.IPConfigIndex <= 1, [](CDeviceInfo& d, uint32_t n) { d.IPv4Config = n; });
    b.Address(GUI_REQ_DNS_ASSIGN, "DNS OkFault: ", v.DNS, c.DNSv4, false, IPV4_SIZE,
              [](CDeviceInfo& d, const std::string& t) { d.DNSv4 = t; });
    b.Address(GUI_REQ_2_DNS_ASSIGN, "DNS_2 OkFault: ", v.DNS_2, c.DNSv4_2, false, IPV4_SIZE,
              [](CDeviceInfo& d, const std::string& t) { d.DNSv4_2 = t; });
    b.Word(GUI_REQ_IP6_CONFIG_ASSIGN, "IPConfig6 OkFault: ", uint32_t(v.IPConfig6Index), c.IPv6Config,
           v.IPConfig6Index >= 0 && v.IPConfig6Index <= 2, [](CDeviceInfo& d, uint32_t n) { d.IPv6Config = n; });
    b.Address(
        GUI_REQ_IP6_ASSIGN, "IPv6 OkFault: ", v.IP6, c.IPv6, true, IPV6_SIZE,
        [](CDeviceInfo& d, const std::string& t) {
            d.NewIPv6 = t;
            d.AddressChangePending = 1;
        },
        [](CDeviceInfo& found, const std::string& t) { found.IPv6 = t; });
    // The prefix edit's text against the cached length in decimal; what is sent is the length its
    // leading digits give, as the dialog's check reads it ("64x" sends 64).
    if (v.Prefix != std::to_string(c.Prefix)) {
        const int32_t prefix = PrefixLengthOfText(v.Prefix);
        // Tested before the cast to a byte, which would turn 256 into 0. Since the texts are
        // compared, "064" against a cached 64 also makes a row.
        if (prefix > 128)
            b.Bad("Prefix OkFault: ", "\"" + v.Prefix + "\" is longer than 128");
        else
            b.Add(GUI_REQ_PREFIX_ASSIGN, "Prefix OkFault: ", encode_key_byte(key, uint8_t(prefix)),
                  [prefix](CDeviceInfo& d) { d.Prefix = uint8_t(prefix); });
    }
    b.Address(GUI_REQ_GATEWAY6_ASSIGN, "Gateway6 OkFault: ", v.Gateway6, c.Gatewayv6, true, IPV6_SIZE,
              [](CDeviceInfo& d, const std::string& t) { d.Gatewayv6 = t; });
    b.Address(GUI_REQ_DNS6_ASSIGN, "DNS6 OkFault: ", v.DNS6, c.DNSv6, true, IPV6_SIZE,
              [](CDeviceInfo& d, const std::string& t) { d.DNSv6 = t; });
    b.Address(GUI_REQ_DNS6_2_ASSIGN, "DNS6_2 OkFault: ", v.DNS6_2, c.DNSv6_2, true, IPV6_SIZE,
              [](CDeviceInfo& d, const std::string& t) { d.DNSv6_2 = t; });
    b.Byte(GUI_REQ_SNMP_STATE_ASSIGN, "SNMP_State OkFault: ", v.EnableSNMP ? 1 : 0, c.SnmpState,
           [](CDeviceInfo& d, uint8_t n) { d.SnmpState = n; });
    b.Text(GUI_REQ_SNMP_COMMUNITY_ASSIGN, "Community OkFault: ", v.Community, c.Community, boxtext::SNMP_TEXT_SIZE,
           [](CDeviceInfo& d, const std::string& t) { d.Community = t; });
    b.Text(GUI_REQ_SNMP_LOCATION_ASSIGN, "Location OkFault: ", v.Location, c.Location, boxtext::SNMP_TEXT_SIZE,
           [](CDeviceInfo& d, const std::string& t) { d.Location = t; });
    b.Text(GUI_REQ_SNMP_CONTACT_ASSIGN, "Contact OkFault: ", v.Contact, c.Contact, boxtext::SNMP_TEXT_SIZE,
           [](CDeviceInfo& d, const std::string& t) { d.Contact = t; });

    if (in.serial_settings_changed) {
        // Once the dialog reports a change, each port gets two rows, description and attributes,
        // without comparing them with the cache.
        for (const CPortInfo& p : in.working_ports) {
            const std::string& description = p.Description;
            const int number = p.PortNumber;
            const std::string name = "Port " + std::string(numstr(number)) + " Description OkFault: ";
            // One text that does not fit already stops the whole job, so the remaining ports need
            // no rows.
            if (!b.Fits(name, description, boxtext::PORT_DESCRIPTION_SIZE))
                break;
            b.Add(GUI_REQ_PORT_DESCRIPTION_ASSIGN, name,
                  encode_port_text(key, p.PortNumber, description, boxtext::PORT_DESCRIPTION_SIZE),
                  [number, description](CDeviceInfo& d) {
                      // The port is looked up in whichever device the change is applied to, since
                      // it runs on the job's copy and again wherever the sink applies the patch. A
                      // missing port is passed over.
                      if (CPortInfo* port = FindDevicePortByNumber(d, number))
                          port->Description = description;
                  },
                  1, number);
            // The inner braces fill the attributes by position, so their order must follow the
            // struct.
            SerialSettingsRequest request { key, p.PortNumber, p.Baudrate,
                                            { p.DataBits, p.StopBits, p.Parity, p.FlowControl, p.Interface } };
            // Weighs 2 steps, so with its description a port advances the progress by 3. The
            // description is not stored here, as it belongs to the row before.
            b.Add(GUI_REQ_SERIAL_SETTINGS_ASSIGN, "Port " + std::string(numstr(number)) + " Attribute OkFault: ",
                  encode_serial_settings(request),
                  [number, p](CDeviceInfo& d) {
                      if (CPortInfo* port = FindDevicePortByNumber(d, number)) {
                          port->Baudrate = p.Baudrate;
                          port->Parity = p.Parity;
                          port->DataBits = p.DataBits;
                          port->StopBits = p.StopBits;
                          port->FlowControl = p.FlowControl;
                          port->Interface = p.Interface;
                      }
                  },
                  2, number);
        }
    }

    // Text in any of the three fields asks for a change, but only the new password is sent. It may
    // be empty, which sends an empty password.
    if (!v.CurrentPWD.empty() || !v.NewPWD.empty() || !v.ConfirmPWD.empty()) {
        const std::string& password = v.NewPWD;
        if (b.Fits("Password OkFault: ", password, boxtext::PASSWORD_SIZE))
            b.Add(GUI_REQ_PASSWORD_CHANGE, "Password OkFault: ", encode_key_text(key, password, boxtext::PASSWORD_SIZE),
                  [password](CDeviceInfo& d) { d.Password = password; });
    }
    *bad = b.bad_;
    // A member is not moved implicitly on return; without std::move the rows would be copied.
    return std::move(b.rows_);
}

} // namespace

// Each field is masked to its width so that it cannot spill into its neighbour. The result is
// exact for years 2000 to 2063; 2064 wraps to 2000 and 1999 to 2063, hence the check with
// Plausible before sending.
uint32_t PackDateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
{
    return (uint32_t((year - 2000) & 63) << 26) | (uint32_t(month & 15) << 22) | (uint32_t(day & 31) << 17)
        | (uint32_t(hour & 31) << 12) | (uint32_t(minute & 63) << 6) | uint32_t(second & 63);
}

// Builds all rows first, then sends them one at a time and passes on each accepted change as a
// patch. What was accepted before a stop or failure stays in the cache.
JobResult RunWriteJob(const WriteJobInput& input, IRequestChannel& channel, const std::atomic<bool>& stop, IJobSink& sink)
{
    std::string bad;
    std::vector<Row> rows = BuildRows(input, &bad);
    // All or nothing: a single bad value keeps even the good ones from being sent.
    if (!bad.empty()) {
        sink.Diagnostic(bad + " (nothing sent)");
        return { JobOutcome::Failed };
    }
    CDeviceInfo device = input.device; // the job's own copy, kept as the GUI's will be
    auto update = [&](std::function<void(CDeviceInfo&)> change, std::function<void(CDeviceInfo&)> found = {}) {
        // Applied to the job's copy first, because the next line moves `change` away. Both copies
        // thus see the same changes in the same order.
        change(device);
        sink.Patch({ std::move(change), std::move(found) });
    };

    // The serial ports count as changed once the dialog says so, even with none in its list.
    if (input.serial_settings_changed && rows.empty()) {
        // Without rows the loop below never runs, so the stop request and the changed flag are
        // handled here.
        if (stop.load())
            return { JobOutcome::Stopped };
        update([](CDeviceInfo& d) { d.SettingsChanged = 1; });
    }

    bool skipped = false;
    for (Row& row : rows) {
        // Stop is looked at between requests; a reply that arrives after it is still taken into
        // the cache.
        if (stop.load())
            return { JobOutcome::Stopped };
        // Flagged before the request goes out, so it remains set even if the box refuses. The
        // job's copy remembers it, which limits this to one patch.
        if (device.SettingsChanged != 1)
            update([](CDeviceInfo& d) { d.SettingsChanged = 1; });
        sink.Waiting(true);
        Reply reply = Exchange(channel, row.code, row.payload);
        sink.Waiting(false);
        // A refusal ends the job at once, and the remaining rows are not sent.
        if (reply.kind == ReplyKind::Refused)
            return { JobOutcome::Failed };
        if (reply.kind == ReplyKind::Accepted) {
            // Port 0 marks a row that belongs to no port. Otherwise the port must exist in the
            // job's copy, or the cache change would have nothing to write to.
            if (row.port != 0 && !FindDevicePortByNumber(device, row.port)) {
                sink.Diagnostic("Port " + std::string(numstr(row.port)) + " is not a port of the device");
                return { JobOutcome::Failed };
            }
            // Empties the row's functions; only its steps and name are used after this.
            update(std::move(row.cache), std::move(row.found));
            if (!stop.load())
                sink.Step(row.steps);
        } else {
            // A reply that is neither accepted nor refused does not end the job: the next rows are
            // still sent, but the outcome will be Failed.
            skipped = true;
        }
        // The name ends in ": ", so status 0 gives a line such as "Gateway OkFault: 0". Accepted
        // and skipped rows both get one.
        sink.Diagnostic(row.name + std::string(numstr(uint32_t(reply.status))));
    }
    // Tested before the stop flag, so a job with a skipped row reports Failed even when it was
    // also stopped.
    if (skipped)
        return { JobOutcome::Failed };
    // A stop that arrives during the last request gives Stopped, although every row was accepted.
    return { stop.load() ? JobOutcome::Stopped : JobOutcome::Completed };
}

} // namespace zgui
