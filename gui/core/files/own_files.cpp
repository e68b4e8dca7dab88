// ZERN.ini and GUI.ini read at start-up and saved only where it is safe (see own_files.h).
#include "files/own_files.h"

#include "files/com_mapping_file.h"
#include "files/ini_paths.h"
#include "files/safe_file.h"
#include "model/diag.h"
#include "plat_dirs.h"

#include <cerrno>
#include <sys/stat.h>

#include <utility>

namespace zgui {

namespace {

// lstat does not follow links, so a link whose target is gone still counts as existing and keeps
// its place. Any failure of lstat counts as missing.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// "ZERN.ini" gives ".", "/ZERN.ini" gives "/" and "/a/ZERN.ini" gives "/a".
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A folder that is there and may not hold the files. One that is missing, or a file in its
// place, is not refused here: reading and writing in it fail by themselves.
bool FolderRefused(const std::string& folder, std::string* reason)
{
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !CheckConfigFolder(folder, reason);
}

} // namespace

OwnFilesRead ReadOwnFiles(GuiState& state)
{
    OwnFilesRead read;
    std::string mapping, options, error;
    // The result is held back until a refusal is ruled out: MakeIniPath also returns false for a
    // refused folder, and that must be told as a refusal, not as a ZERN.ini that failed.
    const bool made = MakeIniPath(IniFile::Mapping, &mapping, &error);
    // Only the path is needed here; the call above has already tried to make and check the same
    // folder.
    MakeIniPath(IniFile::Gui, &options);

    std::string refusal;
    if (FolderRefused(plat::config_dir(), &refusal)) {
        DiagLine("ZERN.ini, GUI.ini not read: " + refusal);
        state.MappingFileKept = true;
        state.OptionsFileKept = true;
        // SaveOwnFile tells by this text that a kept file is kept for its folder and not because
        // the file itself was unreadable.
        state.ConfigFolderRefusal = refusal;
        read.report.folder_refusal = refusal;
        return read;
    }
    // A folder that cannot be made shows as a ZERN.ini that cannot be opened.
    if (!made)
        DiagLine("ZERN.ini: " + error);

    int number = 0;
    ComInfoList saved;
    if (LoadComMappings(ComMappingSource::MappingFile, mapping, &saved, &number)) {
        state.Mappings.Load(std::move(saved));
    } else {
        read.report.mapping_path = mapping;
        read.report.mapping_errno = number;
        // A file that is missing is reported but not kept, so a later save may create it; one that
        // is there but did not load is protected from saves.
        state.MappingFileKept = Exists(mapping);
    }
    number = 0;
    read.options_read = LoadGuiOptions(options, &read.options, &number);
    // Unlike a failed ZERN.ini, this adds nothing to the report, so start-up shows no box for it.
    if (!read.options_read)
        state.OptionsFileKept = Exists(options);
    return read;
}

std::string ConfigFolderMessage(const std::string& reason, const LanguageTexts& texts)
{
    return texts("ID_CONFIG_FOLDER_REFUSED") + "\n" + reason + "\n" + texts("ID_CONFIG_FOLDER_FIX");
}

std::vector<WindowMessage> OwnFilesMessages(const OwnFilesReport& report, const LanguageTexts& texts)
{
    std::vector<WindowMessage> messages;
    if (!report.folder_refusal.empty())
        messages.push_back({ MessageKind::Error, ConfigFolderMessage(report.folder_refusal, texts) });
    if (!report.mapping_path.empty())
        messages.push_back({ MessageKind::Plain,
                             OpenFailedText(report.mapping_path, report.mapping_errno)
                                 + (report.mapping_errno == NOT_A_REGULAR_FILE ? "\n" + texts("ID_NOT_A_REGULAR_FILE")
                                                                               : std::string()) });
    return messages;
}

OwnFileSaveResult SaveOwnFile(bool kept, const std::string& folder_refused_at_start, const std::string& path,
                              std::string_view content)
{
    OwnFileSaveResult result;
    // The refusal at start-up holds for the whole run, even if the folder has been mended since:
    // neither file was read, so a save would replace content the program never saw.
    if (kept && !folder_refused_at_start.empty()) {
        result.outcome = OwnFileSave::FolderRefused;
        result.reason = folder_refused_at_start;
        return result;
    }
    if (kept) {
        result.outcome = OwnFileSave::Kept;
        return result;
    }
    // Checked anew at each save, since the owner or mode of the folder can change while the
    // program runs. A missing folder passes here and fails in WriteFileSafely.
    if (FolderRefused(FolderOf(path), &result.reason)) {
        result.outcome = OwnFileSave::FolderRefused;
        return result;
    }
    if (!WriteFileSafely(path, content, &result.reason, &result.error_number))
        result.outcome = OwnFileSave::Failed;
    return result;
}

std::string SaveOptionsFile(const GuiState& state, const GuiOptions& options, const LanguageTexts& texts)
{
    std::string path, error;
    MakeIniPath(IniFile::Gui, &path, &error); // what went wrong shows in the save
    const OwnFileSaveResult saved
        = SaveOwnFile(state.OptionsFileKept, state.ConfigFolderRefusal, path, FormatGuiOptions(options.Packed()));
    const std::string failed = texts("ID_SAVE_OPTIONS_FAILED") + "\n";
    switch (saved.outcome) {
    case OwnFileSave::Saved: return std::string();
    case OwnFileSave::Kept: return failed + texts("ID_GUI_INI_KEPT");
    case OwnFileSave::FolderRefused: return failed + ConfigFolderMessage(saved.reason, texts);
    // Leaves the switch for the return below, where the reason names the failing call and the
    // file.
    case OwnFileSave::Failed: break;
    }
    return failed + saved.reason;
}

} // namespace zgui
