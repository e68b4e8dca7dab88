// The window's side of the engine going away and coming back (see engine_link.h).
#include "pipe/engine_link.h"

#include "model/diag.h"
#include "secret.h"

namespace zgui {

EngineChange EngineLink::Follow(PipeState state)
{
    EngineChange change;
    const PipeState was = state_;
    if (was == PipeState::Busy)
        return change; // this window is ending; nothing else to say
    state_ = state;
    switch (state) {
    case PipeState::Down:
        if (was == PipeState::Up) {
            ++absences_;
            change.message_key = "ID_ENGINE_GONE";
            change.engine_gone = true;
        }
        break;
    case PipeState::Up: change.engine_back = was == PipeState::Down; break;
    case PipeState::Busy:
        change.message_key = "ID_ENGINE_TAKEN";
        change.close_window = true;
        break;
    }
    return change;
}

std::string EngineLink::Refusal(MainText command) const
{
    return CommandNeedsEngine(command) && Away() ? "ID_ENGINE_GONE" : std::string();
}

std::string EngineLink::AwayMessage(uint64_t asked_in_absence) const
{
    return Away() && asked_in_absence == Absence() ? "ID_ENGINE_GONE" : std::string();
}

bool CommandNeedsEngine(MainText command)
{
    switch (command) {
    case MainText::DeviceAdd:
    case MainText::DeviceSearchIp:
    case MainText::DeviceLogin:
    case MainText::DeviceLogout:
    case MainText::DeviceConfigure:
    case MainText::DeviceAssign:
    case MainText::DeviceExport:
    case MainText::DeviceImport:
    case MainText::DeviceUpgrade:
    case MainText::ComAdd:
    case MainText::ComInput:
    case MainText::ComModify:
    case MainText::ComRemove:
    case MainText::ComEnable:
    case MainText::ComDisable:
    case MainText::ComImport: return true;
    default:
        // Removing a device, its web page, the COM list export, options, language, About and Exit.
        return false;
    }
}

void ForgetLogins(GuiState& state)
{
    // The engine that serves us now keeps no password of ours.
    for (const auto& device : state.DeviceList) {
        if (device->LoginState != LOGIN_LOGGED_IN)
            continue;
        device->LoginState = LOGIN_REQUIRED;
        secret::wipe(&device->Password);
    }
}

bool TakeRemadePorts(GuiState& state, const ComPortAnswers& answers, IInfoLog& log)
{
    TakeComPortAnswers(state.Mappings, answers, log);
    if (!answers.used_known)
        DiagLine("The engine is back but did not tell its COM ports; they are made at the next COM change");
    return answers.used_known;
}

bool EngineCameBack(GuiState& state, IRequestChannel& channel, IInfoLog& log)
{
    ForgetLogins(state);
    return TakeRemadePorts(state, AskComPortWork(ComPortWork::RemakeLost, state.Mappings.Copy(), channel), log);
}

} // namespace zgui
