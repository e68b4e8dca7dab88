// A program that opens a COM port the way an ordinary user's program does (see plain_user.h).
#include "plain_user.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testbed {

int as_plain_user(const std::function<int()>& body)
{
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER) == 0 ? body() : 255);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace testbed
