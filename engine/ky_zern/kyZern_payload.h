// The bridge's request and reply payloads, shared by the bridge role and the top process:
// ZernCreateRequest, the COM-number payload, ZernPortStatus and the COM map. Little-endian,
// encoded and decoded field by field.
#pragma once

#include "com_set.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int ZERN_CREATE_REQUEST_SIZE = 268;
constexpr int ZERN_COM_PAYLOAD_SIZE = 4;
constexpr int ZERN_PORT_STATUS_SIZE = 48;
constexpr int ZERN_COM_MAP_SIZE = int(com::MAP_SIZE); // the COM map of com_set.h
constexpr int ZERN_ADDRESS_FIELD = 256;

struct ZernCreateRequest {
    int32_t serialNo = 0;          // COM number, 1 to 1024
    int32_t ip_type = 0;           // 0 IPv4, 1 IPv6
    std::string server_ip;         // box address text, at most 255 characters
    int32_t dut_physical_port = 0; // box serial port index, from 0
};

void kyZern_encode_create(const ZernCreateRequest& req, uint8_t out[ZERN_CREATE_REQUEST_SIZE]);
// Decoders take exactly the payload's size: false for any other length (and, for the create
// request, when the address field has no terminator); *out is set only when true.
bool kyZern_decode_create(const uint8_t* in, size_t length, ZernCreateRequest* req);

void kyZern_encode_com(int32_t com, uint8_t out[ZERN_COM_PAYLOAD_SIZE]);
bool kyZern_decode_com(const uint8_t* in, size_t length, int32_t* com);

struct ZernPortStatus {
    int32_t serialNo = 0;
    uint8_t is_created = 0;
    uint32_t cfg0 = 0, cfg1 = 0; // configuration words 0 and 1 last sent
    uint8_t cfg3_low = 0, cfg2_low = 0;
    uint32_t cfg4 = 0, cfg5 = 0, cfg6 = 0;
    int32_t ctl_connected = 0;
    int32_t data_connected = 0;
    int32_t is_opened = 0;
    int32_t line_bits = 0; // bits 0-3 modem bits sent, 4-5 box line state bits 0-1
};

void kyZern_encode_status(const ZernPortStatus& s, uint8_t out[ZERN_PORT_STATUS_SIZE]);
bool kyZern_decode_status(const uint8_t* in, size_t length, ZernPortStatus* s);
