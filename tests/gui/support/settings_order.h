// The queries a settings read sends, as the settings table orders them, so that tests count
// requests and steps from the table (the order itself is held by one test of the table).
#pragma once

#include "settings/box_settings.h"

#include <algorithm>
#include <vector>

namespace zgui::fakes {

// The queries of a read of a box with `ports` serial ports, after its alive query: the device
// settings, every port's settings, then the device settings that come after the ports.
inline std::vector<int> ReadQueries(int ports)
{
    std::vector<int> codes;
    auto device = [&](bool after_ports) {
        for (const DeviceSetting& s : DeviceSettings())
            if (s.get && ComesAfterPorts(s) == after_ports)
                codes.push_back(s.get);
    };
    device(false);
    for (int p = 0; p < ports; ++p)
        for (const PortSetting& s : PortSettings())
            codes.push_back(s.get);
    device(true);
    return codes;
}

// How many queries of such a read go before the first with `code`.
inline int QueriesBefore(int code, int ports)
{
    const std::vector<int> codes = ReadQueries(ports);
    return int(std::find(codes.begin(), codes.end(), code) - codes.begin());
}

} // namespace zgui::fakes
