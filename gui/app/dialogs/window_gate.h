// The window's one gate for the requests its thread waits for (request_gate.h): shut while the
// job runner has a box request that has not ended, opened again when the runner's last job has
// ended. The main window and the dialogs hand it their work; work tied to a dialog (its owner) is
// dropped when that dialog is gone by its turn.
#pragma once

#include "pipe/request_gate.h"

#include <QObject>

#include <functional>
#include <utility>

namespace zgui {

class SettingsJobRunner;

class WindowGate final : public QObject {
    Q_OBJECT

public:
    explicit WindowGate(SettingsJobRunner& jobs, QObject* parent = nullptr);

    // Runs `work` now, or when the gate lets it (see GateWork); work of an `owner` (may be null)
    // that is gone by then is dropped.
    GateAnswer Run(GateWork kind, std::function<void()> work, QObject* owner = nullptr);
    // The rest of a work, once the box request it waited for has answered (RequestGate::Resume).
    void Resume(std::function<void()> rest) { gate_.Resume(std::move(rest)); }
    // Whether a Request offered now would run at once.
    bool Open() const { return gate_.Open(); }
    size_t Waiting() const { return gate_.Waiting(); }
    // The window closes: what waits never runs.
    void DropWaiting() { gate_.DropWaiting(); }

signals:
    // The number of waiting works changed.
    void WaitingChanged(int waiting);

private:
    RequestGate gate_;
};

} // namespace zgui
