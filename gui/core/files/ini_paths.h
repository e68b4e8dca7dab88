// Where the GUI keeps its own files: ZERN.ini (the COM mappings) and GUI.ini (the options), in
// the config folder $XDG_CONFIG_HOME/ZERN/ (default ~/.config/ZERN/). The folder must be the
// user's own and closed to writes by others: a folder that someone else owns, or may write in,
// could swap the files for links to other files of the user, so it is refused.
#pragma once

#include <string>

namespace zgui {

enum class IniFile {
    Mapping, // ZERN.ini
    Gui,     // GUI.ini
};

// The full path of the file, its folder made (with its parents, mode 0700) when missing. For
// ZERN.ini an empty file (0600) is made too when there is none, so that the first start reads an
// empty list; an existing file is never touched. Temporaries that killed saves of the file left
// behind are removed. False, with the reason in `error`, when the folder or the file cannot be
// made or the folder is refused (CheckConfigFolder); `path` is filled all the same.
bool MakeIniPath(IniFile which, std::string* path, std::string* error = nullptr);

// Whether the folder of the GUI's own files may hold them: it belongs to the user and neither its
// group nor others may write in it (a symbolic link is judged by the folder it leads to). False
// with `reason` naming the folder and what is wrong with it.
bool CheckConfigFolder(const std::string& folder, std::string* reason);

} // namespace zgui
