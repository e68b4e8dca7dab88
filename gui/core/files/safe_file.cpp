// Whole-file reads, safe writes through a temporary file, and folders with their parents (see
// safe_file.h).
#include "files/safe_file.h"

#include "unique_fd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace zgui {

namespace {

std::string Reason(const char* call, const std::string& file, int number)
{
    return std::string(call) + " " + file + ": " + std::strerror(number);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryPrefix(const std::string& target)
{
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return folder + "." + BaseOf(target) + ".tmp-";
}

// The file a path names: a symbolic link of ours (or root's) is followed, so that the link
// itself stays. False (errno EPERM) for a link that another user made.
bool WriteTarget(const std::string& path, std::string* target)
{
    *target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        errno = EPERM;
        return false;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        *target = resolved;
    return true;
}

// Whether an existing file is read-only for us. Root may write any file, yet a file whose write
// bits are all off, or whose owner (we) turned off its own write bit, was made read-only on
// purpose.
bool ReadOnly(const std::string& path, const struct stat& st)
{
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    if (st.st_uid == ::geteuid())
        return (st.st_mode & S_IWUSR) == 0;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

// The pid in a temporary's name after its prefix ("<pid>-<n>"), 0 when the rest is not that.
pid_t TemporaryPid(std::string_view rest)
{
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9)
        return 0;
    for (size_t i = 0; i < rest.size(); ++i)
        if (i != dash && (rest[i] < '0' || rest[i] > '9'))
            return 0;
    pid_t pid = 0;
    for (char c : rest.substr(0, dash))
        pid = pid * 10 + (c - '0');
    return pid;
}

bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

bool ReadWholeFile(const std::string& path, std::string* content, int* error_number, std::string* error)
{
    auto fail = [&](const char* call, int number) {
        if (error_number)
            *error_number = number;
        if (error)
            *error = Reason(call, path, number);
        return false;
    };
    // Opened without waiting: a FIFO in place of the file would hold the open until a writer
    // comes, and a terminal must not become ours.
    plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return fail("open", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail("fstat", errno);
    if (S_ISDIR(st.st_mode))
        return fail("read", EISDIR);
    if (!S_ISREG(st.st_mode))
        return fail("read", NOT_A_REGULAR_FILE);
    if (st.st_size > off_t(FILE_READ_MAX))
        return fail("read", EFBIG);
    std::string data;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail("read", errno);
        if (n == 0)
            break;
        if (data.size() + size_t(n) > FILE_READ_MAX)
            return fail("read", EFBIG);
        data.append(buffer, size_t(n));
    }
    *content = std::move(data);
    return true;
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Fail(const char* call, const std::string& file)
{
    error_number_ = errno;
    error_ = Reason(call, file, error_number_);
    Discard();
    return false;
}

bool PendingFile::Open(const std::string& path)
{
    Discard();
    error_number_ = 0;
    error_.clear();
    if (path.empty()) {
        errno = ENOENT;
        return Fail("open", "(no file name)");
    }
    if (!WriteTarget(path, &target_))
        return Fail("open", path);
    struct stat st {};
    const bool replaces = ::stat(target_.c_str(), &st) == 0;
    if (replaces && !S_ISDIR(st.st_mode) && ReadOnly(target_, st)) {
        errno = EACCES;
        return Fail("open", target_);
    }
    RemoveStaleTemporaries(target_);
    // A name of its own per save, so that two saves never share a temporary file.
    static std::atomic<unsigned> serial { 0 };
    const std::string prefix = TemporaryPrefix(target_) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = prefix + std::to_string(serial++);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0 || errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        std::string temp = std::exchange(temp_, std::string());
        return Fail("open", temp);
    }
    // The user's data is for the user alone: a replaced file that others could read becomes
    // 0600 too, and no umask makes a new one read-only (which would refuse the next save).
    if (::fchmod(fd_, 0600) != 0)
        return Fail("fchmod", temp_);
    return true;
}

bool PendingFile::Commit(std::string_view content)
{
    if (fd_ < 0) {
        if (error_.empty()) {
            error_number_ = EBADF;
            error_ = "no file opened";
        }
        return false;
    }
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail("write", temp_);
        p += n;
        left -= size_t(n);
    }
    if (::fsync(fd_) != 0)
        return Fail("fsync", temp_);
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
        return Fail("close", temp_);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return Fail("rename", target_);
    temp_.clear();
    // The rename itself reaches the disk with the folder.
    plat::UniqueFd folder(::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
    return true;
}

void PendingFile::Discard()
{
    int saved = errno;
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!temp_.empty())
        ::unlink(std::exchange(temp_, std::string()).c_str());
    errno = saved;
}

void RemoveStaleTemporaries(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const std::string prefix = "." + BaseOf(path) + ".tmp-";
    plat::UniqueFd dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd)
        return;
    DIR* dir = ::fdopendir(::dup(dir_fd.get()));
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(prefix))
            continue;
        pid_t pid = TemporaryPid(name.substr(prefix.size()));
        if (pid > 0 && pid != ::getpid())
            stale.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale) {
        struct stat st {};
        if (::fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        if (!ProcessRuns(TemporaryPid(std::string_view(name).substr(prefix.size()))))
            ::unlinkat(dir_fd.get(), name.c_str(), 0);
    }
}

bool WriteFileSafely(const std::string& path, std::string_view content, std::string* error, int* error_number)
{
    PendingFile file;
    if (file.Open(path) && file.Commit(content))
        return true;
    if (error)
        *error = file.Error();
    if (error_number)
        *error_number = file.ErrorNumber();
    return false;
}

bool MakeFolders(const std::string& path, std::string* error)
{
    auto fail = [&](const char* call, const std::string& folder) {
        if (error)
            *error = Reason(call, folder, errno);
        return false;
    };
    if (path.empty()) {
        errno = ENOENT;
        return fail("mkdir", "(no folder name)");
    }
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        std::string folder = path.substr(0, pos);
        if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fail("mkdir", folder);
        if (pos == std::string::npos)
            break;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail("stat", path);
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return fail("mkdir", path);
    }
    return true;
}

} // namespace zgui
