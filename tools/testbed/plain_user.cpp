// Programs without the machine's administrator rights (see plain_user.h).
#include "plain_user.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testbed {

namespace {

bool put(const char* path, const std::string& text)
{
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    // The kernel takes an id map in a single write, so a short write counts as failure and is not
    // continued.
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

int as_plain_user(const std::function<int()>& body)
{
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    // The child leaves through _exit, so exit handlers and stdio buffers copied from the parent do
    // not run or flush twice. 255 marks a refused unshare.
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER) == 0 ? body() : 255);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

bool enter_own_user_namespace(int also_unshare)
{
    // Read before unshare: until a map is written, the new namespace reports the overflow ids
    // instead.
    const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | also_unshare) != 0)
        return false;
    put("/proc/self/setgroups", "deny");
    // For uid 1000 the line is "0 1000 1": one id, 0 inside, standing for 1000 outside.
    return put("/proc/self/uid_map", "0 " + uid + " 1") && put("/proc/self/gid_map", "0 " + gid + " 1");
}

} // namespace testbed
