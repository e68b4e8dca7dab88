// The port-monitor page's decisions (see monitor_page.h).
#include "monitor/monitor_page.h"

#include "monitor/monitor_commands.h"
#include "monitor/monitor_list.h"

namespace zgui {

namespace {

// Marks the page as writing its rows for as long as it lives.
class WritingRows {
public:
    explicit WritingRows(bool& writing) : writing_(writing), before_(writing) { writing_ = true; }
    ~WritingRows() { writing_ = before_; }
    WritingRows(const WritingRows&) = delete;
    WritingRows& operator=(const WritingRows&) = delete;

private:
    bool& writing_;
    bool before_;
};

} // namespace

void MonitorPage::Rebuild()
{
    const WritingRows writing(writing_);
    RebuildMonitorList(p_.state, p_.rows, p_.texts);
}

void MonitorPage::Refresh()
{
    const WritingRows writing(writing_);
    RefreshMonitorList(p_.state, p_.rows, p_.texts, p_.monitor_log);
}

void MonitorPage::CheckChanged()
{
    if (writing_)
        return;
    const WritingRows writing(writing_);
    if (ApplyMonitorChecks(p_.state, p_.rows))
        RestyleMonitorList(p_.state, p_.rows, p_.texts);
}

void MonitorPage::RemoveTargets()
{
    RemoveMonitorTargets(p_.state, p_.channel, p_.rows);
    Rebuild();
}

void MonitorPage::Go()
{
    StartPortMonitor(p_.state, p_.channel, p_.info_log);
    Rebuild();
}

void MonitorPage::Stop()
{
    StopPortMonitor(p_.state, p_.channel, p_.info_log);
    Refresh();
}

std::string MonitorPage::LoadComTargets()
{
    LoadComMappingTargets(p_.state);
    Rebuild();
    return p_.texts("ID_LOAD_COM_COMPLETED");
}

void MonitorPage::Tick()
{
    if (PollMonitorTargets(p_.state, p_.channel) && p_.view_context.Value() == VIEW_PORT_MONITOR)
        Refresh();
}

} // namespace zgui
