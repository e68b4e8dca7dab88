// The COM port requests of the apply step and of the engine's return, asked from a copy of the
// mappings (as on a worker) and taken into the mappings themselves afterwards: the engine is
// asked nothing when the answers are taken, the mappings end as the engine left the ports, and
// the log is written then. Mappings changed meanwhile are left to the next apply, and a port the
// engine made for a mapping that changed its number meanwhile is recorded for deletion.
#include "com/com_port_work.h"

#include "com_engine.h"
#include "fake_job_launcher.h"
#include "gui_fakes.h"
#include "mapping_fixtures.h"
#include "model/gui_state.h"

#include "gui_codes.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;

namespace {

// Mappings to apply: a new port, a disabled port that still has its COM port, and a removed box.
void LoadChanges(ComMappings& mappings)
{
    LoadMappings(mappings, MappingBox("10.0.0.1", { MappingPort(1, 7), MappingPort(2, 5, 0, 1) }),
                 MappingBox("10.0.0.2", { MappingPort(1, 6, 1, 1) }));
    mappings.RemoveBox("10.0.0.2");
}

const CComPortInfo& PortOf(const GuiState& state, size_t box, size_t port)
{
    return state.Mappings.ComMappingList()[box].Ports[port];
}

// One whole apply's requests, asked and taken.
void ApplyPending(GuiState& state, ComEngine& engine, IInfoLog& log)
{
    TakeComPortAnswers(state.Mappings, AskComPortWork(ComPortWork::Apply, state.Mappings.Copy(), engine.channel), log);
}

} // namespace

TEST(ComPortWork, AskedFromACopyAndTakenLaterTheMappingsEndAsTheEngineLeftThePorts)
{
    GuiState state;
    LoadChanges(state.Mappings);
    ComEngine engine({ 5, 6 });

    FakeJobLauncher jobs;
    bool finished = false;
    ComPortAnswers taken;
    StartComPortWork(ComPortWork::Apply, state.Mappings, jobs, [&](const ComPortAnswers& answers) {
        finished = true;
        taken = answers;
    });
    ASSERT_EQ(jobs.requests.size(), 1u);
    EXPECT_EQ(jobs.requests[0].mac, "") << "a job of no device";
    jobs.RunRequests(engine.channel);
    ASSERT_TRUE(finished);
    EXPECT_EQ(engine.Requests(), (std::vector<std::string> { "create 7", "delete 5", "delete 6" }));
    EXPECT_EQ(PortOf(state, 0, 0).Created, 0) << "nothing taken yet";

    FakeInfoLog log;
    const size_t asked = engine.channel.sent().size();
    const ComApplyRefusals refusals = TakeComPortAnswers(state.Mappings, taken, log);
    EXPECT_EQ(engine.channel.sent().size(), asked) << "the engine is asked nothing again";
    EXPECT_EQ(
        log.lines,
        (std::vector<std::string> { "COM Port Added: 10.0.0.1,Port1,COM7", "COM Port Deleted: 10.0.0.1,Port2,COM5",
                                    "COM Port Deleted: 10.0.0.2,Port1,COM6" }));
    EXPECT_EQ(PortOf(state, 0, 0).Created, 1);
    EXPECT_EQ(PortOf(state, 0, 1).Created, 0);
    EXPECT_TRUE(refusals.create_failed.empty());
    EXPECT_EQ(Numbers(state.Mappings.UsedComList()), (std::vector<uint32_t> { 7 }));
    EXPECT_TRUE(state.Mappings.PendingComList().empty());
    EXPECT_TRUE(state.Mappings.PendingDeletions().empty());
}

TEST(ComPortWork, MappingsChangedMeanwhileAreLeftToTheNextApplyAndAStoppedWorkerAsksNoMore)
{
    GuiState state;
    LoadChanges(state.Mappings);
    ComEngine engine({ 5, 6 });
    const ComPortAnswers answers = AskComPortWork(ComPortWork::Apply, state.Mappings.Copy(), engine.channel);
    ASSERT_EQ(engine.Requests(), (std::vector<std::string> { "create 7", "delete 5", "delete 6" }));

    // Meanwhile a box came (Add COM by IP) and the new port got another number (COM number
    // dialog): the engine made COM7 for nobody now.
    ASSERT_TRUE(state.Mappings.AddTypedBox(FoundBox("10.0.0.3", 1)));
    ASSERT_TRUE(state.Mappings.Renumber({ { "10.0.0.1", 1 } }, 9));
    const uint32_t typed = PortOf(state, 1, 0).ComPort;
    FakeInfoLog log;
    const ComApplyRefusals refusals = TakeComPortAnswers(state.Mappings, answers, log);
    EXPECT_TRUE(refusals.create_failed.empty()) << "nothing refused: only not asked yet";
    EXPECT_EQ(log.lines,
              (std::vector<std::string> { "COM Port Deleted: 10.0.0.1,Port2,COM5",
                                          "COM Port Deleted: 10.0.0.2,Port1,COM6" }));
    EXPECT_EQ(PortOf(state, 0, 0).Created, 0);
    EXPECT_EQ(PortOf(state, 0, 0).CreateFailed, 0);
    EXPECT_EQ(PortOf(state, 1, 0).CreateFailed, 0);
    EXPECT_EQ(Numbers(state.Mappings.UsedComList()), (std::vector<uint32_t> { 7 }));
    ASSERT_EQ(state.Mappings.PendingDeletions().size(), 1u);
    EXPECT_EQ(state.Mappings.PendingDeletions()[0].ComPort, 7u);

    // The next apply makes the new numbers and deletes COM7.
    FakeInfoLog next;
    ApplyPending(state, engine, next);
    EXPECT_EQ(engine.Requests(),
              (std::vector<std::string> { "create 7", "delete 5", "delete 6", "create 9",
                                          "create " + std::to_string(typed), "delete 7" }));
    EXPECT_EQ(PortOf(state, 0, 0).Created, 1);
    EXPECT_EQ(PortOf(state, 1, 0).Created, 1);
    EXPECT_TRUE(state.Mappings.PendingDeletions().empty());
    EXPECT_TRUE(state.Mappings.PendingComList().empty());

    // Once stopped, the worker sends nothing more.
    ComEngine idle({ 5 });
    std::atomic<bool> stop { true };
    GuiState other;
    LoadChanges(other.Mappings);
    const ComPortAnswers none = AskComPortWork(ComPortWork::Apply, other.Mappings.Copy(), idle.channel, &stop);
    EXPECT_TRUE(idle.channel.sent().empty());
    EXPECT_FALSE(none.used_known);
}
