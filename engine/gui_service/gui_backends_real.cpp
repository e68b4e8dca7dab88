// The GUI request service on the real engine: discovery, device managers and the bridge through
// the top process's side of each (one IPC request and its bounded answer per call), and the
// platform's interface list, program lookup and program start.
#include "gui_backends.h"
#include "kyTop_gui.h"
#include "kyTop_upkeep.h"

#include "kyIpc.h"
#include "kyTcpX.h"
#include "kyTop_ad.h"
#include "kyTop_vmcc.h"
#include "kyTop_zern.h"
#include "plat_child_watch.h"
#include "plat_net.h"
#include "plat_spawn.h"
#include "secret.h"
#include "wire_bytes.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// Builds the record that vmcc_auth, vmcc_login and vmcc_change_password send; the first two pass
// "" as `fresh`. The returned record holds the passwords in plain form, so each caller wipes its
// copy once the call is done.
ky_api__vmcc_login_t login_record(const std::string& user, const std::string& password, const std::string& fresh)
{
    // Zeroed first, so whatever the three copies leave untouched holds zeros and not old stack
    // contents.
    ky_api__vmcc_login_t r {};
    wire::copy_text(r.user_name, sizeof r.user_name, user);
    wire::copy_text(r.password, sizeof r.password, password);
    wire::copy_text(r.new_password, sizeof r.new_password, fresh);
    return r;
}

// Apart from window_ the class keeps no state: each call builds its request on the stack and hands
// it to the matching kyTop function. Answer variables start at a failure value, so a call that
// leaves its answer unwritten reads as a failure and not as a random code.
class RealGuiBackends final : public GuiBackends {
public:
    // The call reports only success or failure, so the result is mapped to the answer types that
    // the interface promises.
    int ad_start_broadcast(int timeout_s) override { return kyTop_ad_start_broadcast(timeout_s) ? RSP_OK : RSP_ERR; }

    int ad_start_range(int timeout_s, const std::string& address) override
    {
        AdRangeRequest r;
        r.timeout = timeout_s;
        r.address = address;
        // The call's own result is not used; only what it writes here reaches the caller, and
        // RSP_ERR stands if it writes nothing.
        int32_t answer = RSP_ERR;
        kyTop_ad_start_range(r, &answer);
        return answer;
    }

    int ad_stop() override { return kyTop_ad_stop() ? RSP_OK : RSP_ERR; }

    int ad_query(GuiFoundBox* box) override
    {
        int32_t answer = RSP_ERR;
        AdQueryRecord q;
        int32_t r = kyTop_ad_query(&answer, &q);
        // Here the return value carries the answer type. The caller's box is filled for this one
        // answer; for any other it keeps what it held before, so the caller must look at the
        // answer before reading the box.
        if (r == AD_RSP_QUERY_DATA_AND_PENDIN) {
            box->prefix = q.prefix;
            // Six bytes is exactly the size of GuiFoundBox::mac; both sides must change together.
            std::memcpy(box->mac.data(), q.mac, 6);
            box->ipv4 = q.ipv4;
            box->box_name = q.box_name;
            box->server_name = q.server_name;
            box->gateway = q.gateway;
            box->netmask = q.netmask;
            box->ipv6 = q.ipv6;
            box->gateway6 = q.gateway_v6;
            box->port_count = q.ports;
            box->capability = q.capability;
        }
        return r;
    }

    int ad_cross_login(const std::string& mac, const std::string& user, const std::string& password) override
    {
        AdCrossLoginRequest r { mac, user, password };
        int32_t answer = RSP_ERR;
        kyTop_ad_cross_login(&answer, r);
        // The request has its own copy of the password, which would otherwise stay in freed
        // memory. The caller's string is not touched and remains the caller's to wipe.
        secret::wipe(&r.password);
        return answer;
    }

    int ad_cross_logout(const std::string& mac) override
    {
        // Logout reuses the login request; only the MAC matters to this method, so user and
        // password go empty.
        AdCrossLoginRequest r { mac, "", "" };
        int32_t answer = RSP_ERR;
        kyTop_ad_cross_logout(&answer, r);
        return answer;
    }

    int ad_cross_set(int32_t value_type, const std::string& mac, const std::string& name,
                     const std::string& value) override
    {
        AdCrossSetRequest r;
        r.value_type = value_type;
        r.mac = mac;
        r.name = name;
        r.value = value;
        int32_t answer = RSP_ERR;
        kyTop_ad_cross_set(&answer, r);
        return answer;
    }

