// What the device settings dialog holds: the values of its controls (which the write job takes),
// the pages it shows them on and the edit fields a refusal names. Plain values; the settings
// table (box_settings.h) says which of them shows which setting of the box.
#pragma once

#include <cstdint>
#include <string>

namespace zgui {

constexpr int TIME_ZONE_COUNT = 25; // UTC-12:00 ... UTC+12:00

// The device settings dialog's values as its controls hold them when the job starts.
struct ConfigValues {
    std::string ServerName;  // Edit_ServerName
    int32_t ZoneIndex = 0;   // ComboBox_Zone item: 0 "UTC-12:00" ... 24 "UTC+12:00"
    uint16_t Year = 2000;    // DateTimePicker_Date: 2000 to 2063
    uint8_t Month = 1;
    uint8_t Day = 1;
    uint8_t Hour = 0;        // DateTimePicker_Time (milliseconds are not sent)
    uint8_t Minute = 0;
    uint8_t Second = 0;
    std::string TimeServer;  // Edit_TimeServer
    bool EnableWeb = false;  // CheckBox_EnableWeb, _EnableTelnet, _EnableProtect
    bool EnableTelnet = false;
    bool EnableProtect = false;
    std::string IP;          // Edit_IP, Edit_Netmask, Edit_Gateway, Edit_DNS, Edit_DNS_2
    std::string Netmask;
    std::string Gateway;
    std::string DNS;
    std::string DNS_2;
    int32_t IPConfigIndex = 0;  // ComboBox_IPConfig: 0 "Static", 1 "DHCP"
    int32_t IPConfig6Index = 0; // ComboBox_IPConfig6: 0 "Static", 1 "SLAAC+DHCP", 2 "Disable"
    std::string IP6;            // Edit_IP6, Edit_Gateway6, Edit_DNS6, Edit_DNS6_2
    std::string Prefix;         // Edit_Prefix: decimal text
    std::string Gateway6;
    std::string DNS6;
    std::string DNS6_2;
    bool EnableSNMP = false;    // CheckBox_EnableSNMP
    std::string Community;      // Edit_Community, Edit_Location, Edit_Contact
    std::string Location;
    std::string Contact;
    std::string CurrentPWD;     // Edit_CurrentPWD, Edit_NewPWD, Edit_ConfirmPWD
    std::string NewPWD;
    std::string ConfirmPWD;
};

// Everything the dialog's controls hold: the values the write job takes, and the address-report
// values, which are checked but never sent (their page has no tab).
struct SettingsForm {
    ConfigValues values;
    bool ReportModify = false; // the report page's "Modify" box: its fields are enabled and checked
    std::string ReportServer;
    std::string ReportPort;
    std::string ReportPeriod;
};

enum class SettingsPage { Basic, Network, Serial, Snmp, Password, Report };

// The dialog's edit fields.
enum class SettingsField {
    None, ServerName, TimeServer, IP, Netmask, Gateway, DNS, DNS_2, IP6, Prefix, Gateway6, DNS6, DNS6_2,
    Community, Location, Contact, ReportServer, ReportPort, ReportPeriod, CurrentPWD, NewPWD, ConfirmPWD,
};

} // namespace zgui
