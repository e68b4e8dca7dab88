// The box setting codings that only the engine's request service uses: the settings table (which
// GUI request reads or writes which box setting, and how its value travels, taken from the rows of
// common/box_setting_rows.h), the packed serial
// settings word "SP_P%d_DC" and the console bits. The GUI sees only the request and reply payloads
// of common/gui_payloads.h.
#pragma once

#include "box_setting_rows.h"
#include "gui_codes.h"
#include "gui_payloads.h"

#include <cstdint>
#include <string>

// How a settings request carries its value and how its reply is shaped: the rows' wire shape.
using boxrows::WireShape;

struct SettingDesc {
    uint8_t code;
    bool is_set;      // an _ASSIGN request (else a get)
    const char* name; // box setting name; per-port names hold one %d for the port (from 1)
    WireShape shape;
};

// The settings-table entry of a code (from the box setting rows), nullptr when the code is not
// a settings get or set. GUI_REQ_IP_ASSIGN and GUI_REQ_SERIAL_SETTINGS_ASSIGN have requests of
// their own and no entry.
const SettingDesc* find_setting(uint8_t code);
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
