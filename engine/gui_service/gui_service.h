// The GUI request service: turns each GUI request into requests to the discovery role, a box's
// device manager or the bridge, and answers it. One request at a time, on one thread; it keeps
// the device table, the PC's IPv4 list and the search filter between requests.
#pragma once

#include "gui_backends.h"
#include "gui_devtable.h"
#include "gui_codes.h"
#include "gui_payloads.h"
#include "gui_setting_codings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Receives each reply payload of the request being served (in order).
using GuiReplySink = std::function<void(const std::vector<uint8_t>& payload)>;

// The administrator account every login uses, whatever user name the GUI sends.
constexpr const char* GUI_BOX_USER = "rozov";
// The version the service reports.
constexpr const char* GUI_SERVICE_VERSION = "Ver:3.9.1";
// Pause before a refused same-net login is answered.
constexpr int GUI_LOGIN_FAIL_PAUSE_MS = 3000;
// The firmware loader, an outside program.
constexpr const char* GUI_FIRMWARE_LOADER = "nimbrelc";
// Search-result queries take at most this many records in one request.
constexpr int GUI_SEARCH_RESULTS_MAX = 1024;

class GuiService {
public:
    explicit GuiService(GuiBackends& backends);
    ~GuiService();
    GuiService(const GuiService&) = delete;
    GuiService& operator=(const GuiService&) = delete;

    // Serves one request. Returns false for GUI_REQ_EXIT, which gets no reply.
    bool handle(uint8_t code, const uint8_t* payload, size_t length, const GuiReplySink& reply);

    // Reads the PC's IPv4 addresses anew (at start and at every alive check).
    void refresh_local_ipv4();

    const DeviceInfoTable& table() const { return table_; }
    int release_counter() const { return release_counter_; }

private:
    using Bytes = std::vector<uint8_t>;

    // Dispatcher: searching, logins, alive check, configuration rights, COM ports.
    Bytes on_search(const uint8_t* p, size_t n);
    void on_search_results(const GuiReplySink& reply);
    Bytes on_login(const uint8_t* p, size_t n);
    Bytes on_logout(const uint8_t* p, size_t n);
    Bytes on_alive(const uint8_t* p, size_t n);
    Bytes on_auth_request(const uint8_t* p, size_t n);
    Bytes on_auth_release(const uint8_t* p, size_t n);
    Bytes on_password_change(const uint8_t* p, size_t n);
    Bytes on_com_create(uint8_t code, const uint8_t* p, size_t n);
    Bytes on_com_delete(const uint8_t* p, size_t n);
    Bytes on_com_map();
    Bytes on_com_status(const uint8_t* p, size_t n);
    Bytes on_com_exist(const uint8_t* p, size_t n);

    // Box settings, address, firmware, save, reboot, product information and the stubs.
    Bytes on_setting_get(const SettingDesc& desc, const uint8_t* p, size_t n);
    Bytes on_setting_set(const SettingDesc& desc, const uint8_t* p, size_t n);
    Bytes on_serial_settings(const uint8_t* p, size_t n);
    Bytes on_ip_assign(const uint8_t* p, size_t n);
    Bytes on_firmware_update(const uint8_t* p, size_t n);
    Bytes on_save(const uint8_t* p, size_t n);
    Bytes on_reboot(const uint8_t* p, size_t n);
    Bytes on_stub(uint8_t code, const uint8_t* p, size_t n);

    // Helpers.
    bool key_usable(const guiwire::DeviceKey& key, uint8_t code);
    bool same_net(const std::string& address) const;
    int manager_slot(const guiwire::DeviceKey& key);
    void drop_manager(const guiwire::DeviceKey& key, int slot);
    void end_manager_of_old_address(const guiwire::DeviceKey& key);
    int start_manager(const guiwire::DeviceKey& key);
    void keep_password(const guiwire::DeviceKey& key, const std::string& password);
    int next_instance() { return instance_++; }

    GuiBackends& backends_;
    DeviceInfoTable table_;
    std::vector<std::string> local_ipv4_;
    bool one_host_ = false;      // search results are filtered by the searched address
    std::string searched_;       // the searched address
    bool range_running_ = false; // an address check runs until a stop
    int release_counter_ = 0;    // configuration rights given back
    int instance_ = 0;           // last number of every new manager's hook name
};
