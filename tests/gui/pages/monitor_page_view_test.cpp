// The hidden port-monitor page in the main window offscreen over a scripted engine: its targets
// added, monitored, polled, stopped and removed.
#include "add_device_dialog.h"
#include "main_window.h"
#include "monitor/monitor_page.h"
#include "window_rig.h"

#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// The engine answers a port query for every box with `parts` (port numbers, the last one ending
// the answer; none: "no port data"), a MAC query with a MAC, starts as `start_status` says.
std::function<std::vector<ReplyFrame>(const SentFrame&)> MonitorEngine(std::vector<uint8_t> parts,
                                                                       uint8_t start_status = STATUS_OK)
{
    return [parts, start_status](const SentFrame& f) -> std::vector<ReplyFrame> {
        if (f.code == GUI_REQ_MONITOR_PORT_QUERY) {
            std::vector<ReplyFrame> replies;
            if (parts.empty())
                replies.push_back(ReplyTo(f.code, reply_monitor_port(STATUS_OK, MonitorPortReply {})));
            for (size_t i = 0; i < parts.size(); ++i) {
                MonitorPortReply m;
                m.part = i + 1 < parts.size() ? MONITOR_MORE_PARTS : MONITOR_LAST_PART;
                m.port = parts[i];
                m.op_mode = 2;
                m.connection = 1;
                m.device_description = "hall";
                replies.push_back(ReplyTo(f.code, reply_monitor_port(STATUS_OK, m)));
            }
            return replies;
        }
        if (f.code == GUI_REQ_ARP_ACTION)
            return { ReplyTo(f.code, reply_text(STATUS_OK, "00:90:E8:00:00:07")) };
        if (f.code == GUI_REQ_MONITOR_PORT_START)
            return { ReplyTo(f.code, { start_status }) };
        return EngineReplies(f);
    };
}

} // namespace

TEST(MonitorPageView, HiddenPortMonitorAddsGoesPollsStopsAndRemovesItsTargets)
{
    Rig rig;
    MainWindow& w = rig.Start();
    EXPECT_FALSE(FindPageTabs(w)->isTabVisible(PAGE_PORT_MONITOR));
    // The poll runs with the window until a rebuild finds no target.
    EXPECT_TRUE(FindMonitorPage(w).Timer().isActive());
    FindMonitorPage(w).RebuildMonitorList();
    EXPECT_FALSE(FindMonitorPage(w).Timer().isActive());
    EXPECT_FALSE(FindMonitorPage(w).Action(MonitorCommand::RemoveTargets)->isEnabled());
    auto box = std::make_unique<CDeviceInfo>();
    box->Mac = "00:90:E8:00:00:07";
    box->IPv4 = "192.168.1.40";
    box->ModelName = "NV540-2";
    box->PortCount = 2;
    w.Work().state.FoundDeviceList.push_back(std::move(box));

    // Add Target: the add-device dialog in monitor mode; nothing is sent while monitoring is off.
    const size_t sent_before = rig.channel.sent().size();
    FindMonitorPage(w).Action(MonitorCommand::AddTargets)->trigger();
    QPointer<AddDeviceDialog> dialog = qobject_cast<AddDeviceDialog*>(w.Work().dialogs.OpenDialogs().at(0));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Mode(), AddDeviceMode::Monitor);
    EXPECT_EQ(dialog->List()->topLevelItem(0)->checkState(0), Qt::Checked);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(rig.channel.sent().size(), sent_before);
    QTreeWidget* list = FindMonitorPage(w).List();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(list, 1, MON_COL_PORT), "2");
    EXPECT_EQ(Cell(list, 0, MON_COL_ALIVE), "Online");
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);

    // Go: the engine accepts, the poll runs; the page shown (as far as a hidden page can be) takes
    // the answers into its rows.
    rig.channel.script = MonitorEngine({ 1, 2 });
    FindMonitorPage(w).Go();
    EXPECT_TRUE(FindMonitorPage(w).Timer().isActive());
    EXPECT_EQ(FindMonitorPage(w).Timer().interval(), 3000);
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "Port Monitor Started.");
    ShowPage(w, PAGE_PORT_MONITOR);
    FindMonitorPage(w).Tick();
    EXPECT_EQ(Cell(list, 0, MON_COL_OP_MODE), "TCP Server Mode");
    EXPECT_EQ(Cell(list, 1, MON_COL_CONNECTION), "Established");
    EXPECT_EQ(Cell(list, 0, MON_COL_DEVICE_NAME), "hall");
    EXPECT_EQ(Cell(list, 0, MON_COL_MAC), "00:90:E8:00:00:07");

    // Clearing a row's check box stops taking data into its port.
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(w.Work().state.MonitorTargetList.at(0)->Ports.at(1).Monitored, 0);
    EXPECT_EQ(w.Work().state.MonitorTargetList.at(0)->Ports.at(0).Monitored, 1);

    // The box stops answering: one line per monitored row in the monitor log.
    rig.channel.script = MonitorEngine({});
    FindMonitorPage(w).Tick();
    EXPECT_EQ(Cell(list, 0, MON_COL_ALIVE), "Offline");
    ASSERT_EQ(FindMonitorPage(w).Log()->Book().Rows().size(), 1u);
    EXPECT_EQ(FindMonitorPage(w).Log()->Book().Rows()[0].text, "NV540-2 (00:90:E8:00:00:07) Port1 is lost connection.");
    EXPECT_EQ(FindLogTabs(w)->tabText(1), "Runtime Log - 1");

    // Stop; a Go the engine refuses leaves the monitor off and says so.
    FindMonitorPage(w).Stop();
    EXPECT_FALSE(FindMonitorPage(w).Timer().isActive());
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "Port Monitor Stopped.");
    rig.channel.script = MonitorEngine({ 1 }, STATUS_FAIL);
    FindMonitorPage(w).Go();
    EXPECT_FALSE(FindMonitorPage(w).Timer().isActive());
    EXPECT_EQ(FindInfoLog(w)->Book().Rows().back().text, "Port Monitor Start Failed: 192.168.1.40");

    // Remove Target takes the selected row's box and its every row.
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(FindMonitorPage(w).Action(MonitorCommand::RemoveTargets)->isEnabled());
    FindMonitorPage(w).Action(MonitorCommand::RemoveTargets)->trigger();
    EXPECT_TRUE(w.Work().state.MonitorTargetList.empty());
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_FALSE(FindMonitorPage(w).Action(MonitorCommand::RemoveTargets)->isEnabled());
}
