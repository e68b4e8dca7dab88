// The COM port requests of the apply step and of the engine's return, away from the window's
// thread. With hundreds of mappings they take the engine a while (one request per port), so they
// run in three steps, as the COM page's status refresh does:
//  1. on the GUI thread, a copy of the mappings is taken and handed to a worker;
//  2. on the worker, the work runs over that copy and asks the engine (the COM numbers in use,
//     then every create, rebuild and delete); each answer is written down;
//  3. on the GUI thread again, the same work runs over the mappings themselves and takes its
//     answers from what was written down, so that they end as the engine left the ports, and
//     every port made or deleted is logged there.
// Mappings a dialog changed while the worker asked (an Add COM by IP, new COM numbers; their own
// apply waits at the window's gate behind this work) are left to that apply: what step 3 asks and
// step 2 did not is not made now and not reported, and a port the engine made or deleted that
// step 3 no longer asks for is noted (a port made for nobody is recorded for deletion). Step 3's
// log rows go to the information log together, in one AddInfoLogs.
#pragma once

#include "com/com_mappings.h"
#include "com/com_number_list.h"
#include "pipe/request_channel.h"
#include "jobs/box_request.h"
#include "window/gui_interfaces.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zgui {

enum class ComPortWork {
    Apply,      // the apply step's requests (ComMappings::ApplyPendingChanges)
    RemakeLost, // an engine that came back makes the ports it lacks (ComMappings::RemakeLostPorts)
};

// One request of the work and what the engine did with it.
struct ComPortCall {
    ComPortRequest kind = ComPortRequest::Create;
    uint32_t com = 0;
    std::string ip;
    uint8_t box_port = 0;
    bool done = false; // the engine did it
};

// What the engine answered, in the order asked.
struct ComPortAnswers {
    ComPortWork work = ComPortWork::Apply;
    bool used_known = false; // the engine told the COM numbers it holds ...
    ComNumberList used;      // ... these
    std::vector<ComPortCall> calls;
};

// Step 2, on a worker: asks the COM numbers in use, then runs `work` over `mappings` (the copy);
// the remake runs only when the numbers were told. Once `stop` is set, nothing more is sent
// (what is left counts as refused).
ComPortAnswers AskComPortWork(ComPortWork work, ComMappings mappings, IRequestChannel& channel,
                              const std::atomic<bool>* stop = nullptr);

// Step 3, on the GUI thread: `work` again over `mappings`, the numbers in use taken when they were
// told, each request answered from `answers`; "COM Port Added: ..." and "COM Port Deleted: ..."
// logged for each port made and deleted. The apply's refusals (none for the remake).
// A request `answers` lacks counts as not asked (IComPortEngine::Asked); one it holds that the
// work no longer asks for is noted (ComMappings::NoteUnaskedPortMade, NoteUnaskedPortDeleted).
ComApplyRefusals TakeComPortAnswers(ComMappings& mappings, const ComPortAnswers& answers, IInfoLog& log);

// Steps 1 and 2 as a box request of no device: `finish` gets the answers on the GUI thread (and
// is dropped, as every job's end, when the job is stopped). The job's id.
uint64_t StartComPortWork(ComPortWork work, const ComMappings& mappings, IBoxRequests& jobs,
                          std::function<void(const ComPortAnswers&)> finish);

} // namespace zgui
