// The settings export file's content (see config_export.h).
#include "files/config_export.h"

#include "model/text_codec.h"
#include "settings/box_settings.h"

namespace zgui {

namespace {

// Collects the file's text in memory. Sections, texts and numbers all end in Line, the one place
// that adds the line end.
class ExportText {
public:
    void Section(const std::string& name) { Line("[" + name + "]"); }
    void Text(const char* key, const std::string& value) { Line(key + ("=" + OneLineText(value))); }
    void Number(const char* key, uint32_t value) { Line(key + ("=" + std::to_string(value))); }
    // Moves the text out, so this is the last call on the object.
    std::string Take() { return std::move(out_); }

private:
    void Line(const std::string& line) { out_ += line + "\r\n"; }
    std::string out_;
};

// The lines of the device settings that come before (or after) the serial ports, each section
// named once before its first key.
void DeviceLines(ExportText& t, const CDeviceInfo& d, bool after_ports, FileSection& section)
{
    for (const DeviceSetting& s : DeviceSettings()) {
        if (s.section == FileSection::None || ComesAfterPorts(s) != after_ports)
            continue;
        // `section` belongs to the caller and lives across both calls. A header is written only
        // when the section changes, so the settings of one section must stand together in the
        // table and not be split around the ports.
        if (s.section != section) {
            section = s.section;
            t.Section(SectionName(section));
        }
        // A switch setting gives one line per bit under the bit's own key: a cached 5 with the
        // masks 1, 2 and 4 writes 1, 0 and 1.
        if (s.kind == SettingKind::Switches) {
            for (const SwitchBit& b : s.switches)
                t.Number(b.key, (CachedNumber(d, s) & b.bit) ? 1 : 0);
        } else if (IsText(s)) {
            t.Text(s.key, CachedText(d, s));
        } else {
            t.Number(s.key, CachedNumber(d, s));
        }
    }
}

} // namespace

std::string FormatConfigExport(const CDeviceInfo& d)
{
    ExportText t;
    FileSection section = FileSection::None;
    DeviceLines(t, d, false, section);
    for (const CPortInfo& p : d.Ports) {
        // The number comes from the port itself, not from its position in the list.
        t.Section("Port " + std::to_string(p.PortNumber));
        for (const PortSetting& s : PortSettings()) {
            if (IsText(s))
                t.Text(s.key, PortText(p, s));
            else
                t.Number(s.key, PortIndex(p, s));
        }
    }
    DeviceLines(t, d, true, section);
    return t.Take();
}

bool WriteConfigExportFile(PendingFile* file, const CDeviceInfo& device)
{
    // The whole text is built before the file gets any of it.
    return file->Commit(FormatConfigExport(device));
}

} // namespace zgui
