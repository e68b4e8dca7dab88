// The two records that many GUI pipe payloads share: DeviceKey (the start of every per-device
// request) and DiscoveryRecord (one found box of a search-result reply). Texts are 8-bit and end
// inside their fields; integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire_bytes.h"

namespace guiwire {

constexpr size_t KEY_ADDRESS_SIZE = 40;
constexpr size_t KEY_MAC_SIZE = 18;
constexpr size_t DEVICE_KEY_SIZE = KEY_ADDRESS_SIZE + KEY_MAC_SIZE; // 58

// The box's address text (its IPv4 address, or its IPv6 address when the GUI works with IPv6)
// and its MAC text ("%02X:%02X:%02X:%02X:%02X:%02X").
struct DeviceKey {
    std::string address;
    std::string mac;
};
// Texts longer than their fields are cut so that each field still ends in a zero.
void encode_device_key(const DeviceKey& key, uint8_t out[DEVICE_KEY_SIZE]);
// false when the payload is shorter than the key or a text fills its field without a zero.
bool decode_device_key(const uint8_t* payload, size_t length, DeviceKey* key);
// The same at a reader's or writer's position, for payloads that begin with the key.
void write_device_key(wire::Writer& w, const DeviceKey& key);
bool read_device_key(wire::Reader& r, DeviceKey* key);

constexpr size_t DISCOVERY_RECORD_SIZE = 196;
constexpr uint32_t MORE_NONE = 0;   // no (more) boxes; the other fields are zero
constexpr uint32_t MORE_RECORD = 1; // this reply carries a box
constexpr uint32_t MORE_LAST = 2;   // the last reply; the other fields are zero

struct DiscoveryRecord {
    uint32_t more = MORE_NONE;
    std::string mac;  // "%02X:%02X:%02X:%02X:%02X:%02X"
    std::string ipv4; // empty when the box reported none
    std::string netmask;
    std::string gateway;
    std::string ipv6; // empty when the box reported none
    uint8_t prefix = 0;
    std::string gateway6;
    std::string model;
    std::string server_name;
    uint32_t login_state = 0;
    uint8_t reserved188 = 0;
    uint8_t port_count = 0;
    uint32_t capability = 0;
};
// Texts longer than their fields are cut so that each field still ends in a zero.
void encode_discovery_record(const DiscoveryRecord& record, uint8_t out[DISCOVERY_RECORD_SIZE]);
// false when fewer than DISCOVERY_RECORD_SIZE bytes are given.
bool decode_discovery_record(const uint8_t* data, size_t length, DiscoveryRecord* record);

} // namespace guiwire
