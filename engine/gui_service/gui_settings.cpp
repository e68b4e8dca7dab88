// The GUI request service's box-settings requests (the get and set families, the serial
// settings word), the IPv4 address assignment, firmware update, save, reboot and the stubs of
// the port-monitor page.
#include "box_ports.h"
#include "gui_checks.h"
#include "gui_print.h"
#include "gui_relay.h"
#include "gui_service.h"
#include "kyIpc.h"
#include "ky_log.h"
#include "net_address.h"
#include "secret.h"
#include "unique_fd.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace guiwire;

namespace {

// The reply of a get that failed: status 0, the value bytes zero, the usual length.
std::vector<uint8_t> failed_get(WireShape shape)
{
    // The cases are grouped as in got_value, so a failed get is built by the same reply function
    // as a good one. Console, the single serial fields and plain words share the default here,
    // because got_value sends them all with reply_u32.
    switch (shape) {
    case WireShape::Text:
    case WireShape::PortText: return reply_text(STATUS_FAIL, "");
    case WireShape::Prefix:
    case WireShape::SnmpState:
    case WireShape::ReportPeriod: return reply_u8(STATUS_FAIL, 0);
    case WireShape::ReportPort: return reply_u16(STATUS_FAIL, 0);
    case WireShape::ReportServer: return reply_report_server(STATUS_FAIL, 0, "");
    default: return reply_u32(STATUS_FAIL, 0);
    }
}

// The reply of a get that worked: the box's word or text in the shape the window reads.
std::vector<uint8_t> got_value(WireShape shape, const GuiToVmccResult& res)
{
    const uint32_t v = res.word;
    switch (shape) {
    case WireShape::Text:
    case WireShape::PortText: return reply_text(STATUS_OK, res.text);
    // The window expects its own bit order, so the box word is translated: 0x1D on the box reads
    // as 5 in the GUI.
    case WireShape::Console: return reply_u32(STATUS_OK, console_box_to_gui(v));
    case WireShape::Prefix: return reply_u8(STATUS_OK, uint8_t(v));
    // Only bit 0 counts as the state, so a box word of 3 is reported as 1.
    case WireShape::SnmpState: return reply_u8(STATUS_OK, uint8_t(v & 1));
    case WireShape::ReportPort:
        // The reply has room for 16 bits. A larger word is still answered with STATUS_OK, but the
        // log shows what was lost: 65537 goes out as 1.
        if (v > 0xFFFF)
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "report port %u does not fit the reply, cut to %u\n", v, v & 0xFFFF);
        return reply_u16(STATUS_OK, uint16_t(v));
    case WireShape::ReportPeriod:
        // The same rule with 8 bits: a period of 300 is logged and goes out as 44.
        if (v > 0xFF)
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "report period %u does not fit the reply, cut to %u\n", v, v & 0xFF);
        return reply_u8(STATUS_OK, uint8_t(v));
    case WireShape::ReportServer:
        return reply_report_server(STATUS_OK, res.text.find(':') != std::string::npos ? 1 : 0, res.text);
    // Each of the five serial shapes unpacks the whole packed word and answers with one field of
    // it. Word 2379 gives data bits 3, stop bits 1, parity 2, flow control 1 and interface 1.
    case WireShape::PortDataBits: return reply_u32(STATUS_OK, unpack_serial_word(v).data_bits);
    case WireShape::PortStopBits: return reply_u32(STATUS_OK, unpack_serial_word(v).stop_bits);
    case WireShape::PortParity: return reply_u32(STATUS_OK, unpack_serial_word(v).parity);
    case WireShape::PortFlow: return reply_u32(STATUS_OK, unpack_serial_word(v).flow);
    case WireShape::PortInterface: return reply_u32(STATUS_OK, unpack_serial_word(v).interface);
    default: return reply_u32(STATUS_OK, v);
    }
}

