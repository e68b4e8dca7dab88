// Test helper: writes what a started child sees to the file named by argv[1]: its session, its
// standard input and its open descriptors; then stays alive argv[2] milliseconds (default 0).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        int own = dirfd(d);
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own)
                continue;
            fds += std::string(e->d_name) + ",";
        }
        closedir(d);
    }
    char in[256] = {};
    ssize_t n = readlink("/proc/self/fd/0", in, sizeof in - 1);
    if (n < 0)
        n = 0;
    std::string tmp = std::string(argv[1]) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return 3;
    std::fprintf(f, "pid=%d\nsid=%d\nstdin=%s\nfds=%s\n", int(getpid()), int(getsid(0)), in, fds.c_str());
    for (int i = 0; i < argc; ++i)
        std::fprintf(f, "argv%d=%s\n", i, argv[i]);
    std::fclose(f);
    std::rename(tmp.c_str(), argv[1]);
    if (argc > 2)
        usleep(useconds_t(std::atoi(argv[2])) * 1000);
    return 0;
}
