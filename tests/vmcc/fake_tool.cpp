// A stand-in for the outside firmware tool: appends its argument vector, one argument a line, to
// the file named by $VMCC_FAKE_TOOL_OUT, then ends.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const char* path = std::getenv("VMCC_FAKE_TOOL_OUT");
    if (!path)
        return 1;
    FILE* f = std::fopen(path, "a");
    if (!f)
        return 1;
    for (int i = 0; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
}
