// Where the GUI keeps its own files: ZERN.ini (the COM mappings) and GUI.ini (the options), in
// $XDG_CONFIG_HOME/ZERN/ (default ~/.config/ZERN/).
#pragma once

#include <string>

namespace zgui {

enum class IniFile {
    Mapping, // ZERN.ini
    Gui,     // GUI.ini
};

// The full path of the file, its folder made (with its parents) when missing. For ZERN.ini an
// empty file is made too when there is none, so that the first start reads an empty list; an
// existing file is never touched. False, with the reason in `error`, when the folder or the file
// cannot be made; `path` is filled all the same.
bool MakeIniPath(IniFile which, std::string* path, std::string* error = nullptr);

} // namespace zgui
