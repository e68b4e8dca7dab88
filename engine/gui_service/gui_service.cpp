// The GUI request service's dispatcher and its requests for searching, logging in and out, the
// alive check, configuration rights, the password change and the virtual COM ports. The box
// settings, address, firmware, save, reboot and stub requests are in gui_settings.cpp.
#include "gui_service.h"

#include "box_ports.h"
#include "gui_checks.h"
#include "gui_print.h"
#include "gui_samenet.h"
#include "kyIpc.h"
#include "ky_log.h"
#include "net_address.h"
#include "secret.h"

#include <cstdio>

using namespace guiwire;

namespace {

std::string mac_text(const std::array<uint8_t, 6>& mac)
{
    // Six hex pairs and five colons make 17 characters; the 18th byte holds the ending zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

DiscoveryRecord record_of(const GuiFoundBox& box)
{
    DiscoveryRecord r;
    // Says that more follows: on_search_results sends one such record per box and ends the list
    // with a separate closing record.
    r.more = MORE_RECORD;
    r.mac = mac_text(box.mac);
    // The fields of an address family the box does not have keep the record's defaults.
    if (!box.ipv4.empty()) {
        r.ipv4 = box.ipv4;
        r.netmask = box.netmask;
        r.gateway = box.gateway;
    }
    if (!box.ipv6.empty()) {
        r.ipv6 = box.ipv6;
        r.prefix = uint8_t(box.prefix);
        r.gateway6 = box.gateway6;
    }
    r.model = box.box_name;
    r.server_name = box.server_name;
    r.login_state = 1;
    r.reserved188 = 4;
    r.port_count = uint8_t(box.port_count);
    r.capability = box.capability;
    return r;
}

} // namespace

// The local address list is read here so that same_net() has one to compare with before the first
// alive check renews it.
GuiService::GuiService(GuiBackends& backends) : backends_(backends) { refresh_local_ipv4(); }

GuiService::~GuiService() = default;

void GuiService::refresh_local_ipv4() { local_ipv4_ = get_PCLocal_ipv4(backends_.local_ipv4()); }

// Chooses the route of a request: true leads through a device manager, false through discovery's
// cross-net commands. It uses the list from the last refresh, not the PC's addresses of this
// moment.
bool GuiService::same_net(const std::string& address) const { return same_net_check(address, local_ipv4_) == 1; }

// Requests that carry a device key pass this check right after decoding, before the table or a
// backend is given the key. The code serves only to name the request in the log.
bool GuiService::key_usable(const DeviceKey& key, uint8_t code)
{
    if (netaddr::is_box_address(key.address) && gui_checks::is_mac(key.mac))
        return true;
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s refused: the device key holds no numeric address and MAC\n", req_name(code));
    return false;
}

// Gives the slot of the box's running manager, or -1 when there is none. The table's number is not
// enough by itself, so the backend is asked whether the slot is still in use.
int GuiService::manager_slot(const DeviceKey& key)
{
    int slot = table_.find_deviceInfo_vmccSerial(key.address, key.mac);
    if (slot >= 0 && !backends_.vmcc_slot_used(slot)) {
        // The manager's slot was given back elsewhere: the entry no longer points at it.
        table_.set_deviceInfo_vmccSerial(-1, key.address, key.mac);
        slot = -1;
    }
    return slot;
}

// A slot of -1 is allowed: no manager is ended then, and only the table's note of one is removed.
void GuiService::drop_manager(const DeviceKey& key, int slot)
{
    if (slot >= 0)
        backends_.vmcc_do_delete(slot);
    table_.delete_deviceInfo_vmccSerial(key.address, key.mac);
}

// A manager serves the address it was started for, and the table holds one entry per MAC. When
// that entry is about to take another address (the GUI reaches the same box under a new one:
// after an address change, or by its other address family), the manager of the old address is
// ended: no lookup would find it again, and its slot would be lost until the service ends.
void GuiService::end_manager_of_old_address(const DeviceKey& key)
{
    std::string old_address;
    // Looked up by MAC alone, because the entry still carries the old address and a lookup with
    // the new key would miss it.
    const int slot = table_.mac_vmccSerial(key.mac, &old_address);
    if (slot < 0 || old_address == key.address)
        return;
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "box %s is reached at %s now: the manager %d of %s ends\n", key.mac.c_str(),
           key.address.c_str(), slot, old_address.c_str());
    // A slot that is no longer in use is passed as -1, so the backend is not told to delete it and
    // only the stale table note goes.
    drop_manager({ old_address, key.mac }, backends_.vmcc_slot_used(slot) ? slot : -1);
}

