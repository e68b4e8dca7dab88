// A stand-in for the programs the engine starts in the GUI modes (zerngui, the firmware loader
// nimbrelc): writes its argument vector, one argument a line, to
// $ZERN_FAKE_TOOL_DIR/<its own name>.args, then ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const char* dir = std::getenv("ZERN_FAKE_TOOL_DIR");
    if (!dir || argc < 1)
        return 1;
    const char* slash = std::strrchr(argv[0], '/');
    std::string name = slash ? slash + 1 : argv[0];
    std::string path = std::string(dir) + "/" + name + ".args";
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return 1;
    for (int i = 0; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return std::rename(tmp.c_str(), path.c_str()) == 0 ? 0 : 1;
}
