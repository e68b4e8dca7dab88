// Debug prints of the request service (see gui_print.h).
#include "gui_print.h"

#include <cstdarg>
#include <cstdio>

// Builds the prefix and the caller's text in one 1024-byte buffer and flushes it at once; longer
// text is cut, and an overlong prefix prints nothing.
void gui_print_at(const char* func, int line, const char* fmt, ...)
{
    char text[1024];
    int n = std::snprintf(text, sizeof text, "[kyTop_gui %s.%0d] ", func, line);
    if (n < 0 || size_t(n) >= sizeof text)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text + n, sizeof text - size_t(n), fmt, ap);
    va_end(ap);
    std::fputs(text, stdout);
    std::fflush(stdout);
}
