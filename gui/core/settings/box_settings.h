// Every setting of a box that the GUI reads, writes, exports, imports and checks: the rows of
// common/box_setting_rows.h (its requests, its field on the box, its kind, its section and key in
// the settings file, its label and page), with what only the window adds to a row: where the
// device record caches it and where the settings dialog holds it (a setting without members of
// its own is kept by its row's name in CDeviceInfo::other_* and ConfigValues::other_*), the check
// OK runs on it, and its place in the writer's order. The settings reader, the writer, the export,
// the import, the dialog and its checks all walk these tables: a new text or choice setting is a
// new row (and its label), with nothing to add here.
//
// The orders the boxes and the files expect are the rows' order:
// - reading and the settings file: the device rows in order; the rows of every serial port
//   after the SNMP rows; the address report's rows (ComesAfterPorts) last;
// - OK's checks: the rows in order (each its own check, then the engine's on a value that would
//   be sent), then the report page and the password;
// - sending: the rows in order, except a row that names another in `sent_after`, which goes
//   right after that one; then the serial ports, then the password.
//
// What does not fit a row stays a named exception beside the code that needs it:
// - the date and time: one packed word on the box, six parts in the dialog (write_job.cpp,
//   device_settings.cpp);
// - the IPv6 prefix: a decimal text in the dialog, compared as text with the cached length and
//   sent as the number its leading digits give (write_job.cpp);
// - a new IPv4 or IPv6 address: the box takes it at its reboot, so the accepted text waits in
//   `pending` and the current address stays;
// - the console switches: three check boxes and three file keys, one word on the box (`switches`);
// - the serial ports: a description is sent alone, the six indexes of a port travel together in
//   one request (write_job.cpp);
// - the report server: its reply carries the address kind too (read_job.cpp); the report page is
//   loaded and checked but never sent nor imported (device_settings.cpp);
// - the password change: sent when a password box is filled, never read (write_job.cpp).
#pragma once

#include "model/datainfo.h"
#include "settings/settings_form.h"

#include "box_setting_rows.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zgui {

using boxrows::FileSection;
using boxrows::SettingKind;

// "Basic Settings", "Network Settings", "SNMP", "IP Address Report" (without brackets).
const char* SectionName(FileSection section);

// What OK checks on the text a setting shows in the dialog.
enum class TextCheck {
    None,
    Fits,         // it fits the box's field, counted in bytes
    OwnIPv4,      // a valid IPv4 host address that no other device of the device page has
    OwnIPv6,      // empty, or a valid IPv6 address that no other device of the device page has
    Netmask,      // a valid netmask (empty is not)
    IPv4OrEmpty,  // empty or a valid IPv4 host address
    IPv6,         // a valid IPv6 address (empty is not)
    IPv6OrEmpty,  // empty or a valid IPv6 address
    PrefixLength, // its leading digits give a valid prefix length (1 to 128)
};

struct SettingCheck {
    TextCheck kind = TextCheck::None;
    bool (*when)(const ConfigValues&) = nullptr; // the check runs only while this holds (null: always)
    // The refusal's language key; a text that does not fit is "ID_TEXT_TOO_LONG", an address of
    // another device "ID_DUPLICATE_IP".
    const char* message = nullptr;
};

// What the engine takes of a value it is asked to set, beyond the text fitting its field (see
// Fits): OK refuses what it would refuse, whenever the writer would send the value (it differs
// from the cached one), in every address mode, so a write never fails part way on it.
enum class EngineCheck {
    None,
    IPv4Address,  // a numeric IPv4 address (an empty text is none)
    IPv6Address,  // a numeric IPv6 address (an empty text is none) outside fe80::/10: the engine
                  // gives no box another link-local address
    PrefixLength, // at most 128 (the length the text's leading digits give)
};

// When the address checks run: the IPv4 mode "Static"; the IPv6 mode "Static"; an IPv6 mode other
// than "Disable" with a first IPv6 DNS server given.
bool StaticIPv4(const ConfigValues& v);
bool StaticIPv6(const ConfigValues& v);
bool IPv6DnsGiven(const ConfigValues& v);

// One check box of packed switches.
struct SwitchBit {
    const char* key; // its own key in the settings file (0 or 1)
    uint32_t bit;
    bool ConfigValues::*form; // its check box
    const char* label;        // the check box's language key and shortcut
    char mnemonic;
};

// A value kept by its row's name: in CDeviceInfo::other_texts or other_numbers, in
// ConfigValues::other_texts, other_items or other_switches.
struct KeptByName {};

using DeviceMember = std::variant<KeptByName, std::string CDeviceInfo::*, uint32_t CDeviceInfo::*,
                                  uint16_t CDeviceInfo::*, uint8_t CDeviceInfo::*>;
// None (monostate): the dialog does not edit it.
using FormMember = std::variant<std::monostate, KeptByName, std::string ConfigValues::*, int32_t ConfigValues::*,
                                bool ConfigValues::*>;

