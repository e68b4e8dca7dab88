// Private folders and the user name (see plat_dirs.h).
#include "plat_dirs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace plat {

// Works out the user's folders from environment variables, and creates or checks those that must
// be private. The runtime folder falls back to the private one and the COM folder to a subfolder
// of the runtime one, so asking for either may create folders, while the config folder is only
// named. Failures come back as false or an empty string.
std::string env_or(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string temp_dir() { return env_or("TMPDIR", "/tmp"); }

static bool make_parent_dirs(const std::string& path, std::string* error)
{
    // For "/a/b/c" this makes "/a" and then "/a/b"; the last part is left to the caller. The
    // search starts at 1 so that the leading slash does not give an empty name.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string parent = path.substr(0, pos);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = "mkdir " + parent + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Why a folder's owner makes it not ours; "" when it is ours.
static std::string owner_problem(const struct stat& st)
{
    if (st.st_uid == ::geteuid())
        return std::string();
    return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
}

bool ensure_private_dir(const std::string& path, std::string* error, bool make_parents)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = path + ": " + why;
        return false;
    };
    if (path.empty())
        return fail("empty folder name");
    if (make_parents && !make_parent_dirs(path, error))
        return false;
    // A name that already exists is no failure yet: the checks below decide whether it will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(std::string("mkdir: ") + std::strerror(errno));

    struct stat st {};
    // lstat looks at the name itself; stat would follow a symbolic link and the next test could
    // not see it.
    if (::lstat(path.c_str(), &st) != 0)
        return fail(std::string("lstat: ") + std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        return fail("is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return fail("is not a folder");
    if (std::string owner = owner_problem(st); !owner.empty())
        return fail(owner);
    // Reached only for a folder of ours. 0755 is closed to 0700, while a mode without group or
    // other bits, such as 0500, is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return fail(std::string("chmod: ") + std::strerror(errno));
    return true;
}

bool check_own_dir(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = path + ": " + why;
        return false;
    };
    struct stat st {};
    if (path.empty())
        return fail("empty folder name");
    if (::stat(path.c_str(), &st) != 0)
        return fail(std::string("stat: ") + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return fail("is not a folder");
    if (std::string owner = owner_problem(st); !owner.empty())
        return fail(owner);
    // Reading by others is accepted: 0755 passes, 0775 does not.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return fail(std::string("its group or others may write in it (mode ") + mode + ")");
    }
    return true;
}

std::string private_temp_dir(std::string* error)
{
    std::string xdg = env_or("XDG_RUNTIME_DIR", "");
    if (!xdg.empty()) {
        // The session's own folder: nobody else can make names in it.
        std::string dir = xdg + "/zern";
        // Parents are made too, since the folder named by the variable may not exist yet.
        return ensure_private_dir(dir, error, true) ? dir : std::string();
    }
    std::string dir = temp_dir() + "/zern-" + std::to_string(::geteuid());
    if (ensure_private_dir(dir, error))
        return dir;
    // Anyone may make this name in a shared temp folder before we do.
    if (error)
        *error += "; the engine keeps its log and locks there: remove it, or set XDG_RUNTIME_DIR (or TMPDIR) "
                  "to a folder of your own";
    return std::string();
}

std::string runtime_dir(std::string* error)
{
    std::string dir = env_or("ZERN_RUNTIME_DIR", "");
    if (dir.empty())
        return private_temp_dir(error);
    return ensure_private_dir(dir, error, true) ? dir : std::string();
}

std::string com_dir()
{
    std::string dir = env_or("ZERN_COM_DIR", "");
    if (!dir.empty())
        return dir;
    // Called without an error string, so the caller learns only that there is no folder, not why.
    std::string rt = runtime_dir();
    return rt.empty() ? std::string() : rt + "/dev";
}

std::string config_dir()
{
    std::string xdg = env_or("XDG_CONFIG_HOME", "");
    if (xdg.empty())
        xdg = env_or("HOME", "") + "/.config";
    return xdg + "/ZERN";
}

std::string user_name()
{
    uid_t uid = ::geteuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fixed size.
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A user without an entry also gives 0, but with `found` null, so both are tested. The name
    // lies in `buf` and is copied into the returned string before the buffer goes.
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

} // namespace plat