// Decodes a set request of the setting's shape into the device key and the value to set; a
// byte-sized value (and a per-port text's serial port) also in *byte. false when malformed.
bool decode_set(const SettingDesc& desc, const uint8_t* p, size_t n, DeviceKey* key, GuiToVmccRequest* req,
                uint8_t* byte)
{
    uint16_t word16 = 0;
    uint32_t kind = 0;
    bool decoded = false;
    // The shape decides both the request layout and which member of req receives the value.
    // Whatever was written to the outputs before a false return must not be used; on_setting_set
    // answers STATUS_FAIL at once in that case.
    switch (desc.shape) {
    case WireShape::Text:
    case WireShape::Ipv6Address: return decode_key_text(p, n, TEXT_VALUE_SIZE, key, &req->value_text);
    case WireShape::U32:
    case WireShape::Console: return decode_key_u32(p, n, key, &req->value_u32);
    case WireShape::Prefix:
    case WireShape::SnmpState:
    case WireShape::ReportPeriod:
        // The value goes to *byte for the range checks in set_value_ok and to value_u32 for the
        // box, so a check that changes the value has to change value_u32.
        decoded = decode_key_byte(p, n, key, byte);
        req->value_u32 = *byte;
        return decoded;
    case WireShape::ReportPort:
        decoded = decode_key_u16(p, n, key, &word16);
        req->value_u32 = word16;
        return decoded;
    // The kind in the request is decoded but goes no further: the box receives the text alone, and
    // a later get works the kind out from the colon again.
    case WireShape::ReportServer: return decode_report_server(p, n, key, &kind, &req->value_text);
    case WireShape::PortText:
        decoded = decode_port_text(p, n, key, byte, &req->value_text);
        // Replaces the raw name with its %d that on_setting_set put in. The port is not
        // range-checked yet; set_port_ok does that before anything is sent.
        req->name = setting_name(desc, *byte);
        return decoded;
    // Shapes without a case, such as PortDataBits, cannot be set on their own and end as malformed
    // requests. Their packed word is written as a whole by on_serial_settings.
    default: return false;
    }
}

// A per-port text names a serial port the box has.
bool set_port_ok(const SettingDesc& desc, uint8_t port)
{
    // For other shapes the byte is not a port but a value such as a prefix length, or 0 when
    // unused, so the port range must not be applied to it.
    if (desc.shape != WireShape::PortText || boxproto::serial_port_ok(port))
        return true;
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s refused: serial port %d is not %d to %d\n", req_name(desc.code), port,
           boxproto::SERIAL_PORT_FIRST, boxproto::SERIAL_PORT_LAST);
    return false;
}

// Checks of a decoded value that need no box: a prefix's length and an IPv6 address (its
// link-local check is the caller's). The SNMP state is set as 0 or 1.
bool set_value_ok(const SettingDesc& desc, uint8_t byte, GuiToVmccRequest* req)
{
    const char* name = req_name(desc.code);
    // Changes the request rather than refusing it: a byte of 7 is sent to the box as 1.
    if (desc.shape == WireShape::SnmpState)
        req->value_u32 = byte != 0 ? 1 : 0;
    // 128 is the full length of an IPv6 address and is still accepted; 129 is the first value
    // refused.
    if (desc.shape == WireShape::Prefix && byte > 128) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s refused: prefix %d is longer than 128\n", name, byte);
        return false;
    }
    if (desc.shape == WireShape::Ipv6Address && !netaddr::is_ipv6(req->value_text)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s refused: no numeric IPv6 address\n", name);
        return false;
    }
    return true;
}

} // namespace

// Decodes the key, runs the checks that need no box, then sends one GET through the device's
// manager. Every failure goes through failed_get, so the window receives a reply of the shape it
// asked for with zero values.
GuiService::Bytes GuiService::on_setting_get(const SettingDesc& desc, const uint8_t* p, size_t n)
{
    DeviceKey key;
    uint8_t port = 0;
    // A per-port get has one byte more after the key, the serial port. For other shapes port stays
    // 0, and setting_name ignores it.
    bool decoded
        = boxrows::is_per_port(desc.shape) ? decode_key_byte(p, n, &key, &port) : decode_device_key(p, n, &key);
    if (!decoded || !key_usable(key, desc.code))
        return failed_get(desc.shape);
    if (boxrows::is_per_port(desc.shape) && !boxproto::serial_port_ok(port)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s refused: serial port %d is not %d to %d\n", req_name(desc.code), port,
               boxproto::SERIAL_PORT_FIRST, boxproto::SERIAL_PORT_LAST);
        return failed_get(desc.shape);
    }
    // Among the gets, only the firmware version is restricted to the same net; it is refused here
    // before a manager is looked up.
    if (desc.code == GUI_REQ_FIRMWARE_VERSION && !same_net(key.address))
        return failed_get(desc.shape);

    GuiToVmccRequest req;
    req.operation = GUI_TO_VMCC_GET;
    req.name = setting_name(desc, port);
    req.value_type = boxrows::is_text(desc.shape) ? GUI_TO_VMCC_TEXT : GUI_TO_VMCC_U32;
    req.slot = manager_slot(key);
    GuiToVmccResult res;
    if (kyTop_GuiToVmcc(backends_, req, &res) != 0) {
        // A failed exchange gives up the manager in this slot, as the other handlers here do after
        // a failed box request.
        drop_manager(key, req.slot);
        return failed_get(desc.shape);
    }
    return got_value(desc.shape, res);
}

