// Fuzz target of the engine's GUI request service (engine/gui_service): a run of GUI requests,
// any code with any payload, served by the real dispatcher on backends that answer from the
// input, so every request code's decoding and every answer the roles may give are exercised.
//
// The input is a list of requests: [code][payload length, u16 LE][payload][tape length][tape]. A
// request's tape holds the answers of the roles it asks, a byte or a few for each call (a call
// succeeds once the tape is used up). What must hold, beyond no crash and no read outside the payload:
// - each request gets exactly one well-formed reply (the search-result query at least one, the
//   exit request none);
// - what reaches discovery, the bridge and the device managers passed its checks (numeric
//   addresses, MAC texts, box ports, setting names and values that fit their fields);
// - a device manager gets requests only for the box it was started for, is ended only while it
//   runs, and is never lost: every running manager is the one the device table names for its box.
#include "fuzz_check.h"
#include "box_ports.h"
#include "gui_checks.h"
#include "gui_frame.h"
#include "gui_service.h"
#include "kyIpc.h"
#include "net_address.h"
#include "vmcc_records.h"

#include <algorithm>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace guiwire;

namespace {

constexpr int kSlots = 8;
constexpr int kRequestsMax = 64;

class TapeBackends final : public GuiBackends {
public:
    // The request about to be served: its device key when its payload begins with one.
    void begin(const uint8_t* tape, size_t size, const DeviceKey* key)
    {
        tape_.assign(tape, tape + size);
        at_ = 0;
        has_key_ = key != nullptr;
        key_ = key ? *key : DeviceKey {};
    }

    // Every running manager is the one the device table names for the box it was started for.
    void check_managers(const DeviceInfoTable& table) const
    {
        for (int s = 0; s < kSlots; ++s)
            if (used_[s])
                FUZZ_CHECK(table.find_deviceInfo_vmccSerial(owner_[s].address, owner_[s].mac) == s);
    }

    int ad_start_broadcast(int timeout_s) override
    {
        FUZZ_CHECK(timeout_s > 0);
        return outcome(RSP_OK);
    }
    int ad_start_range(int timeout_s, const std::string& address) override
    {
        FUZZ_CHECK(timeout_s > 0 && netaddr::is_box_address(address));
        return outcome(RSP_OK);
    }
    int ad_stop() override { return outcome(RSP_OK); }
    int ad_query(GuiFoundBox* box) override
    {
        if (at_ == tape_.size())
            return AD_RSP_QUERY_NO_DATA;
        switch (next() % 4) {
        case 0: found_box(box); return AD_RSP_QUERY_DATA_AND_PENDIN;
        case 1: return AD_RSP_QUERY_LAST_DATA;
        case 2: return AD_RSP_QUERY_NO_DATA;
        default: return outcome(RSP_ERR);
        }
    }
    int ad_cross_login(const std::string& mac, const std::string& user, const std::string& password) override
    {
        FUZZ_CHECK(gui_checks::is_mac(mac) && user == GUI_BOX_USER && gui_checks::is_crossnet_safe(password));
        return outcome(RSP_OK);
    }
    int ad_cross_logout(const std::string& mac) override
    {
        FUZZ_CHECK(gui_checks::is_mac(mac));
        return outcome(RSP_OK);
    }
    int ad_cross_set(int32_t, const std::string& mac, const std::string& name, const std::string& value) override
    {
        FUZZ_CHECK(gui_checks::is_mac(mac) && !name.empty() && gui_checks::is_crossnet_safe(value));
        return outcome(RSP_OK);
    }
    int ad_alive(const std::string& address) override
    {
        FUZZ_CHECK(netaddr::is_box_address(address));
        return outcome(RSP_OK);
    }

