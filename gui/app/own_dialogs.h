// The dialogs the main window opens by itself. The device dialogs are not part of this program
// yet: their commands do their checks and open nothing (a line on standard error says so).
#pragma once

#include "dialog_launcher.h"

#include <memory>

class MainWindow;

std::unique_ptr<zgui::IDialogLauncher> MakeOwnDialogs(MainWindow& window);