void GuiService::keep_password(const DeviceKey& key, const std::string& password)
{
    // Has to come before the entry is written: once it holds the new address, the old one cannot
    // be read back to find its manager.
    end_manager_of_old_address(key);
    table_.add_deviceInfo_password(key.address, key.mac, password);
}

// Returns the slot of a manager that has reached its box and is noted in the table, or -1. After
// the create, each failing step gives the slot back before returning, so no slot stays taken
// without a table entry.
int GuiService::start_manager(const DeviceKey& key)
{
    end_manager_of_old_address(key);
    int slot = backends_.vmcc_do_create(key.address, boxproto::MGMT_PORT, next_instance());
    if (slot < 0)
        return -1;
    if (backends_.vmcc_check_connect(slot) != 1) {
        // The manager could not reach its box and has ended; its slot is given back.
        backends_.vmcc_do_delete(slot);
        return -1;
    }
    // Later requests find the manager only through this entry, so a manager that cannot be entered
    // is ended again.
    if (table_.add_deviceInfo_vmccSerial(slot, key.address, key.mac) != 0) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "device table full, manager %d ended\n", slot);
        backends_.vmcc_do_delete(slot);
        return -1;
    }
    return slot;
}

// Serves one request and hands its answers to the sink before returning. False comes back only for
// the exit request, which gets no reply; every other code gets at least one, and a search result
// query may get many.
bool GuiService::handle(uint8_t code, const uint8_t* p, size_t n, const GuiReplySink& reply)
{
    const bool stub = code >= GUI_REQ_ARP_ACTION && code <= GUI_REQ_MONITOR_153;
    // A code without a name prints no banner, and neither do the exit request and the stub range.
    if (const char* name = req_name(code); name && code != GUI_REQ_EXIT && !stub)
        GUI_PRINT("########### %s ###########\n", name);
    // Settings are looked up before the switch, so a code that has a descriptor never reaches the
    // cases below.
    if (const SettingDesc* desc = find_setting(code)) {
        reply(desc->is_set ? on_setting_set(*desc, p, n) : on_setting_get(*desc, p, n));
        return true;
    }
    switch (code) {
    case GUI_REQ_SEARCH: reply(on_search(p, n)); break;
    case GUI_REQ_SEARCH_RESULT_QUERY: on_search_results(reply); break;
    case GUI_REQ_LOGIN: reply(on_login(p, n)); break;
    case GUI_REQ_LOGOUT: reply(on_logout(p, n)); break;
    case GUI_REQ_DEVICE_ALIVE_QUERY: reply(on_alive(p, n)); break;
    case GUI_REQ_CFG_AUTH_REQUEST: reply(on_auth_request(p, n)); break;
    case GUI_REQ_CFG_AUTH_RELEASE: reply(on_auth_release(p, n)); break;
    case GUI_REQ_PASSWORD_CHANGE: reply(on_password_change(p, n)); break;
    case GUI_REQ_COM_CREATE:
    case GUI_REQ_COM_REBUILD: reply(on_com_create(code, p, n)); break;
    case GUI_REQ_COM_DELETE: reply(on_com_delete(p, n)); break;
    case GUI_REQ_COM_MAP_QUERY: reply(on_com_map()); break;
    case GUI_REQ_COM_STATUS_QUERY: reply(on_com_status(p, n)); break;
    case GUI_REQ_COM_EXIST_QUERY: reply(on_com_exist(p, n)); break;
    case GUI_REQ_SERIAL_SETTINGS_ASSIGN: reply(on_serial_settings(p, n)); break;
    case GUI_REQ_IP_ASSIGN: reply(on_ip_assign(p, n)); break;
    case GUI_REQ_FIRMWARE_UPDATE: reply(on_firmware_update(p, n)); break;
    case GUI_REQ_SAVE: reply(on_save(p, n)); break;
    case GUI_REQ_REBOOT: reply(on_reboot(p, n)); break;
    case GUI_REQ_PRODUCT_INFO_QUERY:
        reply(reply_product_info("Serial device server series", GUI_SERVICE_VERSION, ""));
        break;
    case GUI_REQ_EXIT: KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "\n%s : GUI_REQ_EXIT\n", KY_TAG_GUI); return false;
    default:
        // A code inside the stub range that has no name is answered like any unknown code, with a
        // logged failure.
        if (stub && req_name(code)) {
            reply(on_stub(code, p, n));
        } else {
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "request code %d is not served\n", code);
            reply(reply_status(STATUS_FAIL));
        }
        break;
    }
    return true;
}

