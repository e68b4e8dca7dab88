// The main window's texts: the language it starts in, the entries of its language menu, and which
// language key each caption, button and column title takes (LocalizeMainForm).
#pragma once

#include "gui_options_file.h"
#include "language_file.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zgui {

// The shown texts of one language: a key's text, "Error" when the key is missing.
class LanguageTexts {
public:
    LanguageTexts(const LanguageFile& file, std::string language) : file_(&file), language_(std::move(language)) {}
    std::string operator()(std::string_view key) const { return file_->Text(language_, key); }
    const std::string& language() const { return language_; }
    const LanguageFile& file() const { return *file_; }

private:
    const LanguageFile* file_;
    std::string language_;
};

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
    RunOnStartup, // shown on Linux, where the entry is a file of the user's own
};

struct MainTextKey {
    MainText target;
    const char* key;
};

// In the order LocalizeMainForm sets them.
extern const std::array<MainTextKey, 41> MAIN_FORM_TEXTS;

} // namespace zgui
