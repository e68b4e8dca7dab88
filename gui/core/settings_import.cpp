// The settings import (see settings_import.h).
#include "settings_import.h"

#include "device_settings.h"
#include "model_lookups.h"
#include "text_codec.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zgui {

namespace {

// The import walks the text once and puts each accepted value into a private copy of the device.
// ImportSettingsFile cuts the lines and hands them to one Importer, which remembers the current
// section between calls, so the lines must come in file order. A header line moves that section,
// and a line with "=" goes to the port keys or the general keys as the section decides. The first
// refusal ends the walk. The caller's output is written only after the last line has passed and a
// known key was seen.
constexpr uint32_t PREFIX_MAX = 128;

// A decimal number of at most nine digits (no sign, no blanks), or nothing.
std::optional<uint32_t> Decimal(std::string_view text)
{
    // Nine digits reach 999999999 at most, so the sum below cannot overflow 32 bits. An empty
    // value, as in "TimeZone=", is no number either.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + uint32_t(c - '0');
    }
    return value;
}

// The other bits keep their state: a ConsoleState of 7 becomes 5 when the file says TelnetState=0.
void SetBit(uint32_t* bits, uint32_t bit, bool on) { *bits = on ? (*bits | bit) : (*bits & ~bit); }

// Writes straight into the SettingsImport it was given, which must outlive it. After a refusal
// that target may hold some of the file's values, so the caller has to drop it.
class Importer {
public:
    explicit Importer(SettingsImport& out) : out_(out), d_(out.shown) {}

    // The key and the box's field size of a text refused as too long ("" when none was).
    const std::string& too_long_key() const { return too_long_key_; }
    size_t too_long_field_size() const { return too_long_field_size_; }

    // False when the line's value is refused.
    bool Line(std::string_view line)
    {
        line = line.substr(0, line.find(';'));
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return Header(line);
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        // The section picks the key table, so a general key inside a port section is passed over
        // and does not count as a settings key.
        if (in_port_section_)
            return PortKey(key, value);
        return GeneralKey(key, value);
    }

    bool found_key() const { return found_key_; }
    bool foreign() const { return foreign_; }

private:
    bool Header(std::string_view line)
    {
        constexpr std::string_view port_header = "[Port ";
        if (line.starts_with(port_header)) {
            in_port_section_ = true;
            std::string_view number = line.substr(port_header.size());
            number = number.substr(0, number.find(']'));
            const std::optional<uint32_t> n = Decimal(number);
            // The range check comes before the lookup and the cast to int. For "[Port 17]" on a
            // box with 16 ports port_ becomes null while in_port_section_ stays true, so the keys
            // that follow reach neither the port before nor the general settings.
            port_ = n && *n >= 1 && *n <= d_.PortCount ? FindPortByNumber(d_.Ports, int(*n)) : nullptr;
            return true;
        }
        if (!line.starts_with('['))
            return true; // not a header: passed over
        // Only the export's own sections: a file with others (a COM list) is another kind of file.
        if (line != "[Basic Settings]" && line != "[Network Settings]" && line != "[SNMP]"
            && line != "[IP Address Report]") {
            foreign_ = true;
            return false;
        }
        // Which of the four sections was opened is not kept: GeneralKey takes its keys under each
        // of them, and also before the first header.
        in_port_section_ = false;
        port_ = nullptr;
        return true;
    }

    bool GeneralKey(std::string_view key, std::string_view value)
    {
        using namespace boxtext;
        // Texts: the key, where it goes and the bytes of the box's field.
        const std::pair<std::string_view, std::pair<std::string CDeviceInfo::*, size_t>> texts[] = {
            { "ServerName", { &CDeviceInfo::ServerName, SERVER_NAME_SIZE } },
            { "TimeServer", { &CDeviceInfo::TimeServer, TIME_SERVER_SIZE } },
            { "IPv4", { &CDeviceInfo::IPv4, IPV4_TEXT_SIZE } },
            { "SubMask", { &CDeviceInfo::SubMask, IPV4_TEXT_SIZE } },
            { "Gatewayv4", { &CDeviceInfo::Gatewayv4, IPV4_TEXT_SIZE } },
            { "DNSv4", { &CDeviceInfo::DNSv4, IPV4_TEXT_SIZE } },
            { "DNSv4_2", { &CDeviceInfo::DNSv4_2, IPV4_TEXT_SIZE } },
            { "IPv6", { &CDeviceInfo::IPv6, IPV6_TEXT_SIZE } },
            { "Gatewayv6", { &CDeviceInfo::Gatewayv6, IPV6_TEXT_SIZE } },
            { "DNSv6", { &CDeviceInfo::DNSv6, IPV6_TEXT_SIZE } },
            { "DNSv6_2", { &CDeviceInfo::DNSv6_2, IPV6_TEXT_SIZE } },
            { "Community", { &CDeviceInfo::Community, SNMP_TEXT_SIZE } },
            { "Location", { &CDeviceInfo::Location, SNMP_TEXT_SIZE } },
            { "Contact", { &CDeviceInfo::Contact, SNMP_TEXT_SIZE } },
        };
        // A key that comes twice is simply stored again, so the last value stands.
        for (const auto& [name, target] : texts) {
            if (key == name) {
                found_key_ = true;
                return Text(key, value, target.second, &(d_.*target.first));
            }
        }
        // Numbers: the key, the highest value it takes, and where it goes.
        const std::pair<std::string_view, uint32_t> numbers[] = {
            { "TimeZone", TIME_ZONE_COUNT }, { "WebState", 1 },  { "TelnetState", 1 }, { "ProtectState", 1 },
            { "IPv4Config", 1 },             { "IPv6Config", 2 }, { "Prefix", PREFIX_MAX }, { "SnmpState", 1 },
        };
        for (const auto& [name, highest] : numbers) {
            if (key != name)
                continue;
            found_key_ = true;
            const std::optional<uint32_t> n = Decimal(value);
            // The highest value is itself allowed, so Prefix=128 passes and 129 is refused. Zero
            // is valid for every number here but the time zone, which counts from 1.
            if (!n || *n > highest || (key == "TimeZone" && *n == 0))
                return false;
            if (key == "TimeZone")
                d_.TimeZone = *n;
            else if (key == "WebState")
                SetBit(&d_.ConsoleState, 1, *n != 0);
            else if (key == "TelnetState")
                SetBit(&d_.ConsoleState, 2, *n != 0);
            else if (key == "ProtectState")
                SetBit(&d_.ConsoleState, 4, *n != 0);
            else if (key == "IPv4Config")
                d_.IPv4Config = *n;
            else if (key == "IPv6Config")
                d_.IPv6Config = *n;
            else if (key == "Prefix")
                d_.Prefix = uint8_t(*n);
            else
                d_.SnmpState = uint8_t(*n);
            return true;
        }
        return true; // another key (among them the address report's): passed over
    }

