// Scripted stand-ins for the discovery role, the device managers, the bridge and the platform,
// so that the GUI request service runs in-process: every call is recorded as one line of text
// ("ad_alive 127.0.0.2", "vmcc_set_u32 0 Ss_TZ 5") and answered from the script.
#pragma once

#include "gui_backends.h"
#include "kyIpc.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ztest {

class FakeBackends : public GuiBackends {
public:
    // ---- the script ----
    std::map<std::string, int> answers; // by call name; RSP_OK (or AUTH_OK) otherwise
    std::deque<GuiFoundBox> found;      // handed out by ad_query, then query_end
    int query_end = AD_RSP_QUERY_NO_DATA;
    bool connect_ok = true; // vmcc_check_connect
    int free_slots = 8;
    std::map<std::string, uint32_t> box_u32; // the box's settings
    std::map<std::string, std::string> box_text;
    std::set<std::string> failing; // setting names whose get or set fails
    GuiPortStatus port_status;
    com::ComSet coms;
    std::vector<std::string> local { "127.0.0.1" };
    unsigned scope = 3;
    std::map<std::string, std::string> programs; // find_program results
    int start_rc = 0;

    // ---- what happened ----
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> started; // argument vectors of start_program and start_window
    std::set<int> used;
    int paused_ms = 0;

    // Calls whose line starts with `prefix`.
    int count(const std::string& prefix) const;
    bool called(const std::string& line) const;

    int ad_start_broadcast(int timeout_s) override;
    int ad_start_range(int timeout_s, const std::string& address) override;
    int ad_stop() override;
    int ad_query(GuiFoundBox* box) override;
    int ad_cross_login(const std::string& mac, const std::string& user, const std::string& password) override;
    int ad_cross_logout(const std::string& mac) override;
    int ad_cross_set(int32_t value_type, const std::string& mac, const std::string& name,
                     const std::string& value) override;
    int ad_alive(const std::string& address) override;

    int vmcc_do_create(const std::string& address, int port, int instance) override;
    void vmcc_do_delete(int slot) override;
    bool vmcc_slot_used(int slot) override;
    int vmcc_check_connect(int slot) override;
    int vmcc_auth(int slot, const std::string& user, const std::string& password) override;
    int vmcc_login(int slot, const std::string& user, const std::string& password) override;
    int vmcc_logout(int slot) override;
    int vmcc_change_password(int slot, const std::string& user, const std::string& password,
                             const std::string& new_password) override;
    int vmcc_get_u32(int slot, const std::string& name, uint32_t* value) override;
    int vmcc_get_str(int slot, const std::string& name, std::string* value) override;
    int vmcc_set_u32(int slot, const std::string& name, uint32_t value) override;
    int vmcc_set_str(int slot, const std::string& name, const std::string& value) override;

    int zern_create(int com, int address_type, const std::string& address, int box_port) override;
    int zern_rebuild(int com, int address_type, const std::string& address, int box_port) override;
    int zern_delete(int com) override;
    int zern_query_com(int com) override;
    int zern_query_port(int com, GuiPortStatus* status) override;
    int zern_scan_comMap(com::ComSet* coms) override;

    std::vector<std::string> local_ipv4() override { return local; }
    unsigned link_local_scope(const std::string& address) override;
    std::string find_program(const std::string& name) override;
    int start_program(const std::string& path, const std::vector<std::string>& argv) override;
    int start_window(const std::string& path, const std::vector<std::string>& argv,
                     std::function<void(int wait_status)> ended) override;
    void pause_ms(int ms) override { paused_ms += ms; }

private:
    int answer(const std::string& call, int otherwise = RSP_OK) const;
};

} // namespace ztest