// ---- Search -----------------------------------------------------------------------------------

GuiService::Bytes GuiService::on_search(const uint8_t* p, size_t n)
{
    SearchRequest req;
    if (!decode_search(p, n, &req)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI_REQ_SEARCH refused: malformed request\n");
        return reply_status(STATUS_FAIL);
    }
    const int timeout_s = 2;
    switch (req.mode) {
    case SEARCH_BROADCAST: {
        // An address check runs until a stop; it must end before another search can start.
        if (range_running_)
            backends_.ad_stop();
        range_running_ = false;
        // Lets on_search_results pass on every box again, after an earlier search for one host had
        // narrowed the list.
        one_host_ = false;
        return reply_status(backends_.ad_start_broadcast(timeout_s) == RSP_OK ? STATUS_OK : STATUS_FAIL);
    }
    case SEARCH_HOST_V4:
    case SEARCH_HOST_V6: {
        // Checked before the running search is stopped, so a refused request leaves that search
        // and its filter as they were.
        if (!netaddr::is_box_address(req.address)) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI_REQ_SEARCH refused: the host is no numeric address\n");
            return reply_status(STATUS_FAIL);
        }
        if (range_running_)
            backends_.ad_stop();
        // From here on on_search_results drops boxes whose address differs from this one.
        one_host_ = true;
        searched_ = req.address;
        // The flag follows the outcome: a check that did not start is not stopped before the next
        // search.
        range_running_ = backends_.ad_start_range(timeout_s, req.address) == RSP_OK;
        return reply_status(range_running_ ? STATUS_OK : STATUS_FAIL);
    }
    case SEARCH_STOP: {
        bool ok = backends_.ad_stop() == RSP_OK;
        // When the stop fails the flag stays as it was, so the next search tries again to stop a
        // running check.
        if (ok)
            range_running_ = false;
        return reply_status(ok ? STATUS_OK : STATUS_FAIL);
    }
    default:
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI_REQ_SEARCH refused: mode %u\n", req.mode);
        return reply_status(STATUS_FAIL);
    }
}

