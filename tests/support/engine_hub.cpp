// A real IPC hub for a test (see engine_hub.h).
#include "engine_hub.h"

#include "kyIpc.h"
#include "ky_program_path.h"

namespace ztest {

// Starts a hub process, hooks into it as MASTER and makes that hook the process-wide one. Stopping
// goes the other way: the hook is given up while the hub still runs, and only then is the process
// killed.
EngineHub::~EngineHub() { stop(); }

bool EngineHub::start(TestEnv& env)
{
    env.set("ZERN_IPC_PORT", std::to_string(free_tcp_port()));
    process_ = std::make_unique<TestProcess>("ky_top", std::vector<std::string> { "-ipcs" }, env.root());
    master_ = kyIpc_hook(KY_HOOK_NAME_MASTER, KY_HOOK_MASTER);
    if (!master_)
        return false;
    kyIpc_set_master(master_);
    std::string program = bin_dir() + "/ky_top";
    char* argv[] = { program.data() };
    build_program_path(1, argv);
    return true;
}

void EngineHub::stop()
{
    if (master_) {
        // If another hook has become the process's MASTER since start, it stays.
        if (kyIpc_master() == master_)
            kyIpc_set_master(nullptr);
        kyIpc_unhook(master_);
        master_ = nullptr;
    }
    if (process_) {
        process_->kill_now();
        process_->wait(10000);
    }
}

} // namespace ztest
