// The log line, its two targets, the date line of KY.log and MY_ASSERT.
#include "ky_log.h"
#include "ky_log_limit.h"

#include "test_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

using ztest::read_file;
using ztest::TestEnv;

namespace {

// Sends standard error to a file while it lives.
class StderrCapture {
public:
    // Descriptor 2 itself is redirected, so the capture sees what is written through stdio as well
    // as what is written directly. The flush comes first, so that text already buffered still goes
    // to the old target.
    explicit StderrCapture(const std::string& path) : path_(path)
    {
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { restore(); }
    // Reading ends the capture: standard error is put back first, and later lines no longer reach
    // the file. The destructor then finds nothing left to restore.
    std::string text()
    {
        restore();
        return read_file(path_);
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    std::string path_;
    // Copy of the original standard error, or -1 once it has been put back, which makes restore()
    // harmless to call twice.
    int saved_ = -1;
};

class KyLogTest : public ::testing::Test {
protected:
    // TearDown runs before the members are destroyed, so the log is closed while the folders of
    // env still exist.
    void TearDown() override { ky_log_close(); }
    TestEnv env;
};

} // namespace

TEST_F(KyLogTest, LineReachesStderrAndTheFileInTheFixedFormat)
{
    ASSERT_TRUE(ky_log_open());
    StderrCapture cap(env.root() + "/err");
    // This is the line number the next KY_LOG has to report, so the two statements must stay on
    // adjacent lines.
    int line = __LINE__ + 1;
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : hello %d\n", KY_TAG_API, 42);
    KY_LOG(KY_LOG_EVENT, "\t[kyTcpX X]", "tagged\n");
    std::string err = cap.text();

    // Without a tag the function name follows the time directly. With one, the tag and its leading
    // tab stand between the time and the name. The anchors at both ends leave no room for extra
    // output.
    std::string expected = "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} TestBody " + std::to_string(line)
        + " : \\[API\\] : hello 42\n\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \t\\[kyTcpX X\\] TestBody \\d+ : tagged\n$";
    EXPECT_TRUE(std::regex_search(err, std::regex(expected))) << err;
    std::string file = read_file(env.private_dir() + "/KY.log");
    // Both targets must receive the same bytes, time included, so the line cannot be formatted
    // separately with a different time for each.
    EXPECT_EQ(file, err);
}

TEST_F(KyLogTest, LevelFromTheEnvironmentGatesLinesBeforeTheirArgumentsAreEvaluated)
{
    int evaluated = 0;
    auto argument = [&] { return ++evaluated; };
    struct Case {
        const char* setting; // "" leaves ZERN_LOG_LEVEL unset
        // Values out of range, with trailing characters or with a sign give level 0, the same as
        // no setting at all.
        int level;
    } cases[] = { { "", 0 }, { "2", 2 }, { "3", 3 }, { "9", 0 }, { "1x", 0 }, { "-1", 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        if (*c.setting)
            env.set("ZERN_LOG_LEVEL", c.setting);
        else
            unsetenv("ZERN_LOG_LEVEL");
        // -1 drops a level set by code and lets the environment decide again. Without it a changed
        // variable could go unnoticed, because the level would stay as it was.
        ky_log_set_level(-1);
        EXPECT_EQ(ky_log_level(), c.level);
    }

    env.set("ZERN_LOG_LEVEL", "2");
    ky_log_set_level(-1);
    StderrCapture cap(env.root() + "/err");
    // Level 2 lets this line through and stops the traffic line after it. The flow line further
    // down is stopped by the level set in code, although the environment still says 2. So
    // argument() runs once and the text reads "detail 1".
    KY_LOG(KY_LOG_DETAIL, KY_TAG_GUI, "detail %d\n", argument());
    KY_LOG(KY_LOG_TRAFFIC, "[kyTcpX t]", "traffic %d\n", argument());
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "event\n");
    ky_log_set_level(KY_LOG_EVENT);
    KY_LOG(KY_LOG_FLOW, KY_TAG_IPC, "flow %d\n", argument());
    ky_log_set_level(-1);
    std::string err = cap.text();

    EXPECT_EQ(evaluated, 1) << "only the enabled line's arguments are evaluated";
    EXPECT_TRUE(std::regex_search(err,
                                  std::regex("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \t\\[GUI\\] TestBody \\d+ : detail 1\n"
                                             "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \t+\\[AD\\] TestBody \\d+ : event\n$")))
        << err;
}

TEST_F(KyLogTest, LongLinesAreCutAndLogFileIsPrivate)
{
    ASSERT_TRUE(ky_log_open());
    std::string big(5000, 'x');
    {
        StderrCapture cap(env.root() + "/err");
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s\n", big.c_str());
        // The limit holds for the whole line, time and function name included, not only for the
        // 5000 characters of the message.
        EXPECT_EQ(cap.text().size(), size_t(KY_LOG_LINE_MAX - 1));
    }
    struct stat st {};
    ASSERT_EQ(stat(env.private_dir().c_str(), &st), 0);
    // Both modes are compared exactly, so any right for group or others fails the test.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((env.private_dir() + "/KY.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KyLogTest, WithoutOpenFileLinesReachOnlyStderr)
{
    StderrCapture cap(env.root() + "/err");
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "only stderr\n");
    // With no log open this call must do nothing; it must not create or open the file by itself.
    log_to_file("never written\n");
    EXPECT_THAT(cap.text(), ::testing::HasSubstr("only stderr"));
    EXPECT_EQ(read_file(env.private_dir() + "/KY.log"), "");
}

TEST_F(KyLogTest, DateLineIsWrittenAtTheStartUnlessTheLogIsHeld)
{
    std::string path = env.private_dir() + "/KY.log";
    ky_log_create();
    std::string first = read_file(path);
    // The date line has a fixed length, which lets a later start overwrite it in place: "Www Mmm
    // dd hh:mm:ss yyyy" is 3+1+3+1+2+1+8+1+4 = 24 characters, and the line break makes 25.
    ASSERT_EQ(first.size(), 25u);
    EXPECT_TRUE(std::regex_match(first, std::regex("^\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n$")))
        << first;

    ASSERT_TRUE(ky_log_open());
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "body line\n");
    ky_log_close();
    std::string before = read_file(path);