// Drains discovery's results, one reply per box, and finishes with one closing reply that tells
// the GUI how the query ended.
void GuiService::on_search_results(const GuiReplySink& reply)
{
    // Each answer taken counts toward the limit, also a box that the one-host filter skips, so the
    // loop ends even if discovery keeps delivering.
    for (int taken = 0; taken < GUI_SEARCH_RESULTS_MAX; ++taken) {
        GuiFoundBox box;
        int answer = backends_.ad_query(&box);
        // Holds defaults only; the last-data answer alone changes its "more" field, and no box
        // data is ever put in it.
        DiscoveryRecord closing;
        if (answer == AD_RSP_QUERY_DATA_AND_PENDIN) {
            DiscoveryRecord r = record_of(box);
            if (one_host_) {
                // The searched address picks the family to compare: one with a colon, such as
                // fe80::1, is held against the record's IPv6 address, any other against its IPv4
                // address.
                const std::string& found = searched_.find(':') != std::string::npos ? r.ipv6 : r.ipv4;
                if (!netaddr::same_address(searched_, found))
                    continue;
            }
            reply(reply_search_result(STATUS_OK, r));
            continue;
        }
        if (answer == AD_RSP_QUERY_LAST_DATA) {
            GUI_PRINT("query result: last value \n");
            closing.more = MORE_LAST;
            reply(reply_search_result(STATUS_OK, closing));
        } else if (answer == AD_RSP_QUERY_NO_DATA) {
            GUI_PRINT(" query result: no data\n");
            reply(reply_search_result(STATUS_OK, closing));
        } else {
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "search results: discovery did not answer (%d)\n", answer);
            reply(reply_search_result(STATUS_FAIL, closing));
        }
        return;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "search results: more than %d records, the rest waits for the next query\n",
           GUI_SEARCH_RESULTS_MAX);
    // The limit was reached without a closing answer from discovery, so a default record closes
    // this batch with an OK status.
    reply(reply_search_result(STATUS_OK, DiscoveryRecord {}));
}

// ---- Login, logout, alive check, configuration rights, password ------------------------------

GuiService::Bytes GuiService::on_login(const uint8_t* p, size_t n)
{
    LoginRequest req;
    if (!decode_login(p, n, &req) || !key_usable(req.key, GUI_REQ_LOGIN)) {
        // The decoder may have filled in the password before a check failed, so it is wiped on
        // this way out too.
        secret::wipe(&req.password);
        return reply_status(STATUS_FAIL);
    }
    const DeviceKey& key = req.key;
    uint8_t status = STATUS_FAIL;
    if (same_net(key.address)) {
        // Login starts no manager itself; it uses the one an earlier alive check left. Without one
        // the answer counts as a refusal, and the box is not asked.
        int slot = manager_slot(key);
        GUI_PRINT("serial_VMCC %0d \n", slot);
        const int answer = slot >= 0 ? backends_.vmcc_auth(slot, GUI_BOX_USER, req.password) : VMCC_RSP_AUTH_FAIL;
        if (answer == VMCC_RSP_AUTH_OK) {
            // This login only proves the password. It is kept for on_auth_request, then the
            // session is closed and the manager ended; the next alive check starts a new one. The
            // logout must come before drop_manager, which takes the slot away.
            keep_password(key, req.password);
            backends_.vmcc_logout(slot);
            drop_manager(key, slot);
            status = STATUS_OK;
        } else if (answer == VMCC_RSP_AUTH_FAIL || answer == VMCC_RSP_AUTH_AGAIN) {
            // Refused (without a manager too): a wrong password costs the pause.
            drop_manager(key, slot);
            GUI_PRINT("Fail IP %s \n", key.address.c_str());
            // Runs before the reply is returned, so the GUI learns of the refusal only after the
            // pause.
            backends_.pause_ms(GUI_LOGIN_FAIL_PAUSE_MS);
        } else {
            // The box said nothing: no password was tried, and the GUI says the box does not answer.
            drop_manager(key, slot);
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "login: the box %s did not answer (%d)\n", key.address.c_str(), answer);
            status = STATUS_NO_ANSWER;
        }
    } else if (!gui_checks::is_crossnet_safe(req.password)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "cross-net login refused: the password holds ';' or a control character\n");
    } else if (backends_.ad_cross_login(key.mac, GUI_BOX_USER, req.password) == RSP_OK) {
        GUI_PRINT("Login ok\n");
        keep_password(key, req.password);
        // As on the manager route, the session was opened just to test the password and is closed
        // at once.
        backends_.ad_cross_logout(key.mac);
        status = STATUS_OK;
    } else {
        GUI_PRINT("Login fail\n");
    }
    // Reached by every outcome once the key was accepted, so the password is cleared in one place.
    secret::wipe(&req.password);
    return reply_status(status);
}

