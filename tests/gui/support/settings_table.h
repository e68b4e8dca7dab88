// What tests take from the settings table: the queries a settings read sends, in the table's
// order, so that tests count requests and steps from it (the order itself is held by one test of
// the table), and the reply of a box that holds nothing of a setting.
#pragma once

#include "settings/box_settings.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <algorithm>
#include <optional>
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

// The reply to a settings query that tells an empty text or 0 in the shape of its setting;
// nothing when `code` queries no setting of the table.
inline std::optional<std::vector<uint8_t>> EmptySettingReply(int code)
{
    using namespace guiwire;
    auto shaped = [](boxrows::WireShape wire) {
        if (wire == boxrows::WireShape::ReportServer)
            return reply_report_server(STATUS_OK, 0, "");
        switch (boxrows::number_width(wire)) {
        case 0: return reply_text(STATUS_OK, "");
        case 1: return reply_u8(STATUS_OK, 0);
        case 2: return reply_u16(STATUS_OK, 0);
        default: return reply_u32(STATUS_OK, 0);
        }
    };
    for (const DeviceSetting& s : DeviceSettings())
        if (s.get == code)
            return shaped(s.row->wire);
    for (const PortSetting& s : PortSettings())
        if (s.get == code)
            return shaped(s.row->wire);
    return std::nullopt;
}

} // namespace zgui::fakes
