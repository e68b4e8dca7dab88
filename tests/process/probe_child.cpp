// Test helper: writes what a started child sees to the file named by argv[1] (or by
// $ZERN_PROBE_REPORT when it has no arguments): its session, its standard input and output, its
// open descriptors and its arguments; then stays alive argv[2] milliseconds (default 0).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* report = argc >= 2 ? argv[1] : std::getenv("ZERN_PROBE_REPORT");
    if (!report)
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
    char in[256] = {}, out[256] = {};
    if (readlink("/proc/self/fd/0", in, sizeof in - 1) < 0)
        in[0] = '\0';
    if (readlink("/proc/self/fd/1", out, sizeof out - 1) < 0)
        out[0] = '\0';
    std::string tmp = std::string(report) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return 3;
    std::fprintf(f, "pid=%d\nsid=%d\nstdin=%s\nstdout=%s\nfds=%s\nargc=%d\n", int(getpid()), int(getsid(0)), in, out,
                 fds.c_str(), argc);
    for (int i = 0; i < argc; ++i)
        std::fprintf(f, "argv%d=%s\n", i, argv[i]);
    std::fclose(f);
    std::rename(tmp.c_str(), report);
    if (argc > 2)
        usleep(useconds_t(std::atoi(argv[2])) * 1000);
    return 0;
}
