// The device settings dialog's decisions: the values its controls show for a device's cached
// settings, which address fields each address mode enables, and the checks OK runs before the
// write job starts (the first field that fails is refused with its own message, page and focus;
// a text that does not fit its field on the box is refused, never cut). No widget here: the
// dialog fills its controls from a SettingsForm and hands one back at OK.
#pragma once

#include "files/language_texts.h"
#include "model/datainfo.h"
#include "model/gui_state.h"
#include "settings/settings_form.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zgui {

struct DeviceSetting;

// The longest new password, in characters (which the password rules keep to ASCII).
constexpr size_t PASSWORD_MAX = boxtext::text_max(boxtext::PASSWORD_SIZE);
// The language key of a field's label ("ID_SERVER_NAME" for the server name); "" for none.
const char* FieldLabelKey(SettingsField field);

// The text an edit field holds in the form (the settings table's edits, the report page's and
// the password boxes); null for SettingsField::None.
const std::string* FieldText(const SettingsForm& form, SettingsField field);
std::string* FieldText(SettingsForm& form, SettingsField field);

// The form of a device's cached settings, through the settings table (texts as cached; a list
// item -1 when the cached value names none; the date and time as packed, whether or not they are
// a real date).
SettingsForm LoadSettingsForm(const CDeviceInfo& device);

// The time zone list's item text: "UTC-12:00" for item 0 ... "UTC-00:00" for item 12 ...
// "UTC+12:00" for item 24.
std::string TimeZoneText(int item);

// The items of a choice's list: its row's items in the language, else its own item texts (the
// time zones), else the values it takes.
std::vector<std::string> ChoiceItemTexts(const DeviceSetting& setting, const LanguageTexts& texts);

// Whether the packed date and time can be shown in the date and time pickers (2000-01-01 to
// 2063-12-31, a real day of that month, a real time of day).
bool IsShowableDateTime(const ConfigValues& values);

// Whether an IPv4 mode item (0 static, 1 DHCP) or an IPv6 mode item (0 static, 1 SLAAC+DHCP,
// 2 disabled) enables its address fields; nothing for an item that names no mode.
std::optional<bool> IPv4FieldsEnabled(int item);
std::optional<bool> IPv6FieldsEnabled(int item);

// 0: the new password may be taken (digits, letters and "_"; length 0 or 4 to 15); 1: it holds
// another character; 2: its length is 1 to 3 or above 15.
int CheckPasswordRules(std::string_view password);

struct SettingsCheck {
    bool passed = true;
    // "" when passed; ID_DUPLICATE_IP reads with ID_UNIQUE_IP, ID_TEXT_TOO_LONG with the field's
    // name and size (SettingsCheckText).
    std::string message_key;
    SettingsPage page = SettingsPage::Basic;
    SettingsField field = SettingsField::None;
    size_t field_size = 0; // ID_TEXT_TOO_LONG: the bytes of the box's field, its terminating zero included
};

// OK's checks; the first that fails is the answer. First the checks of the settings table in its
// order (the texts of the Basic page that must fit their fields on the box, counted in bytes, the
// address checks, the SNMP texts), each followed, when its value would be sent (it differs from
// the cached one), by what the writer needs of it and the engine takes, in every address mode: an
// address text that parses, and box_settings.h's EngineCheck (an IPv6 address in fe80::/10 is
// refused with ID_LINK_LOCAL_IP6). Then the report page (only while its "Modify" box is checked)
// and the password (a filled password box needs a new password the rules allow; an empty one is
// refused too: the engine sets none).
// Another device of the device page with the typed address is a clash (the device with
// `device`'s MAC is not another). The report server is written back normalised when it passes. A
// report port that is no decimal number is refused like one out of range.
SettingsCheck CheckSettings(SettingsForm& form, const GuiState& state, const CDeviceInfo& device);

// The message of a refusal: a text too long names its field and the bytes it holds.
std::string SettingsCheckText(const LanguageTexts& texts, const SettingsCheck& check);

} // namespace zgui
