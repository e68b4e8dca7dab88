// The COM-mapping file: ZERN.ini, and the COM lists a user exports and imports (same format).
// Per box, numbered n = 1, 2, ... by position, CRLF line ends:
//
//     [Device n]
//     ModelName=<text>
//     ServerName=<text>
//     IP=<address>
//     [Port <box port>]        three lines per mapping
//     ComPort=<COM number>
//     Enabled=<0 or 1>
//     [End Device n]
//     <empty line>
//
// Reading takes CRLF and LF; ';' starts a comment; keys are exact. What is malformed is dropped
// with a line on standard error and the rest loads: a box block without its end line, a box or
// port number out of range (box ports 1 to 8, COM numbers 1 to 256), a port given twice in one
// box, a key given twice in one block, a line longer than 4095 bytes. A box without ports is not
// kept. A COM number is the number its value starts with ("5abc" is 5). An IPv4-mapped IPv6
// address (::ffff:10.0.0.1) is kept as the IPv4 address it maps: it names the same box. In
// ZERN.ini a box that an earlier box of the file already is (the same address, however written)
// is dropped, so that no box port gets two COM ports.
#pragma once

#include "model/gui_state.h"
#include "window/gui_interfaces.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zgui {

enum class ComMappingSource {
    MappingFile, // ZERN.ini: the engine has held its enabled mappings since the last run, so
                 // each port's Created flag follows its Enabled flag
    ImportFile,  // a COM list a user imports: nothing created yet
};

// The boxes of a file's content. `file_name` names the file in the lines about dropped entries;
// `dropped` (when given) gets how many lines, ports and boxes were dropped as malformed.
ComInfoList ParseComMappings(std::string_view content, ComMappingSource source, std::string_view file_name,
                             size_t* dropped = nullptr);

// Reads the file into a new list and, once it is read, puts that list in place of `target`'s
// content. When the file cannot be read: "fopen Error: <errno> (<why, naming the file>)" on
// standard error, the errno in
// `error_number` when given (OpenFailedText words the plain box), `target` unchanged, false.
bool LoadComMappings(ComMappingSource source, const std::string& path, ComInfoList* target,
                     int* error_number = nullptr);

// The plain box's text for a COM-mapping file that cannot be opened.
std::string OpenFailedText(const std::string& path, int error_number);

// The file's content for a list. Carriage returns, line feeds and zero bytes of the texts become
// blanks (a text with ';' reads back cut there).
std::string FormatComMappings(ComMappingView list);

// Writes the list safely (safe_file.h); false with the reason in `error` and the errno in
// `error_number` when it fails, the old file kept.
bool SaveComMappings(const std::string& path, ComMappingView list, std::string* error = nullptr,
                     int* error_number = nullptr);

} // namespace zgui
