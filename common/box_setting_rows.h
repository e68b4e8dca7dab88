// Every setting of a box that the window reads, writes, exports and shows, declared once: the
// requests that carry it and their names, the box's own name of it, how its value travels, its
// field on the box, what kind of value it is, its section and key in the settings file, and the
// label, shortcut and page of the settings dialog that shows it. The engine's request service
// (engine/gui_service/gui_setting_codings.cpp), the window's settings table
// (gui/core/settings/box_settings.cpp, which adds only where the window keeps each value), the
// settings dialog and the box simulator all read these rows.
//
// The rows' order is the order the window reads the settings and writes them to the file: the
// device rows first (those of the address report after the serial ports), then per port the port
// rows. A new text or choice setting of the box is one device row here, its request codes in
// gui_codes.h and its label in gui/lang. A new port setting also needs its place in the window's
// port record (gui/core/settings/box_settings.cpp); the window's tests fail until it has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace boxrows {

// How a setting's value travels in its requests and replies, and on to the box.
enum class WireShape {
    Text,         // set: text at 58; get: status + text
    U32,          // set: u32 at 60; get: status + u32
    Console,      // u32 in the window's bits (engine/gui_service: console_*)
    Prefix,       // set: byte at 58; get: status + byte
    SnmpState,    // set: byte at 58 (non-zero sends 1); get: status + bit 0
    ReportServer, // set: kind at 60, text at 64; get: status, kind, 40 bytes of text
    ReportPort,   // set: u16 at 58; get: status + u16
    ReportPeriod, // set: byte at 58; get: status + byte
    Ipv6Address,  // set: text at 58, never a link-local address
    PortText,     // per port: set: port at 58, text at 59; get: status + text
    PortBaud,     // per port get: status + u32
    PortDataBits, // per port gets of the packed word "SP_P%d_DC": status + u32 field
    PortStopBits,
    PortParity,
    PortFlow,
    PortInterface,
};

// Whether the box keeps it as a text (else as a number).
bool is_text(WireShape shape);
// Whether it belongs to one serial port (its requests carry the port at 58).
bool is_per_port(WireShape shape);
// The bytes of a number in its requests and replies (1, 2 or 4); 0 for a text.
size_t number_width(WireShape shape);

// What a setting is to the user; it decides how the window reads, checks, shows and sends it.
enum class SettingKind {
    Text,         // a text in the box's field of `size` bytes: refused where it does not fit, never cut
    IPv4,         // an IPv4 address text in a field of `size` bytes, sent and cached normalised
    IPv6,         // an IPv6 address text, read, sent and cached normalised
    Number,       // a number the box reports; the dialog does not edit it
    Choice,       // a list of the dialog: the box keeps `lowest` + the item, up to `highest`
    Switch,       // a check box: the box keeps 1 or 0
    Switches,     // check boxes packed as bits of one word (`switches`)
    Prefix,       // the IPv6 prefix length, `lowest` to `highest`, edited as a decimal text
    DateTime,     // the packed date and time, shown as a date and a time
    ReportServer, // the address report's server text, whose reply carries its address kind too
};

// The sections of the settings file, in the order it holds them.
enum class FileSection { None, Basic, Network, Snmp, Report };

// The settings dialog's pages, in the order of its tabs.
enum class SettingsPage { Basic, Network, Serial, Snmp, Password, Report };

// A request of a setting: its code and its name; code 0: none.
struct Request {
    uint8_t code = 0;
    const char* name = nullptr; // "GUI_REQ_TIME_SERVER_QUERY"
};

// One check box of packed switches.
struct Switch {
    const char* key; // its own key in the settings file (0 or 1)
    uint32_t bit;
    const char* label; // the check box's language key and shortcut
    char mnemonic;
};

struct DeviceRow {
    const char* name;              // in diagnostics ("<name> OkFault: <status>"); unique
    const char* box_key = nullptr; // the box's own name of it ("Ss_TS")
    Request get {};                // the request that reads it; none: never read
    Request set {};                // the request that writes it; none: never sent, nor imported
    // The engine serves the set by a request of its own (a new address), not through the rows.
    bool own_request = false;
    WireShape wire = WireShape::Text;
    SettingKind kind = SettingKind::Text;
    size_t size = 0;     // a text's field on the box, its terminating zero included
    uint32_t lowest = 0; // the values of a choice or the prefix
    uint32_t highest = 0;
    std::span<const char* const> items {};   // a choice's items, as language keys (none: numbered)
    std::span<const Switch> switches {};     // Switches: the check boxes and their bits
    FileSection section = FileSection::None; // None: not in the settings file
    const char* key = nullptr;               // its key in the file (packed switches: each switch's own)
    // The language key that names it: the label of the control that shows it. A write that
    // fails on it names it. Null: never sent.
    const char* label = nullptr;
    char mnemonic = 0;                       // the label's shortcut letter in the dialog
    SettingsPage page = SettingsPage::Basic; // the dialog's page that shows it
};

// One setting of every serial port; a port's settings go into its own section "[Port n]".
struct PortRow {
    const char* key;     // its key in the file
    const char* box_key; // with one %d for the port (from 1): "SP_P%d_Ne"
    Request get;
    // A text is sent alone with the port's number; the indexes of a port travel together in
    // GUI_REQ_SERIAL_SETTINGS_ASSIGN (own_request).
    Request set;
    bool own_request;
    WireShape wire;
    size_t size = 0;             // a text's field on the box, its terminating zero included
    uint32_t count = 0;          // an index: 0 to count - 1
    const char* label = nullptr; // a text: the language key that names it
};

// The rows, in the order above.
std::span<const DeviceRow> device_rows();
std::span<const PortRow> port_rows();

// The name of a request code of a setting ("GUI_REQ_TIMEZONE_QUERY"), or nullptr.
const char* request_name(int code);

// A port row's box key with `port` (from 1) filled in.
std::string port_box_key(const PortRow& row, int port);

constexpr uint32_t TIME_ZONE_COUNT = 25; // UTC-12:00 ... UTC+12:00

// Index tables of the serial settings (as the boxes and the settings requests number them).
constexpr uint32_t BAUDRATE_COUNT = 20; // 50 ... 921600
constexpr uint32_t PARITY_COUNT = 5;    // none, odd, even, mark, space
constexpr uint32_t DATA_BITS_COUNT = 4; // 5 ... 8
constexpr uint32_t STOP_BITS_COUNT = 2; // 1, 1.5/2
constexpr uint32_t FLOW_COUNT = 4;      // none, RTS/CTS, XON/XOFF, DTR/DSR
constexpr uint32_t INTERFACE_COUNT = 4; // RS-232, RS-422, RS-485 two-wire, RS-485 four-wire

} // namespace boxrows