// A row of the settings table: the common row's values, and what the window adds.
struct DeviceSetting {
    const boxrows::DeviceRow* row;
    const char* name;                        // in the writer's diagnostics: "<name> OkFault: <status>"
    FileSection section = FileSection::None; // None: not in the settings file
    const char* key = nullptr;               // its key in the file (packed switches: each switch's own)
    uint8_t get = 0;                         // the request that reads it; 0: never read
    uint8_t set = 0;                         // the request that writes it; 0: the window never sends nor imports it
    DeviceMember member {};                  // where the device caches it
    SettingKind kind = SettingKind::Text;
    size_t size = 0;     // a text's field on the box, its terminating zero included
    uint32_t lowest = 0; // the values of a choice or the prefix
    uint32_t highest = 0;
    std::vector<SwitchBit> switches {};        // Switches: the check boxes and their bits
    FormMember form {};                        // where the dialog holds it (none: not edited there)
    SettingsField field = SettingsField::None; // the edit that shows it, which a refusal names
    // The language key that names it: the label of the control that shows it (of an edit, its
    // field's label). A write that fails on it names it. Null: never sent.
    const char* label = nullptr;
    SettingsPage page = SettingsPage::Basic; // the dialog's page that shows it
    SettingCheck check {};
    EngineCheck engine = EngineCheck::None; // checked by OK whenever the value would be sent
    // A new address: accepted, it waits here until the box reboots (the device's current address
    // stays; the search result shows the new one).
    std::string CDeviceInfo::*pending = nullptr;
    const char* sent_after = nullptr; // the key of the setting it is sent right after (null: in row order)
    // A choice without items of its own in the row: the text of each item (null: the values it takes).
    std::string (*item_text)(int item) = nullptr;
};

// One setting of every serial port; a port's settings go into its own section "[Port n]".
using PortMember = std::variant<std::string CPortInfo::*, uint32_t CPortInfo::*>;
struct PortSetting {
    const boxrows::PortRow* row;
    const char* key;
    uint8_t get;
    // A text is sent alone with the port's number; the indexes of a port travel together in
    // GUI_REQ_SERIAL_SETTINGS_ASSIGN.
    uint8_t set;
    PortMember member;
    size_t size = 0;             // a text's field on the box, its terminating zero included
    uint32_t count = 0;          // an index: 0 to count - 1
    const char* label = nullptr; // a text: the language key that names it (the indexes: ID_SERIAL_SETTINGS)
};

// The tables, in the order above.
std::span<const DeviceSetting> DeviceSettings();
std::span<const PortSetting> PortSettings();

// The device settings in the order the writer sends them.
const std::vector<const DeviceSetting*>& SendOrder();
// The device setting with this file key (a packed switch's key names its word), or null.
const DeviceSetting* FindDeviceSetting(std::string_view key);
// The port setting with this file key, or null.
const PortSetting* FindPortSetting(std::string_view key);

// Whether it is read, and written to the file, after the serial ports (the address report).
bool ComesAfterPorts(const DeviceSetting& setting);

// Whether the writer sends it: the dialog's value differs from the cached one (an address
// compared in normalised form, so a text that is no address where none is kept goes nowhere; the
// prefix as the cached length's decimal text, the date and time by their parts, packed switches
// by their own bits). Settings the dialog does not edit: false.
bool DiffersFromCached(const DeviceSetting& setting, const ConfigValues& values, const CDeviceInfo& cached);

// Its value in the device record.
bool IsText(const DeviceSetting& setting);
size_t NumberWidth(const DeviceSetting& setting); // bytes in its requests: 4, 2 or 1; 0 for a text
const std::string& CachedText(const CDeviceInfo& device, const DeviceSetting& setting);
std::string& CachedText(CDeviceInfo& device, const DeviceSetting& setting);
uint32_t CachedNumber(const CDeviceInfo& device, const DeviceSetting& setting);
void SetCachedNumber(CDeviceInfo& device, const DeviceSetting& setting, uint32_t value); // cut to its width

// Its value in the dialog's form, by the shape of its form member.
const std::string& FormText(const ConfigValues& values, const DeviceSetting& setting);
std::string& FormText(ConfigValues& values, const DeviceSetting& setting);
int32_t FormItem(const ConfigValues& values, const DeviceSetting& setting);
int32_t& FormItem(ConfigValues& values, const DeviceSetting& setting);
bool FormSwitch(const ConfigValues& values, const DeviceSetting& setting);
bool& FormSwitch(ConfigValues& values, const DeviceSetting& setting);

// A port setting's value in a port record.
bool IsText(const PortSetting& setting);
const std::string& PortText(const CPortInfo& port, const PortSetting& setting);
std::string& PortText(CPortInfo& port, const PortSetting& setting);
uint32_t PortIndex(const CPortInfo& port, const PortSetting& setting);
uint32_t& PortIndex(CPortInfo& port, const PortSetting& setting);

} // namespace zgui
