// The COM mapping page's Modify, Remove, Enable and Disable commands (see com_page.h).
#include "com/com_page.h"

#include "com/com_apply.h"
#include "model/model_lookups.h"

#include <utility>

namespace zgui {

namespace {

void AppendOnce(ComNumberList& list, uint32_t n)
{
    if (!list.Contains(n))
        list.Append(n);
}

// The refusals a check found; the first list that holds numbers is the one the user is told of.
struct PortCheck {
    ComNumberList BusyComList;    // open in an application
    ComNumberList UnknownComList; // the engine did not tell
    ComNumberList WaitingComList; // not made yet

    bool Refuses() const { return !BusyComList.empty() || !UnknownComList.empty() || !WaitingComList.empty(); }

    std::string Message(const LanguageTexts& texts, const char* open_key, const char* waiting_key) const
    {
        if (!BusyComList.empty())
            return ComNumberMessage(texts(open_key), BusyComList);
        if (!UnknownComList.empty())
            return ComNumberMessage(texts("ID_COM_STATE_UNKNOWN"), UnknownComList);
        return ComNumberMessage(texts(waiting_key), WaitingComList);
    }
};

ComCheckedPort Seen(const ComRowKey& key, const CComPortInfo& port)
{
    return { key, port.ComPort, port.Enabled, port.Created, port.CreateFailed };
}

bool Unchanged(const ComCheckedPort& seen, const CComPortInfo& now)
{
    return now.ComPort == seen.com && now.Enabled == seen.enabled && now.Created == seen.created
        && now.CreateFailed == seen.create_failed;
}

// The port a checked row names now, when it is still the one the check saw.
const CComPortInfo* StillThere(const ComMappings& mappings, const ComCheckedPort& seen)
{
    const CComPortInfo* now = mappings.ResolveComRow(seen.key);
    return now && Unchanged(seen, *now) ? now : nullptr;
}

// Whether the box has exactly the ports the check saw.
bool SameBox(const CComInfo& box, const std::vector<ComCheckedPort>& seen)
{
    if (box.Ports.size() != seen.size())
        return false;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].key != ComRowKey { box.IP, int(box.Ports[i].PortNumber) } || !Unchanged(seen[i], box.Ports[i]))
            return false;
    return true;
}

// What the engine said about the checked ports; a port it was not asked about is Unknown.
class EngineSaid {
public:
    explicit EngineSaid(const std::vector<ComStatusAnswer>& answers) : answers_(answers) {}

    ComPortAnswer Open(const ComCheckedPort& port) const
    {
        const ComStatusAnswer* answer = Find(port);
        return answer ? answer->Open() : ComPortAnswer::Unknown;
    }
    ComPortAnswer Exists(const ComCheckedPort& port) const
    {
        const ComStatusAnswer* answer = Find(port);
        return answer ? answer->Exists() : ComPortAnswer::Unknown;
    }

private:
    // An answer counts only for the mapping, and the COM number, it was asked for.
    const ComStatusAnswer* Find(const ComCheckedPort& port) const
    {
        for (const ComStatusAnswer& answer : answers_)
            if (answer.question.key == port.key && answer.question.com == port.com)
                return &answer;
        return nullptr;
    }

    const std::vector<ComStatusAnswer>& answers_;
};

ComCommandAnswer FinishModify(const GuiState& state, const ComCheck& check, const EngineSaid& said,
                              const LanguageTexts& texts)
{
    ComCommandAnswer answer;
    PortCheck found;
    std::vector<ComRowKey> resolved;
    for (const ComCheckedPort& seen : check.ports) {
        if (!StillThere(state.Mappings, seen))
            continue;
        resolved.push_back(seen.key);
        if (!seen.created || !seen.enabled)
            continue; // no COM port to be open
        const ComPortAnswer open = said.Open(seen);
        if (open == ComPortAnswer::Yes)
            found.BusyComList.Append(seen.com);
        else if (open == ComPortAnswer::Unknown)
            AppendOnce(found.UnknownComList, seen.com);
        if (!found.BusyComList.empty() || !found.UnknownComList.empty())
            continue; // refused already: the existence no longer matters
        const ComPortAnswer exists = said.Exists(seen);
        if (exists == ComPortAnswer::No)
            AppendOnce(found.WaitingComList, seen.com);
        else if (exists == ComPortAnswer::Unknown)
            AppendOnce(found.UnknownComList, seen.com);
    }
    if (found.Refuses()) {
        answer.messages.push_back(found.Message(texts, "ID_CLOSE_BEFORE_MODIFY", "ID_WAIT_BEFORE_MODIFY"));
        return answer;
    }
    // The dialog works from the first selected row: when that one names no mapping, it stays shut.
    if (!check.rows.empty() && !resolved.empty() && resolved.front() == check.rows.front())
        answer.dialog_rows = resolved;
    return answer;
}

