// The box simulator: one simulated serial device server on its own loopback address
// (127.0.0.2, 127.0.0.3, ...), answering discovery, the management link and the serial data
// and control channels with the real port numbers. Each side of the box is a module of its own.
#pragma once

#include "joinable_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace boxsim {

// What a box is, fixed at its start.
struct BoxIdentity {
    std::string ipv4 = "127.0.0.2"; // the box's own address; every socket binds it
    std::string ipv6 = "::1";       // IPv6 side (shared by all boxes on one machine)
    std::string netmask = "255.0.0.0";
    std::string gateway = "127.0.0.254"; // a gateway a settings dialog accepts (not this PC)
    std::string mac = "00:90:e8:00:00:02";
    std::string name = "BOX-02"; // server name
    std::string model = "NV540-4";
    std::string firmware = "1.0.0";
    int serial_ports = 4;
    std::string password;        // the login password ("" = none)
    bool serial_on_ipv6 = false; // data and control channels listen on the IPv6 address
    // Discovery (box_udp.cpp): where the box hears broadcast probes, whether it answers over IPv6
    // on `ipv6` (one box per machine at a time: it takes [ipv6]:10032 and :64511 alone), and the
    // reply fields that have no other home.
    std::string broadcast_listen = "127.255.255.255";
    bool answer_ipv6 = false;
    int ipv6_prefix = 64;
    std::string ipv6_gateway;
    uint32_t capability = 0;
};

// Settings by name, shared by the modules (the management link reads and changes them;
// discovery replies show some of them).
class SettingsStore {
public:
    void set(const std::string& name, const std::string& value);
    bool get(const std::string& name, std::string* value) const;
    std::map<std::string, std::string> all() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

struct Box;

// One side of the box (discovery, management, serial channels).
class BoxModule {
public:
    virtual ~BoxModule() = default;
    // Binds its sockets and starts its threads; false (with a line on standard error) on failure.
    virtual bool start(Box& box) = 0;
    // Stops its threads and closes its sockets; called once before the box ends.
    virtual void stop() = 0;
    // Changes how the module misbehaves ("" = behave); each module documents its words.
    virtual void misbehave(const std::string& how) = 0;
};

std::unique_ptr<BoxModule> make_udp_module();    // discovery and cross-net commands
std::unique_ptr<BoxModule> make_mgmt_module();   // the management link (TCP 8889)
std::unique_ptr<BoxModule> make_serial_module(); // data and control channels (TCP 966 + 2N, 967 + 2N)

// Wakes a module thread that sleeps in poll() on the eventfd `wake_fd` and joins it (when it runs).
void wake_and_join(int wake_fd, plat::JoinableThread& thread);

// A box's life: its modules, its running settings, the settings it keeps over a reboot, and the
// reboot itself. A reboot is the box's own: every side goes away together (links closed, sockets
// unbound) and comes back with the saved settings; a saved IPv4 address ("Ss_IA") becomes the
// address every side binds from then on.
struct Box {
    BoxIdentity identity;
    SettingsStore settings;
    std::vector<std::unique_ptr<BoxModule>> modules;

    Box() = default;
    ~Box() { stop(); }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    // Starts every module; false when one fails (those started are stopped again). The settings
    // as they are then are the saved ones.
    bool start();
    // Ends a reboot under way, then stops every module.
    void stop();

    // Keeps the running settings as those the box comes back with.
    void save();
    // Goes away for `away` and comes back with the saved settings. Returns at once (a module's
    // thread asks for it; the box's own thread stops and starts the modules); a reboot under way
    // is not started again.
    void reboot(std::chrono::milliseconds away);
    bool rebooting() const;

private:
    bool start_modules();
    void stop_modules();
    // The box's own thread for one reboot.
    void run_reboot(std::chrono::milliseconds away);
    // Waits up to `ms`; false when the box is being stopped.
    bool pause(std::chrono::milliseconds ms);

    std::map<std::string, std::string> saved_;
    mutable std::mutex power_mutex_;
    std::condition_variable power_changed_;
    bool rebooting_ = false;
    bool stopping_ = false;
    plat::JoinableThread power_;
};

} // namespace boxsim
