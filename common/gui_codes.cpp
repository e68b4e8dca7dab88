// Names of the GUI pipe's request codes (see gui_codes.h); the settings' own are in their rows.
#include "gui_codes.h"

#include "box_setting_rows.h"

namespace guiwire {
namespace {

struct NameRow {
    uint8_t code;
    const char* name;
};

// The order is free, since the search is linear. A code that a settings row carries needs no entry
// here; GUI_REQ_SERIAL_SETTINGS_ASSIGN is in both places, and this table answers for it because it
// is searched first. A new code that is in neither place has no name.
const NameRow kNames[] = {
    { GUI_REQ_SEARCH, "GUI_REQ_SEARCH" },
    { GUI_REQ_SEARCH_RESULT_QUERY, "GUI_REQ_SEARCH_RESULT_QUERY" },
    { GUI_REQ_LOGIN, "GUI_REQ_LOGIN" },
    { GUI_REQ_LOGOUT, "GUI_REQ_LOGOUT" },
    { GUI_REQ_DEVICE_ALIVE_QUERY, "GUI_REQ_DEVICE_ALIVE_QUERY" },
    { GUI_REQ_CFG_AUTH_REQUEST, "GUI_REQ_CFG_AUTH_REQUEST" },
    { GUI_REQ_CFG_AUTH_RELEASE, "GUI_REQ_CFG_AUTH_RELEASE" },
    { GUI_REQ_COM_CREATE, "GUI_REQ_COM_CREATE" },
    { GUI_REQ_COM_REBUILD, "GUI_REQ_COM_REBUILD" },
    { GUI_REQ_COM_DELETE, "GUI_REQ_COM_DELETE" },
    { GUI_REQ_COM_MAP_QUERY, "GUI_REQ_COM_MAP_QUERY" },
    { GUI_REQ_COM_STATUS_QUERY, "GUI_REQ_COM_STATUS_QUERY" },
    { GUI_REQ_COM_EXIST_QUERY, "GUI_REQ_COM_EXIST_QUERY" },
    { GUI_REQ_PASSWORD_CHANGE, "GUI_REQ_PASSWORD_CHANGE" },
    { GUI_REQ_SERIAL_SETTINGS_ASSIGN, "GUI_REQ_SERIAL_SETTINGS_ASSIGN" },
    { GUI_REQ_ARP_ACTION, "GUI_REQ_ARP_ACTION" },
    { GUI_REQ_MONITOR_START, "GUI_REQ_MONITOR_START" },
    { GUI_REQ_MONITOR_QUERY_IP, "GUI_REQ_MONITOR_QUERY_IP" },
    { GUI_REQ_MONITOR_STOP, "GUI_REQ_MONITOR_STOP" },
    { GUI_REQ_MONITOR_PORT_START, "GUI_REQ_MONITOR_PORT_START" },
    { GUI_REQ_MONITOR_PORT_QUERY, "GUI_REQ_MONITOR_PORT_QUERY" },
    { GUI_REQ_MONITOR_PORT_STOP, "GUI_REQ_MONITOR_PORT_STOP" },
    { GUI_REQ_MONITOR_147, "GUI_REQ_MONITOR_147" },
    { GUI_REQ_MONITOR_149, "GUI_REQ_MONITOR_149" },
    { GUI_REQ_MONITOR_151, "GUI_REQ_MONITOR_151" },
    { GUI_REQ_MONITOR_153, "GUI_REQ_MONITOR_153" },
    { GUI_REQ_FIRMWARE_UPDATE, "GUI_REQ_FIRMWARE_UPDATE" },
    { GUI_REQ_SAVE, "GUI_REQ_SAVE" },
    { GUI_REQ_REBOOT, "GUI_REQ_REBOOT" },
    { GUI_REQ_PRODUCT_INFO_QUERY, "GUI_REQ_PRODUCT_INFO_QUERY" },
    { GUI_REQ_EXIT, "GUI_REQ_EXIT" },
};

} // namespace

// Takes an int, so a value above 255 matches nothing instead of wrapping round to a valid code.
const char* req_name(int code)
{
    for (const NameRow& row : kNames)
        if (row.code == code)
            return row.name;
    // Setting codes end up here: 35 is not in kNames and gets its name from the TimeZone row. The
    // result is nullptr when the rows do not know the code either, so a caller that prints it has
    // to check.
    return boxrows::request_name(code);
}

} // namespace guiwire
