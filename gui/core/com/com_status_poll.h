// The COM page's status refresh in three steps, so that its requests can run on a worker while
// the window goes on: the questions are taken from the mappings on the GUI thread, asked over
// the channel anywhere (two requests per enabled mapping: is its COM port open, does it exist),
// and the answers adopted into the mappings on the GUI thread again. Mappings that changed in
// between keep what they knew: an answer counts only for the mapping, and the COM number, it was
// asked for. The port checks of the COM commands (com_page.h) ask the engine the same way; the
// two queries themselves are here too.
#pragma once

#include "com/com_mappings.h"
#include "pipe/request_channel.h"
#include "jobs/box_request.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace zgui {

// What the engine says about one COM port. An answer that does not come, or does not belong,
// is Unknown: a command never takes it for "not open", as it could then delete a port an
// application holds.
enum class ComPortAnswer { No, Yes, Unknown };

// Asks the engine about COM port `com` with the status or the existence query (`code`): true
// with its 32-bit answer in *value when an accepted reply came.
bool AskComPort(IRequestChannel& channel, uint8_t code, uint16_t com, uint32_t* value);
// Whether an application has the port open (the status query; 1 and 2 are open).
ComPortAnswer AskComPortOpen(IRequestChannel& channel, uint32_t com);
// Whether the engine holds the port (the existence query).
ComPortAnswer AskComPortExists(IRequestChannel& channel, uint32_t com);

struct ComStatusQuestion {
    ComRowKey key;
    uint16_t com = 0;
};

struct ComStatusAnswer {
    ComStatusQuestion question;
    bool status_known = false; // the engine answered the status query ...
    int32_t status = 0;        // ... with 0 not open, 1 open, 2 connected
    bool exists_known = false; // the engine answered the existence query ...
    int32_t exists = 0;        // ... with 0 absent, else present

    ComPortAnswer Open() const;
    ComPortAnswer Exists() const;
};

// What the engine is asked about each port.
enum class ComAsk {
    Both,     // whether an application has it open, then whether it exists
    OpenOnly, // whether an application has it open
    // Both, but whether a port exists no longer once an earlier answer said open or did not
    // come: a check refuses by then whatever the rest exist.
    BothUntilRefused,
};

// One question per enabled port mapping, in list order.
std::vector<ComStatusQuestion> ComStatusQuestions(const ComMappings& mappings);

// Asks the engine each question, as `ask` says; an unanswered query, or one not asked, stays
// unknown. Stops early, the rest unknown, once `stop` is set.
std::vector<ComStatusAnswer> AskComStatuses(IRequestChannel& channel, const std::vector<ComStatusQuestion>& questions,
                                            ComAsk ask = ComAsk::Both, const std::atomic<bool>* stop = nullptr);

// AskComStatuses as a box request of no device, on a worker: `finish` gets the answers on the GUI
// thread (and is dropped, as every job's end, when the job is stopped). The job's id.
uint64_t StartComStatusAsk(IBoxRequests& jobs, std::vector<ComStatusQuestion> questions, ComAsk ask,
                           std::function<void(const std::vector<ComStatusAnswer>&)> finish);

// A refresh with these answers: every box counts as idle until one of its ports is open; a
// disabled mapping reads closed; an enabled one takes its answers when they were asked for its
// present COM number, and keeps its last known status otherwise.
void AdoptComStatuses(ComMappings& mappings, const std::vector<ComStatusAnswer>& answers);

} // namespace zgui
