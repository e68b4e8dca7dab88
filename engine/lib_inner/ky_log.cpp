// The engine log and MY_ASSERT (see ky_log.h).
//
// Every holder of KY.log keeps a shared flock on it; ky_log_create writes the date line only when
// it can take the exclusive lock, i.e. when no other engine process has the log open.
//
// Rotation: before each write a process looks at the size of the file it holds. Once that is past
// the bound, either another process has already moved it aside (the name now leads to a newer
// file: reopen) or it is this process's turn: under an exclusive flock on the log's folder, put a
// new KY.log (holding the old one's date line) in place of the old, which becomes KY.log.1, and
// reopen.
#include "ky_log.h"

#include "plat_dirs.h"
#include "unique_fd.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <stdio.h> // renameat2
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

constexpr int kDateLineSize = 25;

// This process's hold on KY.log. Any thread logs: `file` and `path` are guarded by `file_mutex`;
// the rotation size and the level are atomics, read without it.
struct LogState {
    std::mutex file_mutex;
    plat::UniqueFd file; // KY.log while open
    std::string path;    // its name, while open
    std::atomic<long> rotate_bytes { KY_LOG_ROTATE_BYTES };
    std::atomic<int> level { -1 }; // -1: $ZERN_LOG_LEVEL not read yet
};
LogState g_log;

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
    return std::snprintf(buf, size, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, int(ts.tv_nsec / 1000000));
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

// Which line breaks of a formatted message are the format's own: the runs at its start and end
// (as many as the format text has there), and any others only when the format has some inside.
struct LineBreaks {
    size_t lead = 0;
    size_t trail = 0;
    bool inner = false;
};

LineBreaks line_breaks_of(const char* fmt)
{
    LineBreaks b;
    size_t len = std::strlen(fmt);
    while (b.lead < len && fmt[b.lead] == '\n')
        ++b.lead;
    while (b.trail < len - b.lead && fmt[len - 1 - b.trail] == '\n')
        ++b.trail;
    b.inner = std::memchr(fmt + b.lead, '\n', len - b.lead - b.trail) != nullptr;
    return b;
}

// Length of the UTF-8 sequence at `p` (at most `left` bytes) and its code point; 0 when it is none.
size_t utf8_sequence(const unsigned char* p, size_t left, uint32_t* cp)
{
    size_t n = p[0] >= 0xf0 && p[0] <= 0xf4 ? 4 : p[0] >= 0xe0 ? 3 : p[0] >= 0xc2 && p[0] <= 0xdf ? 2 : 0;
    if (n == 0 || n > left)
        return 0;
    uint32_t v = p[0] & (0x7f >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3f);
    }
    if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10ffff)) || (v >= 0xd800 && v <= 0xdfff))
        return 0;
    *cp = v;
    return n;
}

// Appends `text` to `out` (room `cap`, kept terminated) with control characters escaped: C0
// controls but the tab, DEL, and C1 controls, as single bytes or in UTF-8. Line breaks outside
// `breaks` are escaped too. Returns the new length; an escape never is cut in half.
size_t append_escaped(char* out, size_t used, size_t cap, const char* text, size_t len, const LineBreaks& breaks)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t lead = 0, trail = 0;
    while (lead < len && lead < breaks.lead && p[lead] == '\n')
        ++lead;
    while (trail < len - lead && trail < breaks.trail && p[len - 1 - trail] == '\n')
        ++trail;
    auto put = [&](const char* s, size_t n) {
        if (used + n >= cap)
            return false;
        std::memcpy(out + used, s, n);
        used += n;
        out[used] = '\0';
        return true;
    };
    auto put_hex = [&](unsigned char c) {
        char esc[5];
        std::snprintf(esc, sizeof esc, "\\x%02x", c);
        return put(esc, 4);
    };
    for (size_t i = 0; i < len;) {
        unsigned char c = p[i];
        bool ok;
        if (c == '\n') {
            bool own = i < lead || i >= len - trail || breaks.inner;
            ok = own ? put("\n", 1) : put("\\n", 2);
            ++i;
        } else if (c == '\r') {
            ok = put("\\r", 2);
            ++i;
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            ok = put_hex(c);
            ++i;
        } else if (c < 0x80) {
            ok = put(text + i, 1);
            ++i;
        } else {
            uint32_t cp = 0;
            size_t n = utf8_sequence(p + i, len - i, &cp);
            if (n > 0 && !(cp >= 0x80 && cp <= 0x9f)) {
                ok = put(text + i, n); // a printable character of UTF-8
                i += n;
            } else if (n > 0 || (c >= 0x80 && c <= 0x9f)) {
                ok = true; // a C1 control: escaped byte by byte
                for (size_t k = 0; k < (n > 0 ? n : 1) && ok; ++k)
                    ok = put_hex(p[i + k]);
                i += n > 0 ? n : 1;
            } else {
                ok = put(text + i, 1); // other 8-bit text (Latin-1 and the like) as it is
                ++i;
            }
        }
        if (!ok)
            break;
    }
    return used;
}

