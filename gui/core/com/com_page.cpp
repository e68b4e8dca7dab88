// The COM mapping page's decisions (see com_page.h).
#include "com/com_page.h"

#include "com/com_list.h"

namespace zgui {

void ComPage::Rebuild()
{
    RebuildComList(p_.state, p_.rows, p_.texts);
}

void ComPage::RefreshStatus()
{
    RefreshComStatus(p_.state, p_.channel, p_.rows, p_.texts);
}

std::vector<ComStatusQuestion> ComPage::StatusQuestions() const
{
    return ComStatusQuestions(p_.state.Mappings);
}

void ComPage::AdoptStatus(const std::vector<ComStatusAnswer>& answers)
{
    AdoptComStatuses(p_.state.Mappings, answers);
    RedrawComStatus(p_.state, p_.rows, p_.texts);
}

void ComPage::RedrawStatus()
{
    RedrawComStatus(p_.state, p_.rows, p_.texts);
}

ComCheck ComPage::BeginCheck(ComCheckCommand command) const
{
    return BeginComCheck(command, p_.state, SelectedComRows(p_.rows));
}

ComCommandAnswer ComPage::FinishCheck(const ComCheck& check, const std::vector<ComStatusAnswer>& answers)
{
    return FinishComCheck(p_.state, check, answers, p_.texts);
}

ComCommandAnswer ComPage::Modify()
{
    return ModifyComCheck(p_.state, p_.channel, p_.rows, p_.texts);
}

ComCommandAnswer ComPage::Remove()
{
    return RemoveComTarget(p_.state, p_.channel, p_.rows, p_.texts);
}

ComCommandAnswer ComPage::Enable()
{
    return EnableComPorts(p_.state, p_.rows);
}

ComCommandAnswer ComPage::Disable()
{
    return DisableComPorts(p_.state, p_.channel, p_.rows, p_.texts);
}

} // namespace zgui
