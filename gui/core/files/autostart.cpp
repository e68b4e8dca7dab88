// The XDG autostart entry (see autostart.h).
#include "files/autostart.h"

#include "files/safe_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zgui {

namespace {

// Reads the environment anew on each call, so writing and removing the entry meet in the same file
// only while XDG_CONFIG_HOME and HOME stay the same.
std::string AutostartFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules count only an absolute path; an unset, empty or relative value falls through
    // to the folder under HOME.
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/autostart";
}

// The program as one argument of the Exec key: in double quotes, '"', '`', '$' and '\' escaped
// by a backslash, then every backslash doubled for the key's value, '%' doubled for the field
// codes.
std::string ExecArgument(const std::string& program)
{
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // This second pass must run on the finished quoted text, because a reader undoes the value's
    // escapes before the quoting: a$b% becomes "a\$b%" and then "a\\$b%%".
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

} // namespace

std::string AutostartEntryPath() { return AutostartFolder() + "/zerngui.desktop"; }

std::string AutostartEntry(const std::string& program)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=ZERN Rozov Rivided\n"
           "Comment=Serial ports of networked device servers as local COM ports\n"
           "Exec="
        + ExecArgument(program)
        + "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

bool SetRunOnStartup(bool on, const std::string& program, std::string* error)
{
    const std::string path = AutostartEntryPath();
    if (!on) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT)
            return true;
        if (error)
            *error = "unlink " + path + ": " + std::strerror(errno);
        return false;
    }
    // The empty test comes first so that program[0] is a real character. A line break in the path
    // would end the Exec line and make the rest a line of its own.
    if (program.empty() || program[0] != '/' || program.find_first_of("\r\n") != std::string::npos) {
        if (error)
            *error = "no program to start at log-in";
        return false;
    }
    // The folder has to exist before the file can be written; when making it fails, the write is
    // not tried.
    return MakeFolders(AutostartFolder(), error) && WriteFileSafely(path, AutostartEntry(program), error);
}

} // namespace zgui
