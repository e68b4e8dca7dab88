// The window's gate (see window_gate.h).
#include "window_gate.h"

#include "settings_job_runner.h"

#include <QPointer>

#include <utility>

namespace zgui {

// Asks the job runner through a kept reference whether the gate is shut, so the runner must
// outlive it, and releases the gate on the runner's Idle signal.
WindowGate::WindowGate(SettingsJobRunner& jobs, QObject* parent)
    : QObject(parent),
      gate_([&jobs] { return jobs.Running(); }, [this](size_t waiting) { emit WaitingChanged(int(waiting)); })
{
    connect(&jobs, &SettingsJobRunner::Idle, this, [this] { gate_.Release(); });
}

GateAnswer WindowGate::Run(GateWork kind, std::function<void()> work, QObject* owner)
{
    if (!owner)
        return gate_.Run(kind, std::move(work));
    // QPointer turns null once the owner is destroyed, so work that waited longer is skipped.
    return gate_.Run(kind, [alive = QPointer<QObject>(owner), work = std::move(work)] {
        if (alive)
            work();
    });
}

} // namespace zgui
