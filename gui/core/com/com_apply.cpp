// The apply step of the COM mapping page (see com_apply.h).
#include "com/com_apply.h"

#include "device/device_list.h"
#include "files/com_mapping_file.h"
#include "files/own_files.h"
#include "model/diag.h"
#include "model/model_lookups.h"
#include "model/text_codec.h"

namespace zgui {

namespace {

// Formats the mappings, hands the text to SaveOwnFile and turns the outcome into report fields and
// diagnostic lines. Nothing is shown to the user here: FinishComApply and SaveComMappings pass the
// report on, and ComApplyMessages picks the message from it.
void SaveMappings(const GuiState& state, const std::string& zern_ini, ComApplyReport& report)
{
    const OwnFileSaveResult saved = SaveOwnFile(state.MappingFileKept, state.ConfigFolderRefusal, zern_ini,
                                                FormatComMappings(state.Mappings.ComMappingList()));
    // Replaces the default of true, so a kept file and a refused folder also read as not saved,
    // with save_errno still 0.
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

ComApplyReport FinishComApply(GuiState& state, const ComPortAnswers& answers, const std::string& zern_ini,
                              IInfoLog& log)
{
    ComApplyReport report;
    // Binding the base part lets the next assignment fill in the refusals alone; the save fields
    // keep their defaults until SaveMappings sets them.
    ComApplyRefusals& refusals = report;
    refusals = TakeComPortAnswers(state.Mappings, answers, log);
    // Comes after the answers are taken, so the file holds the mappings as those answers left
    // them.
    SaveMappings(state, zern_ini, report);
    RefreshMappedComNumbers(state);
    return report;
}

ComApplyReport SaveComMappings(const GuiState& state, const std::string& zern_ini)
{
    ComApplyReport report;
    SaveMappings(state, zern_ini, report);
    return report;
}

void RefreshMappedComNumbers(GuiState& state)
{
    UpdateDeviceComNumbers(state);
    for (auto& target : state.MonitorTargetList) {
        const CComInfo* entry = FindComInfoByIp(state, target->IP);
        for (CMonitorPortInfo& monitored : target->Ports) {
            // A target without a mapping, or a port its mapping lacks, gives 0, so a monitored
            // port does not keep the number of a mapping that is gone.
            const CComPortInfo* port = entry ? FindComPortByPort(*entry, monitored.PortNumber) : nullptr;
            monitored.ComPort = port ? port->ComPort : 0;
        }
    }
}

std::string ComNumberMessage(const std::string& text, const ComNumberList& numbers)
{
    std::string message = text + "\n\n";
    // The break goes before each number but the first: 3 and 7 give the text, a blank line, COM3
    // and COM7, with no break at the end.
    for (size_t i = 0; i < numbers.size(); ++i)
        message += (i ? "\nCOM" : "COM") + numstr(numbers[i]);
    return message;
}

std::vector<WindowMessage> ComApplyMessages(const ComApplyReport& report, const LanguageTexts& texts)
{
    std::vector<WindowMessage> messages;
    auto show = [&](MessageKind kind, const char* key, const ComNumberList& numbers) {
        // An empty list adds no box, so the calls below need no test of their own and their order
        // is the order of the boxes.
        if (!numbers.empty())
            messages.push_back({ kind, ComNumberMessage(texts(key), numbers) });
    };
    show(MessageKind::Error, "ID_DISABLE_COM_FAILED", report.disable_failed);
    show(MessageKind::Error, "ID_REMOVE_COM_FAILED", report.remove_failed);
    // saved is false in all three cases, so the kept file and the refused folder are tested first;
    // the last branch would show them as a failed open with error number 0.
    if (report.kept)
        messages.push_back({ MessageKind::Error, texts("ID_ZERN_INI_KEPT") });
    else if (!report.folder_refusal.empty())
        messages.push_back({ MessageKind::Error, ConfigFolderMessage(report.folder_refusal, texts) });
    else if (!report.saved)
        messages.push_back({ MessageKind::Plain, "Open ZERN.ini failed.(" + std::to_string(report.save_errno) + ")" });
    show(MessageKind::Error, "ID_COM_USED_IN_OS", report.used_in_os);
    show(MessageKind::Information, "ID_DUPLICATE_COM", report.duplicate);
    show(MessageKind::Error, "ID_CREATE_COM_FAILED", report.create_failed);
    return messages;
}

} // namespace zgui
