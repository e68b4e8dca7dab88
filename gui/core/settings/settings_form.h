// What the device settings dialog holds: the values of its controls (which the write job takes),
// the pages it shows them on and the edit fields a refusal names. Plain values; the settings
// table (box_settings.h) says which of them shows which setting of the box.
#pragma once

#include "box_setting_rows.h"

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zgui {

constexpr int TIME_ZONE_COUNT = int(boxrows::TIME_ZONE_COUNT); // UTC-12:00 ... UTC+12:00

// The device settings dialog's values as its controls hold them when the job starts.
struct ConfigValues {
    std::string ServerName; // Edit_ServerName
    int32_t ZoneIndex = 0;  // ComboBox_Zone item: 0 "UTC-12:00" ... 24 "UTC+12:00"
    uint16_t Year = 2000;   // DateTimePicker_Date: 2000 to 2063
    uint8_t Month = 1;
    uint8_t Day = 1;
    uint8_t Hour = 0; // DateTimePicker_Time (milliseconds are not sent)
    uint8_t Minute = 0;
    uint8_t Second = 0;
    std::string TimeServer; // Edit_TimeServer
    bool EnableWeb = false; // CheckBox_EnableWeb, _EnableTelnet, _EnableProtect
    bool EnableTelnet = false;
    bool EnableProtect = false;
    std::string IP; // Edit_IP, Edit_Netmask, Edit_Gateway, Edit_DNS, Edit_DNS_2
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
    bool EnableSNMP = false; // CheckBox_EnableSNMP
    std::string Community;   // Edit_Community, Edit_Location, Edit_Contact
    std::string Location;
    std::string Contact;
    std::string CurrentPWD; // Edit_CurrentPWD, Edit_NewPWD, Edit_ConfirmPWD
    std::string NewPWD;
    std::string ConfirmPWD;
    // The controls of the settings that have no member above, by their row's name: an edit's
    // text, a list's item, a check box.
    std::map<std::string, std::string, std::less<>> other_texts;
    std::map<std::string, int32_t, std::less<>> other_items;
    std::map<std::string, bool, std::less<>> other_switches;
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

using boxrows::SettingsPage;

// One edit field of the dialog, by the name of the setting row it shows (box_setting_rows.h), or
// of a field of the report page or the password page. A setting's edit needs no name here: its
// row's name is its field; the names below are the fields the code names.
struct SettingsField {
    std::string_view name;

    friend constexpr bool operator==(const SettingsField&, const SettingsField&) = default;
    friend constexpr auto operator<=>(const SettingsField&, const SettingsField&) = default;

    static const SettingsField None, ServerName, TimeServer, IP, Netmask, Gateway, DNS, DNS_2, IP6, Prefix, Gateway6,
        DNS6, DNS6_2, Community, Location, Contact, ReportServer, ReportPort, ReportPeriod, CurrentPWD, NewPWD,
        ConfirmPWD;
};

inline constexpr SettingsField SettingsField::None {};
inline constexpr SettingsField SettingsField::ServerName { "ServerName" };
inline constexpr SettingsField SettingsField::TimeServer { "TimeServer" };
inline constexpr SettingsField SettingsField::IP { "IP" };
inline constexpr SettingsField SettingsField::Netmask { "Netmask" };
inline constexpr SettingsField SettingsField::Gateway { "Gateway" };
inline constexpr SettingsField SettingsField::DNS { "DNS" };
inline constexpr SettingsField SettingsField::DNS_2 { "DNS_2" };
inline constexpr SettingsField SettingsField::IP6 { "IPv6" };
inline constexpr SettingsField SettingsField::Prefix { "Prefix" };
inline constexpr SettingsField SettingsField::Gateway6 { "Gateway6" };
inline constexpr SettingsField SettingsField::DNS6 { "DNS6" };
inline constexpr SettingsField SettingsField::DNS6_2 { "DNS6_2" };
inline constexpr SettingsField SettingsField::Community { "Community" };
inline constexpr SettingsField SettingsField::Location { "Location" };
inline constexpr SettingsField SettingsField::Contact { "Contact" };
// The report page's and the password page's own fields (a '#' first: no row's name has one).
inline constexpr SettingsField SettingsField::ReportServer { "#ReportServer" };
inline constexpr SettingsField SettingsField::ReportPort { "#ReportPort" };
inline constexpr SettingsField SettingsField::ReportPeriod { "#ReportPeriod" };
inline constexpr SettingsField SettingsField::CurrentPWD { "#CurrentPWD" };
inline constexpr SettingsField SettingsField::NewPWD { "#NewPWD" };
inline constexpr SettingsField SettingsField::ConfirmPWD { "#ConfirmPWD" };

} // namespace zgui
