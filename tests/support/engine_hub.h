// A real IPC hub for a test, joined by the test process as MASTER: the ground on which tests
// start engine roles and talk to them as the top process would.
#pragma once

#include "test_env.h"
#include "test_process.h"

#include <memory>
#include <string>

struct KyIpcHook;

namespace ztest {

class EngineHub {
public:
    ~EngineHub();

    // Starts ky_top -ipcs on a free port (ZERN_IPC_PORT is set in `env`), joins it as MASTER (made
    // the process's MASTER hook) and records the built ky_top as the program that starts roles.
    // False when the hub did not come up or refused the hook (see err()).
    bool start(TestEnv& env);

    // Leaves the hub (MASTER unhooks) and ends its process.
    void stop();

    KyIpcHook* master() const { return master_; }
    TestProcess& process() { return *process_; }
    std::string err() const { return process_ ? process_->err() : std::string(); }

private:
    std::unique_ptr<TestProcess> process_;
    KyIpcHook* master_ = nullptr;
};

} // namespace ztest
