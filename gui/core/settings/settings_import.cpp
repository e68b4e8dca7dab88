// The settings import (see settings_import.h).
#include "settings/settings_import.h"

#include "files/ini_lines.h"
#include "model/model_lookups.h"
#include "model/text_codec.h"
#include "settings/box_settings.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zgui {

namespace {

// A decimal number of at most nine digits (no sign, no blanks), or nothing.
std::optional<uint32_t> Decimal(std::string_view text)
{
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

// A decimal number from `lowest` to `highest`, or nothing.
std::optional<uint32_t> Number(std::string_view text, uint32_t lowest, uint32_t highest)
{
    const std::optional<uint32_t> n = Decimal(text);
    if (!n || *n < lowest || *n > highest)
        return std::nullopt;
    return n;
}

// "[Basic Settings]" and the other sections the export writes (the port sections aside).
bool IsExportSection(std::string_view line)
{
    for (FileSection s : { FileSection::Basic, FileSection::Network, FileSection::Snmp, FileSection::Report })
        if (line == "[" + std::string(SectionName(s)) + "]")
            return true;
    return false;
}

class Importer {
public:
    explicit Importer(SettingsImport& out) : out_(out), d_(out.shown) {}

    // The key of a text refused ("" when none was): too long for the box's field of this size,
    // not UTF-8, or holding a control character.
    const std::string& FaultKey() const { return fault_key_; }
    size_t TooLongFieldSize() const { return too_long_field_size_; }
    bool NotText() const { return not_text_; }
    bool Control() const { return control_; }

    // False when the line's value is refused. A ';' before the line's first '=' starts a comment,
    // as it always did; so does one in a number or an address. A free text (names, the SNMP
    // texts, descriptions) runs to the end of its line, ';' and all, as the export wrote it.
    bool Line(std::string_view line)
    {
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || line.find(';') < eq)
            return Header(CutComment(line));
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (in_port_section_)
            return PortKey(key, value);
        return GeneralKey(key, value);
    }

    bool FoundKey() const { return found_key_; }
    bool Foreign() const { return foreign_; }

private:
    bool Header(std::string_view line)
    {
        constexpr std::string_view port_header = "[Port ";
        if (line.starts_with(port_header)) {
            in_port_section_ = true;
            std::string_view number = line.substr(port_header.size());
            number = number.substr(0, number.find(']'));
            const std::optional<uint32_t> n = Decimal(number);
            port_ = n && *n >= 1 && *n <= d_.PortCount ? FindPortByNumber(d_.Ports, int(*n)) : nullptr;
            return true;
        }
        if (!line.starts_with('['))
            return true; // not a header: passed over
        // Only the export's own sections: a file with others (a COM list) is another kind of file.
        if (!IsExportSection(line)) {
            foreign_ = true;
            return false;
        }
        in_port_section_ = false;
        port_ = nullptr;
        return true;
    }

    // A key outside the port sections. The settings the writer never sends (the address
    // report's) are passed over like unknown keys.
    bool GeneralKey(std::string_view key, std::string_view value)
    {
        const DeviceSetting* s = FindDeviceSetting(key);
        if (!s || s->set == 0)
            return true;
        found_key_ = true;
        if (s->kind != SettingKind::Text)
            value = CutComment(value);
        switch (s->kind) {
        case SettingKind::Text:
        case SettingKind::IPv4:
        case SettingKind::IPv6: return Text(key, value, s->size, &CachedText(d_, *s));
        case SettingKind::Switches: {
            const std::optional<uint32_t> n = Number(value, 0, 1);
            if (!n)
                return false;
            for (const SwitchBit& b : s->switches)
                if (key == b.key)
                    SetCachedNumber(d_, *s, *n ? CachedNumber(d_, *s) | b.bit : CachedNumber(d_, *s) & ~b.bit);
            return true;
        }
        case SettingKind::Switch: return Store(*s, Number(value, 0, 1));
        case SettingKind::Choice:
        case SettingKind::Prefix: return Store(*s, Number(value, s->lowest, s->highest));
        case SettingKind::Number:
        case SettingKind::DateTime:
        case SettingKind::ReportServer: break; // not in the file, or never sent
        }
        return true;
    }

    // A port key of the current port; in a section of a port the box does not have, a port key
    // still tells that this is a settings file, and its value is passed over.
    bool PortKey(std::string_view key, std::string_view value)
    {
        const PortSetting* s = FindPortSetting(key);
        if (!s)
            return true;
        found_key_ = true;
        if (!port_)
            return true;
        if (IsText(*s)) {
            if (!Text(key, value, s->size, &PortText(*port_, *s)))
                return false;
        } else {
            const std::optional<uint32_t> n = Number(CutComment(value), 0, s->count - 1);
            if (!n)
                return false;
            PortIndex(*port_, *s) = *n;
        }
        out_.ports_edited = true;
        return true;
    }

    bool Store(const DeviceSetting& s, std::optional<uint32_t> n)
    {
        if (n)
            SetCachedNumber(d_, s, *n);
        return n.has_value();
    }

    // A text value: taken whole when it fits the box's field, else refused (never cut). A text
    // that is not UTF-8 would show as other characters than the file's (its bytes read as
    // Latin-1) and reach the box as those bytes, and a control character is no part of a name:
    // both refused, unless the box holds that text already.
    bool Text(std::string_view key, std::string_view value, size_t field_size, std::string* target)
    {
        if (!FitsField(value, field_size)) {
            fault_key_ = key;
            too_long_field_size_ = field_size;
            return false;
        }
        if (!IsValidUtf8(value) && value != *target) {
            fault_key_ = key;
            not_text_ = true;
            return false;
        }
        if (HasControlCharacter(value) && value != *target) {
            fault_key_ = key;
            control_ = true;
            return false;
        }
        *target = value;
        return true;
    }

    SettingsImport& out_;
    CDeviceInfo& d_;
    std::string fault_key_;
    size_t too_long_field_size_ = 0;
    bool not_text_ = false;
    bool control_ = false;
    bool in_port_section_ = false;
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
    SettingsImport result { device, false };
    Importer importer(result);
    std::string_view rest = content;
    for (int number = 1; !rest.empty(); ++number) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!importer.Line(line)) {
            refusal->line = importer.Foreign() ? 0 : number;
            refusal->key = importer.FaultKey();
            refusal->field_size = importer.TooLongFieldSize();
            refusal->not_text = importer.NotText();
            refusal->control = importer.Control();
            return false;
        }
    }
    if (!importer.FoundKey())
        return false;
    *out = std::move(result);
    return true;
}

} // namespace zgui
