// The log line, its two targets, the date line of KY.log and MY_ASSERT.
#include "ky_log.h"

#include "test_env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

using ztest::read_file;
using ztest::TestEnv;

namespace {

// Sends standard error to a file while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) : path_(path)
    {
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { restore(); }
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
    int saved_ = -1;
};

class KyLogTest : public ::testing::Test {
protected:
    void TearDown() override { ky_log_close(); }
    TestEnv env;
};

} // namespace

TEST_F(KyLogTest, LineReachesStderrAndTheFileInTheFixedFormat)
{
    ASSERT_TRUE(ky_log_open());
    StderrCapture cap(env.root() + "/err");
    int line = __LINE__ + 1;
    ky_log("%s : hello %d\n", KY_TAG_API, 42);
    ky_log_tag("\t[kyTcpX X]", "tagged\n");
    std::string err = cap.text();

    std::string expected = "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} TestBody " + std::to_string(line)
        + " : \\[API\\] : hello 42\n\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \t\\[kyTcpX X\\] TestBody \\d+ : tagged\n$";
    EXPECT_TRUE(std::regex_search(err, std::regex(expected))) << err;
    std::string file = read_file(env.private_dir() + "/KY.log");
    EXPECT_EQ(file, err);
}

TEST_F(KyLogTest, LevelFromTheEnvironmentGatesLinesBeforeTheirArgumentsAreEvaluated)
{
    int evaluated = 0;
    auto argument = [&] { return ++evaluated; };
    struct Case {
        const char* setting; // "" leaves ZERN_LOG_LEVEL unset
        int level;
    } cases[] = { { "", 0 }, { "2", 2 }, { "3", 3 }, { "9", 0 }, { "1x", 0 }, { "-1", 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        if (*c.setting)
            env.set("ZERN_LOG_LEVEL", c.setting);
        else
            unsetenv("ZERN_LOG_LEVEL");
        ky_log_set_level(-1);
        EXPECT_EQ(ky_log_level(), c.level);
    }

    env.set("ZERN_LOG_LEVEL", "2");
    ky_log_set_level(-1);
    StderrCapture cap(env.root() + "/err");
    KY_LOG_GUI(KY_LOG_DETAIL, "detail %d\n", argument());
    KY_LOG_AT(KY_LOG_TRAFFIC, "[kyTcpX t]", "traffic %d\n", argument());
    ky_log_tag(KY_TAG_AD, "event\n");
    ky_log_set_level(KY_LOG_EVENT);
    KY_LOG_IPC(KY_LOG_FLOW, "flow %d\n", argument());
    ky_log_set_level(-1);
    std::string err = cap.text();

    EXPECT_EQ(evaluated, 1) << "only the enabled line's arguments are evaluated";
    EXPECT_TRUE(std::regex_search(err, std::regex("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \t\\[GUI\\] TestBody \\d+ : detail 1\n"
                                                  "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \t+\\[AD\\] TestBody \\d+ : event\n$")))
        << err;
}

TEST_F(KyLogTest, LongLinesAreCutAndLogFileIsPrivate)
{
    ASSERT_TRUE(ky_log_open());
    std::string big(5000, 'x');
    {
        StderrCapture cap(env.root() + "/err");
        ky_log("%s\n", big.c_str());
        EXPECT_EQ(cap.text().size(), size_t(KY_LOG_LINE_MAX - 1));
    }
    struct stat st {};
    ASSERT_EQ(stat(env.private_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((env.private_dir() + "/KY.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KyLogTest, WithoutOpenFileLinesReachOnlyStderr)
{
    StderrCapture cap(env.root() + "/err");
    ky_log("only stderr\n");
    log_to_file("never written\n");
    EXPECT_THAT(cap.text(), ::testing::HasSubstr("only stderr"));
    EXPECT_EQ(read_file(env.private_dir() + "/KY.log"), "");
}

TEST_F(KyLogTest, DateLineIsWrittenAtTheStartUnlessTheLogIsHeld)
{
    std::string path = env.private_dir() + "/KY.log";
    ky_log_create();
    std::string first = read_file(path);
    ASSERT_EQ(first.size(), 25u);
    EXPECT_TRUE(std::regex_match(first, std::regex("^\\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n$"))) << first;

    ASSERT_TRUE(ky_log_open());
    ky_log("body line\n");
    ky_log_close();
    std::string before = read_file(path);

    // A second start covers the date line exactly and keeps what follows.
    ky_log_create();
    std::string after = read_file(path);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(25), before.substr(25));

    // While another process holds the log (its shared lock), nothing is written.
    int holder = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    ASSERT_EQ(pwrite(holder, "X", 1, 0), 1); // appended at the end: mark the tail
    std::string held = read_file(path);
    std::string marked = "@@@@@@@@@@@@@@@@@@@@@@@@@";
    int raw = open(path.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(raw, marked.data(), 25, 0), 25);
    close(raw);
    ky_log_create();
    EXPECT_EQ(read_file(path).substr(0, 25), marked);
    close(holder);
    (void)held;
}

TEST(KyAssertDeathTest, MyAssertEndsTheProcessWithItsMark)
{
    EXPECT_DEATH({ MY_ASSERT(1 + 1 == 3); }, "MY_ASSERT : ");
    EXPECT_DEATH({ MY_ASSERT_MSG(false, "bind fail : %d\n", 7); }, "MY_ASSERT : bind fail : 7");
    EXPECT_DEATH({ KY_CHECK(2 < 1); }, "Assertion `2 < 1' failed");
}
