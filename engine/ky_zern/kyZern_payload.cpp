// The bridge's request and reply payloads (see kyZern_payload.h).
#include "kyZern_payload.h"

#include "wire_bytes.h"

// Converts the bridge's requests and status between structs and fixed-size little-endian payloads.
// Encoder and decoder of a payload walk the same fields in the same order, so a change to one
// needs the same change in the other. Decoders demand the exact size and write the caller's result
// only on success.
void kyZern_encode_create(const ZernCreateRequest& req, uint8_t out[ZERN_CREATE_REQUEST_SIZE])
{
    wire::Writer w(out, ZERN_CREATE_REQUEST_SIZE);
    w.le32s(req.serialNo);
    w.le32s(req.ip_type);
    // The address takes a fixed-width field, so the box port after it sits at the same offset
    // whatever the address length.
    w.text(ZERN_ADDRESS_FIELD, req.server_ip);
    w.le32s(req.dut_physical_port);
}

bool kyZern_decode_create(const uint8_t* in, size_t length, ZernCreateRequest* req)
{
    if (length != size_t(ZERN_CREATE_REQUEST_SIZE))
        return false;
    wire::Reader r(in, length);
    ZernCreateRequest q;
    bool terminated = false;
    q.serialNo = r.le32s();
    q.ip_type = r.le32s();
    q.server_ip = r.text(ZERN_ADDRESS_FIELD, &terminated);
    q.dut_physical_port = r.le32s();
    if (!r.ok() || !terminated)
        return false;
    *req = q;
    return true;
}

void kyZern_encode_com(int32_t com, uint8_t out[ZERN_COM_PAYLOAD_SIZE]) { wire::put_le32s(out, com); }

// The number's range is not checked here; the table operations that receive it do that.
bool kyZern_decode_com(const uint8_t* in, size_t length, int32_t* com)
{
    if (length != size_t(ZERN_COM_PAYLOAD_SIZE))
        return false;
    *com = wire::get_le32s(in);
    return true;
}

void kyZern_encode_status(const ZernPortStatus& s, uint8_t out[ZERN_PORT_STATUS_SIZE])
{
    wire::Writer w(out, ZERN_PORT_STATUS_SIZE);
    w.le32s(s.serialNo);
    w.u8(s.is_created);
    // Padding puts cfg0 at offset 8.
    w.zeros(3);
    w.le32(s.cfg0);
    w.le32(s.cfg1);
    // The low byte of cfg3 goes before that of cfg2, at offsets 16 and 17; two zero bytes then
    // bring cfg4 to offset 20, and the whole status comes to 48 bytes.
    w.u8(s.cfg3_low);
    w.u8(s.cfg2_low);
    w.zeros(2);
    w.le32(s.cfg4);
    w.le32(s.cfg5);
    w.le32(s.cfg6);
    w.le32s(s.ctl_connected);
    w.le32s(s.data_connected);
    w.le32s(s.is_opened);
    w.le32s(s.line_bits);
}

bool kyZern_decode_status(const uint8_t* in, size_t length, ZernPortStatus* s)
{
    if (length != size_t(ZERN_PORT_STATUS_SIZE))
        return false;
    wire::Reader r(in, length);
    ZernPortStatus v;
    v.serialNo = r.le32s();
    v.is_created = r.u8();
    r.skip(3);
    v.cfg0 = r.le32();
    v.cfg1 = r.le32();
    v.cfg3_low = r.u8();
    v.cfg2_low = r.u8();
    r.skip(2);
    v.cfg4 = r.le32();
    v.cfg5 = r.le32();
    v.cfg6 = r.le32();
    v.ctl_connected = r.le32s();
    v.data_connected = r.le32s();
    v.is_opened = r.le32s();
    v.line_bits = r.le32s();
    if (!r.ok())
        return false;
    *s = v;
    return true;
}
