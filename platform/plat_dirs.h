// Where the engine keeps its files, and who runs it.
// The private folder (mode 0700, owned by us, never a symlink) holds the log, the lock files and
// other scratch files: $XDG_RUNTIME_DIR/zern in a desktop session, else <TEMP>/zern-<uid>, where
// another user may have made the name first. The runtime folder holds the local sockets and the
// IPC key; the config folder holds the GUI's INI files.
#pragma once

#include <string>

namespace plat {

// Value of an environment variable, or `fallback` when it is unset or empty.
std::string env_or(const char* name, const std::string& fallback);

// $TMPDIR, else /tmp.
std::string temp_dir();

// Makes sure `path` is a folder owned by the effective user with no access for anyone else:
// created with mode 0700 when missing (parents too, when `make_parents`), refused when it is a
// symlink or belongs to someone else; a folder of ours that is too open is closed to 0700.
// On failure returns false with `error` set to a readable reason.
bool ensure_private_dir(const std::string& path, std::string* error, bool make_parents = false);

// Whether `path` (followed when it is a symbolic link) is a folder that only the effective user
// can change: it belongs to that user and neither its group nor others may write in it. Nothing
// is made or changed. On failure returns false with `error` naming the folder and the reason.
bool check_own_dir(const std::string& path, std::string* error);

// $XDG_RUNTIME_DIR/zern when XDG_RUNTIME_DIR is set, else <TEMP>/zern-<uid>; checked and created
// on first use. "" when it cannot be made safe; `error` (when given) then names the folder, the
// reason and what the user can do about it.
std::string private_temp_dir(std::string* error = nullptr);

// $ZERN_RUNTIME_DIR, else the private folder; checked and created like it; "" when it cannot be
// made safe.
std::string runtime_dir(std::string* error = nullptr);

// $ZERN_COM_DIR, else <runtime folder>/dev (not created here).
std::string com_dir();

// $XDG_CONFIG_HOME/ZERN, else $HOME/.config/ZERN (not created here).
std::string config_dir();

// The effective user's login name; the uid as text when it has no entry.
std::string user_name();

} // namespace plat
