// ky_launch: starts the engine (ky_top, without options) in the background with no console and
// ends at once. Arguments are ignored. Exit code 1 when the engine was started, 0 when it could
// not be.
#include "plat_spawn.h"

int main()
{
    std::string engine = plat::find_program("ky_top");
    if (engine.empty())
        return 0;
    plat::SpawnOptions options;
    options.new_session = true;
    options.null_stdin = true;
    options.null_output = true;
    return plat::spawn_detached(engine, { engine }, options) == 0 ? 1 : 0;
}
