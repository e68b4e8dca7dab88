// The settings import: a settings export file (config_export.h) read back for one box. Its values
// take the place of the box's cached ones in a copy of the device, which the settings dialog then
// shows for the user to review; nothing reaches the box before the dialog's OK (the write job
// sends what differs from the cache).
//
// The file is taken line by line (CR LF or LF); ";" starts a comment; a line splits at its first
// "="; keys are compared whole and case-sensitive. Keys, ranges and field sizes are those of the
// settings table (box_settings.h). "[Port n]" opens the section of port n (one the
// box does not have is skipped with its keys), any other section closes it. Unknown keys and the
// address-report keys are passed over. A general key or a port key makes the file a settings
// file, so a file of port sections alone is one too.
//
// Refused, nothing taken: a file that holds no settings key or a section the export does not write
// (not a settings file), a zero byte, a number that is no decimal number or lies outside its
// setting's range (time zone 1 to 25, address modes, prefix 0 to 128, the serial port lists'
// indexes), or a text longer than the box's field holds (counted in bytes: a text is never cut).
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
    std::string key;       // a text too long for the box: its key ("" for every other fault)
    size_t field_size = 0; // and the bytes of the box's field, its terminating zero included
};

// False when the file is refused, and `refusal` says why.
bool ImportSettingsFile(const std::string& content, const CDeviceInfo& device, SettingsImport* out,
                        ImportRefusal* refusal);

} // namespace zgui
