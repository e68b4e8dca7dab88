// The engine log: one line per event on standard error and appended to KY.log, and the
// always-on consistency check MY_ASSERT.
//
// Line format: "HH:MM:SS.mmm <function> <line> : <text>" (local time), or with an object's own
// tag before the function name. Every engine process appends to the same KY.log in the private
// folder; each line is a single write, so lines of different processes never mix. KY.log is kept
// to a bounded size: when it passes KY_LOG_ROTATE_BYTES it becomes KY.log.1 (replacing the one
// before) and a new KY.log begins.
//
// Text that arrives from outside (hook names, box names, addresses) may hold any byte. A line
// therefore shows control characters escaped ("\n", "\r", "\x1b"; tabs stay): it never
// breaks into forged lines nor reaches a terminal as an escape sequence. Only the line breaks of
// the format text itself stay line breaks.
#pragma once

#include <string>
#include <string_view>

// Module tags that messages start with (the tabs indent each module in the shared log).
#define KY_TAG_TOP "[TOP]"
#define KY_TAG_API "[API]"
#define KY_TAG_GUI "\t[GUI]"
#define KY_TAG_AD "\t\t\t\t[AD]"
#define KY_TAG_IPC "\t\t\t\t[IPC]"
#define KY_TAG_ZERN_MAIN "\t\t\t\t[ZERN_main]"
#define KY_TAG_ZERN_ARCH "\t\t\t\t[ZERN_archV1]"
#define KY_TAG_ZERN_LOWER "\t\t\t\t[ZERN_lowerIf]"

// A formatted line holds at most this many characters; longer ones are cut.
constexpr int KY_LOG_LINE_MAX = 2048;

// Size at which KY.log is moved aside to KY.log.1.
constexpr long KY_LOG_ROTATE_BYTES = 4L * 1024 * 1024;

// Detail levels of a line. A line is written when its level is at most the process's log level,
// read once from $ZERN_LOG_LEVEL (a number 0 to 3; default 0, events and errors only). The level
// is checked before anything is formatted, and the macros below check it before their arguments
// are even evaluated.
enum KyLogLevel : int {
    KY_LOG_EVENT = 0,   // events and errors: always written
    KY_LOG_FLOW = 1,    // entry and exit lines, opens, closes, connects, scans, hex dumps
    KY_LOG_DETAIL = 2,  // options, handshake steps, every IPC message
    KY_LOG_TRAFFIC = 3, // every send and receive
};

// The process's log level, and a change of it; a negative level makes the next line read
// $ZERN_LOG_LEVEL again.
int ky_log_level();
void ky_log_set_level(int level);
inline bool ky_log_enabled(int level) { return level <= ky_log_level(); }

// The one entry of every log line: "HH:MM:SS.mmm [<tag> ]<function> <line> : <text>" to standard
// error and KY.log, when `level` is enabled. `tag` may be null.
void ky_log_entry(int level, const char* tag, const char* func, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// The one log form: KY_LOG(level, tag, fmt, ...) writes a line at `level` with the module's tag
// (a KY_TAG_... above, an object's own tag, or KY_TAG_NONE). The arguments are evaluated only when
// the level is enabled. The rate-limited form, KY_LOG_LIMIT(limiter, level, tag, fmt, ...), is in
// ky_log_limit.h.
#define KY_TAG_NONE nullptr
#define KY_LOG(level, tag, ...)                                                                                        \
    (ky_log_enabled(level) ? ky_log_entry((level), (tag), __func__, __LINE__, __VA_ARGS__) : (void)0)

// `text` with its control characters escaped as in a log line (line breaks too), for printing
// text from outside (box names, values) on a terminal.
std::string ky_log_escaped(std::string_view text);

// Appends an already formatted line to KY.log only; nothing when the log file is not open.
// Moves a full KY.log aside first, or follows another process that has done so.
void log_to_file(const char* line);

// Changes the rotation size (tests use small ones); 0 restores KY_LOG_ROTATE_BYTES.
void ky_log_set_rotate_bytes(long bytes);

// Writes the 25-character date line at the start of KY.log, unless another engine process holds
// the log open (then nothing is written and nothing reported).
void ky_log_create();

// Opens KY.log for appending unless it is open already. false when the file cannot be opened
// (lines then reach standard error only).
bool ky_log_open();

// Closes KY.log; later lines reach standard error only.
void ky_log_close();

// Full path of KY.log ("" when the private temp folder cannot be made).
std::string ky_log_path();

// Logs the MY_ASSERT line (and the optional text), reports the failed assertion and aborts.
[[noreturn]] void ky_assert_fail(const char* file, int line, const char* func, const char* expr,
                                 const char* fmt = nullptr, ...) __attribute__((format(printf, 5, 6)));

// Always on, in every build.
#define MY_ASSERT(cond)                                                                                                \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ky_assert_fail(__FILE__, __LINE__, __func__, "0");                                                         \
    } while (0)

// MY_ASSERT with a text after the MY_ASSERT mark, e.g. MY_ASSERT_MSG(ok, "bind fail : %d\n", e).
#define MY_ASSERT_MSG(cond, ...)                                                                                       \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ky_assert_fail(__FILE__, __LINE__, __func__, "0", __VA_ARGS__);                                            \
    } while (0)

// Reports a failed plain assertion naming the expression (no MY_ASSERT line) and aborts.
[[noreturn]] void ky_check_fail(const char* file, int line, const char* func, const char* expr);

// The plain assertion that names the checked expression; also always on.
#define KY_CHECK(cond)                                                                                                 \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ky_check_fail(__FILE__, __LINE__, __func__, #cond);                                                        \
    } while (0)