    int ad_alive(const std::string& address) override
    {
        AdCrossSetRequest r;
        // The address travels in the `value` field of a cross-set request; the other fields keep
        // their defaults.
        r.value = address;
        int32_t answer = RSP_ERR;
        kyTop_ad_alive(&answer, r);
        return answer;
    }

    int vmcc_do_create(const std::string& address, int port, int instance) override
    {
        // Stays -1, the interface's "no slot", when the call assigns none.
        int32_t slot = -1;
        kyTop_vmcc_do_create(&slot, address.c_str(), port, instance);
        return slot;
    }

    void vmcc_do_delete(int slot) override { kyTop_vmcc_do_delete(slot); }

    bool vmcc_slot_used(int slot) override
    {
        const VmccSlot* s = kyTop_vmcc_slot(slot);
        // A slot number without a record counts as unused, so callers need no range check of their
        // own before asking.
        return s && s->used;
    }

    int vmcc_check_connect(int slot) override
    {
        int32_t response = RSP_ERR;
        // The return value is the result here, 1 meaning connected; `response` only satisfies the
        // call's signature and is dropped.
        return kyTop_vmcc_check_connect(slot, &response);
    }

    int vmcc_auth(int slot, const std::string& user, const std::string& password) override
    {
        ky_api__vmcc_login_t r = login_record(user, password, "");
        int32_t response = RSP_ERR;
        kyTop_vmcc_auth(slot, &response, &r);
        // Wipes the whole record, user name included, after the call has finished with it. The
        // answer lives in its own variable, so it survives the wipe.
        secret::wipe(&r, sizeof r);
        return response;
    }

    int vmcc_login(int slot, const std::string& user, const std::string& password) override
    {
        ky_api__vmcc_login_t r = login_record(user, password, "");
        int32_t response = RSP_ERR;
        kyTop_vmcc_login(slot, &response, &r);
        secret::wipe(&r, sizeof r);
        return response;
    }

    int vmcc_logout(int slot) override { return kyTop_vmcc_logout(slot); }

    int vmcc_change_password(int slot, const std::string& user, const std::string& password,
                             const std::string& new_password) override
    {
        // The one use of the record with its third field filled: `password` is the current one,
        // `new_password` its replacement.
        ky_api__vmcc_login_t r = login_record(user, password, new_password);
        int32_t response = RSP_ERR;
        kyTop_vmcc_change_password(slot, &response, &r);
        secret::wipe(&r, sizeof r);
        return response;
    }

    // Gets and sets are sent as burst ends and their answers collected at once, so the slot's
    // pairing ring holds at most this one request.
    int vmcc_get_u32(int slot, const std::string& name, uint32_t* value) override
    {
        vmcc_req_get_xxx get {};
        wire::copy_text(get.name, sizeof get.name, name);
        // One request is handed over, so 1 means it was taken. Otherwise the method ends before
        // collecting, since no answer of its own would be due, and `*value` stays unchanged.
        if (kyTop_vmcc_req_get_u32(slot, 1, &get) != 1)
            return RSP_ERR;
        int32_t response = RSP_ERR;
        kyTop_vmcc_rsp_get_u32(slot, 1, &response, value);
        return response;
    }

    int vmcc_get_str(int slot, const std::string& name, std::string* value) override
    {
        vmcc_req_get_xxx get {};
        wire::copy_text(get.name, sizeof get.name, name);
        if (kyTop_vmcc_req_get_str(slot, 1, &get) != 1)
            return RSP_ERR;
        int32_t response = RSP_ERR;
        // One byte more than the largest value leaves room for the terminating zero. The buffer
        // starts zeroed, so it reads as "" if the call writes nothing; `*value` is then
        // overwritten whatever the response, unlike when the request was not taken.
        char text[KY_VMCC_VALUE_SIZE + 1] = {};
        kyTop_vmcc_rsp_get_str(slot, 1, &response, text, sizeof text);
        *value = text;
        return response;
    }

