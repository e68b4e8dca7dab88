// The settings export file: one box's settings as text, to keep and to import into a box later.
// Sections and keys in the order of the settings table (box_settings.h), CRLF line ends, no blank
// lines, values as stored (numbers in unsigned decimal; a text with ';' or '=' unchanged, and
// the import reads it back whole); a carriage return, line feed or zero byte inside a box's text
// becomes a blank so that every value stays on its own line.
#pragma once

#include "files/safe_file.h"
#include "model/datainfo.h"

#include <string>

namespace zgui {

std::string FormatConfigExport(const CDeviceInfo& device);

// Writes the device's settings into the file opened before they were read, and puts it in place.
// False (the old file untouched) when a write fails; `file` then tells why. Dropping `file`
// without this call (a read that failed or was stopped) also leaves the old file untouched.
bool WriteConfigExportFile(PendingFile* file, const CDeviceInfo& device);

} // namespace zgui
