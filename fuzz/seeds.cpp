// Writes the fuzz targets' seed corpora: a few valid inputs per target, made with the same
// encoders the programs use, so the seeds follow every change of a wire format. Usage:
// fuzz_seeds <folder>; each target's seeds land in <folder>/<target>/.
#include "files/com_mapping_file.h"
#include "files/gui_options_file.h"
#include "gui_codes.h"
#include "gui_frame.h"
#include "gui_payloads.h"
#include "kyAd_wire.h"
#include "kyIpc.h"
#include "kyZern_ctl.h"
#include "kyZern_payload.h"
#include "vmcc_records.h"
#include "wire_bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
using namespace guiwire;

namespace {

// Seed groups build their inputs as byte vectors and pass them to seed(), which writes one file
// per input below this root. main sets the root from its argument before it calls the first group;
// with the root still empty, the files would land relative to the working directory. Small
// builders such as join, encoded, request, ask and chunks lay the bytes out as the matching target
// reads them. Record layouts follow their encoders, but script step codes, picker numbers and
// reader indexes are written out here and must be changed together with the targets.
std::filesystem::path g_root;

// A file of the same name is replaced, so two seeds of one target need different names or only the
// later one remains. Files left by an earlier run under names no longer used are not removed.
void seed(const char* target, const std::string& name, const Bytes& bytes)
{
    const std::filesystem::path folder = g_root / target;
    // An existing folder is no error here, which lets several seeds share one target's folder and
    // the tool run again over its own output.
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A stream that failed to open stays failed through the write, so this one test covers both
    // cases. The exit leaves the seeds written so far in place.
    if (!out) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (folder / name).c_str());
        std::exit(1);
    }
}

// Copies the string by its length, so zero bytes inside it are kept and no terminating zero is
// added.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A braced list of numbers among the parts becomes a byte vector of its own: { { 7, code },
// payload } gives two bytes and then the payload.
Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// N has to be the size constant that belongs to the encoder: the encoder gets only a pointer and
// cannot tell where the buffer ends. The buffer starts as zeros, so bytes the encoder leaves alone
// are the same on every run.
template <size_t N, typename Encode>
Bytes encoded(Encode encode)
{
    Bytes out(N);
    encode(out.data());
    return out;
}

// ---- the address parser ----------------------------------------------------------------------

void net_address_seeds()
{
    // The counter names the files address0 to address6 in list order, so an address inserted in
    // the middle renames those after it.
    int i = 0;
    for (const char* a : { "192.168.1.10", "0.0.0.0", "::1", "fe80::1%eth0", "::ffff:10.0.0.1",
                           "2001:db8::8:800:200c:417a", "1:2:3:4:5:6:7::" })
        seed("fuzz_net_address", "address" + std::to_string(i++), text(a));
}

// ---- GUI frames and the request service ------------------------------------------------------

const DeviceKey kSameNet { "127.0.0.5", "00:90:E8:00:00:05" };
// The service seeds use this box for a session that starts with the login, while the one for
// kSameNet starts with an alive query.
const DeviceKey kCrossNet { "10.1.2.3", "00:90:E8:00:00:06" };
const DeviceKey kIpv6 { "fe80::5", "00:90:E8:00:00:07" };

// The encoded key is the whole payload of requests such as the alive query, and the leading part
// of the catch-all payload in gui_service_seeds.
Bytes key_bytes(const DeviceKey& k)
{
    Bytes out(DEVICE_KEY_SIZE);
    encode_device_key(k, out.data());
    return out;
}

Bytes login(const DeviceKey& k) { return encode_login({ k, "admin", "secret" }); }

// Shared by the frame seeds and the service seeds, so both targets start from the same serial
// payload.
SerialSettingsRequest serial_settings()
{
    SerialSettingsRequest q;
    q.key = kSameNet;
    q.port = 1;
    q.baud = 115200;
    q.codes.data_bits = 3;
    return q;
}

// The tag is fixed at 7, the same value the seeds without a frame put in their first byte.
Bytes frame(uint8_t code, const Bytes& payload)
{
    Bytes out;
    encode_frame(7, code, payload.data(), payload.size(), &out);
    return out;
}

