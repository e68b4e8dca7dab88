// The engine log and MY_ASSERT (see ky_log.h).
//
// Every holder of KY.log keeps a shared flock on it; ky_log_create writes the date line only when
// it can take the exclusive lock, i.e. when no other engine process has the log open.
#include "ky_log.h"

#include "plat_dirs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace {

std::mutex g_file_mutex;
int g_file_fd = -1;

// "HH:MM:SS.mmm " prefix; returns the number of characters written.
int format_time(char* buf, size_t size)
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    localtime_r(&ts.tv_sec, &tm);
    return std::snprintf(buf, size, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                         int(ts.tv_nsec / 1000000));
}

void write_all(int fd, const char* data, size_t len)
{
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        len -= size_t(n);
    }
}

// Prefix plus message, cut to KY_LOG_LINE_MAX - 1 characters.
void emit(const char* tag, const char* func, int line, const char* fmt, va_list ap)
{
    char buf[KY_LOG_LINE_MAX];
    char stamp[32];
    format_time(stamp, sizeof stamp);
    int n = tag ? std::snprintf(buf, sizeof buf, "%s %s %s %d : ", stamp, tag, func, line)
                : std::snprintf(buf, sizeof buf, "%s %s %d : ", stamp, func, line);
    if (n < 0)
        return;
    if (size_t(n) < sizeof buf) {
        int m = std::vsnprintf(buf + n, sizeof buf - size_t(n), fmt, ap);
        if (m > 0)
            n += m;
    }
    size_t len = size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1;
    write_all(STDERR_FILENO, buf, len);
    buf[len] = '\0';
    log_to_file(buf);
}

} // namespace

void ky_log_at(const char* func, int line, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    emit(nullptr, func, line, fmt, ap);
    va_end(ap);
}

void ky_log_tagged_at(const char* tag, const char* func, int line, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    emit(tag, func, line, fmt, ap);
    va_end(ap);
}

void log_to_file(const char* line)
{
    std::lock_guard<std::mutex> lock(g_file_mutex);
    if (g_file_fd >= 0)
        write_all(g_file_fd, line, std::strlen(line));
}

std::string ky_log_path()
{
    std::string dir = plat::private_temp_dir();
    return dir.empty() ? std::string() : dir + "/KY.log";
}

void ky_log_create()
{
    time_t now = time(nullptr);
    char date[32] = {};
    ctime_r(&now, date); // always 24 characters and a line end
    std::string path = ky_log_path();
    ky_log(">> filename=%s\n", path.c_str());
    if (!path.empty()) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                ssize_t written = ::pwrite(fd, date, 25, 0);
                (void)written;
            }
            ::close(fd);
        }
    }
    ky_log("<<\n");
}

int ky_log_open()
{
    {
        std::lock_guard<std::mutex> lock(g_file_mutex);
        if (g_file_fd >= 0)
            return 1;
    }
    std::string error;
    std::string dir = plat::private_temp_dir(&error);
    if (dir.empty()) {
        ky_log("cannot use the temp folder: %s\n", error.c_str());
        return 0;
    }
    std::string path = dir + "/KY.log";
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        ky_log("open %s: %s\n", path.c_str(), std::strerror(errno));
        return 0;
    }
    ::flock(fd, LOCK_SH | LOCK_NB);
    std::lock_guard<std::mutex> lock(g_file_mutex);
    if (g_file_fd >= 0) {
        ::close(fd);
        return 1;
    }
    g_file_fd = fd;
    return 1;
}

void ky_log_close()
{
    std::lock_guard<std::mutex> lock(g_file_mutex);
    if (g_file_fd >= 0)
        ::close(g_file_fd);
    g_file_fd = -1;
}

bool ky_log_is_open()
{
    std::lock_guard<std::mutex> lock(g_file_mutex);
    return g_file_fd >= 0;
}

void ky_assert_fail(const char* file, int line, const char* func, const char* expr, const char* fmt, ...)
{
    char buf[KY_LOG_LINE_MAX];
    char stamp[32];
    format_time(stamp, sizeof stamp);
    int n = std::snprintf(buf, sizeof buf, "%s %s %d : MY_ASSERT : ", stamp, func, line);
    if (fmt && n > 0 && size_t(n) < sizeof buf) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf + n, sizeof buf - size_t(n), fmt, ap);
        va_end(ap);
    }
    write_all(STDERR_FILENO, buf, std::strlen(buf));
    log_to_file(buf);
    ky_check_fail(file, line, func, expr);
}

void ky_check_fail(const char* file, int line, const char* func, const char* expr)
{
    char buf[KY_LOG_LINE_MAX];
    int n = std::snprintf(buf, sizeof buf, "\n%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    if (n > 0)
        write_all(STDERR_FILENO, buf, std::min(size_t(n), sizeof buf - 1));
    std::abort();
}
