// boxsim: runs one simulated box until it is told to stop (SIGTERM or SIGINT). Its options are
// in kUsage (a printf format: the longest server name); anything else is refused before the box
// starts.
#include "box_core.h"
#include "box_texts.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kUsage
    = "usage: boxsim [options]\n"
      "Runs one simulated serial device server on its own loopback address until SIGTERM or SIGINT.\n"
      "  --ipv4 ADDRESS        the box's address, bound by every socket (default 127.0.0.2)\n"
      "  --ipv6 ADDRESS        its IPv6 address (default ::1)\n"
      "  --mac MAC             its MAC, six hexadecimal pairs joined by ':' (default 00:90:e8:00:00:02)\n"
      "  --name NAME           its server name, at most %zu bytes (default BOX-02)\n"
      "  --ports N             its serial ports, 1 to 64 (default 4)\n"
      "  --password TEXT       the login password (default: none)\n"
      "  --misbehave SIDE=HOW  makes one side misbehave on purpose; SIDE is udp, mgmt or serial\n"
      "                        (repeatable; HOW is described in that side's source)\n"
      "  --help                prints this text\n";

constexpr const char* kSides[] = { "udp", "mgmt", "serial" }; // in the order Box::start makes them

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// A refused command line: the reason and where to look, exit code 2.
int refuse(const std::string& why)
{
    std::fprintf(stderr, "boxsim: %s\nTry 'boxsim --help'.\n", why.c_str());
    return 2;
}

// Every option but --help takes one value.
bool takes_value(const std::string& opt)
{
    for (const char* o : { "--ipv4", "--ipv6", "--mac", "--name", "--ports", "--password", "--misbehave" })
        if (opt == o)
            return true;
    return false;
}

bool known_side(const std::string& side)
{
    for (const char* s : kSides)
        if (side == s)
            return true;
    return false;
}

// A whole decimal number from 1 to 64.
bool port_count(const std::string& text, int* count)
{
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *count = std::stoi(text);
    return *count >= 1 && *count <= 64;
}

} // namespace

int main(int argc, char** argv)
{
    boxsim::Box box;
    std::vector<std::pair<std::string, std::string>> misbehaviour;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::printf(kUsage, boxtext::text_max(boxtext::SERVER_NAME_SIZE));
            return 0;
        }
        if (!takes_value(opt))
            return refuse("unknown option " + opt);
        if (i + 1 >= argc)
            return refuse("option " + opt + " needs a value");
        const std::string val = argv[++i];
        if (opt == "--ipv4") {
            box.identity.ipv4 = val;
        } else if (opt == "--ipv6") {
            box.identity.ipv6 = val;
        } else if (opt == "--mac") {
            box.identity.mac = val;
        } else if (opt == "--name") {
            // A box keeps its server name in a field of its own size: a longer one is no name a box can have.
            if (val.size() > boxtext::text_max(boxtext::SERVER_NAME_SIZE))
                return refuse("--name takes at most " + std::to_string(boxtext::text_max(boxtext::SERVER_NAME_SIZE))
                              + " bytes, the box's server name field; \"" + val + "\" has "
                              + std::to_string(val.size()));
            box.identity.name = val;
        } else if (opt == "--ports") {
            if (!port_count(val, &box.identity.serial_ports))
                return refuse("--ports takes a number from 1 to 64, not " + val);
        } else if (opt == "--password") {
            box.identity.password = val;
        } else { // --misbehave
            const size_t eq = val.find('=');
            if (eq == std::string::npos || !known_side(val.substr(0, eq)))
                return refuse("--misbehave takes SIDE=HOW with SIDE udp, mgmt or serial, not " + val);
            misbehaviour.push_back({ val.substr(0, eq), val.substr(eq + 1) });
        }
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::signal(SIGPIPE, SIG_IGN);
    if (!box.start())
        return 1;
    for (auto& [side, how] : misbehaviour)
        for (size_t i = 0; i < box.modules.size() && i < std::size(kSides); ++i)
            if (side == kSides[i])
                box.modules[i]->misbehave(how);
    std::printf("boxsim %s ready\n", box.identity.ipv4.c_str());
    std::fflush(stdout);
    while (!g_stop)
        pause();
    box.stop();
    return 0;
}