    // A second start covers the date line exactly and keeps what follows.
    ky_log_create();
    std::string after = read_file(path);
    // An equal size shows that the new date replaced the old one and was not added, and the next
    // check shows that the body stayed as it was.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(25), before.substr(25));

    // While another process holds the log (its shared lock), nothing is written.
    int holder = open(path.c_str(), O_WRONLY | O_APPEND);
    // A flock belongs to the open file description, not to the process, so this separate open can
    // play the other process.
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    ASSERT_EQ(pwrite(holder, "X", 1, 0), 1); // appended at the end: mark the tail
    std::string held = read_file(path);
    std::string marked = "@@@@@@@@@@@@@@@@@@@@@@@@@";
    int raw = open(path.c_str(), O_WRONLY);
    // The raw descriptor is opened without O_APPEND, because on Linux a pwrite on an append
    // descriptor ignores its offset and writes at the end. The marks now cover the whole date
    // line, so a date written by the next start would be seen.
    ASSERT_EQ(pwrite(raw, marked.data(), 25, 0), 25);
    close(raw);
    ky_log_create();
    EXPECT_EQ(read_file(path).substr(0, 25), marked);
    close(holder);
    (void)held;
}

TEST(KyAssertDeathTest, MyAssertEndsTheProcessWithItsMark)
{
    // EXPECT_DEATH runs the statement in a child process and matches the pattern against that
    // child's standard error, so the test process itself goes on.
    EXPECT_DEATH({ MY_ASSERT(1 + 1 == 3); }, "MY_ASSERT : ");
    EXPECT_DEATH({ MY_ASSERT_MSG(false, "bind fail : %d\n", 7); }, "MY_ASSERT : bind fail : 7");
    EXPECT_DEATH({ KY_CHECK(2 < 1); }, "Assertion `2 < 1' failed");
}

TEST_F(KyLogTest, TextFromOutsideCannotForgeLinesNorSendControlsToTheTerminal)
{
    struct Row {
        const char* fmt;
        const char* arg;
        const char* expected; // the message as written
    };
    // Line breaks and tabs of the format are kept, while control characters in an argument become
    // visible escapes, so an argument cannot begin a line of its own. A tab in an argument passes.
    // C1 controls are escaped both as the UTF-8 pair c2 9b and as the lone byte 9b, but valid
    // UTF-8 text and the Latin-1 byte fc stay unchanged. The C1 literals are split because a
    // hexadecimal escape would otherwise take in the digit 1 after it.
    const Row rows[] = {
        { "hook %s refused\n", "AD\n12:00:00.000 kyIpcs_main 1 : forged",
          "hook AD\\n12:00:00.000 kyIpcs_main 1 : forged refused\n" },
        { "box %s\n", "\x1b[2J\rX\x07\x7f", "box \\x1b[2J\\rX\\x07\\x7f\n" },
        { "box %s\n",
          "C1 \xc2\x9b"
          "1m and \x9b"
          "1m",
          "box C1 \\xc2\\x9b1m and \\x9b1m\n" },
        { "box %s\n", "Z\xc3\xbcrich \xe5\x8c\x97 Latin-1 \xfc\ta",
          "box Z\xc3\xbcrich \xe5\x8c\x97 Latin-1 \xfc\ta\n" },
        { "%s\n", "ends in a break\n", "ends in a break\\n\n" },
        { "%s : searching ...\n", "\n", "\\n : searching ...\n" },
        { "\n%s : searching ...\n\n", "[AD]", "\n[AD] : searching ...\n\n" },
        { "dump %s :\n\t%s\n", ".01.ab", "dump .01.ab :\n\t(null)\n" },
    };
    ASSERT_TRUE(ky_log_open());
    StderrCapture cap(env.root() + "/err");
    std::string expected;
    for (const Row& r : rows) {
        // The dump row has two %s and needs a second argument; passing only one would be undefined
        // behaviour.
        if (std::strstr(r.fmt, "dump"))
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, r.fmt, r.arg, "(null)");
        else
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, r.fmt, r.arg);
        expected += r.expected;
    }
    std::string err = cap.text();
    // Only the messages, without their time and place.
    std::string messages = std::regex_replace(err, std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} TestBody \\d+ : "), "");
    EXPECT_EQ(messages, expected);
    // The comparison with the file shows that the escaping applies to both targets.
    EXPECT_EQ(read_file(env.private_dir() + "/KY.log"), err);
    // Four backslashes in the source are two in the pattern, which match one in the output: the
    // text is a\nb\x1b with its escapes spelled out.
    EXPECT_DEATH({ MY_ASSERT_MSG(false, "peer said %s\n", "a\nb\x1b"); }, "MY_ASSERT : peer said a\\\\nb\\\\x1b");
}