void gui_frame_seeds()
{
    // Whole frames, and tag, code and payload as the target's second reading takes them.
    seed("fuzz_gui_frame", "login-frame", frame(GUI_REQ_LOGIN, login(kSameNet)));
    seed("fuzz_gui_frame", "search-frame", frame(GUI_REQ_SEARCH, encode_search({ SEARCH_HOST_V4, "127.0.0.5" })));
    seed("fuzz_gui_frame", "busy-notice", encode_notice(PipeNotice::Busy));
    // From here on the inputs have no frame around them: the tag 7, the code, then the bare
    // payload.
    seed("fuzz_gui_frame", "serial",
         join({ { 7, GUI_REQ_SERIAL_SETTINGS_ASSIGN }, encode_serial_settings(serial_settings()) }));
    seed("fuzz_gui_frame", "com-create",
         join({ { 7, GUI_REQ_COM_CREATE }, encode_com_create({ 5, 0, "127.0.0.5", 1 }) }));
    seed("fuzz_gui_frame", "report-server",
         join({ { 7, GUI_REQ_REPORT_SERVER_ASSIGN }, encode_report_server(kSameNet, 0, "127.0.0.9") }));
    seed("fuzz_gui_frame", "port-text",
         join({ { 7, GUI_REQ_PORT_DESCRIPTION_ASSIGN }, encode_port_text(kSameNet, 2, "line 2") }));
    DiscoveryRecord r;
    r.more = MORE_RECORD;
    r.mac = "00:90:E8:00:00:05";
    r.ipv4 = "127.0.0.5";
    r.model = "BOX";
    r.port_count = 2;
    // An answer travels under its request's code plus one, hence the + 1 here and in the two seeds
    // below.
    seed("fuzz_gui_frame", "search-result",
         join({ { 7, GUI_REQ_SEARCH_RESULT_QUERY + 1 }, reply_search_result(STATUS_OK, r) }));
    seed("fuzz_gui_frame", "report-reply",
         join({ { 7, GUI_REQ_REPORT_SERVER_QUERY + 1 }, reply_report_server(STATUS_OK, 0, "127.0.0.9") }));
    seed("fuzz_gui_frame", "product",
         join({ { 7, GUI_REQ_PRODUCT_INFO_QUERY + 1 }, reply_product_info("series", "Ver:1", "") }));
}

// One request of the service target: code, payload length, payload, the roles' answer tape.
Bytes request(uint8_t code, const Bytes& payload, const Bytes& tape = {})
{
    // The payload length is two bytes, low byte first: 300 bytes would give 0x2C, 0x01. It wraps
    // above 65535, and the tape's one-byte count wraps above 255, either of which would shift
    // everything read after it. An empty payload and tape still take four bytes: the code and
    // three zeros.
    Bytes out { code, uint8_t(payload.size()), uint8_t(payload.size() >> 8) };
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(uint8_t(tape.size()));
    out.insert(out.end(), tape.begin(), tape.end());
    return out;
}

