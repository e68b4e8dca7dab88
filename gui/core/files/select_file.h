// The select-file dialog's decisions. One dialog picks the file of several commands, told apart
// by its mode: whether the command writes or reads the file, the picker's filter and default
// ending, the checks of a chosen path, and what OK does with it: the COM list export and import,
// the log save, the settings import's file check, the firmware file's check, and the hand-over
// of the settings export to its read job.
#pragma once

#include "window/gui_interfaces.h"
#include "model/gui_state.h"
#include "window/log_book.h"
#include "files/language_texts.h"
#include "pipe/request_channel.h"
#include "settings/settings_import.h"

#include <optional>
#include <string>

namespace zgui {

enum class SelectFileMode {
    ExportSettings = 1,
    ImportSettings = 2,
    ExportComList = 3,
    ImportComList = 4,
    SaveInfoLog = 5,
    SaveMonitorLog = 6,
    UpdateFirmware = 7,
};

// What the mode's picker offers: a file to write (a save picker) or one that exists (an open
// picker), the language key of the filter's name and its mask, and the ending added to a name
// typed without one ("" for none).
struct FileKind {
    bool writes = false;
    std::string filter_key;
    std::string mask;
    std::string default_suffix;
};

FileKind FileKindOf(SelectFileMode mode);

// The picker's filter in the dialog's language: the kind's name, then its mask in brackets.
std::string FileFilter(const FileKind& kind, const LanguageTexts& texts);

enum class PathCheck {
    Ok,
    Empty,   // nothing chosen yet: OK does nothing
    Folder,  // a folder, not a file
    Missing, // a mode that reads: no such file
    Exists,  // a mode that writes: the file is there and would be replaced (ask first)
};

PathCheck CheckPath(SelectFileMode mode, const std::string& path);

// What the dialog does after OK or a refused path: the message to show (none when empty), and
// whether its work is done (it closes; else it stays open with its path for another choice).
struct SelectFileOutcome {
    std::string message;
    MessageKind kind = MessageKind::Error;
    bool done = false;
    bool apply = false; // the COM mappings changed: the COM list shows them and the apply step runs
    // The settings export: the dialog hides and the read job writes the file (its end closes the
    // dialog, or shows it again when the file cannot be made).
    bool start_export = false;
    // The firmware update: the file can serve; the dialog asks the box (firmware_start.h) and
    // waits for its answer.
    bool start_firmware = false;
    // The settings import: the file's values, for the settings dialog to open with.
    std::optional<SettingsImport> imported {};
};

// The message for a path that cannot serve the mode (Folder or Missing), as the mode's own
// failure reads: a file that cannot be written "Open <path> failed.(<errno>)", a COM list that
// cannot be read ID_BAD_INI_FILE.
SelectFileOutcome RefusePath(SelectFileMode mode, const std::string& path, PathCheck check, const LanguageTexts& texts);

// What OK works with; `log` is the log of a log-saving mode (may be null in other modes).
struct SelectFileWork {
    GuiState& state;
    IRequestChannel& channel;
    const LanguageTexts& texts;
    const LogBook* log = nullptr;
    // The settings and firmware modes: the device (by MAC).
    std::string mac {};
};

// OK with a chosen path: the path's checks, then the mode's action. An empty path does nothing.
SelectFileOutcome SelectFileOk(SelectFileMode mode, const std::string& path, SelectFileWork& work);

// The COM list export: ComMappingList written safely to `path` in the ZERN.ini format; done with
// ID_EXPORT_COM_OK, or "Open <path> failed.(<errno>)" (and "fopen Error: <errno>" on standard
// error) with the old file kept.
SelectFileOutcome ExportComList(const GuiState& state, const std::string& path, const LanguageTexts& texts);

// The log save: the log's rows written safely to `path` (log_book.h's format); done with
// "Log saved OK.", or the same failure as the export.
SelectFileOutcome SaveLog(const LogBook& log, const std::string& path);

// The settings import's file: read and checked (settings_import.h) against the device's cached
// settings. A file over the read limit reads ID_SETTINGS_FILE_TOO_LARGE, one that is no regular
// file ID_NOT_A_REGULAR_FILE; one that cannot be read otherwise "Open <path> failed.(<errno>)"; a refused one ID_BAD_SETTINGS_FILE, with
// ID_BAD_SETTINGS_LINE and the line's number when one line is at fault; a text refused names its
// key (too long for the box, not UTF-8: ID_TEXT_NOT_UTF8, or holding a control character:
// ID_TEXT_HAS_CONTROL) with the line, then ID_NOTHING_IMPORTED.
SelectFileOutcome ImportSettings(GuiState& state, const std::string& mac, const std::string& path,
                                 const LanguageTexts& texts);

// The COM list import. All or nothing: the file is refused with ID_COM_LIST_FILE_TOO_LARGE when
// it is over the read limit, with ID_NOT_A_REGULAR_FILE when it is no regular file (a FIFO, a
// device), with ID_BAD_INI_FILE when it cannot be read otherwise, when anything in it is malformed (the reader dropped a line, port or box) or an address is
// not one a box may have; with ID_NO_COM_MAPPINGS_IN_FILE when it holds no box with a port (an
// empty file, a settings file, any other file); with ID_SAME_IP_IN_FILE when two of its boxes
// have the same address; with ID_SAME_IP_ADDR when one of its boxes is already mapped (addresses
// compared normalised). Otherwise its boxes join the COM mappings (ComMappings::ImportComList,
// after the engine was asked for the numbers in use), every port with the file's COM number,
// which an application may be set up for: the apply step that follows creates the enabled ones,
// and saves a mapping whose number is taken disabled, naming the numbers (ID_COM_USED_IN_OS,
// ID_DUPLICATE_COM).
SelectFileOutcome ImportComList(GuiState& state, IRequestChannel& channel, const std::string& path,
                                const LanguageTexts& texts);

} // namespace zgui
