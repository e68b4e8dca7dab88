// A box behind a scripted channel that answers the settings reader with plausible settings of a
// two-port box (static IPv4 10.0.0.9/24, IPv6 disabled, port p at 9600 baud with description
// "line p"), and an empty text or 0 for any other setting, and accepts every other request. For the tests of the settings command and dialogs.
#pragma once

#include "fake_channel.h"
#include "settings_table.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <string>
#include <vector>

namespace zgui::fakes {

inline std::vector<ReplyFrame> SettingsBoxReply(const SentFrame& f)
{
    using namespace guiwire;
    const uint8_t port = f.payload.size() > KEY_VALUE_OFFSET ? f.payload[KEY_VALUE_OFFSET] : 0;
    auto one = [&f](Bytes payload) { return std::vector<ReplyFrame> { ReplyTo(f.code, std::move(payload)) }; };
    switch (f.code) {
    case GUI_REQ_FIRMWARE_VERSION: return one(reply_text(STATUS_OK, "2.7.1"));
    case GUI_REQ_UP_TIME_QUERY: return one(reply_u32(STATUS_OK, 3600));
    case GUI_REQ_TIMEZONE_QUERY: return one(reply_u32(STATUS_OK, 21)); // UTC+08:00
    case GUI_REQ_DATE_TIME_QUERY:                                      // 2024-02-29 13:05:09
        return one(reply_u32(STATUS_OK, (24u << 26) | (2u << 22) | (29u << 17) | (13u << 12) | (5u << 6) | 9u));
    case GUI_REQ_TIME_SERVER_QUERY: return one(reply_text(STATUS_OK, "pool.example"));
    case GUI_REQ_CONSOLE_STATE_QUERY: return one(reply_u32(STATUS_OK, 5));
    case GUI_REQ_IP_CONFIG_QUERY: return one(reply_u32(STATUS_OK, 0));
    case GUI_REQ_SUBMASK_QUERY: return one(reply_text(STATUS_OK, "255.255.255.0"));
    case GUI_REQ_GATEWAY_QUERY: return one(reply_text(STATUS_OK, "10.0.0.1"));
    case GUI_REQ_DNS_QUERY: return one(reply_text(STATUS_OK, "10.0.0.2"));
    case GUI_REQ_2_DNS_QUERY: return one(reply_text(STATUS_OK, ""));
    case GUI_REQ_IP6_CONFIG_QUERY: return one(reply_u32(STATUS_OK, 2));
    case GUI_REQ_PREFIX_QUERY: return one(reply_u8(STATUS_OK, 64));
    case GUI_REQ_GATEWAY6_QUERY:
    case GUI_REQ_DNS6_QUERY:
    case GUI_REQ_DNS6_2_QUERY: return one(reply_text(STATUS_OK, ""));
    case GUI_REQ_SNMP_STATE_QUERY: return one(reply_u8(STATUS_OK, 1));
    case GUI_REQ_SNMP_COMMUNITY_QUERY: return one(reply_text(STATUS_OK, "public"));
    case GUI_REQ_SNMP_LOCATION_QUERY: return one(reply_text(STATUS_OK, "rack 4"));
    case GUI_REQ_SNMP_CONTACT_QUERY: return one(reply_text(STATUS_OK, "ops"));
    case GUI_REQ_PORT_DESCRIPTION_QUERY: return one(reply_text(STATUS_OK, "line " + std::to_string(port)));
    case GUI_REQ_BAUDRATE_QUERY: return one(reply_u32(STATUS_OK, 12));
    case GUI_REQ_PARITY_QUERY:
    case GUI_REQ_STOP_BITS_QUERY:
    case GUI_REQ_FLOW_CONTROL_QUERY:
    case GUI_REQ_INTERFACE_TYPE_QUERY: return one(reply_u32(STATUS_OK, 0));
    case GUI_REQ_DATA_BITS_QUERY: return one(reply_u32(STATUS_OK, 3));
    case GUI_REQ_REPORT_SERVER_QUERY: return one(reply_report_server(STATUS_OK, 0, ""));
    case GUI_REQ_REPORT_PORT_QUERY: return one(reply_u16(STATUS_OK, 0));
    case GUI_REQ_REPORT_PERIOD_QUERY: return one(reply_u8(STATUS_OK, 0));
    default: return one(EmptySettingReply(f.code).value_or(Bytes { STATUS_OK }));
    }
}

// The text a request carries after its device key.
inline std::string KeyedText(const SentFrame& f)
{
    if (f.payload.size() <= guiwire::KEY_VALUE_OFFSET)
        return {};
    const char* text = reinterpret_cast<const char*>(f.payload.data()) + guiwire::KEY_VALUE_OFFSET;
    return std::string(text, strnlen(text, f.payload.size() - guiwire::KEY_VALUE_OFFSET));
}

} // namespace zgui::fakes
