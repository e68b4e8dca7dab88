// DeviceKey and DiscoveryRecord (see gui_records.h).
#include "gui_records.h"

#include "box_texts.h"
#include "wire_bytes.h"

namespace guiwire {

// Turns device keys and discovery records into fixed-size byte layouts and back. The fields carry
// no tags or lengths, so writer and reader must go through them in the same order and with the
// same widths. The buffer forms of the key calls wrap the cursor forms, which larger payloads can
// use in place. Both decoders fill a local value and move it out only on success, so a failed call
// leaves the caller's object untouched.
void write_device_key(wire::Writer& w, const DeviceKey& key)
{
    w.text(KEY_ADDRESS_SIZE, key.address);
    w.text(KEY_MAC_SIZE, key.mac);
}

bool read_device_key(wire::Reader& r, DeviceKey* key)
{
    bool address_ended = false, mac_ended = false;
    DeviceKey k;
    k.address = r.text(KEY_ADDRESS_SIZE, &address_ended);
    k.mac = r.text(KEY_MAC_SIZE, &mac_ended);
    if (!r.ok() || !address_ended || !mac_ended)
        return false;
    *key = std::move(k);
    return true;
}

void encode_device_key(const DeviceKey& key, uint8_t out[DEVICE_KEY_SIZE])
{
    wire::Writer w(out, DEVICE_KEY_SIZE);
    write_device_key(w, key);
}

bool decode_device_key(const uint8_t* payload, size_t length, DeviceKey* key)
{
    wire::Reader r(payload, length);
    return read_device_key(r, key);
}

void encode_discovery_record(const DiscoveryRecord& r, uint8_t out[DISCOVERY_RECORD_SIZE])
{
    wire::Writer w(out, DISCOVERY_RECORD_SIZE);
    w.le32(r.more);
    w.text(18, r.mac);
    w.text(16, r.ipv4);
    w.text(16, r.netmask);
    w.text(16, r.gateway);
    w.text(40, r.ipv6);
    w.u8(r.prefix);
    w.text(40, r.gateway6);
    // The other fields and gaps take 164 bytes, so the model and server name widths must add up to
    // 32 to fill the 196-byte record.
    w.text(boxtext::MODEL_SIZE, r.model);
    w.text(boxtext::SERVER_NAME_SIZE, r.server_name);
    w.zeros(1);
    w.le32(r.login_state);
    w.u8(r.reserved188);
    w.u8(r.port_count);
    w.zeros(2);
    w.le32(r.capability);
}

bool decode_discovery_record(const uint8_t* data, size_t length, DiscoveryRecord* r)
{
    if (length < DISCOVERY_RECORD_SIZE)
        return false;
    // The reader is bounded to one record, so extra input bytes are ignored.
    wire::Reader in(data, DISCOVERY_RECORD_SIZE);
    DiscoveryRecord v;
    v.more = in.le32();
    v.mac = in.text(18);
    v.ipv4 = in.text(16);
    v.netmask = in.text(16);
    v.gateway = in.text(16);
    v.ipv6 = in.text(40);
    v.prefix = in.u8();
    v.gateway6 = in.text(40);
    v.model = in.text(boxtext::MODEL_SIZE);
    v.server_name = in.text(boxtext::SERVER_NAME_SIZE);
    in.skip(1);
    v.login_state = in.le32();
    v.reserved188 = in.u8();
    v.port_count = in.u8();
    in.skip(2);
    v.capability = in.le32();
    if (!in.ok())
        return false;
    *r = std::move(v);
    return true;
}

} // namespace guiwire
