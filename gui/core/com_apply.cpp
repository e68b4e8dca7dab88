// The apply step of the COM mapping page (see com_apply.h).
#include "com_apply.h"

#include "com_manage.h"
#include "com_mapping_file.h"
#include "device_list.h"
#include "diag.h"
#include "model_lookups.h"
#include "numstr.h"
#include "own_files.h"

#include <set>
#include <vector>

namespace zgui {

namespace {

void AppendOnce(ComNumberList& list, uint32_t n)
{
    if (!list.Contains(n))
        list.Append(n);
}

// Calls `visit(entry, port)` for every port mapping, entries and their ports in list order.
template <typename Visit>
void ForEachMapping(GuiState& state, Visit visit)
{
    for (auto& entry : state.ComMappingList)
        for (CComPortInfo& port : entry->Ports)
            visit(*entry, port);
}

// A new mapping (enabled, no COM port yet) is disabled and reported when the system uses its
// number, or when a mapping that holds its port or an earlier new mapping has that number.
void ScreenNewMappings(GuiState& state, ComApplyReport& report)
{
    std::set<uint32_t> claimed;
    ForEachMapping(state, [&](CComInfo&, CComPortInfo& port) {
        if (port.Enabled && port.Created)
            claimed.insert(port.ComPort);
    });
    ForEachMapping(state, [&](CComInfo&, CComPortInfo& port) {
        if (!port.Enabled || port.Created)
            return;
        if (state.UsedComList.Contains(port.ComPort)) {
            port.Enabled = 0;
            AppendOnce(report.used_in_os, port.ComPort);
        } else if (!claimed.insert(port.ComPort).second) {
            port.Enabled = 0;
            AppendOnce(report.duplicate, port.ComPort);
        }
    });
}

// Creates the ports of enabled mappings without one, deletes those of disabled mappings.
void CreateAndDisable(GuiState& state, IRequestChannel& channel, IInfoLog& log, ComApplyReport& report)
{
    ForEachMapping(state, [&](CComInfo& entry, CComPortInfo& port) {
        if (port.Enabled && !port.Created) {
            if (ApplyComMapping(state, channel, entry, port))
                log.AddInfoLog(ComPortLogLine("COM Port Added", entry.IP, port.PortNumber, port.ComPort));
            else
                report.create_failed.Append(port.ComPort);
        } else if (!port.Enabled && port.Created) {
            // A port the system no longer has is disabled already.
            if (!state.UsedComList.Contains(port.ComPort)) {
                port.Created = 0;
            } else if (DeleteComPort(state, channel, port.ComPort)) {
                port.Created = 0;
                log.AddInfoLog(ComPortLogLine("COM Port Deleted", entry.IP, port.PortNumber, port.ComPort));
            } else {
                // The engine keeps the port, so the mapping stays as it is in force.
                port.Enabled = 1;
                report.disable_failed.Append(port.ComPort);
            }
        }
    });
}

bool HeldByMapping(GuiState& state, uint32_t com)
{
    bool held = false;
    ForEachMapping(state, [&](CComInfo&, CComPortInfo& port) { held = held || (port.Created && port.ComPort == com); });
    return held;
}

// Deletes the ports of removed and renumbered mappings; a refused deletion stays recorded.
void DeleteRecordedPorts(GuiState& state, IRequestChannel& channel, IInfoLog& log, ComApplyReport& report)
{
    std::vector<ComPortDeletion> kept;
    for (const ComPortDeletion& deletion : state.PendingDeletions) {
        // A port a mapping holds is never deleted; one the system no longer has needs no delete.
        if (HeldByMapping(state, deletion.ComPort) || !state.UsedComList.Contains(deletion.ComPort))
            continue;
        if (DeleteComPort(state, channel, deletion.ComPort)) {
            log.AddInfoLog(ComPortLogLine("COM Port Deleted", deletion.IP, deletion.PortNumber, deletion.ComPort));
        } else {
            kept.push_back(deletion);
            report.remove_failed.Append(deletion.ComPort);
        }
    }
    state.PendingDeletions = std::move(kept);
}

// PendingComList keeps one entry per change still to make, so that numbers of removed or refused
// mappings are free again; ReservedComList keeps only numbers an enabled mapping has.
void ReleaseSettledNumbers(GuiState& state)
{
    ComNumberList pending;
    std::set<uint32_t> wanted;
    ForEachMapping(state, [&](CComInfo&, CComPortInfo& port) {
        if (port.Enabled && !port.Created)
            pending.Append(port.ComPort);
        if (port.Enabled)
            wanted.insert(port.ComPort);
    });
    for (const ComPortDeletion& deletion : state.PendingDeletions)
        pending.Append(deletion.ComPort);
    state.PendingComList = pending;

    ComNumberList reserved;
    for (uint32_t n : state.ReservedComList)
        if (wanted.count(n))
            reserved.Append(n);
    state.ReservedComList = reserved;
}

void SaveMappings(GuiState& state, const std::string& zern_ini, ComApplyReport& report)
{
    const OwnFileSaveResult saved = SaveOwnFile(state.MappingFileKept, zern_ini, FormatComMappings(state.ComMappingList));
    report.saved = saved.outcome == OwnFileSave::Saved;
    if (saved.outcome == OwnFileSave::Failed) {
        report.save_errno = saved.error_number;
        DiagLine("fopen Error: " + std::to_string(report.save_errno));
        DiagLine(saved.reason);
    } else if (saved.outcome == OwnFileSave::Kept) {
        report.kept = true;
        DiagLine(zern_ini + " could not be read at start-up: kept, the mappings not saved");
    } else if (saved.outcome == OwnFileSave::FolderRefused) {
        report.folder_refusal = saved.reason;
        DiagLine(saved.reason + ": ZERN.ini not saved");
    }
}

} // namespace

ComApplyReport ApplyComChanges(GuiState& state, IRequestChannel& channel, const std::string& zern_ini, IInfoLog& log)
{
    ComApplyReport report;
    QueryUsedComPorts(state, channel);
    ScreenNewMappings(state, report);
    CreateAndDisable(state, channel, log, report);
    DeleteRecordedPorts(state, channel, log, report);
    ReleaseSettledNumbers(state);
    SaveMappings(state, zern_ini, report);
    RefreshMappedComNumbers(state);
    return report;
}

ComApplyReport SaveComMappings(GuiState& state, const std::string& zern_ini)
{
    ComApplyReport report;
    SaveMappings(state, zern_ini, report);
    return report;
}

void RefreshMappedComNumbers(GuiState& state)
{
    UpdateDeviceComNumbers(state);
    for (auto& target : state.MonitorTargetList) {
        CComInfo* entry = FindComInfoByIp(state, target->IP);
        for (CMonitorPortInfo& monitored : target->Ports) {
            CComPortInfo* port = entry ? FindComPortByPort(*entry, monitored.PortNumber) : nullptr;
            monitored.ComPort = port ? port->ComPort : 0;
        }
    }
}

std::string ComNumberMessage(const std::string& text, const ComNumberList& numbers)
{
    std::string message = text + "\n\n";
    for (size_t i = 0; i < numbers.size(); ++i)
        message += (i ? "\nCOM" : "COM") + numstr(numbers[i]);
    return message;
}

void ShowComApplyReport(const ComApplyReport& report, const LanguageTexts& texts, IMessageDisplay& messages)
{
    auto show = [&](MessageKind kind, const char* key, const ComNumberList& numbers) {
        if (!numbers.empty())
            messages.ShowMessage(kind, ComNumberMessage(texts(key), numbers));
    };
    show(MessageKind::Error, "ID_DISABLE_COM_FAILED", report.disable_failed);
    show(MessageKind::Error, "ID_REMOVE_COM_FAILED", report.remove_failed);
    if (report.kept)
        messages.ShowMessage(MessageKind::Error, texts("ID_ZERN_INI_KEPT"));
    else if (!report.folder_refusal.empty())
        messages.ShowMessage(MessageKind::Error, ConfigFolderMessage(report.folder_refusal, texts));
    else if (!report.saved)
        messages.ShowMessage(MessageKind::Plain, "Open ZERN.ini failed.(" + std::to_string(report.save_errno) + ")");
    show(MessageKind::Error, "ID_COM_USED_IN_OS", report.used_in_os);
    show(MessageKind::Information, "ID_DUPLICATE_COM", report.duplicate);
    show(MessageKind::Error, "ID_CREATE_COM_FAILED", report.create_failed);
}

} // namespace zgui
