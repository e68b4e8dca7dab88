// The dialogs the main window opens by itself: its commands reach the dialogs' owner with the
// window's current language (a dialog keeps the language it opened in).
#pragma once

#include "dialog_launcher.h"
#include "window_work.h"

#include <memory>

namespace zgui {

std::unique_ptr<IDialogLauncher> MakeOwnDialogs(const WindowWork& work);

} // namespace zgui
