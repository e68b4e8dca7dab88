// The settings of a test that runs a real engine for a GUI made by the test itself: its own IPC
// and discovery ports, the PC's address for the same-net rule, discovery kept on loopback, and a
// stand-in "zerngui" that ends at once (the engine starts zerngui in its GUI modes; the test is
// the GUI).
#pragma once

#include "test_env.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zgui::fakes {

// False when the stand-in could not be made.
inline bool PrepareEngineForTestGui(ztest::TestEnv& env, const std::string& local_ipv4)
{
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    env.set("ZERN_AD_PORT", std::to_string(ztest::free_udp_port()));
    env.set("ZERN_LOCAL_IPV4", local_ipv4);
    env.set("ZERN_BROADCAST", "127.255.255.255");
    env.set("ZERN_MCAST6", "::1");
    const std::string tools = env.root() + "/tools";
    if (::mkdir(tools.c_str(), 0700) != 0 || ::symlink("/bin/true", (tools + "/zerngui").c_str()) != 0)
        return false;
    env.set("ZERN_BIN_DIR", tools);
    return true;
}

} // namespace zgui::fakes
