// Local IPv4 list and the same-net rule (see gui_samenet.h).
#include "gui_samenet.h"

namespace {

// The first three dot-separated parts; false when there are fewer than three.
bool first_three_parts(const std::string& text, std::string parts[3])
{
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) {
            // Only the third part may run to the end of the text: "10.0.5" gives 10, 0 and 5,
            // while "10.0" fails at its second part.
            if (i < 2)
                return false;
            dot = text.size();
        }
        parts[i] = text.substr(start, dot - start);
        start = dot + 1;
    }
    return true;
}

} // namespace

std::vector<std::string> get_PCLocal_ipv4(const std::vector<std::string>& addresses)
{
    std::vector<std::string> out;
    for (const std::string& a : addresses) {
        // Tested against what was kept, so empty entries do not use up the limit.
        if (int(out.size()) == GUI_LOCAL_IPV4_MAX)
            break;
        if (!a.empty())
            out.push_back(a.substr(0, GUI_LOCAL_IPV4_TEXT));
    }
    return out;
}

int same_net_check(const std::string& address, const std::vector<std::string>& local)
{
    std::string head = address.substr(0, GUI_LOCAL_IPV4_TEXT);
    if (head.find(':') != std::string::npos)
        return 1;
    std::string box[3];
    if (!first_three_parts(head, box))
        return 0;
    for (const std::string& entry : local) {
        std::string mine[3];
        if (!entry.empty() && first_three_parts(entry, mine) && mine[0] == box[0] && mine[1] == box[1]
            && mine[2] == box[2])
            return 1;
    }
    return 0;
}