// The message of `fmt` with what its arguments bring escaped, appended after `used` characters.
size_t append_message(char* out, size_t used, size_t cap, const char* fmt, va_list ap)
{
    char message[KY_LOG_LINE_MAX];
    int m = std::vsnprintf(message, sizeof message, fmt, ap);
    if (m <= 0)
        return used;
    size_t len = std::min(size_t(m), sizeof message - 1);
    return append_escaped(out, used, cap, message, len, line_breaks_of(fmt));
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
    size_t len = std::min(size_t(n), sizeof buf - 1);
    len = append_message(buf, len, sizeof buf, fmt, ap);
    write_all(STDERR_FILENO, buf, len);
    log_to_file(buf);
}

// Opens `path` for appending (and reading: a rotation copies the date line), with the shared lock
// every holder keeps.
plat::UniqueFd open_for_append(const std::string& path)
{
    plat::UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd)
        ::flock(fd.get(), LOCK_SH | LOCK_NB);
    return fd;
}

// Under g_log.file_mutex: when the file we hold has passed the bound, move it aside (unless another
// process has) and hold the new KY.log.
void rotate_if_full()
{
    struct stat held {};
    if (::fstat(g_log.file.get(), &held) != 0 || held.st_size < g_log.rotate_bytes.load(std::memory_order_relaxed))
        return;
    std::string dir = g_log.path.substr(0, g_log.path.rfind('/'));
    plat::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd || ::flock(dir_fd.get(), LOCK_EX) != 0)
        return; // keep writing where we are rather than lose lines
    struct stat named {};
    if (::stat(g_log.path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
        // The new file starts with the date line of the latest start, as KY.log always does. It
        // takes the name in one step, so a process starting meanwhile finds one file or the other.
        const std::string fresh_path = g_log.path + ".new", moved_path = g_log.path + ".1";
        plat::UniqueFd fresh(::open(fresh_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fresh)
            return;
        char date[kDateLineSize];
        if (::pread(g_log.file.get(), date, sizeof date, 0) == ssize_t(sizeof date) && date[kDateLineSize - 1] == '\n')
            write_all(fresh.get(), date, sizeof date);
        if (::renameat2(AT_FDCWD, fresh_path.c_str(), AT_FDCWD, g_log.path.c_str(), RENAME_EXCHANGE) == 0) {
            ::rename(fresh_path.c_str(), moved_path.c_str());
        } else if (::rename(g_log.path.c_str(), moved_path.c_str()) == 0) {
            // A file system without the exchange: a file made meanwhile by a starting process stays.
            ::link(fresh_path.c_str(), g_log.path.c_str());
            ::unlink(fresh_path.c_str());
        } else {
            ::unlink(fresh_path.c_str());
            return;
        }
    }
    if (plat::UniqueFd next = open_for_append(g_log.path))
        g_log.file = std::move(next);
}

} // namespace

int ky_log_level()
{
    int level = g_log.level.load(std::memory_order_relaxed);
    if (level < 0) {
        level = level_from_env();
        int unread = -1;
        if (!g_log.level.compare_exchange_strong(unread, level, std::memory_order_relaxed))
            level = unread; // set meanwhile
    }
    return level;
}

void ky_log_set_level(int level) { g_log.level.store(level < 0 ? -1 : level, std::memory_order_relaxed); }

void ky_log_entry(int level, const char* tag, const char* func, int line, const char* fmt, ...)
{
    if (!ky_log_enabled(level))
        return;
    va_list ap;
    va_start(ap, fmt);
    emit(tag, func, line, fmt, ap);
    va_end(ap);
}

std::string ky_log_escaped(std::string_view text)
{
    // Each byte takes at most 4 characters escaped.
    std::string out(text.size() * 4 + 1, '\0');
    size_t len = append_escaped(out.data(), 0, out.size(), text.data(), text.size(), LineBreaks {});
    out.resize(len);
    return out;
}

void log_to_file(const char* line)
{
    std::lock_guard<std::mutex> lock(g_log.file_mutex);
    if (!g_log.file)
        return;
    rotate_if_full();
    write_all(g_log.file.get(), line, std::strlen(line));
}

void ky_log_set_rotate_bytes(long bytes) { g_log.rotate_bytes = bytes > 0 ? bytes : KY_LOG_ROTATE_BYTES; }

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
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, ">> filename=%s\n", path.c_str());
    if (!path.empty()) {
        plat::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            ssize_t written = ::pwrite(fd.get(), date, 25, 0);
            (void)written;
        }
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<<\n");
}

bool ky_log_open()
{
    {
        std::lock_guard<std::mutex> lock(g_log.file_mutex);
        if (g_log.file)
            return true;
    }
    std::string error;
    std::string dir = plat::private_temp_dir(&error);
    if (dir.empty()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "no private folder for KY.log: %s\n", error.c_str());
        return false;
    }
    std::string path = dir + "/KY.log";
    plat::UniqueFd fd = open_for_append(path);
    if (!fd) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::lock_guard<std::mutex> lock(g_log.file_mutex);
    if (!g_log.file) { // else another thread opened it meanwhile
        g_log.file = std::move(fd);
        g_log.path = path;
    }
    return true;
}

void ky_log_close()
{
    std::lock_guard<std::mutex> lock(g_log.file_mutex);
    g_log.file.reset();
    g_log.path.clear();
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
        append_message(buf, size_t(n), sizeof buf, fmt, ap);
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
