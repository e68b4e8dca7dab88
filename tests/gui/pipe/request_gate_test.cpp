// The window's gate: while a box request is outstanding, a poll is skipped, a request waits, a
// command runs unless requests wait before it, and what waits runs in the order it was given
// once the box request has ended, until a work starts another box request; a command that
// waited runs on the rows it was given.
#include "com/com_page.h"
#include "device/device_list.h"
#include "pipe/request_gate.h"
#include "pipe/row_selection.h"

#include "mem_row_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace zgui;

namespace {

struct Rig {
    bool box_request = false;
    std::vector<std::string> ran;
    std::vector<size_t> waiting_told;
    RequestGate gate { [this] { return box_request; }, [this](size_t n) { waiting_told.push_back(n); } };

    RequestGate::Work Note(const std::string& name)
    {
        return [this, name] { ran.push_back(name); };
    }
};

} // namespace

TEST(RequestGate, WhileABoxRequestIsOutstandingPollsSkipRequestsWaitAndCommandsKeepTheirPlace)
{
    Rig r;
    EXPECT_EQ(r.gate.Run(GateWork::Poll, r.Note("poll")), GateAnswer::Ran);
    EXPECT_EQ(r.gate.Run(GateWork::Request, r.Note("request")), GateAnswer::Ran);
    EXPECT_TRUE(r.gate.Open());

    r.box_request = true;
    EXPECT_FALSE(r.gate.Open());
    EXPECT_EQ(r.gate.Run(GateWork::Poll, r.Note("poll while shut")), GateAnswer::Skipped);
    EXPECT_EQ(r.gate.Run(GateWork::Command, r.Note("login")), GateAnswer::Ran) << "nothing waits before it";
    EXPECT_EQ(r.gate.Run(GateWork::Request, r.Note("remove COM")), GateAnswer::Waits);
    EXPECT_EQ(r.gate.Run(GateWork::Command, r.Note("logout")), GateAnswer::Waits) << "after the remove it was given";
    EXPECT_EQ(r.gate.Run(GateWork::Request, r.Note("apply")), GateAnswer::Waits);
    EXPECT_EQ(r.gate.Waiting(), 3u);

    r.gate.Release(); // still outstanding: nothing moves
    EXPECT_EQ(r.ran, (std::vector<std::string> { "poll", "request", "login" }));

    r.box_request = false;
    EXPECT_FALSE(r.gate.Open()) << "work waits before anything new";
    EXPECT_EQ(r.gate.Run(GateWork::Poll, r.Note("poll behind")), GateAnswer::Skipped);
    r.gate.Release();
    EXPECT_EQ(r.ran, (std::vector<std::string> { "poll", "request", "login", "remove COM", "logout", "apply" }));
    EXPECT_EQ(r.waiting_told, (std::vector<size_t> { 1, 2, 3, 2, 1, 0 }));
    EXPECT_TRUE(r.gate.Open());
}

TEST(RequestGate, AWorkThatStartsABoxRequestLeavesTheRestWaitingForIt)
{
    Rig r;
    r.box_request = true;
    r.gate.Run(GateWork::Command, r.Note("first"));
    r.gate.Run(GateWork::Request, [&] {
        r.ran.push_back("logout");
        r.box_request = true; // it starts a box request of its own
    });
    r.gate.Run(GateWork::Request, r.Note("modify COM"));
    r.ran.clear();

    r.box_request = false;
    r.gate.Release();
    EXPECT_EQ(r.ran, (std::vector<std::string> { "logout" }));
    EXPECT_EQ(r.gate.Waiting(), 1u);

    r.box_request = false;
    r.gate.Release();
    EXPECT_EQ(r.ran, (std::vector<std::string> { "logout", "modify COM" }));
    EXPECT_EQ(r.gate.Waiting(), 0u);
}

