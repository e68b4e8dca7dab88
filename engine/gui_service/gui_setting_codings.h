// The box setting codings that only the engine's request service uses: the settings table (which
// GUI request reads or writes which box setting, and how its value travels), the packed serial
// settings word "SP_P%d_DC" and the console bits. The GUI sees only the request and reply payloads
// of common/gui_payloads.h.
#pragma once

#include "gui_codes.h"
#include "gui_payloads.h"

#include <cstdint>
#include <string>

// How a settings request carries its value and how its reply is shaped.
enum class SettingShape {
    Text,            // set: text at 58; get: status + text
    U32,             // set: u32 at 60; get: status + u32
    Console,         // u32 in GUI bits (see console_*)
    Prefix,          // set: byte at 58; get: status + byte
    SnmpState,       // set: byte at 58 (non-zero sends 1); get: status + bit 0
    ReportServer,    // set: kind at 60, text at 64; get: status, kind, 40 bytes of text
    ReportPort,      // set: u16 at 58; get: status + u16
    ReportPeriod,    // set: byte at 58; get: status + byte
    Ipv6Address,     // set: text at 58, never a link-local address
    PortText,        // per port: set: port at 58, text at 59; get: status + text
    PortBaud,        // per port get: status + u32
    PortDataBits,    // per port gets of the packed word: status + u32 field
    PortStopBits,
    PortParity,
    PortFlow,
    PortInterface,
};

struct SettingDesc {
    uint8_t code;
    bool is_set;        // an _ASSIGN request (else a get)
    const char* name;   // box setting name; per-port names hold one %d for the port (from 1)
    SettingShape shape;
};

// The settings-table row of a code, nullptr when the code is not a settings get or set.
// GUI_REQ_IP_ASSIGN and GUI_REQ_SERIAL_SETTINGS_ASSIGN have requests of their own and no row.
const SettingDesc* find_setting(uint8_t code);
// Whether the shape's setting is a text on the box (else a u32).
bool setting_is_text(SettingShape shape);
// Whether the setting belongs to one serial port (its request carries the port at 58).
bool setting_per_port(SettingShape shape);
// The box setting's name; a per-port name with `port` (from 1) filled in.
std::string setting_name(const SettingDesc& desc, int port);

// Packed serial word "SP_P%d_DC": data bits in bits 0-2, stop bits 3-4, parity 5-7, flow
// control 8-10, interface from bit 11. The gets read data bits (3 bits), stop bits (1 bit),
// parity (3 bits), flow control (2 bits) and interface (2 bits); serial_codes_fit tells whether
// the codes survive that round trip, so that no code spills into another field.
bool serial_codes_fit(const guiwire::SerialCodes& codes);
uint32_t pack_serial_word(const guiwire::SerialCodes& codes);
guiwire::SerialCodes unpack_serial_word(uint32_t word);

// Console switches: GUI bit 0 web console, bit 1 remote console, bit 2 reset-button protection;
// on the box bits 0, 1 and 3. console_gui_to_box keeps the box word's other bits.
uint32_t console_gui_to_box(uint32_t gui_bits, uint32_t box_word);
uint32_t console_box_to_gui(uint32_t box_word);

