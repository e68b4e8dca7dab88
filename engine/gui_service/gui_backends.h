// What the GUI request service needs from the rest of the top process: the discovery role, the
// device managers and the bridge (each answer is an IPC message type, or a negative value when
// no answer came within the IPC bound), plus the few platform services it uses. The program
// wires the real ones (gui_backends_real.cpp); tests pass scripted fakes.
#pragma once

#include "com_set.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One found box as discovery hands it over (the fields of the 300-byte AdQueryRecord).
struct GuiFoundBox {
    int32_t prefix = 0;
    std::array<uint8_t, 6> mac {};
    std::string ipv4;
    std::string box_name;
    std::string server_name;
    std::string gateway;
    std::string netmask;
    std::string ipv6;
    std::string gateway6;
    uint32_t port_count = 0;
    uint32_t capability = 0;
};

// The 48-byte ZernPortStatus fields the service reads.
struct GuiPortStatus {
    int32_t ctl_connected = 0;
    int32_t data_connected = 0;
    int32_t opened = 0;
};

class GuiBackends {
public:
    virtual ~GuiBackends() = default;

    // Discovery role. Each returns the answer type (RSP_OK, RSP_ERR, a query answer...).
    virtual int ad_start_broadcast(int timeout_s) = 0;
    virtual int ad_start_range(int timeout_s, const std::string& address) = 0;
    virtual int ad_stop() = 0;
    virtual int ad_query(GuiFoundBox* box) = 0; // box filled for AD_RSP_QUERY_DATA_AND_PENDIN
    virtual int ad_cross_login(const std::string& mac, const std::string& user, const std::string& password) = 0;
    virtual int ad_cross_logout(const std::string& mac) = 0;
    virtual int ad_cross_set(int32_t value_type, const std::string& mac, const std::string& name,
                             const std::string& value)
        = 0;
    virtual int ad_alive(const std::string& address) = 0;

    // Device managers, by slot (0 to 7).
    virtual int vmcc_do_create(const std::string& address, int port, int instance) = 0; // slot or -1
    virtual void vmcc_do_delete(int slot) = 0;
    virtual bool vmcc_slot_used(int slot) = 0;
    virtual int vmcc_check_connect(int slot) = 0; // 1 when the manager reached its box
    virtual int vmcc_auth(int slot, const std::string& user, const std::string& password) = 0;
    virtual int vmcc_login(int slot, const std::string& user, const std::string& password) = 0;
    virtual int vmcc_logout(int slot) = 0;
    virtual int vmcc_change_password(int slot, const std::string& user, const std::string& password,
                                     const std::string& new_password)
        = 0;
    virtual int vmcc_get_u32(int slot, const std::string& name, uint32_t* value) = 0;
    virtual int vmcc_get_str(int slot, const std::string& name, std::string* value) = 0;
    virtual int vmcc_set_u32(int slot, const std::string& name, uint32_t value) = 0;
    virtual int vmcc_set_str(int slot, const std::string& name, const std::string& value) = 0;

    // Bridge. COM numbers 1 to 1024; box ports counted from 0.
    virtual int zern_create(int com, int address_type, const std::string& address, int box_port) = 0;
    virtual int zern_rebuild(int com, int address_type, const std::string& address, int box_port) = 0;
    virtual int zern_delete(int com) = 0;
    virtual int zern_query_com(int com) = 0;
    virtual int zern_query_port(int com, GuiPortStatus* status) = 0;
    virtual int zern_scan_comMap(com::ComSet* coms) = 0;

    // Platform.
    virtual std::vector<std::string> local_ipv4() = 0;
    virtual unsigned link_local_scope(const std::string& address) = 0;
    // Finds `name` like every other program of the system; "" when it is not installed.
    virtual std::string find_program(const std::string& name) = 0;
    // Starts a program detached with an argument vector; 0 or an errno value.
    virtual int start_program(const std::string& path, const std::vector<std::string>& argv) = 0;
    // Starts the window the same way, and calls `ended` with its wait status (waitpid's) when it
    // ends, on a thread of the backends' own while they live; 0 or an errno value.
    virtual int start_window(const std::string& path, const std::vector<std::string>& argv,
                             std::function<void(int wait_status)> ended)
        = 0;
    virtual void pause_ms(int ms) = 0;

    // The top process's upkeep between requests (kyTop_upkeep.h): a descriptor to wait on beside
    // the GUI pipe (-1: none), and the upkeep itself.
    virtual int upkeep_fd() { return -1; }
    virtual void upkeep() {}
};
