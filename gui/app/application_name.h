// The program's names as the desktop sees them. Only the application name is set: a display name
// would make Qt append " — <name>" to every window title, and each window's title is its own
// language text alone.
#pragma once

namespace zgui {

void NameApplication();

} // namespace zgui