    int vmcc_do_create(const std::string& address, int port, int) override
    {
        FUZZ_CHECK(has_key_ && address == key_.address && netaddr::is_box_address(address));
        FUZZ_CHECK(port == boxproto::MGMT_PORT);
        if (next() % 4 == 3)
            return -1;
        for (int s = 0; s < kSlots; ++s) {
            if (!used_[s]) {
                used_[s] = true;
                owner_[s] = key_;
                return s;
            }
        }
        return -1;
    }
    void vmcc_do_delete(int slot) override
    {
        FUZZ_CHECK(running(slot));
        used_[slot] = false;
    }
    bool vmcc_slot_used(int slot) override { return slot >= 0 && slot < kSlots && used_[slot]; }
    int vmcc_check_connect(int slot) override
    {
        check_mine(slot);
        return outcome(1) == 1 ? 1 : -1;
    }
    int vmcc_auth(int slot, const std::string& user, const std::string& password) override
    {
        check_mine(slot);
        check_login(user, password);
        return outcome(VMCC_RSP_AUTH_OK);
    }
    int vmcc_login(int slot, const std::string& user, const std::string& password) override
    {
        check_mine(slot);
        check_login(user, password);
        return outcome(RSP_OK);
    }
    int vmcc_logout(int slot) override
    {
        check_mine(slot);
        return outcome(RSP_OK);
    }
    int vmcc_change_password(int slot, const std::string& user, const std::string& password,
                             const std::string& new_password) override
    {
        check_mine(slot);
        check_login(user, password);
        check_login(user, new_password);
        FUZZ_CHECK(!new_password.empty());
        return outcome(RSP_OK);
    }
    int vmcc_get_u32(int slot, const std::string& name, uint32_t* value) override
    {
        check_mine(slot);
        check_setting_name(name);
        *value = uint32_t(next()) << 24 | uint32_t(next()) << 8 | next();
        return outcome(VMCC_RSP_GET_U32_OK);
    }
    int vmcc_get_str(int slot, const std::string& name, std::string* value) override
    {
        check_mine(slot);
        check_setting_name(name);
        // A text of the 256-byte value field: up to 255 characters, no zero.
        value->assign(next(), 'v');
        for (char& c : *value)
            c = char(next() | 1);
        return outcome(VMCC_RSP_GET_STR_OK);
    }
    int vmcc_set_u32(int slot, const std::string& name, uint32_t) override
    {
        check_mine(slot);
        check_setting_name(name);
        return outcome(RSP_OK);
    }
    int vmcc_set_str(int slot, const std::string& name, const std::string& value) override
    {
        check_mine(slot);
        check_setting_name(name);
        FUZZ_CHECK(value.size() < size_t(KY_VMCC_VALUE_SIZE));
        return outcome(RSP_OK);
    }

    int zern_create(int, int address_type, const std::string& address, int box_port) override
    {
        check_port_target(address_type, address, box_port);
        return outcome(RSP_OK);
    }
    int zern_rebuild(int, int address_type, const std::string& address, int box_port) override
    {
        check_port_target(address_type, address, box_port);
        return outcome(RSP_OK);
    }
    int zern_delete(int) override { return outcome(RSP_OK); }
    int zern_query_com(int) override { return outcome(RSP_OK); }
    int zern_query_port(int, GuiPortStatus* status) override
    {
        status->ctl_connected = next() & 1;
        status->data_connected = next() & 1;
        status->opened = next() & 1;
        return outcome(ZERN_RSP_QUERY_PORT_OK);
    }
    int zern_scan_comMap(com::ComSet* coms) override
    {
        for (int n = next(); n > 0; n = next())
            coms->add(n * 4);
        return outcome(ZERN_RSP_SCAN_COMMAP);
    }

    std::vector<std::string> local_ipv4() override { return { "127.0.0.1", "192.168.5.10" }; }
    unsigned link_local_scope(const std::string& address) override
    {
        FUZZ_CHECK(netaddr::is_link_local_v6(address));
        return next() % 4;
    }
    std::string find_program(const std::string& name) override
    {
        FUZZ_CHECK(name == GUI_FIRMWARE_LOADER);
        return next() % 4 == 3 ? std::string() : "/nonexistent/" + name;
    }
    int start_program(const std::string& path, const std::vector<std::string>& argv) override
    {
        FUZZ_CHECK(!path.empty() && argv.size() == 6 && netaddr::is_box_address(argv[2], netaddr::Scope::Allowed));
        return next() % 4 == 3 ? 2 : 0; // not started (ENOENT), or started
    }
    int start_window(const std::string& path, const std::vector<std::string>& argv,
                     std::function<void(int wait_status)>) override
    {
        FUZZ_CHECK(!path.empty() && !argv.empty());
        return 2; // the window is never started here
    }
    void pause_ms(int ms) override { FUZZ_CHECK(ms >= 0); }

private:
    uint8_t next() { return at_ < tape_.size() ? tape_[at_++] : 0; }

    // The role's answer: `success` with the tape used up or a zero byte, else a failure, no answer
    // in time, a broken link, a role that went away, or any other message type.
    int outcome(int success)
    {
        switch (next() % 6) {
        case 0: return success;
        case 1: return RSP_ERR;
        case 2: return KY_IPC_RECV_TIMEOUT;
        case 3: return KY_IPC_RECV_BROKEN;
        case 4: return RSP_SLAVE_UNHOOK;
        default: return next() % (IP_REPORT_RSP_QUERY_NO_MORE + 1);
        }
    }

