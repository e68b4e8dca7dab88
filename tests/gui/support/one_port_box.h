// The box the flow and processing tests work on: one serial port, both address families.
#pragma once

#include "model/datainfo.h"

#include <memory>
#include <string>

namespace zgui::fakes {

inline std::unique_ptr<CDeviceInfo> OnePortBox(const std::string& mac)
{
    auto device = std::make_unique<CDeviceInfo>();
    device->Mac = mac;
    device->ModelName = "NV540-2";
    device->IPv4 = "192.168.1.11";
    device->IPv6 = "fe80::11";
    device->PortCount = 1;
    return device;
}

} // namespace zgui::fakes
