// Sanitizer options of the tests and reports of started programs (see sanitizer_setup.h).
#include "sanitizer_setup.h"

#include "test_env.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Defaults of this program's own sanitizers, read before main; the environment overrides them.
extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __lsan_default_options() { return "suppressions=" ZERN_LSAN_SUPPRESSIONS; }
#endif

namespace ztest {

namespace {

std::string g_folder;

#if defined(__SANITIZE_ADDRESS__)
// The same defaults for started programs, before what the environment already says.
void put_first(const char* name, const std::string& defaults)
{
    const char* now = std::getenv(name);
    ::setenv(name, (defaults + (now && *now ? std::string(":") + now : std::string())).c_str(), 1);
}
#endif

// A sanitizer's file holds a fault when it names one; a warning alone does not fail.
bool names_a_fault(const std::string& text)
{
    return text.find("ERROR: ") != std::string::npos || text.find("runtime error:") != std::string::npos;
}

} // namespace

void collect_child_reports()
{
#if defined(__SANITIZE_ADDRESS__)
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zt-reports-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        std::fprintf(stderr, "no folder for the sanitizer reports of started programs: %s\n", pattern.c_str());
        return;
    }
    g_folder = buf.data();
    put_first("LSAN_OPTIONS", "suppressions=" ZERN_LSAN_SUPPRESSIONS);
    put_first("ASAN_OPTIONS", "detect_leaks=1");
    // Last, so that it holds: each started program writes <folder>/report.<its pid>, and only when
    // it has something to report.
    ::setenv("ASAN_OPTIONS", (std::string(std::getenv("ASAN_OPTIONS")) + ":log_path=" + g_folder + "/report").c_str(),
             1);
#endif
}

std::vector<std::string> take_child_reports()
{
    std::vector<std::string> reports;
    if (g_folder.empty())
        return reports;
    std::vector<std::string> files;
    if (DIR* d = ::opendir(g_folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                files.push_back(g_folder + "/" + e->d_name);
        ::closedir(d);
    }
    for (const std::string& file : files) {
        reports.push_back("--- sanitizer report of process " + file.substr(file.rfind('.') + 1)
                          + ", started by this test program ---\n" + read_file(file));
        ::unlink(file.c_str());
    }
    return reports;
}

bool no_child_reports()
{
    if (g_folder.empty())
        return true;
    bool clean = true;
    for (const std::string& report : take_child_reports()) {
        std::fprintf(stderr, "\n%s", report.c_str());
        clean = clean && !names_a_fault(report);
    }
    ::rmdir(g_folder.c_str());
    g_folder.clear();
    return clean;
}

} // namespace ztest
