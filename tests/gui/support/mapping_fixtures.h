// COM mappings for tests: a mapped box with its port mappings, one port mapping, COM-number lists
// written as plain vectors, and mappings put in place through their owner's Load.
#pragma once

#include "com/com_mappings.h"
#include "com/com_number_list.h"
#include "model/datainfo.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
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

// A box as Add COM hands it to the mappings: its address and port count, no ports yet.
inline std::unique_ptr<CComInfo> FoundBox(const std::string& ip, uint8_t port_count)
{
    auto box = std::make_unique<CComInfo>();
    box->IP = ip;
    box->AddressKind = ip.find(':') != std::string::npos ? ADDRESS_KIND_IPV6 : ADDRESS_KIND_IPV4;
    box->PortCount = port_count;
    return box;
}

// The engine's side of the COM ports for the mappings' own methods: it makes and deletes what it
// is asked, but for the numbers it refuses. Its requests read "create 7", "rebuild 7", "delete 5".
struct FakeComPorts : IComPortEngine {
    std::set<uint32_t> refuse;
    std::vector<std::string> requests;

    bool ApplyComMapping(const CComInfo&, const CComPortInfo& port, bool rebuild) override
    {
        requests.push_back((rebuild ? "rebuild " : "create ") + std::to_string(port.ComPort));
        return !refuse.count(port.ComPort);
    }
    bool DeleteComPort(uint32_t com, const std::string&, uint8_t) override
    {
        requests.push_back("delete " + std::to_string(com));
        return !refuse.count(com);
    }
};

// The boxes in place of the mappings, as ZERN.ini would put them (ComMappings::Load): what their
// flags call for is pending, nothing reserved, no deletion recorded.
template <typename... Boxes>
void LoadMappings(ComMappings& mappings, Boxes&&... boxes)
{
    ComInfoList list;
    (list.push_back(std::forward<Boxes>(boxes)), ...);
    mappings.Load(std::move(list));
}

// The mappings loaded so far and one more box after them, loaded again as LoadMappings does.
inline const CComInfo& AppendMapping(ComMappings& mappings, std::unique_ptr<CComInfo> box)
{
    ComInfoList list;
    for (const CComInfo& present : mappings.ComMappingList())
        list.push_back(std::make_unique<CComInfo>(present));
    list.push_back(std::move(box));
    mappings.Load(std::move(list));
    return mappings.ComMappingList().back();
}

} // namespace zgui::fakes
