// Per-test folders and settings, so that tests run in parallel without meeting each other.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ztest {

// A fresh folder tree for one test: TMPDIR, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, ZERN_RUNTIME_DIR and
// ZERN_COM_DIR point into it while the object lives (children started later inherit them), and
// the tree is removed at the end.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    const std::string& root() const { return root_; }
    std::string tmp() const { return root_ + "/tmp"; }
    // The engine's private folder (KY.log, lock files): $XDG_RUNTIME_DIR/zern while that is set,
    // else the one under TMPDIR.
    std::string private_dir() const;

    // Sets a variable for this test (restored at the end).
    void set(const std::string& name, const std::string& value);

private:
    std::string root_;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// The uid a test may switch to as "another local user" (nobody).
constexpr uid_t kOtherUid = 65534;

// Whether this test can act as another user (it runs as root, and that user exists here).
bool can_switch_user();

// Runs `body` in a child process that has become kOtherUid (groups too) and returns the child's
// exit code (`body`'s result), or -1 when the child could not switch or died. Only when
// can_switch_user().
int run_as_other_user(const std::function<int()>& body);

// Makes <TMPDIR>/zern-<uid> unusable for us, as another user can by making the name first: as
// root a folder of kOtherUid open to all, otherwise (no second user at hand) a symbolic link,
// refused the same way. Returns its path.
std::string take_temp_folder_name(const TestEnv& env);

// Live processes of the test (its TMPDIR in their environment; zombies left out) whose command
// line holds `option` as a whole argument, or all of them when `option` is "".
std::vector<pid_t> processes_of(const TestEnv& env, const std::string& option = "");

// A TCP port on 127.0.0.1 that nothing listens on right now.
int free_tcp_port();

// A UDP port that nothing has bound on any address right now.
int free_udp_port();

// Whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

// Folder of the built programs (ky_top and the test helpers).
std::string bin_dir();

} // namespace ztest