void gui_service_seeds()
{
    const Bytes key = key_bytes(kSameNet);
    // The order is that of a whole session: alive query, login, alive query again, then the
    // settings between the configuration authority's request and its release, and last the logout
    // and the exit.
    seed("fuzz_gui_service", "same-net",
         join({ request(GUI_REQ_DEVICE_ALIVE_QUERY, key), request(GUI_REQ_LOGIN, login(kSameNet)),
                request(GUI_REQ_DEVICE_ALIVE_QUERY, key), request(GUI_REQ_CFG_AUTH_REQUEST, key),
                request(GUI_REQ_FIRMWARE_VERSION, key),
                request(GUI_REQ_SERVER_NAME_ASSIGN, encode_key_text(kSameNet, "box", TEXT_VALUE_SIZE)),
                request(GUI_REQ_CONSOLE_STATE_ASSIGN, encode_key_u32(kSameNet, 3)),
                request(GUI_REQ_BAUDRATE_QUERY, encode_key_byte(kSameNet, 1)),
                request(GUI_REQ_SERIAL_SETTINGS_ASSIGN, encode_serial_settings(serial_settings())),
                request(GUI_REQ_PASSWORD_CHANGE, encode_key_text(kSameNet, "fresh", LOGIN_PASSWORD_SIZE)),
                request(GUI_REQ_FIRMWARE_UPDATE, encode_firmware_update(kSameNet, "/etc/passwd")),
                request(GUI_REQ_CFG_AUTH_RELEASE, key), request(GUI_REQ_LOGOUT, key), request(GUI_REQ_EXIT, {}) }));
    // A broadcast, then two boxes: MAC, prefix, IPv4 (yes, .7), IPv6 (no), name and server
    // name lengths, ports, capability; then the last-record answer.
    const Bytes box { 0, 0x00, 0x90, 0xE8, 0, 0, 2, 64, 1, 7, 0, 5, 3, 2, 0x11 };
    // The first result query's tape is two boxes of 15 bytes and the closing byte, 31 in all. The
    // second has one box and closes with 2 instead of 1, so the seed holds both closing values.
    seed("fuzz_gui_service", "search",
         join({ request(GUI_REQ_SEARCH, encode_search({ SEARCH_BROADCAST, "" })),
                request(GUI_REQ_SEARCH_RESULT_QUERY, {}, join({ box, box, { 1 } })),
                request(GUI_REQ_SEARCH, encode_search({ SEARCH_HOST_V4, "127.0.0.7" })),
                request(GUI_REQ_SEARCH_RESULT_QUERY, {}, join({ box, { 2 } })),
                request(GUI_REQ_SEARCH, encode_search({ SEARCH_STOP, "" })) }));
    // The status query and the delete name port 5, which the first request creates; the existence
    // query names port 6 from the rebuild. The second field goes with the address: 0 beside the
    // IPv4 text, 1 beside the IPv6 one.
    seed("fuzz_gui_service", "com-ports",
         join({ request(GUI_REQ_COM_CREATE, encode_com_create({ 5, 0, "127.0.0.5", 1 })),
                request(GUI_REQ_COM_REBUILD, encode_com_create({ 6, 1, "fe80::5", 2 }), { 0, 1 }),
                request(GUI_REQ_COM_STATUS_QUERY, encode_com_number(5), { 1, 1, 1 }),
                request(GUI_REQ_COM_EXIST_QUERY, encode_com_number(6)), request(GUI_REQ_COM_MAP_QUERY, {}, { 1, 2, 0 }),
                request(GUI_REQ_COM_DELETE, encode_com_number(5)) }));
    const Bytes cross = key_bytes(kCrossNet);
    // The reboot comes while the configuration authority is still held, so the release after it
    // reaches a box already told to restart.
    seed("fuzz_gui_service", "cross-net",
         join({ request(GUI_REQ_LOGIN, login(kCrossNet)), request(GUI_REQ_DEVICE_ALIVE_QUERY, cross),
                request(GUI_REQ_CFG_AUTH_REQUEST, cross),
                request(GUI_REQ_IP_ASSIGN, encode_key_text(kCrossNet, "10.1.2.4", KEY_ADDRESS_SIZE)),
                request(GUI_REQ_SAVE, cross), request(GUI_REQ_REBOOT, cross),
                request(GUI_REQ_CFG_AUTH_RELEASE, cross) }));
    // Every request code the service serves, once, after an alive check gave the box a manager:
    // the key, then values every key-led layout can take (port or byte 1 at 58, a u32 5 at 60,
    // an address text at 64).
    Bytes values = key;
    // These six bytes fill offsets 58 to 63: the byte 1, a filler zero, then 5 as a little-endian
    // u32. Adding or removing one would move the address text off offset 64.
    const Bytes after_key { 1, 0, 5, 0, 0, 0 };
    values.insert(values.end(), after_key.begin(), after_key.end());
    Bytes address = text("127.0.0.9");
    // Pads the text with zeros to the full field width.
    address.resize(TEXT_VALUE_SIZE);
    values.insert(values.end(), address.begin(), address.end());
    // The counter is an int because a uint8_t could never reach 256 and the loop would not end.
    // Codes for which req_name gives null get no seed; a code that gains a name gets one without a
    // change here.
    for (int code = 0; code < 256; ++code)
        if (req_name(code))
            seed("fuzz_gui_service", "code-" + std::to_string(code),
                 join({ request(GUI_REQ_DEVICE_ALIVE_QUERY, key), request(uint8_t(code), values) }));
    const Bytes v6 = key_bytes(kIpv6);
    // Two requests are odd on purpose of coverage: an IPv4 address is assigned to a box keyed by
    // IPv6, and the monitor query's payload is 40 letters with no zero byte among them.
    seed("fuzz_gui_service", "ipv6",
         join({ request(GUI_REQ_DEVICE_ALIVE_QUERY, v6),
                request(GUI_REQ_IP6_ASSIGN, encode_key_text(kIpv6, "2001:db8::5", TEXT_VALUE_SIZE)),
                request(GUI_REQ_PREFIX_ASSIGN, encode_key_byte(kIpv6, 64)),
                request(GUI_REQ_REPORT_SERVER_ASSIGN, encode_report_server(kIpv6, 1, "2001:db8::9")),
                request(GUI_REQ_REPORT_SERVER_QUERY, v6),
                request(GUI_REQ_PORT_DESCRIPTION_QUERY, encode_key_byte(kIpv6, 2)),
                request(GUI_REQ_IP_ASSIGN, encode_key_text(kIpv6, "127.0.0.8", KEY_ADDRESS_SIZE)),
                request(GUI_REQ_MONITOR_QUERY_IP, Bytes(40, 'm')), request(GUI_REQ_PRODUCT_INFO_QUERY, {}) }));
}