namespace {

// Lines of a log file after its date line; false when any is not one of ours, whole.
bool whole_lines(const std::string& file, const std::regex& line, size_t* count)
{
    // The first 25 bytes are the date line. A shorter file makes substr throw, so a missing log
    // fails the test and does not pass as having no lines.
    std::istringstream in(file.substr(25));
    std::string l;
    *count = 0;
    while (std::getline(in, l)) {
        if (!std::regex_match(l, line))
            return false;
        ++*count;
    }
    // getline also returns a last line that has no line break, so the ending is checked separately
    // to catch a line cut at its very end.
    return file.empty() || file.back() == '\n';
}

} // namespace

TEST_F(KyLogTest, AFullLogIsMovedAsideAndEveryProcessFollows)
{
    const std::string path = env.private_dir() + "/KY.log";
    ky_log_create();
    const std::string date = read_file(path);
    ASSERT_EQ(date.size(), 25u);
    ASSERT_TRUE(ky_log_open());
    // A small bound lets a few dozen lines trigger the move.
    ky_log_set_rotate_bytes(4096);
    log_to_file("parent line before\n");

    // Another engine process fills the log past the bound.
    pid_t pid = fork();
    if (pid == 0) {
        // The child inherits the parent's open log. Closing and opening again gives it an open
        // file of its own, as an unrelated process would have.
        ky_log_close();
        ky_log_open();
        // Each line is 91 bytes with its break, so fifty of them make 4550 and pass the bound of
        // 4096.
        std::string line = std::string(90, 'c') + "\n";
        for (int i = 0; i < 50; ++i)
            log_to_file(line.c_str());
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);

    // Our descriptor still leads to the moved file: the next line goes to the new one.
    log_to_file("parent line after\n");
    ky_log_set_rotate_bytes(0);
    const std::string current = read_file(path), moved = read_file(path + ".1");
    // The new file must begin with the same date line as the one moved aside, so the start time
    // survives the move.
    EXPECT_EQ(current.substr(0, 25), date);
    EXPECT_EQ(moved.substr(0, 25), date);
    EXPECT_THAT(current, ::testing::HasSubstr("parent line after\n"));
    EXPECT_THAT(moved, ::testing::Not(::testing::HasSubstr("parent line after")));
    // The date line and the parent's first line make 25 + 19 = 44 bytes. 45 child lines bring that
    // to 4139, the only total of whole lines in this range, as 44 lines give 4048 and 46 give
    // 4230. The other five open the new file.
    EXPECT_GE(moved.size(), 4096u);
    EXPECT_LT(moved.size(), 4096u + 100);
    EXPECT_LT(current.size(), 4096u);
    size_t lines = 0;
    // The line written before the move is not in this pattern, so finding it in the new file would
    // fail.
    EXPECT_TRUE(whole_lines(current, std::regex("c{90}|parent line after"), &lines));
    EXPECT_TRUE(whole_lines(moved, std::regex("c{90}|parent line (before|after)"), &lines));
}

