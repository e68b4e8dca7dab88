// Small engine utilities: detached program start, number parsing, byte swap, hex dump and the
// stop-button read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Starts a program detached, in its own session, with standard input on /dev/null and our
// standard output and error (or /dev/null for them too when `quiet`), from an argument vector
// (argv[0] is the program's name or path; `path`, when given, is the file to run). Never through
// a shell. Returns 0 when started, else an errno value.
int run_program(const std::vector<std::string>& argv, const std::string& path = std::string(), bool quiet = false);

// 1 and *value when the whole text is a number: decimal, or hex after "0x" (lower-case x).
// The empty text and "0x" alone give 0. A value that does not fit in 32 bits is refused.
// 0 otherwise, *value unchanged.
int text_to_number(int32_t* value, const char* text);

// The same with an optional leading "-".
int text_to_signed_number(int32_t* value, const char* text);

// Reverses the byte order of one 32-bit word in place.
void swap_u32(uint32_t* word);

// ".xx" for each of the first 16 bytes, then " ..." when the block is longer. The text is cut to
// fit `out_size` and always terminated.
void hex_dump16(const void* data, int length, char* out, size_t out_size);

// The stop request a worker checks between steps.
struct KyStopButton {
    int32_t stop; // non-zero when a stop was requested
};

// The record's stop word, 0 without a record.
int32_t stop_button_pushed(const KyStopButton* button);
