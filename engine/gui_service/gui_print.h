// The request service's debug prints on standard output: "[kyTop_gui <function>.<line>] " and a
// text. Never a password.
#pragma once

void gui_print_at(const char* func, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

#define GUI_PRINT(...) gui_print_at(__func__, __LINE__, __VA_ARGS__)
