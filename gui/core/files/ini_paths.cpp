// Paths of ZERN.ini and GUI.ini (see ini_paths.h).
#include "files/ini_paths.h"

#include "files/safe_file.h"
#include "plat_dirs.h"
#include "unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace zgui {

bool MakeIniPath(IniFile which, std::string* path, std::string* error)
{
    std::string folder = plat::config_dir();
    *path = folder + (which == IniFile::Mapping ? "/ZERN.ini" : "/GUI.ini");
    // The folder is made first because the check after it needs an existing folder to judge.
    if (!MakeFolders(folder, error))
        return false;
    std::string reason;
    if (!CheckConfigFolder(folder, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    // Comes after the folder check, so nothing is deleted in a folder that was refused.
    RemoveStaleTemporaries(*path);
    if (which != IniFile::Mapping)
        return true;
    // O_EXCL fails with EEXIST when the name is taken, even by a dangling link. That counts as
    // success, so an existing file is neither opened nor truncated.
    plat::UniqueFd file(::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file && errno != EEXIST) {
        if (error)
            *error = "open " + *path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CheckConfigFolder(const std::string& folder, std::string* reason) { return plat::check_own_dir(folder, reason); }

} // namespace zgui
