// The offscreen QApplication of the dialog test program, made once before its first test.
#include "offscreen_app.h"

static auto* const dialog_test_app = ::testing::AddGlobalTestEnvironment(new zgui::fakes::OffscreenApp);
