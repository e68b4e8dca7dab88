// The COM page's status refresh in steps (see com_status_poll.h).
#include "com/com_status_poll.h"

#include "pipe/gui_request.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <memory>
#include <utility>

namespace zgui {

namespace {

// What an answer says: an answer that did not come says nothing.
ComPortAnswer Said(bool known, int32_t value)
{
    // This test comes first because an unanswered query leaves its value at 0, which would
    // otherwise read as No.
    if (!known)
        return ComPortAnswer::Unknown;
    return value != 0 ? ComPortAnswer::Yes : ComPortAnswer::No;
}

ComPortAnswer Ask(IRequestChannel& channel, uint8_t code, uint32_t com)
{
    uint32_t value = 0;
    const bool known = AskComPort(channel, code, uint16_t(com), &value);
    return Said(known, int32_t(value));
}

} // namespace

// Returns true only for an accepted reply whose payload decodes; the && keeps any other reply from
// being decoded. Callers use *value only after true.
bool AskComPort(IRequestChannel& channel, uint8_t code, uint16_t com, uint32_t* value)
{
    Reply reply = Exchange(channel, code, guiwire::encode_com_number(com));
    uint8_t status = 0;
    return reply.kind == ReplyKind::Accepted
        && guiwire::decode_reply_u32(reply.payload.data(), reply.payload.size(), &status, value);
}

ComPortAnswer AskComPortOpen(IRequestChannel& channel, uint32_t com)
{
    return Ask(channel, guiwire::GUI_REQ_COM_STATUS_QUERY, com);
}

ComPortAnswer AskComPortExists(IRequestChannel& channel, uint32_t com)
{
    return Ask(channel, guiwire::GUI_REQ_COM_EXIST_QUERY, com);
}

ComPortAnswer ComStatusAnswer::Open() const { return Said(status_known, status); }

ComPortAnswer ComStatusAnswer::Exists() const { return Said(exists_known, exists); }

std::vector<ComStatusQuestion> ComStatusQuestions(const ComMappings& mappings)
{
    std::vector<ComStatusQuestion> questions;
    for (const CComInfo& box : mappings.ComMappingList())
        for (const CComPortInfo& port : box.Ports)
            if (port.Enabled)
                questions.push_back({ { box.IP, int(port.PortNumber) }, port.ComPort });
    return questions;
}

std::vector<ComStatusAnswer> AskComStatuses(IRequestChannel& channel, const std::vector<ComStatusQuestion>& questions,
                                            ComAsk ask, const std::atomic<bool>* stop)
{
    std::vector<ComStatusAnswer> answers;
    answers.reserve(questions.size());
    bool refused = false; // an answer said open, or did not come
    for (const ComStatusQuestion& question : questions) {
        ComStatusAnswer answer { question };
        // Once stop is set the loop still runs on, sending nothing, so that there is one answer
        // per question, in the same order.
        if (!stop || !stop->load()) {
            uint32_t value = 0;
            if ((answer.status_known = AskComPort(channel, guiwire::GUI_REQ_COM_STATUS_QUERY, question.com, &value)))
                answer.status = int32_t(value);
            // Updated before ask_exists is worked out, so a port found open is itself not asked
            // for existence. Under BothUntilRefused, statuses 0, 1, 0 for three ports send the
            // existence query for the first only.
            refused = refused || !answer.status_known || answer.status != 0;
            const bool ask_exists = ask == ComAsk::Both || (ask == ComAsk::BothUntilRefused && !refused);
            if (ask_exists
                && (answer.exists_known = AskComPort(channel, guiwire::GUI_REQ_COM_EXIST_QUERY, question.com, &value)))
                answer.exists = int32_t(value);
            // Only a missing existence answer counts here; a port reported absent does not stop
            // the later existence queries.
            refused = refused || (ask_exists && !answer.exists_known);
        }
        answers.push_back(answer);
    }
    return answers;
}

uint64_t StartComStatusAsk(IBoxRequests& jobs, std::vector<ComStatusQuestion> questions, ComAsk ask,
                           std::function<void(const std::vector<ComStatusAnswer>&)> finish)
{
    // Both callbacks share this vector: the worker fills it and finish reads it afterwards. Shared
    // ownership keeps it alive until the last callback is gone, after this function has returned.
    auto answers = std::make_shared<std::vector<ComStatusAnswer>>();
    return jobs.StartRequest(
        "",
        [questions = std::move(questions), ask, answers](IRequestChannel& channel, const std::atomic<bool>& stop) {
            *answers = AskComStatuses(channel, questions, ask, &stop);
        },
        [answers, finish = std::move(finish)] { finish(*answers); });
}

namespace {

// Key and COM number must both match. An answer asked for COM5 is not found once that row has
// COM6, and the caller gets null.
const ComStatusAnswer* AnswerFor(const std::vector<ComStatusAnswer>& answers, const ComRowKey& key, uint16_t com)
{
    for (const ComStatusAnswer& answer : answers)
        if (answer.question.key == key && answer.question.com == com)
            return &answer;
    return nullptr;
}

} // namespace

void AdoptComStatuses(ComMappings& mappings, const std::vector<ComStatusAnswer>& answers)
{
    // The ports as they stand before the refresh: one asked nothing keeps its last status.
    struct Seen {
        ComRowKey key;
        bool enabled;
        uint16_t com;
        int32_t status;
    };
    std::vector<Seen> ports;
    for (const CComInfo& box : mappings.ComMappingList())
        for (const CComPortInfo& port : box.Ports)
            ports.push_back(
                { { box.IP, int(port.PortNumber) }, port.Enabled != 0, port.ComPort, port.ConnectionStatus });

    // Must follow the copy above, whose statuses are the fallback below, and precede the notes,
    // which build up the new state.
    mappings.BeginStatusRefresh();
    for (const Seen& port : ports) {
        // Checked before any answer is looked up, so a mapping disabled while its question was out
        // reads closed whatever the engine said.
        if (!port.enabled) {
            mappings.NoteConnectionStatus(port.key, 0);
            continue;
        }
        const ComStatusAnswer* answer = AnswerFor(answers, port.key, port.com);
        // With no matching answer, or one whose status query failed, the status copied before the
        // refresh is written back.
        mappings.NoteConnectionStatus(port.key, answer && answer->status_known ? answer->status : port.status);
        // Existence is adopted apart from the status, since either query can fail alone or, with
        // OpenOnly, existence is not asked; nothing is noted then.
        if (answer && answer->exists_known)
            mappings.NoteComExists(port.key, answer->exists);
    }
}

} // namespace zgui
