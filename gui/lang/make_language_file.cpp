// Build step: checks the text table and writes the language file zerngui.ini from it.
// Usage: zerngui_make_language_file <table> <language file>
#include "files/safe_file.h"
#include "text_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <text table> <language file to write>\n", argv[0]);
        return 2;
    }
    const std::string table_path = argv[1];
    const std::string file_path = argv[2];
    std::string content, error;
    if (!zgui::ReadWholeFile(table_path, &content, nullptr, &error)) {
        std::fprintf(stderr, "%s: %s\n", table_path.c_str(), error.c_str());
        return 1;
    }
    zgui::TextTable table = zgui::ReadTextTable(content);
    for (const std::string& problem : table.problems)
        std::fprintf(stderr, "%s: %s\n", table_path.c_str(), problem.c_str());
    if (!table.problems.empty())
        return 1;
    if (!zgui::WriteFileSafely(file_path, zgui::LanguageFileContent(table.rows), &error)) {
        std::fprintf(stderr, "%s: %s\n", file_path.c_str(), error.c_str());
        return 1;
    }
    // The window's texts are part of the program, not anybody's data: every user reads them.
    if (::chmod(file_path.c_str(), 0644) != 0) {
        std::fprintf(stderr, "%s: chmod: %s\n", file_path.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
