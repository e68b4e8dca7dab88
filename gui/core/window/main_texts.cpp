// The main window's texts (see main_texts.h).
#include "window/main_texts.h"

#include <string>

namespace zgui {

namespace {

// Turns the sections of a language file into the texts the main window needs. The language count
// is clamped first, and both the choice of the start language and the menu entries are bounded by
// it. The choice tries candidate indexes in order of preference, while the menu walks all indexes
// and marks the one whose name matches the language in use. A fixed table ties window parts to
// text keys, and small helpers format the version, clock and pending COM lines. The functions keep
// no state between calls.
constexpr std::string_view LANGUAGE_SECTION = "Language";
constexpr std::string_view GROUP_SECTION = "Language_group";
constexpr int LANGUAGES_MAX = 256;

// The section name of language `index`, "" when the file names none.
std::string LanguageName(const LanguageFile& file, int index)
{
    return file.ReadString(LANGUAGE_SECTION, std::to_string(index), "");
}

} // namespace

int LanguageCount(const LanguageFile& file)
{
    int n = file.ReadInteger(LANGUAGE_SECTION, "ID_NUMBER", 1);
    // At least one language counts even for 0 or a negative number, so index 0 passes the range
    // test in ChooseLanguage.
    if (n < 1)
        return 1;
    // With at most 256 languages the highest index is 255, which the uint8_t casts below keep
    // unchanged.
    return n > LANGUAGES_MAX ? LANGUAGES_MAX : n;
}

// Collects up to three indexes, best first, and returns the first that is in range and has a name.
LanguageChoice ChooseLanguage(const LanguageFile& file, const GuiOptions& options, bool options_read)
{
    const int count = LanguageCount(file);
    std::vector<int> candidates;
    if (options_read)
        candidates.push_back(options.DefaultLanguage);
    // The file's default: a decimal index of at most 4 characters.
    std::string fallback = file.ReadString(LANGUAGE_SECTION, "DefaultLanguage", "");
    // Four digits at most, so std::stoi can neither throw nor overflow: "12" gives 12, while "-1",
    // "1a" and "12345" are passed over.
    if (!fallback.empty() && fallback.size() <= 4 && fallback.find_first_not_of("0123456789") == std::string::npos)
        candidates.push_back(std::stoi(fallback));
    // Language 0 comes last as the final resort; trying it twice does no harm.
    candidates.push_back(0);
    for (int index : candidates) {
        if (index >= count)
            continue;
        std::string name = LanguageName(file, index);
        if (!name.empty())
            return { TranslateText(name, LANGUAGE_SECTION), uint8_t(index) };
    }
    // Reached when even language 0 has no name in the file.
    return { std::string(MISSING_TEXT), 0 };
}

std::vector<LanguageMenuEntry> LanguageMenuEntries(const LanguageFile& file, std::string_view current)
{
    std::vector<LanguageMenuEntry> entries;
    const int count = LanguageCount(file);
    for (int i = 0; i < count; ++i) {
        LanguageMenuEntry e;
        // The name takes the same TranslateText call as in ChooseLanguage, so it can equal
        // `current`. An index without a name stays in the menu with the missing text, where
        // ChooseLanguage would skip it.
        e.name = TranslateText(file.ReadString(LANGUAGE_SECTION, std::to_string(i), MISSING_TEXT), LANGUAGE_SECTION);
        e.caption = TranslateText(file.ReadString(GROUP_SECTION, std::to_string(i), MISSING_TEXT), HEX_LANGUAGE);
        e.index = uint8_t(i);
        // Compared by name, not by index: two entries of the same name would both be checked.
        e.checked = e.name == current;
        entries.push_back(std::move(e));
    }
    return entries;
}

// A key may serve several targets: "ID_NO" titles the number column of all three lists. The array
// size must grow with the rows, since a size larger than the list leaves entries with a null key.
const std::array<MainTextKey, 46> MAIN_FORM_TEXTS = { {
    { MainText::Caption, "ID_ZERN" },
    { MainText::PageDevices, "ID_REMOTE_DEVICE_MANAGEMENT" },
    { MainText::DeviceAdd, "ID_ADD_DEVICE" },
    { MainText::DeviceAssign, "ID_ASSIGN_IP" },
    { MainText::DeviceConfigure, "ID_SETTINGS" },
    { MainText::DeviceExport, "ID_EXPORT_SETTINGS" },
    { MainText::DeviceImport, "ID_IMPORT_SETTINGS" },
    { MainText::DeviceLogin, "ID_LOGIN" },
    { MainText::DeviceLogout, "ID_LOGOUT" },
    { MainText::DeviceRemove, "ID_REMOVE_DEVICE" },
    { MainText::DeviceSearchIp, "ID_SEARCH_IP" },
    { MainText::DeviceUpgrade, "ID_UPGRADE" },
    { MainText::DeviceWeb, "ID_WEB" },
    { MainText::DeviceColumnNo, "ID_NO" },
    { MainText::DeviceColumnType, "ID_TYPE" },
    { MainText::DeviceColumnMac, "ID_MAC" },
    { MainText::DeviceColumnIp, "ID_IP" },
    { MainText::DeviceColumnName, "ID_DEVICE_DESCRIPTION" },
    { MainText::DeviceColumnInfo, "ID_INFO" },
    { MainText::DeviceColumnCom, "ID_COM_NUMBER" },
    { MainText::PageComMapping, "ID_COM_MAPPING" },
    { MainText::ComAdd, "ID_ADD_COM" },
    { MainText::ComDisable, "ID_DISABLE_COM" },
    { MainText::ComEnable, "ID_ENABLE_COM" },
    { MainText::ComExport, "ID_EXPORT_COM_LIST" },
    { MainText::ComImport, "ID_IMPORT_COM_LIST" },
    { MainText::ComInput, "ID_INPUT_COM" },
    { MainText::ComModify, "ID_MODIFY_COM" },
    { MainText::ComRemove, "ID_REMOVE_COM" },
    { MainText::ComColumnNo, "ID_NO" },
    { MainText::ComColumnType, "ID_TYPE" },
    { MainText::ComColumnIp, "ID_IP" },
    { MainText::ComColumnPort, "ID_PORT" },
    { MainText::ComColumnComPort, "ID_COM_PORT" },
    { MainText::ComColumnStatus, "ID_CONNECTION_STATUS" },
    { MainText::PageOptions, "ID_OPTIONS" },
    { MainText::StartMinimized, "ID_START_MINIMIZED" },
    { MainText::PageAbout, "ID_About" },
    { MainText::PageExit, "ID_Exit" },
    { MainText::PageLanguage, "ID_LANGUAGE" },
    { MainText::InfoLog, "ID_INFORMATION_LOG" },
    { MainText::LogColumnNo, "ID_NO" },
    { MainText::LogColumnTime, "ID_LOG_TIME" },
    { MainText::LogColumnText, "ID_LOG_TEXT" },
    { MainText::LogClear, "ID_LOG_CLEAR" },
    { MainText::LogSave, "ID_LOG_SAVE" },
} };

std::string VersionLine(std::string_view product_version, const LanguageTexts& texts)
{
    constexpr std::string_view ENGINE_LABEL = "Ver:";
    if (product_version.empty())
        return std::string();
    // substr stops at the end of a shorter text, so "3.9" is compared whole and kept. "Ver:3.9.1"
    // loses four characters and leaves "3.9.1".
    if (product_version.substr(0, ENGINE_LABEL.size()) == ENGINE_LABEL)
        product_version.remove_prefix(ENGINE_LABEL.size());
    return texts("ID_VERSION_LABEL") + std::string(product_version);
}

std::string QtTranslationName(std::string_view language)
{
    // The language file's section names and the locales of Qt's translation files.
    struct QtLocale {
        std::string_view language;
        std::string_view locale;
    };
    static constexpr QtLocale LOCALES[] = {
        { "ChineseS", "zh_CN" },
    };
    for (const QtLocale& entry : LOCALES)
        if (entry.language == language)
            return "qtbase_" + std::string(entry.locale);
    // A language without a row gives "", so a new translation needs a row in LOCALES.
    return {};
}

std::string ClockLine(const std::string& date_time) { return "Now: " + date_time; }

std::string PendingComLine(const ComNumberList& pending)
{
    std::string line;
    for (uint32_t number : pending)
        line += std::to_string(number) + " ";
    return line;
}

} // namespace zgui
