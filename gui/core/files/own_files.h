// ZERN.ini and GUI.ini as the program's own files: read at start-up, and saved only where a save
// cannot lose what the user has. A file that exists but could not be read at start (no read
// permission, over 16 MiB, an I/O error) is kept: no save replaces it in this run, so that the
// mappings or options it holds survive until the user has mended it and starts again. The same
// holds for both files when their folder is refused (ini_paths.h): they are neither read nor
// saved there. Every refusal is told to the user.
#pragma once

#include "files/gui_options_file.h"
#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"

#include <string>
#include <string_view>
#include <vector>

namespace zgui {

// What start-up has to tell about the files; empty fields tell nothing.
struct OwnFilesReport {
    std::string folder_refusal; // the config folder was refused: its path and why
    std::string mapping_path;   // ZERN.ini could not be read: its path ...
    int mapping_errno = 0;      // ... and the errno
};

struct OwnFilesRead {
    GuiOptions options; // all 0 when GUI.ini was not read
    bool options_read = false;
    OwnFilesReport report;
};

// Reads ZERN.ini into the COM mappings (ComMappings::Load) and GUI.ini into the options; a file that exists but
// cannot be read, and both files in a refused folder, are marked kept in `state`. A GUI.ini that
// does not exist is no failure (the options stay 0).
OwnFilesRead ReadOwnFiles(GuiState& state);

// The boxes start-up shows, once each: the config folder's refusal, and for a ZERN.ini that could
// not be read the plain box "Open <path> failed.(<errno>)" (and ID_NOT_A_REGULAR_FILE under it
// for one that is no regular file).
std::vector<WindowMessage> OwnFilesMessages(const OwnFilesReport& report, const LanguageTexts& texts);

// The refusal of a config folder: ID_CONFIG_FOLDER_REFUSED, the folder and why, and what to do
// (ID_CONFIG_FOLDER_FIX), one a line.
std::string ConfigFolderMessage(const std::string& reason, const LanguageTexts& texts);

enum class OwnFileSave {
    Saved,
    Failed,        // the write failed (`error_number`); the old file is as it was
    Kept,          // the file could not be read at start-up: not saved over
    FolderRefused, // the file's folder is refused (`reason`)
};

struct OwnFileSaveResult {
    OwnFileSave outcome = OwnFileSave::Saved;
    int error_number = 0;
    std::string reason; // why the folder was refused, or why the write failed
};

// Saves one of the two files: refused when it is `kept` or its folder is refused, else written
// safely (safe_file.h). A file kept because its folder was refused at start-up
// (`folder_refused_at_start`, GuiState::ConfigFolderRefusal) is refused for its folder.
OwnFileSaveResult SaveOwnFile(bool kept, const std::string& folder_refused_at_start, const std::string& path,
                              std::string_view content);

// Saves GUI.ini with the options. "" when it was saved; otherwise the message to show, after
// ID_SAVE_OPTIONS_FAILED: the refusal of a kept file (ID_GUI_INI_KEPT) or of its folder, or why
// the write failed.
std::string SaveOptionsFile(const GuiState& state, const GuiOptions& options, const LanguageTexts& texts);

} // namespace zgui
