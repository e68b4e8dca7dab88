// Running the system when the user logs in: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/zerngui.desktop (default ~/.config/autostart/), that starts the given
// program. Written safely; removed to turn the option off.
#pragma once

#include <string>

namespace zgui {

std::string AutostartEntryPath();

// The entry's content for `program` (an absolute path), quoted as the desktop entry format wants.
std::string AutostartEntry(const std::string& program);

// Writes (on) or removes (off) the entry. False, with the reason in `error`, when that failed: the
// entry is then as it was. Removing an entry that is not there succeeds.
bool SetRunOnStartup(bool on, const std::string& program, std::string* error = nullptr);

} // namespace zgui