    int vmcc_set_u32(int slot, const std::string& name, uint32_t value) override
    {
        vmcc_req_set_x32 set {};
        wire::copy_text(set.name, sizeof set.name, name);
        set.value = value;
        if (kyTop_vmcc_req_set_u32(slot, 1, &set) != 1)
            return RSP_ERR;
        int32_t response = RSP_ERR;
        // The same collecting call serves both kinds of set, numbers and texts.
        kyTop_vmcc_rsp_set(slot, 1, &response);
        return response;
    }

    int vmcc_set_str(int slot, const std::string& name, const std::string& value) override
    {
        vmcc_req_set_ptr set {};
        wire::copy_text(set.name, sizeof set.name, name);
        // The last byte of the zeroed field is kept out of the limit, so the text stays terminated
        // without writing a zero. With an 8-byte field the limit is 7: six ASCII letters followed
        // by a two-byte character give n = 6, dropping that character whole.
        const size_t n = wire::fit_length(value, set.text.size() - 1); // whole characters only
        std::memcpy(set.text.data(), value.data(), n);
        if (kyTop_vmcc_req_set_str(slot, &set) != 1)
            return RSP_ERR;
        int32_t response = RSP_ERR;
        kyTop_vmcc_rsp_set(slot, 1, &response);
        return response;
    }

    int zern_create(int com, int address_type, const std::string& address, int box_port) override
    {
        return kyTop_zern_create(com, address_type, address.c_str(), box_port);
    }

    int zern_rebuild(int com, int address_type, const std::string& address, int box_port) override
    {
        return kyTop_zern_rebuild(com, address_type, address.c_str(), box_port);
    }

    int zern_delete(int com) override { return kyTop_zern_delete(com); }
    int zern_query_com(int com) override { return kyTop_zern_query_com(com); }

    int zern_query_port(int com, GuiPortStatus* status) override
    {
        ZernPortStatus s;
        int answer = kyTop_zern_query_port(com, &s);
        // As in ad_query, the output is written for the good answer only; otherwise `*status`
        // keeps the caller's values.
        if (answer == ZERN_RSP_QUERY_PORT_OK) {
            status->ctl_connected = s.ctl_connected;
            status->data_connected = s.data_connected;
            status->opened = s.is_opened;
        }
        return answer;
    }

    int zern_scan_comMap(com::ComSet* coms) override
    {
        // Zeroed because the map is converted whatever the answer is: `*coms` is replaced even on
        // failure, so callers must check the answer before using the set.
        uint8_t map[ZERN_COM_MAP_SIZE] = {};
        int answer = kyTop_zern_scan_comMap(map);
        *coms = com::ComSet::from_map(map, sizeof map);
        return answer;
    }

    std::vector<std::string> local_ipv4() override { return plat::local_ipv4_addresses(); }
    unsigned link_local_scope(const std::string& address) override { return ipv6_link_local_scope(address.c_str()); }
    std::string find_program(const std::string& name) override { return plat::find_program(name); }

    int start_program(const std::string& path, const std::vector<std::string>& argv) override
    {
        plat::SpawnOptions options;
        options.new_session = true; // runs on its own, apart from the engine's terminal
        return plat::spawn_detached(path, argv, options);
    }

    int start_window(const std::string& path, const std::vector<std::string>& argv,
                     std::function<void(int wait_status)> ended) override
    {
        plat::SpawnOptions options;
        options.new_session = true; // runs on its own, apart from the engine's terminal
        // `ended` is moved into the watch, which calls it later on another thread; it must
        // therefore own what it uses and not refer to the caller's locals.
        return window_.start(path, argv, options, std::move(ended));
    }

    // Blocks the calling thread. The service loop handles one request at a time, so a pause inside
    // a request also delays those behind it.
    void pause_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // These two replace the base class defaults of no descriptor and no work, which is what makes
    // the loop wake for upkeep while no request is waiting.
    int upkeep_fd() override { return kyTop_upkeep_fd(); }
    void upkeep() override { kyTop_upkeep(); }

private:
    plat::ChildWatch window_; // the window this process started, while the backends serve it
};

} // namespace

// The caller owns the result. Each instance has its own window_, so a window is watched only by
// the instance that started it.
std::unique_ptr<GuiBackends> kyTop_real_gui_backends() { return std::make_unique<RealGuiBackends>(); }

int kyTop_main_gui()
{
    // Declared before the loop runs and destroyed after it returns, because the service keeps
    // using this object, and the window's watch lives inside it.
    RealGuiBackends backends;
    return kyTop_run_gui(backends);
}