// ---- discovery -------------------------------------------------------------------------------

void ad_reply_seeds()
{
    // Zeroing the record leaves the unset fields empty and the bytes after each text zero, so the
    // seed comes out the same on every run.
    AdDeviceRecord r {};
    std::snprintf(r.box_name, sizeof r.box_name, "BOX-ONE");
    std::snprintf(r.server_name, sizeof r.server_name, "server");
    std::snprintf(r.nic, sizeof r.nic, "NIC_0");
    const uint8_t mac[6] = { 0x00, 0x90, 0xE8, 0, 0, 2 };
    std::copy(mac, mac + 6, r.mac);
    r.ports = 2;
    r.capability = 0x11;
    std::snprintf(r.ipv4, sizeof r.ipv4, "127.0.0.2");
    std::snprintf(r.gateway, sizeof r.gateway, "127.0.0.1");
    std::snprintf(r.netmask, sizeof r.netmask, "255.0.0.0");
    seed("fuzz_ad_reply", "reply4", encoded<AD_REPLY4_SIZE>([&](uint8_t* o) { ad_encode_reply4(r, o); }));
    // The copy keeps the names, MAC, port count and capability. The IPv4 texts are then emptied by
    // their first character, so this record carries IPv6 addresses alone.
    AdDeviceRecord r6 = r;
    r6.ipv4[0] = r6.gateway[0] = r6.netmask[0] = '\0';
    r6.prefix = 64;
    // The doubled percent sign is printf's escape; the stored text is fe80::2%lo.
    std::snprintf(r6.ipv6, sizeof r6.ipv6, "fe80::2%%lo");
    std::snprintf(r6.gateway_v6, sizeof r6.gateway_v6, "fe80::1");
    seed("fuzz_ad_reply", "reply6", encoded<AD_REPLY6_SIZE>([&](uint8_t* o) { ad_encode_reply6(r6, o); }));
    seed("fuzz_ad_reply", "auth-answer", text("00:90:E8:00:00:02;AUTH;1"));
    // Differs from the answer above in form too: the MAC is in lower case and the text ends with a
    // carriage return and line feed.
    seed("fuzz_ad_reply", "set-answer", text("00:90:e8:00:00:02;ky_set_Ss_IA;0\r\n"));
}

// ---- device managers -------------------------------------------------------------------------

// One 300-byte reply of the box.
Bytes box_reply(const std::string& name, uint32_t value_type, uint32_t word, const std::string& value_text = "")
{
    // The buffer starts as zeros, so a reply with a number, which fills only the first bytes of
    // the value, is still full length and zero to its end.
    Bytes out(KY_VMCC_BOX_REPLY_SIZE);
    wire::Writer w(out.data(), out.size());
    w.text(KY_VMCC_TEXT_SIZE, name);
    w.be32(value_type);
    // Number and text share the same place after the type. A given text wins and word is ignored;
    // an empty text cannot be asked for, since it selects the number.
    if (value_text.empty())
        w.be32(word);
    else
        w.text(KY_VMCC_VALUE_SIZE, value_text);
    return out;
}