GuiService::Bytes GuiService::on_logout(const uint8_t* p, size_t n)
{
    DeviceKey key;
    if (!decode_device_key(p, n, &key) || !key_usable(key, GUI_REQ_LOGOUT))
        return reply_status(STATUS_FAIL);
    // A manager that an alive check started and no login ended would keep its slot for good.
    int slot = manager_slot(key);
    if (slot >= 0)
        backends_.vmcc_do_delete(slot);
    // Done whether or not a manager was found, and the answer is OK either way.
    table_.clear_deviceInfo(key.address, key.mac);
    GUI_PRINT("Logout ok\n");
    return reply_status(STATUS_OK);
}

GuiService::Bytes GuiService::on_alive(const uint8_t* p, size_t n)
{
    DeviceKey key;
    if (!decode_device_key(p, n, &key) || !key_usable(key, GUI_REQ_DEVICE_ALIVE_QUERY))
        return reply_status(STATUS_FAIL);
    GUI_PRINT("########### Version : %s ###########\n", GUI_SERVICE_VERSION);
    // The PC's addresses can change while the service runs. Rereading them here also sets the list
    // by which later login and rights requests choose their route.
    refresh_local_ipv4();
    // A box on another net is not asked: the answer is OK at once, and no manager is started for
    // it.
    if (!same_net(key.address))
        return reply_status(STATUS_OK);
    if (backends_.ad_alive(key.address) != RSP_OK) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "\n%s : KY_IPC_TYPE__RSP_ERR\n", KY_TAG_GUI);
        return reply_status(STATUS_FAIL);
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "\n%s : KY_IPC_TYPE__RSP_OK\n", KY_TAG_GUI);
    // A running manager is reused, so repeated alive checks do not take up further slots.
    if (manager_slot(key) >= 0)
        return reply_status(STATUS_OK);
    // Discovery has answered for the box, but the check still fails if no manager can connect to
    // it or be entered in the table.
    return reply_status(start_manager(key) >= 0 ? STATUS_OK : STATUS_FAIL);
}

GuiService::Bytes GuiService::on_auth_request(const uint8_t* p, size_t n)
{
    DeviceKey key;
    if (!decode_device_key(p, n, &key) || !key_usable(key, GUI_REQ_CFG_AUTH_REQUEST))
        return reply_status(STATUS_FAIL);
    // Found by MAC alone, so a password kept at login also serves when the GUI reaches the box
    // under another address.
    std::string password = table_.get_deviceInfo_password(key.mac);
    uint8_t status = STATUS_FAIL;
    if (same_net(key.address)) {
        int slot = manager_slot(key);
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "AUTH_REQUEST serial_vmcc %0d\n", slot);
        // Without a manager the answer is set to an error and the request fails. Unlike on_login,
        // there is no pause after a refusal, and the manager stays in both cases until something
        // like on_auth_release ends it.
        int answer = slot >= 0 ? backends_.vmcc_auth(slot, GUI_BOX_USER, password) : RSP_ERR;
        if (answer == VMCC_RSP_AUTH_OK) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "AUTH PASSWORD PASS %d\n", answer);
            status = STATUS_OK;
        } else {
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "AUTH PASSWORD FAIL %d\n", answer);
        }
    } else if (!gui_checks::is_crossnet_safe(password)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI,
               "cross-net login refused: the kept password holds ';' or a control character\n");
    } else {
        // The cross-net session is left open here; on_auth_release closes it.
        status = backends_.ad_cross_login(key.mac, GUI_BOX_USER, password) == RSP_OK ? STATUS_OK : STATUS_FAIL;
    }
    // Clears this local copy of the password; the request itself carried none.
    secret::wipe(&password);
    return reply_status(status);
}

