// The select-file dialog's decisions (see select_file.h).
#include "files/select_file.h"

#include "com/com_manage.h"
#include "files/com_mapping_file.h"
#include "files/safe_file.h"
#include "model/address_checks.h"
#include "model/diag.h"
#include "model/model_lookups.h"
#include "settings/firmware_start.h"
#include "window/dialog_answer.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace zgui {

namespace {

// A file that cannot be written: the line on standard error and the plain box naming it.
SelectFileOutcome WriteFailed(const std::string& path, int error_number)
{
    DiagLine("fopen Error: " + std::to_string(error_number));
    return { "Open " + path + " failed.(" + std::to_string(error_number) + ")", MessageKind::Plain, false };
}

SelectFileOutcome Refused(const LanguageTexts& texts, const char* key)
{
    return { texts(key), MessageKind::Error, false };
}

bool IsBoxAddress(const std::string& ip)
{
    return ip.find(':') != std::string::npos ? IsValidIPv6(ip) : IsValidIPv4Host(ip);
}

} // namespace

// The flag is true for the modes that write the chosen file. CheckPath relies on it to decide
// whether an existing path is something to be overwritten or something that has to be there.
FileKind FileKindOf(SelectFileMode mode)
{
    switch (mode) {
    case SelectFileMode::ExportSettings: return { true, "ID_FILE_TYPE_SETTINGS", "*.ini", "ini" };
    case SelectFileMode::ImportSettings: return { false, "ID_FILE_TYPE_SETTINGS", "*.ini", "ini" };
    case SelectFileMode::ExportComList: return { true, "ID_FILE_TYPE_COM_LIST", "*.ini", "ini" };
    case SelectFileMode::ImportComList: return { false, "ID_FILE_TYPE_COM_LIST", "*.ini", "ini" };
    case SelectFileMode::SaveInfoLog:
    case SelectFileMode::SaveMonitorLog: return { true, "ID_FILE_TYPE_LOG", "*.txt", "txt" };
    case SelectFileMode::UpdateFirmware: return { false, "ID_FILE_TYPE_FIRMWARE", "*", "" };
    }
    // With no default label in the switch, a compiler can warn about a mode that was added without
    // a case.
    return {};
}

std::string FileFilter(const FileKind& kind, const LanguageTexts& texts)
{
    return texts(kind.filter_key) + " (" + kind.mask + ")";
}

PathCheck CheckPath(SelectFileMode mode, const std::string& path)
{
    if (path.empty())
        return PathCheck::Empty;
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as missing. So does a path that
    // cannot be looked up for another reason; in a writing mode it then passes as Ok and the error
    // shows in the write.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return PathCheck::Folder;
    // SelectFileOk goes on with Exists just as with Ok and overwrites the file, so a question to
    // the user has to come before that call.
    if (FileKindOf(mode).writes)
        return exists ? PathCheck::Exists : PathCheck::Ok;
    return exists ? PathCheck::Ok : PathCheck::Missing;
}

SelectFileOutcome RefusePath(SelectFileMode mode, const std::string& path, PathCheck check, const LanguageTexts& texts)
{
    // No system call has failed at this point, so for the other modes the errno in the box is
    // chosen from the check: EISDIR for a folder, ENOENT for a missing file.
    if (mode == SelectFileMode::ImportComList)
        return Refused(texts, "ID_BAD_INI_FILE");
    return WriteFailed(path, check == PathCheck::Folder ? EISDIR : ENOENT);
}

// Checks the path once more, because the file system may have changed since an earlier CheckPath,
// and then acts by mode. The COM list export and the logs are finished here; a settings export and
// a firmware update only set a start flag for the caller to act on.
SelectFileOutcome SelectFileOk(SelectFileMode mode, const std::string& path, SelectFileWork& work)
{
    const PathCheck check = CheckPath(mode, path);
    if (check == PathCheck::Empty)
        return {};
    if (check == PathCheck::Folder || check == PathCheck::Missing)
        return RefusePath(mode, path, check, work.texts);
    switch (mode) {
    case SelectFileMode::ExportComList: return ExportComList(work.state, path, work.texts);
    case SelectFileMode::ImportComList: return ImportComList(work.state, work.channel, path, work.texts);
    case SelectFileMode::SaveInfoLog:
    // With no log to save, the outcome stays empty and no file is made.
    case SelectFileMode::SaveMonitorLog: return work.log ? SaveLog(*work.log, path) : SelectFileOutcome {};
    case SelectFileMode::ExportSettings: {
        SelectFileOutcome outcome;
        // The device is looked up by its MAC at this moment; if it has left the list, nothing
        // starts. The chosen file is not written yet.
        outcome.start_export = FindDeviceByMac(work.state, work.mac) != nullptr;
        return outcome;
    }
    case SelectFileMode::ImportSettings: return ImportSettings(work.state, work.mac, path, work.texts);
    case SelectFileMode::UpdateFirmware: {
        // Tested before the file, so that a device that is gone ends quietly instead of with a
        // complaint about the firmware file.
        if (!FindDeviceByMac(work.state, work.mac))
            return {}; // removed meanwhile
        const char* refusal = nullptr;
        // On refusal the function leaves a text key in `refusal`, which Refused looks up in the
        // user's language.
        if (!FirmwareFileUsable(path, &refusal))
            return Refused(work.texts, refusal);
        SelectFileOutcome outcome;
        outcome.start_firmware = true;
        return outcome;
    }
    }
    return {};
}