// Script steps of the device-manager target: a request (its kind in the target's table and the
// setting name), a record gone out, a chunk of the box's stream.
Bytes ask(uint8_t kind, const std::string& name = "")
{
    // The step byte 0x00 falls in the target's request range, below 0x20. The target takes the
    // name length modulo KY_VMCC_NAME_SIZE, so a name must be shorter than that or its remaining
    // bytes would be read as further steps. A kind of 8 or more is past the target's table and is
    // answered at once.
    return join({ { 0x00, kind, uint8_t(name.size()) }, text(name) });
}
Bytes chunks(const Bytes& stream)
{
    Bytes out;
    // Pieces of 200 bytes split each 300-byte reply, so the framer has to hold a partial one: a
    // single reply becomes chunks of 200 and 100. An empty stream gives no step at all.
    for (size_t at = 0; at < stream.size(); at += 200) {
        const size_t n = std::min<size_t>(200, stream.size() - at);
        out.push_back(0x30);
        // The target adds one to this byte, so 200 bytes are announced as 199. One byte can
        // therefore announce at most 256, the upper limit for the piece size.
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), stream.begin() + long(at), stream.begin() + long(at + n));
    }
    return out;
}

void vmcc_reply_seeds()
{
    seed("fuzz_vmcc_reply", "get-text",
         join({ ask(2, "Ss_FV"), chunks(box_reply("Ss_FV", VMCC_VALUE_TEXT, 0, "1.0.2")) }));
    // The explicit length 7 takes in the literal's terminating zero; without it the string would
    // stop after six characters and the reply would lose its end.
    const Bytes set_ok = text(std::string("set ok", 7));
    // Kind 3 is a set and kind 0 a u32 get, and the replies come in that order. The 7-byte text in
    // front puts the three full replies off the 300-byte grid: the stream is 907 bytes, sent as
    // four chunks of 200 and one of 107.
    seed("fuzz_vmcc_reply", "set-and-get",
         join({ ask(3), ask(0, "Ss_UT"),
                chunks(join({ set_ok, box_reply("ky_set", VMCC_VALUE_U32, 0), box_reply("", VMCC_VALUE_NONE, 0),
                              box_reply("Ss_UT", VMCC_VALUE_U32, 77) })) }));
    seed("fuzz_vmcc_reply", "auth-password",
         join({ ask(5), ask(6),
                chunks(
                    join({ box_reply("AUTH", VMCC_VALUE_U32, 1), box_reply("changepassword", VMCC_VALUE_U32, 1) })) }));
    // Kind 8 is answered at once, while kind 7 waits for its record to go out, which the step 0x20
    // then reports.
    seed("fuzz_vmcc_reply", "reboot", join({ ask(8), ask(7), { 0x20 } }));
}

// ---- the bridge's control channel ------------------------------------------------------------

void zern_ctl_seeds()
{
    // Words go out big-endian, four bytes each, matching the target's feeding of one word at a
    // time.
    auto words = [](std::initializer_list<uint32_t> ws) {
        Bytes out;
        for (uint32_t w : ws) {
            uint8_t b[4];
            wire::put_be32(b, w);
            out.insert(out.end(), b, b + 4);
        }
        return out;
    };
    // A message is a type, a length in bytes and then the value words, so the keep-alive takes two
    // words and the line state three.
    seed("fuzz_zern_ctl", "alive-and-state",
         words({ CROSS_VSP_TYPE__TO_VSP_ALIVE, 0, CROSS_VSP_TYPE__TO_VSP_OB, 4, 0x31 }));
    seed("fuzz_zern_ctl", "states",
         words({ CROSS_VSP_TYPE__TO_VSP_OB, 4, 0x01, CROSS_VSP_TYPE__TO_VSP_OB, 4, 0x0C, 4, 0 }));
    // The type is neither of the two the target lets through, and the length announces 28 bytes
    // where only 12 follow.
    seed("fuzz_zern_ctl", "bad", words({ CROSS_VSP_TYPE__FROM_VSP_CFG, 28, 1, 2, 3 }));
}

// ---- hub links -------------------------------------------------------------------------------

