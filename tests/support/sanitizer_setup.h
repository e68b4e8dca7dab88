// How the sanitizers run in a test program and in the programs it starts (ky_top and its roles,
// boxsim, zerngui): leak detection on, with the suppressions of tests/lsan.supp, unless
// ASAN_OPTIONS or LSAN_OPTIONS say otherwise. A started program's leaks and faults are ours too,
// but its standard error goes to files nobody reads: its reports are collected in a folder of the
// test program's own, and shown at its end, where they fail the test program.
#pragma once

#include <string>
#include <vector>

namespace ztest {

// Sets the options that started programs inherit and makes the folder for their reports. Does
// nothing in a build without AddressSanitizer.
void collect_child_reports();

// The reports collected so far, taken out of the folder.
std::vector<std::string> take_child_reports();

// Shows every report collected on standard error and removes the folder; false when one names a
// fault (a leak, a memory error, undefined behaviour).
bool no_child_reports();

} // namespace ztest