GuiService::Bytes GuiService::on_auth_release(const uint8_t* p, size_t n)
{
    DeviceKey key;
    if (!decode_device_key(p, n, &key) || !key_usable(key, GUI_REQ_CFG_AUTH_RELEASE))
        return reply_status(STATUS_FAIL);
    if (same_net(key.address)) {
        int slot = manager_slot(key);
        GUI_PRINT("AUTH RELEASE IP is %s\n", key.address.c_str());
        if (slot >= 0) {
            // The session is closed while the manager still exists; drop_manager then ends it and
            // removes its table note.
            backends_.vmcc_logout(slot);
            drop_manager(key, slot);
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "AUTH RELEASE PASS %d\n", slot);
        }
    } else {
        backends_.ad_cross_logout(key.mac);
    }
    // Counts each release with a usable key, also when there was no manager to end.
    ++release_counter_;
    return reply_status(STATUS_OK);
}

GuiService::Bytes GuiService::on_password_change(const uint8_t* p, size_t n)
{
    DeviceKey key;
    std::string fresh;
    if (!decode_key_text(p, n, LOGIN_PASSWORD_SIZE, &key, &fresh) || !key_usable(key, GUI_REQ_PASSWORD_CHANGE)) {
        // The new password may already have been decoded when the key turns out unusable, so it is
        // wiped here as well.
        secret::wipe(&fresh);
        return reply_status(STATUS_FAIL);
    }
    if (fresh.empty()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "password change refused: the new password is empty\n");
        return reply_status(STATUS_FAIL);
    }
    // The change goes through a running manager whatever net the box is on; without one it fails,
    // and no cross-net command is tried.
    int slot = manager_slot(key);
    // The GUI sends only the new password; the old one that the box is given comes from the table,
    // as the last login or change left it.
    std::string kept = table_.get_deviceInfo_password(key.mac);
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "name =%s\n", GUI_BOX_USER);
    uint8_t status = STATUS_FAIL;
    if (slot >= 0 && backends_.vmcc_change_password(slot, GUI_BOX_USER, kept, fresh) == RSP_OK) {
        // Stored only after the box has accepted the change, so later rights requests use the new
        // password from then on.
        keep_password(key, fresh);
        // Logs in again with the new password and leaves the manager running, while a failed
        // change ends it.
        backends_.vmcc_login(slot, GUI_BOX_USER, fresh);
        status = STATUS_OK;
    } else {
        // The slot may be -1 here, when the change failed for want of a manager.
        drop_manager(key, slot);
    }
    secret::wipe(&kept);
    secret::wipe(&fresh);
    return reply_status(status);
}

// ---- Virtual COM ports ------------------------------------------------------------------------