Bytes ipc_message(const char* master, const char* slave, int32_t type, const Bytes& payload)
{
    // Zeroing the header leaves nothing but zeros after each name. The type and the payload length
    // follow it as little-endian words, at the offsets where the target compares them.
    KyIpcHeader h {};
    std::snprintf(h.master_name, sizeof h.master_name, "%s", master);
    std::snprintf(h.slave_name, sizeof h.slave_name, "%s", slave);
    Bytes out(KY_IPC_MESSAGE_HEAD_SIZE);
    kyIpc_encode_header(h, out.data());
    wire::put_le32s(out.data() + KY_IPC_HEADER_SIZE, type);
    wire::put_le32s(out.data() + KY_IPC_HEADER_SIZE + 4, int32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

AdDeviceRecord query_record()
{
    AdDeviceRecord r {};
    std::snprintf(r.ipv4, sizeof r.ipv4, "127.0.0.2");
    std::snprintf(r.box_name, sizeof r.box_name, "BOX-ONE");
    r.mac[1] = 0x90;
    r.ports = 2;
    return r;
}

void ipc_seeds()
{
    // Has to match the name of reader 3 in fuzz_ipc_message.cpp to the letter, because a message
    // handed out must carry its reader's own name. With any other text the manager's seed would
    // yield no message.
    const char* vmcc = "VMCC_127.0.0.2_8889_0_0";
    const Bytes query = encoded<AD_QUERY_RECORD_SIZE>([](uint8_t* o) { ad_encode_query(query_record(), o); });
    const Bytes range = encoded<AD_RANGE_REQ_SIZE>([](uint8_t* o) { ad_encode_range({ 2, "127.0.0.2" }, o); });
    vmcc_req_get_xxx get {};
    std::snprintf(get.name, sizeof get.name, "Ss_FV");
    const Bytes get_bytes = encoded<KY_VMCC_GET_SIZE>([&](uint8_t* o) { vmcc_encode_get(get, o); });
    // The reader (0 MASTER, 1 AD, 3 a device manager), then its link's bytes.
    seed("fuzz_ipc_message", "to-master",
         join({ { 0 },
                ipc_message("MASTER", "AD", AD_RSP_QUERY_DATA_AND_PENDIN, query),
                ipc_message("MASTER", "ZERN", RSP_OK, {}),
                ipc_message("MASTER", vmcc, VMCC_RSP_GET_U32_OK, { 1, 0, 0, 0 }) }));
    // The last message is empty, so the stream ends in the zero high byte of its length. The limit
    // is again 0, and the second reading skips the range request and still has to find the query
    // behind it.
    seed("fuzz_ipc_message", "to-ad",
         join({ { 1 },
                ipc_message("MASTER", "AD", AD_REQ_START_RANGE, range),
                ipc_message("MASTER", "AD", AD_REQ_QUERY, {}) }));
    seed("fuzz_ipc_message", "to-manager",
         join({ { 3 }, ipc_message("MASTER", vmcc, VMCC_REQ_GET_STR_BURSTEND, get_bytes) }));

    // The record picker (see fuzz_ipc_records.cpp), then the record.
    KyHookRecord hook {};
    std::snprintf(hook.name, sizeof hook.name, "%s", vmcc);
    // The id has to be the kind the name belongs to, or the record would decode but miss the
    // target's checks on an admitted name.
    hook.id = KY_HOOK_VMCC;
    hook.verify = 12345;
    seed("fuzz_ipc_records", "hook",
         join({ { 0 }, encoded<KY_IPC_HOOK_RECORD_SIZE>([&](uint8_t* o) { kyIpc_encode_hook_record(hook, o); }) }));
    // The picker is the case number in the target's switch, and each record must be built by the
    // encoder whose decoder that case calls. Renumbering the cases would send these bytes to the
    // wrong decoder.
    seed("fuzz_ipc_records", "range", join({ { 1 }, range }));
    seed("fuzz_ipc_records", "cross-login", join({ { 2 }, encoded<AD_CROSS_LOGIN_REQ_SIZE>([](uint8_t* o) {
                                                       ad_encode_cross_login({ "00:90:e8:00:00:02", "admin", "pw" }, o);
                                                   }) }));
    seed("fuzz_ipc_records", "cross-set",
         join({ { 3 }, encoded<AD_CROSS_SET_REQ_SIZE>([](uint8_t* o) {
                    ad_encode_cross_set({ 3, "00:90:e8:00:00:02", "Ss_IA", "10.0.0.9" }, o);
                }) }));
    seed("fuzz_ipc_records", "query", join({ { 4 }, query }));
    ky_api__vmcc_login_t login {};
    std::snprintf(login.user_name, sizeof login.user_name, "admin");
    std::snprintf(login.password, sizeof login.password, "pw");
    seed("fuzz_ipc_records", "vmcc-login",
         join({ { 5 }, encoded<KY_VMCC_LOGIN_SIZE>([&](uint8_t* o) { vmcc_encode_login(login, o); }) }));
    seed("fuzz_ipc_records", "vmcc-get", join({ { 6 }, get_bytes }));
    vmcc_req_set_x32 set {};
    std::snprintf(set.name, sizeof set.name, "Ss_TZ");
    set.value = 8;
    seed("fuzz_ipc_records", "vmcc-set",
         join({ { 7 }, encoded<KY_VMCC_SET_X32_SIZE>([&](uint8_t* o) { vmcc_encode_set_x32(set, o); }) }));
    vmcc_req_set_ptr set_text {};
    std::snprintf(set_text.name, sizeof set_text.name, "Ss_BS");
    // One letter is a whole text here, since the zeroed record supplies the zero after it.
    set_text.text[0] = 'b';
    seed("fuzz_ipc_records", "vmcc-set-text",
         join({ { 8 }, encoded<KY_VMCC_SET_PTR_SIZE>([&](uint8_t* o) { vmcc_encode_set_ptr(set_text, o); }) }));
    seed("fuzz_ipc_records", "zern-create", join({ { 9 }, encoded<ZERN_CREATE_REQUEST_SIZE>([](uint8_t* o) {
                                                       kyZern_encode_create({ 5, 0, "127.0.0.2", 0 }, o);
                                                   }) }));
    seed("fuzz_ipc_records", "zern-com",
         join({ { 10 }, encoded<ZERN_COM_PAYLOAD_SIZE>([](uint8_t* o) { kyZern_encode_com(5, o); }) }));
    ZernPortStatus status;
    status.serialNo = 5;
    status.is_opened = 1;
    seed("fuzz_ipc_records", "zern-status",
         join({ { 11 }, encoded<ZERN_PORT_STATUS_SIZE>([&](uint8_t* o) { kyZern_encode_status(status, o); }) }));
}

// ---- the GUI's own files -----------------------------------------------------------------------

void gui_file_seeds()
{
    zgui::ComInfoList list;
    auto box = std::make_unique<zgui::CComInfo>();
    box->ModelName = "NV540-4";
    box->ServerName = "line-7";
    box->IP = "192.168.1.20";
    // Port 1 becomes COM 5 and is enabled, port 2 becomes COM 6 and is not, so both states appear
    // in the file.
    for (uint8_t p = 1; p <= 2; ++p) {
        zgui::CComPortInfo port(p);
        port.ComPort = uint16_t(4 + p);
        port.Enabled = p == 1;
        box->Ports.push_back(port);
    }
    // The list takes over the box, and the pointer is null from here on.
    list.push_back(std::move(box));
    // The second box has only an IPv6 address and one port, with its model and server names left
    // unset.
    auto six = std::make_unique<zgui::CComInfo>();
    six->IP = "fe80::5";
    zgui::CComPortInfo port(8);
    port.ComPort = 256;
    port.Enabled = 1;
    six->Ports.push_back(port);
    list.push_back(std::move(six));
    seed("fuzz_gui_ini", "zern-ini", text(zgui::FormatComMappings(list)));
    seed("fuzz_gui_ini", "gui-ini", text(zgui::FormatGuiOptions(0x020001)));
    // Written by hand rather than by the formatters, for bare line feeds, a comment line, a
    // comment after a value, and option keys inside a device section.
    seed("fuzz_gui_ini", "lf-comments-no-end",
         text("; saved by hand\n[Device 3]\nIP=10.0.0.7 ; the lab box\n[Port 2]\nComPort=9\nEnabled=1\n"
              "[Device 4]\nStartMinimized=1\nDefaultLanguage=1\n"));

    // Covers spaces around a value, a key in lower case and a comment line. ID_ODD has three hex
    // digits, so the last one has no partner.
    seed("fuzz_language_file", "languages",
         text("[Language]\r\nID_NUMBER=2\r\n0=English\r\n1=ChineseS\r\nDefaultLanguage=0\r\n"
              "[Language_group]\r\n0=456E676C697368\r\n1=E4B8ADE69687\r\n"
              "[English]\r\nID_OK = OK \r\n; a comment\r\nid_cancel=Cancel\r\n"
              "[ChineseS]\r\nID_OK=E7A1AEE5AE9A\r\nID_ODD=E7A\r\n"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    // Has to come before the first group, since seed() builds its paths from it. The groups
    // themselves share no other state and write different files, so their order is free.
    g_root = argv[1];
    net_address_seeds();
    gui_frame_seeds();
    gui_service_seeds();
    ad_reply_seeds();
    vmcc_reply_seeds();
    zern_ctl_seeds();
    ipc_seeds();
    gui_file_seeds();
    return 0;
}
