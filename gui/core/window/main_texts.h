// The main window's texts: the language it starts in, the entries of its language menu, which
// language key each caption, button and column title takes (LocalizeMainForm), and which of Qt's
// translations goes with a language; and the lines of its clock.
#pragma once

#include "com/com_number_list.h"
#include "files/gui_options_file.h"
#include "files/language_file.h"
#include "files/language_texts.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zgui {

// Number of languages the file offers ("ID_NUMBER" of section "Language"; 1 when missing, at
// most 256 because GUI.ini keeps the index in one byte).
int LanguageCount(const LanguageFile& file);

struct LanguageChoice {
    std::string name;  // the section of the language's texts
    uint8_t index = 0; // its number in section "Language"
};

// The language the main window starts in: the one GUI.ini names when it was read, else the file's
// "DefaultLanguage". An index the file does not offer (beyond its count, or without a section
// name) falls back to "DefaultLanguage" and then to language 0, so a stale GUI.ini never turns
// every text into "Error". Without any language file the name is "Error".
LanguageChoice ChooseLanguage(const LanguageFile& file, const GuiOptions& options, bool options_read);

struct LanguageMenuEntry {
    std::string name;    // section name, plain text of section "Language"
    std::string caption; // hex-decoded text of section "Language_group"
    uint8_t index = 0;
    bool checked = false; // the language in use
};

// One entry per language of the file, in order.
std::vector<LanguageMenuEntry> LanguageMenuEntries(const LanguageFile& file, std::string_view current);

// Everything LocalizeMainForm names, and the key of each.
enum class MainText {
    Caption,
    PageDevices,
    DeviceAdd,
    DeviceAssign,
    DeviceConfigure,
    DeviceExport,
    DeviceImport,
    DeviceLogin,
    DeviceLogout,
    DeviceRemove,
    DeviceSearchIp,
    DeviceUpgrade,
    DeviceWeb,
    DeviceColumnNo,
    DeviceColumnType,
    DeviceColumnMac,
    DeviceColumnIp,
    DeviceColumnName,
    DeviceColumnInfo,
    DeviceColumnCom,
    PageComMapping,
    ComAdd,
    ComDisable,
    ComEnable,
    ComExport,
    ComImport,
    ComInput,
    ComModify,
    ComRemove,
    ComColumnNo,
    ComColumnType,
    ComColumnIp,
    ComColumnPort,
    ComColumnComPort,
    ComColumnStatus,
    PageOptions,
    StartMinimized,
    PageAbout,
    PageExit,
    PageLanguage,
    // The information log under the pages: its tab (the name, " - " and its row count) and its
    // list's name, its column titles, and the items of its pop-up menu.
    InfoLog,
    LogColumnNo,
    LogColumnTime,
    LogColumnText,
    LogClear,
    LogSave,
};

struct MainTextKey {
    MainText target;
    const char* key;
};

// In the order LocalizeMainForm sets them.
extern const std::array<MainTextKey, 46> MAIN_FORM_TEXTS;

// The file of Qt's own texts (standard buttons, file choosers) for a language of the language
// file, without folder and extension: "qtbase_zh_CN" for "ChineseS"; "" where Qt's built-in
// English serves ("English", and a language without a known locale).
std::string QtTranslationName(std::string_view language);

// The About dialog's version line: the engine's product version ("Ver:3.9.1") with its label in
// the language of `texts` (ID_VERSION_LABEL) in place of the engine's own "Ver:"; a text the
// engine sent without that label gets it in front, and an empty text stays empty.
std::string VersionLine(std::string_view product_version, const LanguageTexts& texts);

// The main window's clock, kept as its form has it: the first panel of the status bar reads
// "Now: " and the date and time, written once at start; the clock timer that would renew it is
// made and never started, and the status bar is not shown. A tick of that timer would also log
// the COM numbers still pending.
// The status bar's clock line for the local date and time as the user's locale writes them.
std::string ClockLine(const std::string& date_time);
// The information log's line of a clock tick: each pending COM number in decimal followed by a
// blank; "" when none is pending (the tick then logs nothing).
std::string PendingComLine(const ComNumberList& pending);

} // namespace zgui
