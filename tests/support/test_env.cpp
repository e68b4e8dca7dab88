// Per-test folders and settings (see test_env.h).
#include "test_env.h"

#include "unique_fd.h"

#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <grp.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ztest {

// Gives each test a folder tree and environment of its own and undoes both at the end. Settings go
// through set(), which records the old value for the destructor. Started programs inherit the
// test's TMPDIR, and that value is how the scan of /proc finds them again, to list them for a test
// or to kill them before the folders go. The rest are helpers for ports, users and files.
TestEnv::TestEnv()
{
    const char* base = std::getenv("ZERN_TEST_TMP");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zt-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    char* made = ::mkdtemp(buf.data());
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    root_ = made;
    for (const char* sub : { "/tmp", "/run", "/config" })
        ::mkdir((root_ + sub).c_str(), 0700);
    set("TMPDIR", root_ + "/tmp");
    set("XDG_RUNTIME_DIR", root_ + "/run");
    set("XDG_CONFIG_HOME", root_ + "/config");
    set("ZERN_RUNTIME_DIR", root_ + "/run/zern");
    set("ZERN_COM_DIR", root_ + "/run/zern/dev");
}

// Returns 0 even when a removal fails, since any other value would end the walk.
static int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

namespace {

// Pids of the processes whose environment holds TMPDIR=`tmpdir` and whose command line holds
// `option` as a whole argument ("" for any); zombies too when `with_zombies`.
std::vector<pid_t> processes_with(const std::string& tmpdir, const std::string& option, bool with_zombies)
{
    std::vector<pid_t> found;
    const std::string nul(1, '\0');
    // The NUL on both sides makes the match exact: for /tmp/zt-a/tmp, neither
    // OLD_TMPDIR=/tmp/zt-a/tmp nor TMPDIR=/tmp/zt-a/tmp2 counts. The NUL put before the file's
    // text below lets the first variable match too.
    const std::string marker = nul + "TMPDIR=" + tmpdir + nul;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (dirent* e = ::readdir(proc)) {
        // Names that are not numbers, such as "self", give 0 and are passed over.
        pid_t pid = std::atoi(e->d_name);
        if (pid <= 0 || pid == ::getpid())
            continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        // The state letter follows the command name in parentheses, as in "123 (ky_top) Z 1".
        if (!with_zombies && read_file(dir + "/stat").find(") Z ") != std::string::npos)
            continue;
        if ((nul + read_file(dir + "/environ")).find(marker) == std::string::npos)
            continue;
        if (!option.empty() && (nul + read_file(dir + "/cmdline")).find(nul + option + nul) == std::string::npos)
            continue;
        found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

} // namespace

// Engine roles outlive their starter by design (the hub never ends by itself). A test's
// processes are recognised by the test's own TMPDIR in their environment and ended with it.
static void kill_processes_of(const std::string& tmpdir)
{
    for (pid_t pid : processes_with(tmpdir, "", true))
        ::kill(pid, SIGKILL);
}

std::vector<pid_t> processes_of(const TestEnv& env, const std::string& option)
{
    return processes_with(env.tmp(), option, false);
}

TestEnv::~TestEnv()
{
    kill_processes_of(tmp());
    // Newest first, because a name set twice has two entries. If it was unset, then "1", then "2",
    // this restores "1" and then unsets it.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second.first)
            ::setenv(it->first.c_str(), it->second.second.c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
    // FTW_DEPTH removes a folder's entries before the folder, which must be empty by then;
    // FTW_PHYS removes links without following them.
    if (!std::getenv("ZERN_TEST_KEEP"))
        ::nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TestEnv::private_dir() const
{
    // Read at each call, so a test that changes XDG_RUNTIME_DIR gets the matching folder.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg)
        return std::string(xdg) + "/zern";
    return tmp() + "/zern-" + std::to_string(::geteuid());
}

void TestEnv::set(const std::string& name, const std::string& value)
{
    const char* old = std::getenv(name.c_str());
    // The flag tells a variable that was empty from one that was not set.
    saved_.push_back({ name, { old != nullptr, old ? old : "" } });
    ::setenv(name.c_str(), value.c_str(), 1);
}

namespace {

// The port the kernel picks for a socket of `type` bound to `address` (host order), or -1.
int kernel_port(int type, uint32_t address)
{
    plat::UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    // The port stays 0, which makes bind pick a free one; getsockname then reads it back.
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(address);
    socklen_t len = sizeof sin;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0
        || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sin), &len) != 0)
        return -1;
    return ntohs(sin.sin_port);
}

} // namespace

bool can_switch_user()
{
    // Root of a user namespace that maps no other uid cannot switch: try it once.
    static const bool can = [] {
        if (::geteuid() != 0)
            return false;
        // Tried in a child, because giving up all three uids could not be undone here. The gid
        // goes first, as it needs the privilege that the uid change drops.
        pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(::setresgid(kOtherUid, kOtherUid, kOtherUid) == 0
                            && ::setresuid(kOtherUid, kOtherUid, kOtherUid) == 0
                        ? 0
                        : 1);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return can;
}

// The result travels as an exit status, so only its low 8 bits arrive: 256 comes back as 0. 255 is
// kept for a failed switch and gives -1.
int run_as_other_user(const std::function<int()>& body)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0
            || ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
            ::_exit(255);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

std::string take_temp_folder_name(const TestEnv& env)
{
    // The same name private_dir() falls back to without XDG_RUNTIME_DIR.
    const std::string taken = env.tmp() + "/zern-" + std::to_string(::geteuid());
    if (can_switch_user()) {
        EXPECT_EQ(::mkdir(taken.c_str(), 0777), 0);
        EXPECT_EQ(::chown(taken.c_str(), kOtherUid, kOtherUid), 0);
        // The umask cuts the mode given to mkdir: with 022, 0777 becomes 0755.
        EXPECT_EQ(::chmod(taken.c_str(), 0777), 0);
    } else {
        EXPECT_EQ(::symlink(env.root().c_str(), taken.c_str()), 0);
    }
    return taken;
}

int free_tcp_port() { return kernel_port(SOCK_STREAM, INADDR_LOOPBACK); }

int free_udp_port() { return kernel_port(SOCK_DGRAM, INADDR_ANY); }

// A file that cannot be opened reads as empty, so callers can poll for one that does not exist
// yet.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string bin_dir()
{
    const char* dir = std::getenv("ZERN_TEST_BIN_DIR");
    if (dir && *dir)
        return dir;
    // Test programs are built into the same folder as every other program.
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    // readlink adds no terminating NUL, so the length comes from n.
    std::string exe(buf, size_t(n));
    return exe.substr(0, exe.rfind('/'));
}

} // namespace ztest
