// The window's gate for requests it waits for on its own thread (see request_gate.h).
#include "pipe/request_gate.h"

#include <utility>

namespace zgui {

RequestGate::RequestGate(std::function<bool()> box_request_outstanding,
                         std::function<void(size_t waiting)> waiting_changed)
    : outstanding_(std::move(box_request_outstanding)), waiting_changed_(std::move(waiting_changed))
{}

bool RequestGate::Open() const { return !Behind() && !outstanding_(); }

GateAnswer RequestGate::Run(GateWork kind, Work work)
{
    const bool may_run = kind == GateWork::Command ? !Behind() : Open();
    if (may_run) {
        RunOne(work);
        Release(); // work that came to wait while this one ran a nested event loop
        return GateAnswer::Ran;
    }
    if (kind == GateWork::Poll)
        return GateAnswer::Skipped;
    waiting_.push_back(std::move(work));
    Tell();
    return GateAnswer::Waits;
}

void RequestGate::Resume(Work rest)
{
    RunOne(rest);
    Release();
}

void RequestGate::Release()
{
    if (depth_ > 0)
        return;
    while (!waiting_.empty() && !outstanding_()) {
        Work next = std::move(waiting_.front());
        waiting_.pop_front();
        Tell();
        RunOne(next);
    }
}

void RequestGate::DropWaiting()
{
    if (waiting_.empty())
        return;
    waiting_.clear();
    Tell();
}

void RequestGate::RunOne(const Work& work)
{
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } running(depth_);
    work();
}

void RequestGate::Tell() const
{
    if (waiting_changed_)
        waiting_changed_(waiting_.size());
}

GateWork CommandGateWork(MainText command)
{
    switch (command) {
    case MainText::ComModify:  // asks whether the ports are open (from a worker)
    case MainText::ComRemove:  // the same, then the apply step
    case MainText::ComEnable:  // the apply step
    case MainText::ComDisable: // asks whether the ports are open, then the apply step
        return GateWork::Request;
    default: return GateWork::Command;
    }
}

} // namespace zgui
