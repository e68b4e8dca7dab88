// boxsim: runs one simulated box until it is told to stop (SIGTERM or SIGINT).
//   boxsim --ipv4 127.0.0.2 [--mac 00:90:e8:00:00:02] [--name BOX-02] [--ports 4]
//          [--password TEXT] [--misbehave MODULE=HOW]...
#include "box_core.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <string>

static volatile sig_atomic_t g_stop = 0;
static void on_signal(int) { g_stop = 1; }

int main(int argc, char** argv)
{
    boxsim::Box box;
    std::vector<std::pair<std::string, std::string>> misbehaviour;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i], val = argv[i + 1];
        if (opt == "--ipv4")
            box.identity.ipv4 = val;
        else if (opt == "--ipv6")
            box.identity.ipv6 = val;
        else if (opt == "--mac")
            box.identity.mac = val;
        else if (opt == "--name")
            box.identity.name = val;
        else if (opt == "--ports")
            box.identity.serial_ports = std::atoi(val.c_str());
        else if (opt == "--password")
            box.identity.password = val;
        else if (opt == "--misbehave" && val.find('=') != std::string::npos)
            misbehaviour.push_back({ val.substr(0, val.find('=')), val.substr(val.find('=') + 1) });
        else {
            std::fprintf(stderr, "boxsim: unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::signal(SIGPIPE, SIG_IGN);
    if (!box.start())
        return 1;
    const char* names[] = { "udp", "mgmt", "serial" };
    for (auto& [module, how] : misbehaviour)
        for (size_t i = 0; i < box.modules.size() && i < 3; ++i)
            if (module == names[i])
                box.modules[i]->misbehave(how);
    std::printf("boxsim %s ready\n", box.identity.ipv4.c_str());
    std::fflush(stdout);
    while (!g_stop)
        pause();
    box.stop();
    return 0;
}
