// Pictures of the dialogs for anyone to look at: each dialog of the device and COM pages in a
// typical state, filled with sample boxes, rendered without a window frame. zerngui_shots writes
// them beside the main window's.
#pragma once

#include "files/language_file.h"

#include <QImage>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace zgui {

// One picture per dialog and state, named "dialog_<what>" ("dialog_about",
// "dialog_searching", "dialog_add_device", "dialog_search_address", "dialog_login",
// "dialog_assign_ipv4", "dialog_input_com", "dialog_device_settings" (its basic, network and serial
// pages), "dialog_serial_settings", "dialog_select_file", "dialog_processing_read",
// "dialog_processing_reboot"), in
// `language`.
// Needs a QApplication.
std::vector<std::pair<QString, QImage>> RenderDialogShots(const LanguageFile& texts, const std::string& language);

} // namespace zgui