    // A port key of the current port; in a section of a port the box does not have, a port key
    // still tells that this is a settings file, and its value is passed over.
    bool PortKey(std::string_view key, std::string_view value)
    {
        if (key == "Description") {
            found_key_ = true;
            if (!port_)
                return true;
            // Set even when the text equals the cached one. Setting it before the check does no
            // harm, as a refusal drops the whole result.
            out_.ports_edited = true;
            return Text(key, value, boxtext::PORT_DESCRIPTION_SIZE, &port_->Description);
        }
        const std::pair<std::string_view, std::pair<uint32_t CPortInfo::*, uint32_t>> indexes[] = {
            { "Baudrate", { &CPortInfo::Baudrate, BAUDRATE_COUNT } },
            { "Parity", { &CPortInfo::Parity, PARITY_COUNT } },
            { "DataBits", { &CPortInfo::DataBits, DATA_BITS_COUNT } },
            { "StopBits", { &CPortInfo::StopBits, STOP_BITS_COUNT } },
            { "FlowControl", { &CPortInfo::FlowControl, FLOW_COUNT } },
            { "Interface", { &CPortInfo::Interface, INTERFACE_COUNT } },
        };
        for (const auto& [name, target] : indexes) {
            if (key != name)
                continue;
            found_key_ = true;
            // Leaves before the value is parsed, so even "Baudrate=x" is accepted under a port the
            // box does not have.
            if (!port_)
                return true;
            const std::optional<uint32_t> n = Decimal(value);
            // Unlike the limits in GeneralKey these are counts, so the bound is exclusive: a list
            // of four entries takes the indexes 0 to 3.
            if (!n || *n >= target.second)
                return false;
            port_->*target.first = *n;
            out_.ports_edited = true;
            return true;
        }
        return true;
    }

    // A text value: taken whole when it fits the box's field, else refused (never cut).
    bool Text(std::string_view key, std::string_view value, size_t field_size, std::string* target)
    {
        // The key and size are kept only for this fault. A refused number leaves them "" and 0,
        // which is how the caller tells the two apart.
        if (!FitsField(value, field_size)) {
            too_long_key_ = key;
            too_long_field_size_ = field_size;
            return false;
        }
        *target = value;
        return true;
    }

    SettingsImport& out_;
    CDeviceInfo& d_;
    std::string too_long_key_;
    size_t too_long_field_size_ = 0;
    bool in_port_section_ = false;
    // Points into d_.Ports, so that list must not grow or shrink during an import. Null outside a
    // port section and for a port the box does not have.
    CPortInfo* port_ = nullptr;
    bool found_key_ = false;
    bool foreign_ = false;
};

} // namespace

bool ImportSettingsFile(const std::string& content, const CDeviceInfo& device, SettingsImport* out,
                        ImportRefusal* refusal)
{
    *refusal = {};
    if (content.find('\0') != std::string::npos)
        return false;
    // All work goes into this copy, so a refusal at any line leaves *out as the caller had it.
    SettingsImport result { device, false };
    Importer importer(result);
    std::string_view rest = content;
    for (int number = 1; !rest.empty(); ++number) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // With the CR left on, "[SNMP]" would not match its section name and would count as
        // foreign, and "13" would fail as a number.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!importer.Line(line)) {
            // Lines are counted from 1 with blank ones included, so the number matches what an
            // editor shows.
            refusal->line = importer.foreign() ? 0 : number;
            refusal->key = importer.too_long_key();
            refusal->field_size = importer.too_long_field_size();
            return false;
        }
    }
    if (!importer.found_key())
        return false;
    *out = std::move(result);
    return true;
}

} // namespace zgui