// A work may run an event loop (a message box) in which timers tick, further work is offered and
// the end of a box request is told again.
TEST(RequestGate, WorkOfferedFromInsideAWorkRunsAsPartOfItAndTheRunGoesOnInOrder)
{
    Rig r;
    r.box_request = true;
    r.gate.Run(GateWork::Request, [&] {
        r.ran.push_back("add COM");
        EXPECT_EQ(r.gate.Run(GateWork::Request, r.Note("its apply")), GateAnswer::Ran);
        EXPECT_EQ(r.gate.Run(GateWork::Poll, r.Note("a tick")), GateAnswer::Ran);
        r.gate.Release(); // told again from the nested loop: the outer run goes on instead
        r.ran.push_back("add COM done");
    });
    r.gate.Run(GateWork::Request, r.Note("remove COM"));

    r.box_request = false;
    r.gate.Release();
    EXPECT_EQ(r.ran, (std::vector<std::string> { "add COM", "its apply", "a tick", "add COM done", "remove COM" }));

    // Work that came to wait while a work that ran at once was inside its own loop runs after it.
    r.ran.clear();
    r.gate.Run(GateWork::Request, [&] {
        r.box_request = true; // a box request starts and ends meanwhile
        r.gate.Run(GateWork::Request, r.Note("engine back"));
        r.box_request = false;
        r.gate.Release();
        r.ran.push_back("outer done");
    });
    EXPECT_EQ(r.ran, (std::vector<std::string> { "outer done", "engine back" }));
}

TEST(RequestGate, DroppedWorkNeverRuns)
{
    Rig r;
    r.box_request = true;
    r.gate.Run(GateWork::Request, r.Note("remove COM"));
    r.gate.DropWaiting();
    EXPECT_EQ(r.waiting_told, (std::vector<size_t> { 1, 0 }));
    r.box_request = false;
    r.gate.Release();
    EXPECT_TRUE(r.ran.empty());
}

// A command that waited runs on the rows selected when it was given, found again by their keys
// after the list was rebuilt in another order; a row that is gone is no longer selected.
TEST(RowSelection, AWaitingCommandRunsOnTheRowsItWasGivenFoundAgainByTheirKeys)
{
    auto com_row = [](const std::string& ip, const std::string& port) {
        std::vector<std::string> cells(COM_COLUMNS);
        cells[COM_COL_IP] = ip;
        cells[COM_COL_PORT] = port;
        return cells;
    };
    fakes::MemRowList com;
    for (const auto& [ip, port] : { std::pair { "10.0.0.1", "1" }, { "10.0.0.1", "2" }, { "10.0.0.2", "1" } })
        com.AddRow({ ip, std::atoi(port) }, com_row(ip, port));
    com.SetSelected(1, true);
    com.SetSelected(2, true);
    const RowSelection given = RowSelection::Take(com, CommandListOf(MainText::ComRemove));

    // Meanwhile the list was rebuilt without 10.0.0.2, in another order, and the user selected
    // another row.
    com.Clear();
    for (const auto& [ip, port] : { std::pair { "10.0.0.1", "2" }, { "10.0.0.3", "1" }, { "10.0.0.1", "1" } })
        com.AddRow({ ip, std::atoi(port) }, com_row(ip, port));
    com.SetSelected(1, true);
    given.Restore(com);
    EXPECT_EQ(std::vector<bool>({ com.IsSelected(0), com.IsSelected(1), com.IsSelected(2) }),
              (std::vector<bool> { true, false, false }));

    // The device list by MAC; a command that opens a dialog keeps no selection.
    fakes::MemRowList devices;
    for (const char* mac : { "00:90:E8:00:00:01", "00:90:E8:00:00:02" }) {
        std::vector<std::string> cells(DEVICE_COLUMNS);
        cells[DEVICE_COL_MAC] = mac;
        devices.AddRow({ mac }, cells);
    }
    devices.SetSelected(0, true);
    const RowSelection logout = RowSelection::Take(devices, CommandListOf(MainText::DeviceLogout));
    const RowSelection add = RowSelection::Take(devices, CommandListOf(MainText::ComAdd));
    devices.SetSelected(0, false);
    devices.SetSelected(1, true);
    add.Restore(devices);
    EXPECT_FALSE(devices.IsSelected(0));
    EXPECT_TRUE(devices.IsSelected(1));
    logout.Restore(devices);
    EXPECT_TRUE(devices.IsSelected(0));
    EXPECT_FALSE(devices.IsSelected(1));
}