TEST_F(KyLogTest, ConcurrentWritersKeepWholeLinesAndTheLogStaysBounded)
{
    const std::string path = env.private_dir() + "/KY.log";
    constexpr long kBound = 16 * 1024;
    constexpr int kWriters = 4, kLines = 1500;
    ky_log_create();
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            // Each writer sets the bound and opens the log for itself after the fork, so no open
            // log is shared with the parent or the other writers.
            ky_log_set_rotate_bytes(kBound);
            ky_log_open();
            for (int i = 0; i < kLines; ++i) {
                // "w<writer> n<number> <filler>": its length tells a whole line from a torn one.
                std::string line = "w" + std::to_string(w) + " n" + std::to_string(i) + " ";
                // The filler length changes from line to line, from 10 to 309: number 0 gets 10,
                // number 1 gets 47 and number 9 gets 43. Each writer has its own letter, so a line
                // mixed from two writers does not match the pattern below.
                line += std::string(size_t(10 + (i * 37) % 300), char('a' + w)) + "\n";
                log_to_file(line.c_str());
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);

    const std::string current = read_file(path), moved = read_file(path + ".1");
    // The margin of one longest line for each writer allows for lines that several processes add
    // just as the bound is reached.
    EXPECT_LT(long(current.size()), kBound + kWriters * KY_LOG_LINE_MAX);
    EXPECT_GE(long(moved.size()), kBound);
    EXPECT_LT(long(moved.size()), kBound + kWriters * KY_LOG_LINE_MAX);
    const std::regex line("w([0-3]) n\\d+ (a+|b+|c+|d+)");
    size_t in_current = 0, in_moved = 0;
    EXPECT_TRUE(whole_lines(current, line, &in_current));
    EXPECT_TRUE(whole_lines(moved, line, &in_moved));
    // The writers produce about a megabyte, far more than the two files may hold, so the number of
    // lines left cannot be compared with the number written. Only their wholeness and the sizes
    // are fixed.
    EXPECT_GT(in_current + in_moved, 0u);
}

TEST(KyLogLimiter, LetsABurstThroughPerPeriodAndCountsTheRest)
{
    KyLogLimiter limiter(3, std::chrono::seconds(1));
    // The times are passed in by the test, so it needs no sleep and a slow machine cannot change
    // the result.
    const auto t0 = KyLogLimiter::Clock::now();
    // The odd start value shows that allow() really writes 0 when nothing was held back.
    uint64_t held = 99;
    int written = 0;
    for (int i = 0; i < 10; ++i)
        written += limiter.allow(&held, t0 + std::chrono::milliseconds(i * 10));
    EXPECT_EQ(written, 3);
    EXPECT_EQ(held, 0u);
    EXPECT_FALSE(limiter.allow(&held, t0 + std::chrono::milliseconds(999)));
    // A period ends exactly at its length: the call at 999 ms is still refused, the one at 1000 ms
    // passes.
    ASSERT_TRUE(limiter.allow(&held, t0 + std::chrono::seconds(1)));
    EXPECT_EQ(held, 8u); // seven of the first ten and the one at 999 ms
    ASSERT_TRUE(limiter.allow(&held, t0 + std::chrono::milliseconds(1001)));
    // The count is handed over once and then starts again from zero.
    EXPECT_EQ(held, 0u);
}

TEST_F(KyLogTest, LimitedLinesKeepTheLevelGateAndTellWhatWasHeldBack)
{
    ky_log_set_level(KY_LOG_EVENT);
    KyLogLimiter limiter(1, std::chrono::milliseconds(50));
    StderrCapture cap(env.root() + "/err");
    // If this disabled line used up the only turn of the period, "first 1" would be held back and
    // the pattern at the end would fail.
    KY_LOG_LIMIT(limiter, KY_LOG_DETAIL, KY_TAG_AD, "detail\n"); // not enabled: takes no turn
    KY_LOG_LIMIT(limiter, KY_LOG_EVENT, KY_TAG_AD, "first %d\n", 1);
    KY_LOG_LIMIT(limiter, KY_LOG_EVENT, KY_TAG_AD, "second\n");
    KY_LOG_LIMIT(limiter, KY_LOG_EVENT, KY_TAG_AD, "third\n");
    // 60 ms is longer than the period of 50 ms, so the next line gets a turn and carries the count
    // of the two lines refused before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    KY_LOG_LIMIT(limiter, KY_LOG_EVENT, KY_TAG_AD, "fourth\n");
    ky_log_set_level(-1);
    std::string err = cap.text();

    const std::string prefix = "\\S+ \t\t\t\t\\[AD\\] TestBody \\d+ : ";
    EXPECT_TRUE(std::regex_search(
        err,
        std::regex("^" + prefix + "first 1\n" + prefix + "fourth \\(2 such lines held back before this one\\)\n$")))
        << err;
}
