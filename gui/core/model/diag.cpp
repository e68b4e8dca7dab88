// One diagnostic line on standard error (see diag.h).
#include "model/diag.h"

#include <cstdio>
#include <string>

namespace zgui {

void DiagLine(std::string_view text)
{
    std::string line(text);
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace zgui
