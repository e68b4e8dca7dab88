// Settings jobs as the GUI thread keeps them: patches reach the device only while their job
// counts; a stopped or replaced job's results are dropped; a device with a job is busy until the
// job's worker has returned. And one job end to end on a worker thread over the real pipe.
#include "pipe/pipe_client.h"
#include "fake_engine.h"
#include "jobs/job_registry.h"
#include "jobs/read_job.h"
#include "recording_sink.h"
#include "settings_table.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"
#include "test_process.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;

namespace {

const std::string kMac = "00:90:E8:11:22:33";

GuiState StateWithDevice()
{
    GuiState state;
    auto d = std::make_unique<CDeviceInfo>();
    d->Mac = kMac;
    d->IPv4 = "192.168.1.20";
    state.DeviceList.push_back(std::move(d));
    auto found = std::make_unique<CDeviceInfo>(*state.DeviceList[0]);
    state.FoundDeviceList.push_back(std::move(found));
    return state;
}

JobPatch Rename(const std::string& name)
{
    return { [name](CDeviceInfo& d) { d.ServerName = name; },
             [name](CDeviceInfo& f) { f.ServerName = name + " (found)"; } };
}

} // namespace

TEST(JobRegistry, OnlyTheCurrentJobsPatchesReachTheDevice)
{
    GuiState state = StateWithDevice();
    JobRegistry jobs;
    JobTicket first = jobs.Begin(kMac);
    EXPECT_TRUE(jobs.Busy(kMac));
    EXPECT_TRUE(jobs.Apply(state, first.id, Rename("one")));
    EXPECT_EQ(state.DeviceList[0]->ServerName, "one");
    EXPECT_EQ(state.FoundDeviceList[0]->ServerName, "one (found)");

    // A new job of the device replaces the first: the first is asked to stop, its late results are dropped.
    JobTicket second = jobs.Begin(kMac);
    EXPECT_TRUE(first.stop->load());
    EXPECT_FALSE(second.stop->load());
    EXPECT_FALSE(jobs.Apply(state, first.id, Rename("stale")));
    EXPECT_TRUE(jobs.Apply(state, second.id, Rename("two")));
    EXPECT_EQ(state.DeviceList[0]->ServerName, "two");

    jobs.Stop(second.id);
    EXPECT_TRUE(second.stop->load());
    EXPECT_FALSE(jobs.Accepts(second.id));
    EXPECT_FALSE(jobs.Apply(state, second.id, Rename("after stop")));
    EXPECT_EQ(state.DeviceList[0]->ServerName, "two");

    // Busy until both workers have returned.
    jobs.End(first.id);
    EXPECT_TRUE(jobs.Busy(kMac));
    jobs.End(second.id);
    EXPECT_FALSE(jobs.Busy(kMac));

    // A device that left the list gets nothing; exit stops every job.
    JobTicket third = jobs.Begin("00:90:E8:00:00:99");
    JobTicket fourth = jobs.Begin(kMac);
    EXPECT_FALSE(jobs.Apply(state, third.id, Rename("nobody")));
    jobs.StopAll();
    EXPECT_TRUE(third.stop->load() && fourth.stop->load());
}

TEST(JobRegistry, AReadOnAWorkerThreadOverThePipeEndsWhenThePipeCloses)
{
    ztest::TestEnv env;
    FakeEngine engine(env.root() + "/gui.sock");
    ASSERT_TRUE(engine.Start());
    // The box answers everything but the contact query, which the engine never answers.
    engine.SetHandler([](uint8_t tag, uint8_t code, const FakeEngine::Bytes&) {
        if (code == guiwire::GUI_REQ_SNMP_CONTACT_QUERY)
            return std::vector<FakeEngine::Bytes> {};
        return std::vector<FakeEngine::Bytes> { FakeEngine::Frame(tag, uint8_t(code + 1), guiwire::reply_u32(1, 7)) };
    });
    PipeClient pipe(engine.path());
    ASSERT_EQ(pipe.PipeOpen(GUI_CHANNEL), PIPE_OPEN_OK);

    GuiState state = StateWithDevice();
    JobRegistry jobs;
    ReadJobInput input;
    input.device = *state.DeviceList[0];
    input.device.PortCount = 1;
    JobTicket ticket = jobs.Begin(kMac);
    RecordingSink sink;
    auto worker = std::async(std::launch::async, [&] { return RunReadJob(input, pipe, *ticket.stop, sink); });
    // The alive query, the queries before the contact and the contact's own, which is not answered.
    const int before_contact = QueriesBefore(guiwire::GUI_REQ_SNMP_CONTACT_QUERY, 1);
    ASSERT_TRUE(engine.WaitForReceived(before_contact + 2, 10000));
    ASSERT_TRUE(ztest::eventually([&] {
        std::lock_guard<std::mutex> lock(sink.mutex_);
        return sink.waiting_now;
    }));

    // The user closes the program: jobs are stopped, the pipe closes, the worker returns at once.
    jobs.StopAll();
    pipe.PipeClose(GUI_CHANNEL);
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(worker.get().outcome, JobOutcome::Failed);
    for (const JobPatch& p : sink.patches)
        EXPECT_FALSE(jobs.Apply(state, ticket.id, p)) << "a stopped job's results are dropped";
    EXPECT_EQ(state.DeviceList[0]->UpTime, 0u);
    EXPECT_EQ(sink.steps, before_contact);
    jobs.End(ticket.id);
    EXPECT_FALSE(jobs.Busy(kMac));
}
