// Per-role process locks (see ky_lock.h).
//
// Unlock removes the file before it releases the lock, and a locker checks after flock that the
// file it locked is still the one under the name; otherwise two processes could each hold a
// lock on a different file of the same name.
#include "ky_lock.h"

#include "ky_log.h"
#include "plat_dirs.h"
#include "unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string lock_path(const std::string& dir, const char* key) { return dir + "/zern_lock_" + key; }

int process_trylock_by_key(const char* key, int* handle)
{
    std::string error;
    std::string dir = plat::private_temp_dir(&error);
    std::string path = dir.empty() ? std::string() : lock_path(dir, key);
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, ">> keyString=%s fName=%s\n", key, path.c_str());
    if (dir.empty()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : cannot create process lock %s : %s\n", KY_TAG_API, key, error.c_str());
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<< ret=%d\n", -1);
        return -1;
    }

    int ret = -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        plat::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : cannot create process lock %s : %s\n", KY_TAG_API, path.c_str(),
                   std::strerror(errno));
            break;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            if (err == EWOULDBLOCK) {
                KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : fail to get process lock %s\n", KY_TAG_API, path.c_str());
                ret = 0;
            } else {
                KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : cannot lock %s : %s\n", KY_TAG_API, path.c_str(),
                       std::strerror(err));
            }
            break;
        }
        struct stat held {
        }, named {};
        if (::fstat(fd.get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino
            && held.st_dev == named.st_dev) {
            *handle = fd.release(); // the caller holds the lock until process_unlock_by_key
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : get process lock %s\n", KY_TAG_API, path.c_str());
            ret = 1;
            break;
        }
        // The holder removed the file meanwhile: lock the new one.
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<< ret=%d\n", ret);
    return ret;
}

void process_unlock_by_key(const char* key, int handle)
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : free process lock %s\n", KY_TAG_API, key);
    std::string dir = plat::private_temp_dir();
    if (!dir.empty())
        ::unlink(lock_path(dir, key).c_str()); // a failed delete is harmless: the next holder reuses it
    if (handle >= 0)
        ::close(handle);
}