// Decodes the value, checks it, then sends one SET. Console settings take a GET first, since their
// switches share a word with others. Nothing reaches the box until all the checks have passed.
GuiService::Bytes GuiService::on_setting_set(const SettingDesc& desc, const uint8_t* p, size_t n)
{
    DeviceKey key;
    GuiToVmccRequest req;
    req.operation = GUI_TO_VMCC_SET;
    req.value_type = boxrows::is_text(desc.shape) ? GUI_TO_VMCC_TEXT : GUI_TO_VMCC_U32;
    // The table's name serves as it is for all shapes but PortText, for which decode_set fills in
    // the port.
    req.name = desc.name;
    uint8_t byte = 0;
    if (!decode_set(desc, p, n, &key, &req, &byte)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "%s refused: malformed request\n", req_name(desc.code));
        return reply_status(STATUS_FAIL);
    }
    // The order matters: the port and key are checked first, and set_value_ok comes last because
    // it may also rewrite the value in req. Each helper returning false ends the request before a
    // slot is looked up.
    if (!set_port_ok(desc, byte) || !key_usable(key, desc.code) || !set_value_ok(desc, byte, &req))
        return reply_status(STATUS_FAIL);
    // Kept apart from set_value_ok, which only asks for a numeric IPv6 address. An address such as
    // fe80::1 passes there and is turned down here.
    if (desc.shape == WireShape::Ipv6Address && netaddr::is_link_local_v6(req.value_text)) {
        GUI_PRINT("Another link local address is not accepted ! (FE80::/10)\n");
        return reply_status(STATUS_FAIL);
    }
    req.slot = manager_slot(key);
    if (desc.shape == WireShape::Console) {
        // The box keeps other switches in the same word: only bits 0, 1 and 3 change.
        GuiToVmccRequest get = req;
        get.operation = GUI_TO_VMCC_GET;
        GuiToVmccResult now;
        if (kyTop_GuiToVmcc(backends_, get, &now) != 0) {
            drop_manager(key, req.slot);
            return reply_status(STATUS_FAIL);
        }
        // Combines the word just read with the GUI's bits. If the read had failed there would be
        // no word to keep the other switches from, which is why that case returns without writing.
        req.value_u32 = console_gui_to_box(req.value_u32, now.word);
    }
    if (desc.shape == WireShape::Prefix)
        GUI_PRINT("prefix sernum =%0d \n", req.slot);
    GuiToVmccResult res;
    int failed = kyTop_GuiToVmcc(backends_, req, &res);
    if (desc.shape == WireShape::Prefix)
        GUI_PRINT("vmcc prefix =%d \n", failed);
    if (failed) {
        drop_manager(key, req.slot);
        return reply_status(STATUS_FAIL);
    }
    return reply_status(STATUS_OK);
}

