// Discovery's wire formats, free of I/O: the probes sent to boxes, the two box reply layouts, the
// cross-net commands and their answers, the request records the top process sends to the
// discovery role and the 300-byte query record it gets back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int AD_REPLY4_SIZE = 144;   // the part of an IPv4 reply that is used
constexpr int AD_REPLY6_SIZE = 180;   // the part of an IPv6 reply that is used
constexpr int AD_DATAGRAM_MAX = 1024; // a longer datagram is no reply of a box

// Request and answer records between the top process and the role.
constexpr int AD_QUERY_RECORD_SIZE = 300;
constexpr int AD_BROADCAST_REQ_SIZE = 4;
constexpr int AD_RANGE_REQ_SIZE = 84;
constexpr int AD_CROSS_LOGIN_REQ_SIZE = 120;
constexpr int AD_CROSS_LOGOUT_REQ_SIZE = 40;
constexpr int AD_CROSS_SET_REQ_SIZE = 116; // also the alive request

// One found box as the receivers store it. Texts are always terminated; the fields of the other
// reply kind stay empty (zero).
struct AdDeviceRecord {
    uint32_t prefix = 0; // IPv6 prefix length (IPv6 replies)
    uint8_t mac[6] = {};
    char box_name[40] = {};
    char server_name[20] = {};
    char nic[20] = {}; // "NIC_<n>" in IPv4 replies
    char ipv4[16] = {};
    char gateway[16] = {};
    char netmask[16] = {};
    char ipv6[40] = {};
    char gateway_v6[40] = {};
    uint32_t ports = 0;      // number of serial ports
    uint32_t capability = 0; // 4 bits per port, interface kinds
};

// --- probes ---------------------------------------------------------------------------------

// "0xDXBC;<index>;<local>;<local port>;<target>;<box port>;_DXVR_", sent without a terminator.
std::string ad_broadcast_probe(int index, const std::string& local, int local_port, const std::string& target,
                               int box_port);
// "0xDXMC" and its terminator (7 bytes).
std::string ad_mcast6_probe();
// "0xDXCHECK4", with its terminator (11 bytes, the address check) or without (10, the alive check).
std::string ad_check4_probe(bool with_terminator);
// "0xDXCHECK6" and its terminator (11 bytes).
std::string ad_check6_probe();

// --- replies --------------------------------------------------------------------------------

enum class AdParse {
    Ok,
    Short,        // fewer bytes than the layout needs
    TooLong,      // more than a box reply can be
    Unterminated, // a text field without a terminator inside it
    BadText,      // control characters in a text
    BadAddress,   // an address text that is no address of its family
    BadValue,     // port count, prefix or MAC out of range
};
const char* ad_parse_text(AdParse p);

// Decodes an IPv4 reply (answer to a broadcast probe or an IPv4 address check) into `rec`
// (zeroed first). `nic_index` gets the number after "NIC_" (-1 when the NIC text has none).
AdParse ad_parse_reply4(const uint8_t* data, size_t len, AdDeviceRecord* rec, int* nic_index);
// Decodes an IPv6 reply (answer to the multicast probe or an IPv6 address check).
AdParse ad_parse_reply6(const uint8_t* data, size_t len, AdDeviceRecord* rec);

// The reply layouts, for the box simulator and tests (`out` holds AD_REPLY4_SIZE or
// AD_REPLY6_SIZE bytes; texts are cut to their fields).
void ad_encode_reply4(const AdDeviceRecord& rec, uint8_t* out);
void ad_encode_reply6(const AdDeviceRecord& rec, uint8_t* out);

// --- cross-net commands ---------------------------------------------------------------------

enum class AdCrossKind { Login, Logout, Set };

// Builds the command text ("0xDXCN;<mac>;2;<user>;<password>", "0xDXCN;<mac>;3",
// "0xDXCN;<mac>;0;<name>;<type>;<value>") with the MAC in lower case. A field the box could read
// as a field separator (";", control characters), a MAC that is not six hexadecimal pairs joined
// by ':', or an empty user or setting name is refused: false and `why` set.
bool ad_cross_login_command(const std::string& mac, const std::string& user, const std::string& password,
                            std::string* out, std::string* why);
bool ad_cross_logout_command(const std::string& mac, std::string* out, std::string* why);
bool ad_cross_set_command(const std::string& mac, const std::string& name, int32_t type, const std::string& value,
                          std::string* out, std::string* why);

// The MAC text in lower case when it is six hexadecimal pairs joined by ':'; "" otherwise.
std::string ad_normal_mac(const std::string& mac);

// What an answer datagram says about a cross-net command sent for `mac` (lower case).
enum class AdCrossAnswer {
    NotOurs, // empty, another MAC, too few fields, or a keyword that does not answer this command
    Accepted,
    Refused,
};
AdCrossAnswer ad_cross_answer(const uint8_t* data, size_t len, const std::string& mac, AdCrossKind kind);

// --- top process <-> role records -----------------------------------------------------------

struct AdRangeRequest {
    int32_t timeout = 0;
    std::string address; // at most 79 characters
};
void ad_encode_range(const AdRangeRequest& r, uint8_t out[AD_RANGE_REQ_SIZE]);
bool ad_decode_range(const uint8_t* in, size_t len, AdRangeRequest* r);

struct AdCrossLoginRequest {
    std::string mac, user, password; // 39 characters each
};
void ad_encode_cross_login(const AdCrossLoginRequest& r, uint8_t out[AD_CROSS_LOGIN_REQ_SIZE]);
bool ad_decode_cross_login(const uint8_t* in, size_t len, AdCrossLoginRequest* r);

// Cross-net set; the alive request carries the address in `value`.
struct AdCrossSetRequest {
    int32_t value_type = 0;
    std::string mac;   // 39
    std::string name;  // 30
    std::string value; // 40
};
void ad_encode_cross_set(const AdCrossSetRequest& r, uint8_t out[AD_CROSS_SET_REQ_SIZE]);
bool ad_decode_cross_set(const uint8_t* in, size_t len, AdCrossSetRequest* r);

// The answer to a query, as the top process reads it.
struct AdQueryRecord {
    int32_t prefix = 0;
    uint8_t mac[6] = {};
    std::string ipv4, box_name, server_name, gateway, netmask, ipv6, gateway_v6;
    uint32_t ports = 0;
    uint32_t capability = 0;
};
// The 300 bytes of one stored record; the IPv6 fields only when it has an IPv6 address.
void ad_encode_query(const AdDeviceRecord& rec, uint8_t out[AD_QUERY_RECORD_SIZE]);
// false when the block is short or a text has no terminator.
bool ad_decode_query(const uint8_t* in, size_t len, AdQueryRecord* q);