GuiService::Bytes GuiService::on_com_create(uint8_t code, const uint8_t* p, size_t n)
{
    ComCreateRequest req;
    if (!decode_com_create(p, n, &req)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s refused: malformed request\n", req_name(code));
        return reply_status(STATUS_FAIL);
    }
    // Any kind other than 0 means IPv6, and the text must belong to that family: kind 0 with
    // "fe80::1" is refused.
    const bool v6 = req.address_kind != 0;
    if (v6 ? !netaddr::is_ipv6(req.address) : !netaddr::is_ipv4(req.address)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s refused: the address is no numeric IPv%d address\n", req_name(code),
               v6 ? 6 : 4);
        return reply_status(STATUS_FAIL);
    }
    // Users count box ports from 1; the bridge counts them from 0.
    if (!boxproto::serial_port_ok(req.box_port)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s refused: box port %d is not %d to %d\n", req_name(code), req.box_port,
               boxproto::SERIAL_PORT_FIRST, boxproto::SERIAL_PORT_LAST);
        return reply_status(STATUS_FAIL);
    }
    // Box port 1 becomes index 0. The range was checked above on the user's number, so the index
    // cannot be negative.
    const int index = req.box_port - 1;
    if (code == GUI_REQ_COM_CREATE)
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "type=%d ip=%s,port=%d\n", int(req.address_kind), req.address.c_str(), index);
    // A copy, because a link-local address may get its interface number added below.
    std::string address = req.address;
    if (v6 && netaddr::is_link_local_v6(address)) {
        // Each box's own interface; without one the bridge looks it up when it connects.
        unsigned scope = backends_.link_local_scope(address);
        // With interface 3, "fe80::1" becomes "fe80::1%3"; the result is cut to 49 characters. A
        // scope of 0 means none was found, and the address goes on unchanged.
        if (scope != 0)
            address = (address + "%" + std::to_string(scope)).substr(0, 49);
    }
    // Create and rebuild share all checks and arguments and differ only in this call.
    int answer = code == GUI_REQ_COM_CREATE ? backends_.zern_create(req.com, v6 ? 1 : 0, address, index)
                                            : backends_.zern_rebuild(req.com, v6 ? 1 : 0, address, index);
    if (code == GUI_REQ_COM_REBUILD)
        GUI_PRINT("zern %0d _return=%0d\n", index, answer);
    return reply_status(answer == RSP_OK ? STATUS_OK : STATUS_FAIL);
}

GuiService::Bytes GuiService::on_com_delete(const uint8_t* p, size_t n)
{
    uint16_t com = 0;
    if (!decode_com_number(p, n, &com))
        return reply_status(STATUS_FAIL);
    return reply_status(backends_.zern_delete(com) == RSP_OK ? STATUS_OK : STATUS_FAIL);
}

GuiService::Bytes GuiService::on_com_map()
{
    com::ComSet coms;
    // A failed scan still sends a map, an empty one, so the status alone tells it from a PC
    // without COM ports.
    if (backends_.zern_scan_comMap(&coms) != ZERN_RSP_SCAN_COMMAP)
        return reply_com_map(STATUS_FAIL, com::ComSet());
    return reply_com_map(STATUS_OK, coms);
}

GuiService::Bytes GuiService::on_com_status(const uint8_t* p, size_t n)
{
    uint16_t com = 0;
    if (!decode_com_number(p, n, &com))
        return reply_u32(STATUS_FAIL, 0);
    GuiPortStatus st;
    // Three outcomes are kept apart: an unknown port is a successful query with state 0, a port
    // that was found has its state worked out below, and any other answer is a failure.
    int answer = backends_.zern_query_port(com, &st);
    if (answer == RSP_ERR)
        return reply_u32(STATUS_OK, 0); // the bridge has no such COM port
    if (answer != ZERN_RSP_QUERY_PORT_OK)
        return reply_u32(STATUS_FAIL, 0);
    // State 0 is not opened, 1 opened but not fully connected, 2 opened with both connections up.
    // Opened with data 1 and control 0 gives 1; a port that is not opened gives 0 whatever its
    // connections say.
    uint32_t state = st.opened != 1 ? 0 : (st.data_connected == 1 && st.ctl_connected == 1) ? 2 : 1;
    return reply_u32(STATUS_OK, state);
}

GuiService::Bytes GuiService::on_com_exist(const uint8_t* p, size_t n)
{
    uint16_t com = 0;
    if (!decode_com_number(p, n, &com))
        return reply_u32(STATUS_FAIL, 0);
    int answer = backends_.zern_query_com(com);
    // Both OK and ERR from the bridge are real answers, sent with an OK status and the value 1 or
    // 0; only something else counts as a failed query.
    if (answer == RSP_OK)
        return reply_u32(STATUS_OK, 1);
    if (answer == RSP_ERR)
        return reply_u32(STATUS_OK, 0);
    return reply_u32(STATUS_FAIL, 0);
}
