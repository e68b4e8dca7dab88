// The COM port requests of the apply step and of the engine's return, away from the window's
// thread (see com_port_work.h).
#include "com/com_port_work.h"

#include "com/com_manage.h"
#include "model/diag.h"

#include <memory>
#include <utility>

namespace zgui {

namespace {

// The worker logs nothing: the GUI thread logs when it takes the answers.
class NoLog final : public IInfoLog {
public:
    void AddInfoLog(const std::string&) override {}
};

// Rows kept for one AddInfoLogs: with hundreds of ports, row by row would cost the window's
// list (and a screen reader listening to it) hundreds of changes.
class KeptRows final : public IInfoLog {
public:
    void AddInfoLog(const std::string& text) override { rows.push_back(text); }
    std::vector<std::string> rows;
};

ComPortRequest CreateKind(bool rebuild) { return rebuild ? ComPortRequest::Rebuild : ComPortRequest::Create; }

// Step 2's engine: asks the real one and writes each answer down.
class AskingEngine final : public IComPortEngine {
public:
    AskingEngine(IRequestChannel& channel, const std::atomic<bool>* stop, std::vector<ComPortCall>& calls)
        : engine_(channel, no_log_), stop_(stop), calls_(calls)
    {}

    bool ApplyComMapping(const CComInfo& box, const CComPortInfo& port, bool rebuild) override
    {
        const bool done = !Stopped() && engine_.ApplyComMapping(box, port, rebuild);
        calls_.push_back({ CreateKind(rebuild), port.ComPort, box.IP, port.PortNumber, done });
        return done;
    }
    bool DeleteComPort(uint32_t com, const std::string& ip, uint8_t box_port) override
    {
        const bool done = !Stopped() && engine_.DeleteComPort(com, ip, box_port);
        calls_.push_back({ ComPortRequest::Delete, com, ip, box_port, done });
        return done;
    }

private:
    bool Stopped() const { return stop_ && stop_->load(); }

    NoLog no_log_;
    EngineComPorts engine_;
    const std::atomic<bool>* stop_;
    std::vector<ComPortCall>& calls_;
};

// Step 3's engine: answers from what step 2 wrote down, each answer taken once.
class AnsweredEngine final : public IComPortEngine {
public:
    AnsweredEngine(const std::vector<ComPortCall>& calls, IInfoLog& log)
        : calls_(calls), taken_(calls.size(), false), log_(log)
    {}

    bool Asked(ComPortRequest kind, uint32_t com, const std::string& ip, uint8_t box_port) override
    {
        return Find(kind, com, ip, box_port) < calls_.size();
    }
    bool ApplyComMapping(const CComInfo& box, const CComPortInfo& port, bool rebuild) override
    {
        if (!Take(CreateKind(rebuild), port.ComPort, box.IP, port.PortNumber))
            return false;
        log_.AddInfoLog(ComPortLogLine("COM Port Added", box.IP, port.PortNumber, port.ComPort));
        return true;
    }
    bool DeleteComPort(uint32_t com, const std::string& ip, uint8_t box_port) override
    {
        if (!Take(ComPortRequest::Delete, com, ip, box_port))
            return false;
        log_.AddInfoLog(ComPortLogLine("COM Port Deleted", ip, box_port, com));
        return true;
    }

    // What the engine did that was not taken: the mappings changed while it was asked.
    void NoteUntaken(ComMappings& mappings) const
    {
        for (size_t i = 0; i < calls_.size(); ++i) {
            const ComPortCall& call = calls_[i];
            if (taken_[i] || !call.done)
                continue;
            DiagLine("COM" + std::to_string(call.com) + " of " + call.ip + " port " + std::to_string(call.box_port)
                     + " was " + (call.kind == ComPortRequest::Delete ? "deleted" : "made")
                     + " while the mappings changed; the next COM change settles it");
            if (call.kind == ComPortRequest::Delete)
                mappings.NoteUnaskedPortDeleted(call.com);
            else
                mappings.NoteUnaskedPortMade(call.com, call.ip, call.box_port);
        }
    }

private:
    // The first request like this one not taken yet; calls_.size() when none.
    size_t Find(ComPortRequest kind, uint32_t com, const std::string& ip, uint8_t box_port) const
    {
        for (size_t i = 0; i < calls_.size(); ++i) {
            const ComPortCall& call = calls_[i];
            if (!taken_[i] && call.kind == kind && call.com == com && call.ip == ip && call.box_port == box_port)
                return i;
        }
        return calls_.size();
    }
    // The engine's answer to it (only asked for what was asked).
    bool Take(ComPortRequest kind, uint32_t com, const std::string& ip, uint8_t box_port)
    {
        const size_t i = Find(kind, com, ip, box_port);
        if (i == calls_.size())
            return false;
        taken_[i] = true;
        return calls_[i].done;
    }

    const std::vector<ComPortCall>& calls_;
    std::vector<bool> taken_;
    IInfoLog& log_;
};

ComApplyRefusals RunWork(ComPortWork work, ComMappings& mappings, IComPortEngine& engine, bool used_known)
{
    if (work == ComPortWork::Apply)
        return mappings.ApplyPendingChanges(engine);
    // Without the numbers the engine holds, every port would look lost.
    if (used_known)
        mappings.RemakeLostPorts(engine);
    return {};
}

} // namespace

ComPortAnswers AskComPortWork(ComPortWork work, ComMappings mappings, IRequestChannel& channel,
                              const std::atomic<bool>* stop)
{
    ComPortAnswers answers;
    answers.work = work;
    answers.used_known = !(stop && stop->load()) && QueryUsedComPorts(mappings, channel);
    if (answers.used_known)
        answers.used = mappings.UsedComList();
    AskingEngine engine(channel, stop, answers.calls);
    RunWork(work, mappings, engine, answers.used_known);
    return answers;
}

ComApplyRefusals TakeComPortAnswers(ComMappings& mappings, const ComPortAnswers& answers, IInfoLog& log)
{
    if (answers.used_known)
        mappings.TakeUsedComList(answers.used);
    KeptRows rows;
    AnsweredEngine engine(answers.calls, rows);
    const ComApplyRefusals refusals = RunWork(answers.work, mappings, engine, answers.used_known);
    engine.NoteUntaken(mappings);
    log.AddInfoLogs(rows.rows);
    return refusals;
}

uint64_t StartComPortWork(ComPortWork work, const ComMappings& mappings, IBoxRequests& jobs,
                          std::function<void(const ComPortAnswers&)> finish)
{
    auto copy = std::make_shared<ComMappings>(mappings.Copy());
    auto answers = std::make_shared<ComPortAnswers>();
    return jobs.StartRequest(
        "",
        [work, copy, answers](IRequestChannel& channel, const std::atomic<bool>& stop) {
            *answers = AskComPortWork(work, std::move(*copy), channel, &stop);
        },
        [answers, finish = std::move(finish)] { finish(*answers); });
}

} // namespace zgui
