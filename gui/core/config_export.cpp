// The settings export file's content (see config_export.h).
#include "config_export.h"

#include "text_codec.h"

namespace zgui {

namespace {

// Turns one device's settings into INI-style text, with bracketed section names and key=value
// lines, and commits it to a file. A small builder collects the lines in the order they are added
// and hands over the finished text at the end. The whole text is built in memory before the file
// is touched.
class ExportText {
public:
    void Section(const std::string& name) { Line("[" + name + "]"); }
    // The parentheses matter: "=" is joined to the string first, because adding it straight to the
    // key would add two character pointers.
    void Text(const char* key, const std::string& value) { Line(key + ("=" + OneLineText(value))); }
    void Number(const char* key, uint32_t value) { Line(key + ("=" + std::to_string(value))); }
    // Moves the text out, so this has to be the last call on the builder.
    std::string Take() { return std::move(out_); }

private:
    // Every line, the last included, ends with a carriage return and a line feed.
    void Line(const std::string& line) { out_ += line + "\r\n"; }
    std::string out_;
};

} // namespace

std::string FormatConfigExport(const CDeviceInfo& d)
{
    ExportText t;
    t.Section("Basic Settings");
    t.Text("ServerName", d.ServerName);
    t.Number("TimeZone", d.TimeZone);
    t.Text("TimeServer", d.TimeServer);
    // The three low bits of ConsoleState become separate 0 or 1 values. A value of 5 gives
    // WebState 1, TelnetState 0 and ProtectState 1.
    t.Number("WebState", d.ConsoleState & 1);
    t.Number("TelnetState", (d.ConsoleState >> 1) & 1);
    t.Number("ProtectState", (d.ConsoleState >> 2) & 1);
    t.Section("Network Settings");
    t.Number("IPv4Config", d.IPv4Config);
    t.Text("IPv4", d.IPv4);
    t.Text("SubMask", d.SubMask);
    t.Text("Gatewayv4", d.Gatewayv4);
    t.Text("DNSv4", d.DNSv4);
    t.Text("DNSv4_2", d.DNSv4_2);
    t.Number("IPv6Config", d.IPv6Config);
    t.Text("IPv6", d.IPv6);
    t.Number("Prefix", d.Prefix);
    t.Text("Gatewayv6", d.Gatewayv6);
    t.Text("DNSv6", d.DNSv6);
    t.Text("DNSv6_2", d.DNSv6_2);
    t.Section("SNMP");
    t.Number("SnmpState", d.SnmpState);
    t.Text("Community", d.Community);
    t.Text("Location", d.Location);
    t.Text("Contact", d.Contact);
    // One section per port in the device's own order, named by the port's number and not by its
    // index. A device without ports gets none.
    for (const CPortInfo& p : d.Ports) {
        t.Section("Port " + std::to_string(p.PortNumber));
        t.Text("Description", p.Description);
        t.Number("Baudrate", p.Baudrate);
        t.Number("Parity", p.Parity);
        t.Number("DataBits", p.DataBits);
        t.Number("StopBits", p.StopBits);
        t.Number("FlowControl", p.FlowControl);
        t.Number("Interface", p.Interface);
    }
    t.Section("IP Address Report");
    t.Text("ReportTo", d.ReportTo);
    t.Number("ReportPort", d.ReportPort);
    t.Number("ReportPeriod", d.ReportPeriod);
    return t.Take();
}

bool WriteConfigExportFile(PendingFile* file, const CDeviceInfo& device)
{
    // The file pointer must not be null. The result is whatever the commit reports.
    return file->Commit(FormatConfigExport(device));
}

} // namespace zgui
