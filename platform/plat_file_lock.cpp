// The lock that keeps a second process of ours out (see plat_file_lock.h).
#include "plat_file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace plat {

// Opens or creates the lock file and tries an exclusive flock on it without waiting. `holder` is
// assigned only on success; when another descriptor has the lock, the result is Held and the error
// text stays untouched.
FileLock try_lock_file(const std::string& path, UniqueFd* holder, std::string* error)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        if (error)
            *error = "open " + path + ": " + std::strerror(errno);
        return FileLock::Failed;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return FileLock::Held;
        if (error)
            *error = "flock " + path + ": " + std::strerror(errno);
        return FileLock::Failed;
    }
    *holder = std::move(fd);
    return FileLock::Taken;
}

} // namespace plat
