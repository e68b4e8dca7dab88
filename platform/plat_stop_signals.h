// The request to end the program that SIGINT, SIGTERM and SIGHUP make. The signals no longer end
// the process where it stands: they make one descriptor readable, which the loops that wait in
// poll() watch, so the program ends through its own ordered shutdown.
#pragma once

#include <string>

namespace plat {

// Catches SIGINT, SIGTERM and SIGHUP from now on. False when it cannot (the reason in `error`);
// the signals then keep their default action. Calling it again changes nothing.
bool catch_stop_signals(std::string* error);

// Readable from the first stop signal on (and stays readable); -1 before catch_stop_signals.
int stop_signal_fd();

// The signal that asked the program to end; 0 while none has.
int stop_signal();

} // namespace plat