ComCommandAnswer FinishRemove(GuiState& state, const ComCheck& check, const EngineSaid& said,
                              const LanguageTexts& texts)
{
    ComCommandAnswer answer;
    const CComInfo* target = check.target.empty() ? nullptr : FindComInfoByIp(state, check.target);
    if (target && !SameBox(*target, check.ports))
        target = nullptr; // changed while the engine was asked: what was checked is gone

    PortCheck found;
    if (target) {
        for (const ComCheckedPort& seen : check.ports) {
            if (!seen.created || !seen.enabled)
                continue;
            const ComPortAnswer open = said.Open(seen);
            if (open == ComPortAnswer::Yes)
                AppendOnce(found.BusyComList, seen.com);
            else if (open == ComPortAnswer::Unknown)
                AppendOnce(found.UnknownComList, seen.com);
            if (!found.BusyComList.empty() || !found.UnknownComList.empty())
                continue;
            const ComPortAnswer exists = said.Exists(seen);
            // A port whose create was refused is not waited for: it may never come.
            if (exists == ComPortAnswer::No && !seen.create_failed)
                AppendOnce(found.WaitingComList, seen.com);
            else if (exists == ComPortAnswer::Unknown)
                AppendOnce(found.UnknownComList, seen.com);
        }
        state.Mappings.NoteBoxIdle(check.target, !found.Refuses());
    }
    if (found.Refuses()) {
        answer.messages.push_back(found.Message(texts, "ID_CLOSE_BEFORE_REMOVE", "ID_REMOVE_COM_FAILED"));
        return answer;
    }

    if (target)
        state.Mappings.RemoveBox(check.target);
    answer.rebuild_list = true;
    answer.apply = true;
    return answer;
}

ComCommandAnswer FinishDisable(GuiState& state, const ComCheck& check, const EngineSaid& said,
                               const LanguageTexts& texts)
{
    ComNumberList BusyComList;
    ComNumberList unknown;
    for (const ComCheckedPort& seen : check.ports) {
        if (!StillThere(state.Mappings, seen) || !seen.enabled)
            continue;
        // A port never created has nothing an application could hold open.
        if (!seen.created) {
            state.Mappings.Disable(seen.key);
            continue;
        }
        switch (said.Open(seen)) {
        case ComPortAnswer::Yes: BusyComList.Append(seen.com); break;
        case ComPortAnswer::Unknown: unknown.Append(seen.com); break;
        case ComPortAnswer::No: state.Mappings.Disable(seen.key); break;
        }
    }
    ComCommandAnswer answer;
    if (!BusyComList.empty())
        answer.messages.push_back(ComNumberMessage(texts("ID_CLOSE_BEFORE_DISABLE"), BusyComList));
    if (!unknown.empty())
        answer.messages.push_back(ComNumberMessage(texts("ID_COM_STATE_UNKNOWN"), unknown));
    answer.refresh_status = true;
    answer.apply = true;
    return answer;
}

} // namespace

ComCheck ComPage::BeginCheck(ComCheckCommand command) const
{
    const GuiState& state = p_.state;
    ComCheck check;
    check.command = command;
    check.rows = SelectedRows();
    if (command == ComCheckCommand::Remove) {
        for (const ComRowKey& key : check.rows) {
            if (const CComInfo* box = FindComInfoByIp(state, key.ip)) {
                check.target = key.ip;
                for (const CComPortInfo& port : box->Ports)
                    check.ports.push_back(Seen({ box->IP, int(port.PortNumber) }, port));
                break;
            }
        }
    } else {
        for (const ComRowKey& key : check.rows)
            if (const CComPortInfo* port = state.Mappings.ResolveComRow(key))
                check.ports.push_back(Seen(key, *port));
    }
    // Only a port the engine holds for an enabled mapping can be open.
    for (const ComCheckedPort& port : check.ports)
        if (port.created && port.enabled)
            check.questions.push_back({ port.key, port.com });
    check.ask = command == ComCheckCommand::Disable ? ComAsk::OpenOnly : ComAsk::BothUntilRefused;
    return check;
}

ComCommandAnswer ComPage::FinishCheck(const ComCheck& check, const std::vector<ComStatusAnswer>& answers)
{
    const EngineSaid said(answers);
    switch (check.command) {
    case ComCheckCommand::Modify: return FinishModify(p_.state, check, said, p_.texts);
    case ComCheckCommand::Remove: return FinishRemove(p_.state, check, said, p_.texts);
    case ComCheckCommand::Disable: return FinishDisable(p_.state, check, said, p_.texts);
    }
    return {};
}

ComCommandAnswer ComPage::CheckAtOnce(ComCheckCommand command)
{
    const ComCheck check = BeginCheck(command);
    return FinishCheck(check, AskComStatuses(p_.channel, check.questions, check.ask));
}

ComCommandAnswer ComPage::Modify() { return CheckAtOnce(ComCheckCommand::Modify); }
ComCommandAnswer ComPage::Remove() { return CheckAtOnce(ComCheckCommand::Remove); }
ComCommandAnswer ComPage::Disable() { return CheckAtOnce(ComCheckCommand::Disable); }

ComCommandAnswer ComPage::Enable()
{
    for (const ComRowKey& key : SelectedRows())
        p_.state.Mappings.Enable(key);
    ComCommandAnswer answer;
    answer.refresh_status = true;
    answer.apply = true;
    return answer;
}

} // namespace zgui
