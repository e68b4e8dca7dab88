// The engine log and MY_ASSERT (see ky_log.h).
//
// Every holder of KY.log keeps a shared flock on it; ky_log_create writes the date line only when
// it can take the exclusive lock, i.e. when no other engine process has the log open.
#include "ky_log.h"

#include "plat_dirs.h"
#include "unique_fd.h"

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
#include <atomic>
#include <mutex>

namespace {

std::mutex g_file_mutex;
plat::UniqueFd g_file; // KY.log while open
std::atomic<int> g_level { -1 }; // -1: $ZERN_LOG_LEVEL not read yet

// $ZERN_LOG_LEVEL: 0 to 3; anything else (or nothing) is 0.
int level_from_env()
{
    const char* text = std::getenv("ZERN_LOG_LEVEL");
    if (!text || text[0] < '0' || text[0] > '3' || text[1] != '\0')
        return KY_LOG_EVENT;
    return text[0] - '0';
}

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

int ky_log_level()
{
    int level = g_level.load(std::memory_order_relaxed);
    if (level < 0) {
        level = level_from_env();
        int unread = -1;
        if (!g_level.compare_exchange_strong(unread, level, std::memory_order_relaxed))
            level = unread; // set meanwhile
    }
    return level;
}

void ky_log_set_level(int level)
{
    g_level.store(level < 0 ? -1 : level, std::memory_order_relaxed);
}

void ky_log_entry(int level, const char* tag, const char* func, int line, const char* fmt, ...)
{
    if (!ky_log_enabled(level))
        return;
    va_list ap;
    va_start(ap, fmt);
    emit(tag, func, line, fmt, ap);
    va_end(ap);
}

void log_to_file(const char* line)
{
    std::lock_guard<std::mutex> lock(g_file_mutex);
    if (g_file)
        write_all(g_file.get(), line, std::strlen(line));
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
        plat::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            ssize_t written = ::pwrite(fd.get(), date, 25, 0);
            (void)written;
        }
    }
    ky_log("<<\n");
}

bool ky_log_open()
{
    {
        std::lock_guard<std::mutex> lock(g_file_mutex);
        if (g_file)
            return true;
    }
    std::string error;
    std::string dir = plat::private_temp_dir(&error);
    if (dir.empty()) {
        ky_log("cannot use the temp folder: %s\n", error.c_str());
        return false;
    }
    std::string path = dir + "/KY.log";
    plat::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        ky_log("open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    ::flock(fd.get(), LOCK_SH | LOCK_NB);
    std::lock_guard<std::mutex> lock(g_file_mutex);
    if (!g_file)
        g_file = std::move(fd); // else another thread opened it meanwhile
    return true;
}

void ky_log_close()
{
    std::lock_guard<std::mutex> lock(g_file_mutex);
    g_file.reset();
}

bool ky_log_is_open()
{
    std::lock_guard<std::mutex> lock(g_file_mutex);
    return g_file.valid();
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