// Writes one port's line settings as two box settings: the packed word "SP_P%d_DC" and then the
// baud rate "SP_P%d_BR". The GUI gets a single status that covers both.
GuiService::Bytes GuiService::on_serial_settings(const uint8_t* p, size_t n)
{
    SerialSettingsRequest r;
    if (!decode_serial_settings(p, n, &r)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI_REQ_SERIAL_SETTINGS_ASSIGN refused: malformed request\n");
        return reply_status(STATUS_FAIL);
    }
    if (!key_usable(r.key, GUI_REQ_SERIAL_SETTINGS_ASSIGN))
        return reply_status(STATUS_FAIL);
    // The codes are checked before packing, because pack_serial_word does not mask its fields: a
    // data-bits code of 8 would spill into the stop bits.
    if (!boxproto::serial_port_ok(r.port) || !serial_codes_fit(r.codes)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI,
               "GUI_REQ_SERIAL_SETTINGS_ASSIGN refused: port %d, codes %u %u %u %u %u out of range\n", r.port,
               r.codes.data_bits, r.codes.stop_bits, r.codes.parity, r.codes.flow, r.codes.interface);
        return reply_status(STATUS_FAIL);
    }
    char name[40];
    GuiToVmccRequest req;
    req.operation = GUI_TO_VMCC_SET;
    req.value_type = GUI_TO_VMCC_U32;
    req.slot = manager_slot(r.key);
    std::snprintf(name, sizeof name, "SP_P%d_DC", r.port);
    req.name = name;
    req.value_u32 = pack_serial_word(r.codes);
    GuiToVmccResult res;
    bool ok = kyTop_GuiToVmcc(backends_, req, &res) == 0;
    // The baud rate is sent only after the box took the packed word. The request is reused, with
    // just the name and value replaced, so type and slot carry over.
    if (ok) {
        std::snprintf(name, sizeof name, "SP_P%d_BR", r.port);
        req.name = name;
        req.value_u32 = r.baud;
        ok = kyTop_GuiToVmcc(backends_, req, &res) == 0;
    }
    if (!ok) {
        drop_manager(r.key, req.slot);
        return reply_status(STATUS_FAIL);
    }
    return reply_status(STATUS_OK);
}

// Sets a box's IPv4 address by one of two routes. A box on another net is reached through the
// discovery role with a login and a set; a box on the same net goes through its device manager,
// which is started and logged in first if there is none.
GuiService::Bytes GuiService::on_ip_assign(const uint8_t* p, size_t n)
{
    DeviceKey key;
    std::string address;
    if (!decode_key_text(p, n, KEY_ADDRESS_SIZE, &key, &address) || !key_usable(key, GUI_REQ_IP_ASSIGN))
        return reply_status(STATUS_FAIL);
    if (!netaddr::is_ipv4(address)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI_REQ_IP_ASSIGN refused: the new address is no numeric IPv4 address\n");
        return reply_status(STATUS_FAIL);
    }
    const bool same = same_net(key.address);
    GUI_PRINT("IP_ASSIGN in \"%s\"\n", same ? "Same Net" : "Cross Net");
    // A working copy of the password kept for this MAC address. Each return below this point wipes
    // it first, and a new return has to do the same.
    std::string password = table_.get_deviceInfo_password(key.mac);
    uint8_t status = STATUS_FAIL;
    if (!same) {
        // The check comes before the login, so a password with ';' or a control character is not
        // sent across nets. In that case, and when the login is refused, status keeps its initial
        // STATUS_FAIL.
        if (!gui_checks::is_crossnet_safe(password))
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI,
                   "cross-net login refused: the kept password holds ';' or a control character\n");
        else if (backends_.ad_cross_login(key.mac, GUI_BOX_USER, password) == RSP_OK)
            status = backends_.ad_cross_set(3, key.mac, "Ss_IA", address) == RSP_OK ? STATUS_OK : STATUS_FAIL;
        secret::wipe(&password);
        return reply_status(status);
    }
    int slot = manager_slot(key);
    if (slot < 0) {
        // start_manager runs only if the box answers the alive request, and slot changes only
        // then. When either step fails there is no new manager to drop, so only the password needs
        // clearing.
        if (backends_.ad_alive(key.address) != RSP_OK || (slot = start_manager(key)) < 0) {
            secret::wipe(&password);
            return reply_status(STATUS_FAIL);
        }
        // A newly started manager has to log in before it can be used for the set. An existing one
        // skips this step, so the kept password is not sent again.
        if (backends_.vmcc_auth(slot, GUI_BOX_USER, password) != VMCC_RSP_AUTH_OK) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "GUI_REQ_IP_ASSIGN: the box refused the kept password\n");
            drop_manager(key, slot);
            secret::wipe(&password);
            return reply_status(STATUS_FAIL);
        }
    }
    // The login is done and the set below does not need the password, so it is cleared before the
    // box is contacted again.
    secret::wipe(&password);
    GUI_PRINT("IP_device %s / IP %s\n", key.address.c_str(), address.c_str());
    GuiToVmccRequest req;
    req.operation = GUI_TO_VMCC_SET;
    req.name = "Ss_IA";
    req.value_type = GUI_TO_VMCC_TEXT;
    req.slot = slot;
    req.value_text = address;
    GuiToVmccResult res;
    if (kyTop_GuiToVmcc(backends_, req, &res) != 0) {
        drop_manager(key, slot);
        return reply_status(STATUS_FAIL);
    }
    return reply_status(STATUS_OK);
}

