// A network namespace of the calling program's own (see private_network.h).
#include "private_network.h"

#include "plain_user.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace testbed {

bool enter_private_network()
{
    // The plain unshare needs administrator rights. The fallback creates both namespaces together,
    // which gives the process the rights over the network one that raising the interface takes.
    if (::unshare(CLONE_NEWNET) != 0 && !enter_own_user_namespace(CLONE_NEWNET))
        return false;
    // Opened after the unshare, because a socket stays in the namespace it was created in.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr {};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (up) {
        ifr.ifr_flags |= IFF_UP;
        up = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return up;
}

} // namespace testbed