SelectFileOutcome ExportComList(const GuiState& state, const std::string& path, const LanguageTexts& texts)
{
    int error_number = 0;
    if (!SaveComMappings(path, state.Mappings.ComMappingList(), nullptr, &error_number))
        return WriteFailed(path, error_number);
    return { texts("ID_EXPORT_COM_OK"), MessageKind::Information, true };
}

SelectFileOutcome SaveLog(const LogBook& log, const std::string& path)
{
    int error_number = 0;
    // The write goes through a temporary file, so a save that fails leaves an older log of that
    // name whole.
    if (!WriteFileSafely(path, FormatLogFile(log), nullptr, &error_number))
        return WriteFailed(path, error_number);
    return { "Log saved OK.", MessageKind::Information, true };
}

SelectFileOutcome ImportSettings(GuiState& state, const std::string& mac, const std::string& path,
                                 const LanguageTexts& texts)
{
    // Looked up before the file is read: without a device there is nothing to check the settings
    // against, and no box about the file appears.
    const CDeviceInfo* device = FindDeviceByMac(state, mac);
    if (!device)
        return {}; // removed meanwhile
    std::string content;
    int error_number = 0;
    if (!ReadWholeFile(path, &content, &error_number)) {
        DiagLine("fopen Error: " + std::to_string(error_number));
        if (error_number == EFBIG) // no settings file is that large
            return Refused(texts, "ID_SETTINGS_FILE_TOO_LARGE");
        if (error_number == NOT_A_REGULAR_FILE)
            return Refused(texts, "ID_NOT_A_REGULAR_FILE");
        return { "Open " + path + " failed.(" + std::to_string(error_number) + ")", MessageKind::Plain, false };
    }
    SelectFileOutcome outcome;
    SettingsImport imported;
    ImportRefusal refusal;
    // The device is passed as const and the result goes into `imported`, so nothing is changed on
    // the device here, whether the file is accepted or refused.
    if (!ImportSettingsFile(content, *device, &imported, &refusal)) {
        const std::string line = texts("ID_BAD_SETTINGS_LINE") + " " + std::to_string(refusal.line);
        // Goes from the most exact reason to the least. The test for bad bytes has to stay first:
        // such a refusal carries a key as well, and the next branch would call it a text that is
        // too long.
        if (refusal.not_text || refusal.control) // bytes that are no text: named, with its line
            outcome.message = refusal.key + texts(refusal.control ? "ID_TEXT_HAS_CONTROL" : "ID_TEXT_NOT_UTF8") + " "
                + line + "\n" + texts("ID_NOTHING_IMPORTED");
        else if (!refusal.key.empty()) // a text the box cannot hold: named, with its line
            outcome.message = TooLongText(texts, refusal.key, refusal.field_size) + " " + line + "\n"
                + texts("ID_NOTHING_IMPORTED");
        else if (refusal.line > 0)
            outcome.message = texts("ID_BAD_SETTINGS_FILE") + " " + line;
        else
            outcome.message = texts("ID_BAD_SETTINGS_FILE");
        return outcome;
    }
    // The settings travel to the caller in the outcome; this function does not put them into
    // `state`.
    outcome.done = true;
    outcome.imported = std::move(imported);
    return outcome;
}

// Every check of the file comes before the first change to the mappings, so a refusal at any point
// leaves the list as it was and never half imported.
SelectFileOutcome ImportComList(GuiState& state, IRequestChannel& channel, const std::string& path,
                                const LanguageTexts& texts)
{
    std::string content;
    int error_number = 0;
    if (!ReadWholeFile(path, &content, &error_number)) {
        DiagLine("fopen Error: " + std::to_string(error_number));
        if (error_number == EFBIG) // no COM list is that large
            return Refused(texts, "ID_COM_LIST_FILE_TOO_LARGE");
        if (error_number == NOT_A_REGULAR_FILE)
            return Refused(texts, "ID_NOT_A_REGULAR_FILE");
        return Refused(texts, "ID_BAD_INI_FILE");
    }
    size_t dropped = 0;
    ComInfoList ImportedComMappingList = ParseComMappings(content, ComMappingSource::ImportFile, path, &dropped);
    // A single dropped entry refuses the whole file. Tested before the empty list, so a file whose
    // entries were all dropped is called bad and not one without mappings.
    if (dropped > 0)
        return Refused(texts, "ID_BAD_INI_FILE");
    if (ImportedComMappingList.empty()) // an empty file, a settings file, anything but a COM list
        return Refused(texts, "ID_NO_COM_MAPPINGS_IN_FILE");
    for (auto it = ImportedComMappingList.begin(); it != ImportedComMappingList.end(); ++it) {
        if (!IsBoxAddress((*it)->IP)) {
            DiagLine(path + ": " + (*it)->IP + " is not a device address");
            return Refused(texts, "ID_BAD_INI_FILE");
        }
        // Compares each entry with those before it, so each pair is tested once: the third entry
        // meets the first and the second.
        for (auto earlier = ImportedComMappingList.begin(); earlier != it; ++earlier)
            if (SameAddressText((*earlier)->IP, (*it)->IP))
                return Refused(texts, "ID_SAME_IP_IN_FILE");
        // The file's entries are not in `state` yet, so a match here is a mapping the user already
        // had.
        if (FindComInfoByIp(state, (*it)->IP))
            return Refused(texts, "ID_SAME_IP_ADDR");
    }

    // The numbers in use now, against which the apply step that follows screens the file's.
    QueryUsedComPorts(state, channel);
    // The list is moved away and must not be used below this line.
    state.Mappings.ImportComList(std::move(ImportedComMappingList));
    SelectFileOutcome outcome;
    outcome.done = true;
    outcome.apply = true;
    return outcome;
}

} // namespace zgui