// Checks the file and the loader first, then puts the box into update mode and starts the loader.
// The order keeps the box out of update mode when the PC lacks the file or the program.
GuiService::Bytes GuiService::on_firmware_update(const uint8_t* p, size_t n)
{
    const Bytes refused = reply_firmware(STATUS_FAIL, 0, 0, 0);
    DeviceKey key;
    std::string path;
    if (!decode_key_text(p, n, FIRMWARE_PATH_MAX + 1, &key, &path) || !key_usable(key, GUI_REQ_FIRMWARE_UPDATE))
        return refused;
    if (!same_net(key.address))
        return refused;
    int slot = manager_slot(key);
    // Shared exit for failures once the slot is known: logs the reason, drops the manager and
    // returns the all-zero refusal. The open failure below does not use it, because its reply
    // differs.
    auto refuse = [&](const char* why) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "firmware update of %s not started: %s\n", key.address.c_str(), why);
        drop_manager(key, slot);
        return refused;
    };
    // PATH_MAX counts the terminating zero, so a path of exactly that length is already too long.
    if (path.empty() || path.size() >= PATH_MAX || path.find('"') != std::string::npos)
        return refuse("the file path is empty, too long or holds a double quote");
    // Opened only to see whether it can be read; the temporary closes the descriptor at the end of
    // the condition, and the loader gets the path, not the descriptor.
    if (!plat::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "firmware update of %s not started: the file cannot be opened\n",
               key.address.c_str());
        drop_manager(key, slot);
        // Answered with STATUS_OK and a result code, so the window can tell an unreadable file
        // from a refused request.
        return reply_firmware(STATUS_OK, FIRMWARE_CANNOT_OPEN, 0, 0);
    }
    std::string loader = backends_.find_program(GUI_FIRMWARE_LOADER);
    if (loader.empty())
        return refuse("the firmware loader nimbrelc is not installed");

    GuiToVmccRequest req;
    req.operation = GUI_TO_VMCC_SET;
    req.name = "Ss_Oe";
    req.value_type = GUI_TO_VMCC_U32;
    req.slot = slot;
    req.value_u32 = 5;
    GuiToVmccResult res;
    if (kyTop_GuiToVmcc(backends_, req, &res) != 0)
        return refuse("the box did not take the update mode");

    // A link-local address is valid only on one interface, so its scope number picks the name:
    // scope 2 gives "eth2". Other addresses use "eth1".
    unsigned iface = netaddr::is_link_local_v6(key.address) ? backends_.link_local_scope(key.address) : 1;
    std::vector<std::string> argv
        = { GUI_FIRMWARE_LOADER,           "k", key.address, std::to_string(boxproto::FIRMWARE_PORT),
            "eth" + std::to_string(iface), path };
    int rc = backends_.start_program(loader, argv);
    if (rc != 0)
        return refuse("the firmware loader cannot be started");
    KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "firmware loader started for %s\n", key.address.c_str());
    // The manager is dropped on success too, so no slot is kept for the box while the loader works
    // on it.
    drop_manager(key, slot);
    return reply_firmware(STATUS_OK, FIRMWARE_STARTED, FIRMWARE_UPLOAD_SECONDS, REBOOT_SECONDS);
}

