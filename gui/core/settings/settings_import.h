// The settings import: a settings export file (config_export.h) read back for one box. Its values
// take the place of the box's cached ones in a copy of the device, which the settings dialog then
// shows for the user to review; nothing reaches the box before the dialog's OK (the write job
// sends what differs from the cache).
//
// The file is taken line by line (CR LF or LF); a line splits at its first "="; keys are compared
// whole and case-sensitive. The export writes every text as it stands, so a free text (the server
// name, the time server, the SNMP texts, a port's description) runs to the end of its line: a ";"
// in it is text. Everywhere else ";" starts a comment, as it always has: in a line whose ";" comes
// before its "=", a header, a number or an address ("TimeZone=13;UTC+00:00" is 13). A file an
// earlier version exported reads as it did, but for its texts with ";", which now come back whole.
// Keys, ranges and field sizes are those of the settings table (box_settings.h). "[Port n]" opens
// the section of port n (one the box does not have is skipped with its keys), any other section
// closes it. Unknown keys and the address-report keys are passed over. A general key or a port
// key makes the file a settings file, so a file of port sections alone is one too.
//
// Refused, nothing taken: a file that holds no settings key or a section the export does not write
// (not a settings file), a zero byte, a number that is no decimal number or lies outside its
// setting's range (time zone 1 to 25, address modes, prefix 0 to 128, the serial port lists'
// indexes), a text longer than the box's field holds (counted in bytes: a text is never cut), or
// a text that is not UTF-8 (it would show, and reach the box, as other characters) or holds a
// control character (a line break inside it would not come back from the export as it went, an
// escape would drive a terminal that shows it), unless it is the box's own text as the box holds
// it.
#pragma once

#include "model/datainfo.h"

#include <string>

namespace zgui {

struct SettingsImport {
    CDeviceInfo shown;         // the device with the file's values in place of the cached ones
    bool ports_edited = false; // the file set a serial port's value: the write job sends the ports
};

// Why a file was refused.
struct ImportRefusal {
    int line = 0;          // the line at fault (1 = first); 0 when the file as a whole is no settings file
    std::string key;       // a text refused: its key ("" for every other fault) ...
    size_t field_size = 0; // ... too long for the box's field of these bytes, its terminating zero included
    bool not_text = false; // ... or not UTF-8
    bool control = false;  // ... or holding a control character
};

// False when the file is refused, and `refusal` says why.
bool ImportSettingsFile(const std::string& content, const CDeviceInfo& device, SettingsImport* out,
                        ImportRefusal* refusal);

} // namespace zgui
