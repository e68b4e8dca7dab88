// COM mappings for tests: a mapped box with its port mappings, one port mapping, and COM-number
// lists written as plain vectors.
#pragma once

#include "com_number_list.h"
#include "datainfo.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace zgui::fakes {

inline std::vector<uint32_t> Numbers(const ComNumberList& list) { return { list.begin(), list.end() }; }

inline ComNumberList ListOf(std::initializer_list<uint32_t> numbers)
{
    ComNumberList list;
    for (uint32_t n : numbers)
        list.Append(n);
    return list;
}

// Box port `number` on COM `com`; by default a new mapping (enabled, no COM port yet).
inline CComPortInfo MappingPort(uint8_t number, uint16_t com, uint8_t enabled = 1, uint8_t created = 0)
{
    CComPortInfo p(number);
    p.ComPort = com;
    p.Enabled = enabled;
    p.Created = created;
    return p;
}

// A mapped box at `ip` (IPv6 when it holds ':').
inline std::unique_ptr<CComInfo> MappingBox(const std::string& ip, std::vector<CComPortInfo> ports,
                                            const std::string& model = "NV540-4")
{
    auto box = std::make_unique<CComInfo>();
    box->ModelName = model;
    box->IP = ip;
    box->AddressKind = ip.find(':') != std::string::npos ? ADDRESS_KIND_IPV6 : ADDRESS_KIND_IPV4;
    box->Ports = std::move(ports);
    box->PortCount = uint8_t(box->Ports.size());
    return box;
}

} // namespace zgui::fakes