// Sends the save command, value 2 of "Ss_Oe", through the manager on the same net and through the
// discovery role otherwise. The cross-net call takes the value as text, the manager takes it as a
// number.
GuiService::Bytes GuiService::on_save(const uint8_t* p, size_t n)
{
    DeviceKey key;
    if (!decode_device_key(p, n, &key) || !key_usable(key, GUI_REQ_SAVE))
        return reply_status(STATUS_FAIL);
    const bool same = same_net(key.address);
    GUI_PRINT("SAVE = %0d, %s\n", same ? 1 : 0, key.address.c_str());
    if (!same)
        return reply_status(backends_.ad_cross_set(1, key.mac, "Ss_Oe", "2") == RSP_OK ? STATUS_OK : STATUS_FAIL);
    GuiToVmccRequest req;
    req.operation = GUI_TO_VMCC_SET;
    req.name = "Ss_Oe";
    req.value_type = GUI_TO_VMCC_U32;
    req.slot = manager_slot(key);
    req.value_u32 = 2;
    GuiToVmccResult res;
    if (kyTop_GuiToVmcc(backends_, req, &res) != 0) {
        drop_manager(key, req.slot);
        return reply_status(STATUS_FAIL);
    }
    return reply_status(STATUS_OK);
}

GuiService::Bytes GuiService::on_reboot(const uint8_t* p, size_t n)
{
    DeviceKey key;
    // The reboot time is part of the reply even on failure; the status byte alone tells whether
    // the command was accepted.
    if (!decode_device_key(p, n, &key) || !key_usable(key, GUI_REQ_REBOOT))
        return reply_u8(STATUS_FAIL, REBOOT_SECONDS);
    const bool same = same_net(key.address);
    GUI_PRINT("REBOOT = %0d, %s\n", same ? 1 : 0, key.address.c_str());
    bool ok;
    if (same) {
        GuiToVmccRequest req;
        req.operation = GUI_TO_VMCC_SET;
        req.name = "Ss_Oe";
        req.value_type = GUI_TO_VMCC_U32;
        req.slot = manager_slot(key);
        req.value_u32 = 1;
        GuiToVmccResult res;
        ok = kyTop_GuiToVmcc(backends_, req, &res) == 0;
        // The box restarts: its manager's link ends either way.
        drop_manager(key, req.slot);
    } else {
        // No manager is looked up on this route, so there is none to drop.
        ok = backends_.ad_cross_set(1, key.mac, "Ss_Oe", "1") == RSP_OK;
    }
    return reply_u8(ok ? STATUS_OK : STATUS_FAIL, REBOOT_SECONDS);
}

GuiService::Bytes GuiService::on_stub(uint8_t code, const uint8_t* p, size_t n)
{
    // The reply carries request bytes from offset 1 on, zero beyond the request's own bytes.
    auto echo = [&](size_t count) {
        // The reply length depends on count alone. A 10-byte request with count 32 gives 33 bytes:
        // the status, 9 copied bytes and 23 zeros. The i < n test keeps the copy inside the
        // request.
        Bytes out(1 + count, 0);
        out[0] = STATUS_OK;
        for (size_t i = 1; i <= count && i < n; ++i)
            out[i] = p[i];
        return out;
    };
    switch (code) {
    case GUI_REQ_ARP_ACTION: {
        GUI_PRINT(" GUI_REQ_ARP_ACTION \n");
        size_t len = 0;
        // Measures the text after the first byte, up to a zero byte or the end of the request.
        // "ab" gives a length of 2 and a 3-byte reply without a closing zero; an empty request
        // gives the status byte alone.
        while (1 + len < n && p[1 + len] != 0)
            ++len;
        return echo(len);
    }
    case GUI_REQ_MONITOR_START: GUI_PRINT("GUI_REQ_MONITOR_START \n"); return reply_status(STATUS_OK);
    case GUI_REQ_MONITOR_QUERY_IP: GUI_PRINT("GUI_REQ_MONITOR_QUERY_IP\n"); return echo(32);
    case GUI_REQ_MONITOR_STOP: GUI_PRINT(" GUI_REQ_MONITOR_STOP \n"); return reply_status(STATUS_OK);
    case GUI_REQ_MONITOR_PORT_START: GUI_PRINT("GUI_REQ_MONITOR_PORT_START  \n"); return reply_status(STATUS_OK);
    case GUI_REQ_MONITOR_PORT_QUERY: GUI_PRINT("GUI_REQ_MONITOR_PORT_QUERY \n"); return echo(264);
    case GUI_REQ_MONITOR_PORT_STOP: GUI_PRINT("GUI_REQ_MONITOR_PORT_STOP \n"); return reply_status(STATUS_OK);
    case GUI_REQ_MONITOR_149: return echo(84);
    case GUI_REQ_MONITOR_151: return reply_u16(STATUS_OK, 6601);
    default: return reply_status(STATUS_OK);
    }
}