    void found_box(GuiFoundBox* box)
    {
        for (uint8_t& b : box->mac)
            b = next();
        box->prefix = next();
        box->ipv4 = next() % 2 ? "192.168.5." + std::to_string(next()) : "";
        box->ipv6 = next() % 2 ? "fe80::" + std::to_string(next()) : "";
        box->box_name = std::string(next() % 40, 'N');
        box->server_name = std::string(next() % 40, 'S');
        box->port_count = next();
        box->capability = next();
    }

    bool running(int slot) const { return slot >= 0 && slot < kSlots && used_[slot]; }

    // A manager's requests come from a request about its own box.
    void check_mine(int slot) const
    {
        FUZZ_CHECK(running(slot));
        FUZZ_CHECK(has_key_ && owner_[slot].address == key_.address && owner_[slot].mac == key_.mac);
    }

    static void check_login(const std::string& user, const std::string& password)
    {
        FUZZ_CHECK(user == GUI_BOX_USER && password.size() < size_t(KY_VMCC_TEXT_SIZE));
    }

    static void check_setting_name(const std::string& name)
    {
        FUZZ_CHECK(!name.empty() && name.size() < size_t(KY_VMCC_NAME_SIZE));
    }

    static void check_port_target(int address_type, const std::string& address, int box_port)
    {
        FUZZ_CHECK(address_type == 0 || address_type == 1);
        FUZZ_CHECK(address_type == 0 ? netaddr::is_ipv4(address) : netaddr::is_ipv6(address, netaddr::Scope::Allowed));
        FUZZ_CHECK(box_port >= 0 && box_port < boxproto::SERIAL_PORT_LAST);
    }

    std::vector<uint8_t> tape_;
    size_t at_ = 0;
    bool has_key_ = false;
    DeviceKey key_;
    bool used_[kSlots] = {};
    DeviceKey owner_[kSlots];
};

void check_reply(const std::vector<uint8_t>& reply)
{
    FUZZ_CHECK(!reply.empty() && reply.size() <= GUI_PAYLOAD_MAX);
    FUZZ_CHECK(reply[0] == STATUS_OK || reply[0] == STATUS_FAIL || reply[0] == STATUS_NO_ANSWER);
}

// Whether the firmware update names something other than a plain file or nothing: the service
// opens the file it names, and the fuzzer must not open devices or pipes. Such requests are
// skipped.
bool names_special_file(const std::vector<uint8_t>& payload)
{
    DeviceKey key;
    std::string path;
    struct stat st {};
    return decode_key_text(payload.data(), payload.size(), FIRMWARE_PATH_MAX + 1, &key, &path)
        && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TapeBackends backends;
    GuiService service(backends);
    size_t at = 0;
    for (int served = 0; served < kRequestsMax && at + 3 <= size; ++served) {
        const uint8_t code = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        length = std::min(length, size - at);
        const std::vector<uint8_t> payload(data + at, data + at + length);
        at += length;
        const size_t tape_length = at < size ? std::min<size_t>(data[at], size - at - 1) : 0;
        const uint8_t* tape = at < size ? data + at + 1 : data + at;
        at += at < size ? 1 + tape_length : 0;
        if (payload.size() > GUI_PAYLOAD_MAX)
            continue; // the pipe takes no longer frame
        if (code == GUI_REQ_FIRMWARE_UPDATE && names_special_file(payload))
            continue;

        DeviceKey key;
        const bool keyed = decode_device_key(payload.data(), payload.size(), &key);
        backends.begin(tape, tape_length, keyed ? &key : nullptr);
        int replies = 0;
        const bool more = service.handle(code, payload.data(), payload.size(), [&](const std::vector<uint8_t>& reply) {
            check_reply(reply);
            if (code == GUI_REQ_SEARCH_RESULT_QUERY)
                FUZZ_CHECK(reply.size() == SEARCH_RESULT_REPLY_SIZE);
            ++replies;
        });
        FUZZ_CHECK(more == (code != GUI_REQ_EXIT));
        if (code == GUI_REQ_EXIT)
            FUZZ_CHECK(replies == 0);
        else if (code == GUI_REQ_SEARCH_RESULT_QUERY)
            FUZZ_CHECK(replies >= 1);
        else
            FUZZ_CHECK(replies == 1);
        backends.check_managers(service.table());
        if (!more)
            break;
    }
    return 0;
}
