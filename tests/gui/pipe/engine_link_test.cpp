// What the window makes of the engine going, coming back and serving another window: what the
// user is told and when, which commands wait for the engine, and what is made again once an
// engine serves the window again (over a scripted request channel).
#include "pipe/engine_link.h"

#include "mapping_fixtures.h"
#include "fake_channel.h"
#include "gui_fakes.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// The engine's COM map holding `coms`; creates are accepted unless `refused` names the number.
std::function<std::vector<ReplyFrame>(const SentFrame&)> BridgeHolding(std::vector<int> coms, int refused = 0)
{
    return [coms, refused](const SentFrame& f) {
        if (f.code == GUI_REQ_COM_MAP_QUERY) {
            com::ComSet set;
            for (int c : coms)
                set.add(c);
            return std::vector<ReplyFrame> { ReplyTo(f.code, reply_com_map(STATUS_OK, set)) };
        }
        if (f.code == GUI_REQ_COM_CREATE) {
            ComCreateRequest r;
            const bool ok = decode_com_create(f.payload.data(), f.payload.size(), &r) && r.com != refused;
            return std::vector<ReplyFrame> { ReplyTo(f.code, { ok ? STATUS_OK : uint8_t(0) }) };
        }
        return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_OK }) };
    };
}

std::vector<uint16_t> CreatedComs(const FakeChannel& channel)
{
    std::vector<uint16_t> out;
    for (const SentFrame& f : channel.sent()) {
        ComCreateRequest r;
        if (f.code == GUI_REQ_COM_CREATE && decode_com_create(f.payload.data(), f.payload.size(), &r))
            out.push_back(r.com);
    }
    return out;
}

} // namespace

TEST(EngineLink, TellsOnceThatTheEngineWentAndEndsTheWindowWhenAnotherIsServed)
{
    struct Step {
        PipeState state;
        const char* message; // "" : nothing
        bool gone;           // the work the engine did for the window ends
        bool back;
        bool close;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        { "gone, still gone, back, gone again",
          { { PipeState::Down, "ID_ENGINE_GONE", true, false, false },
            { PipeState::Down, "", false, false, false },
            { PipeState::Up, "", false, true, false },
            { PipeState::Up, "", false, false, false },
            { PipeState::Down, "ID_ENGINE_GONE", true, false, false } } },
        { "gone, then another window is served",
          { { PipeState::Down, "ID_ENGINE_GONE", true, false, false },
            { PipeState::Busy, "ID_ENGINE_TAKEN", false, false, true },
            { PipeState::Up, "", false, false, false },
            { PipeState::Down, "", false, false, false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLink link;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const EngineChange change = link.Follow(c.steps[i].state);
            EXPECT_EQ(change.message_key, c.steps[i].message);
            EXPECT_EQ(change.engine_gone, c.steps[i].gone);
            EXPECT_EQ(change.engine_back, c.steps[i].back);
            EXPECT_EQ(change.close_window, c.steps[i].close);
        }
    }
}

TEST(EngineLink, CommandsThatAskTheEngineWaitForIt)
{
    EngineLink link;
    EXPECT_EQ(link.Refusal(MainText::ComInput), "");
    link.Follow(PipeState::Down);
    for (MainText needs : { MainText::DeviceAdd, MainText::DeviceLogin, MainText::DeviceConfigure, MainText::ComInput,
                            MainText::ComRemove, MainText::ComImport }) {
        EXPECT_EQ(link.Refusal(needs), "ID_ENGINE_GONE") << int(needs);
    }
    for (MainText alone : { MainText::DeviceRemove, MainText::DeviceWeb, MainText::ComExport, MainText::PageAbout,
                            MainText::PageExit, MainText::PageLanguage, MainText::StartMinimized }) {
        EXPECT_EQ(link.Refusal(alone), "") << int(alone);
    }
    link.Follow(PipeState::Up);
    EXPECT_EQ(link.Refusal(MainText::ComInput), "");
}

TEST(EngineLink, AnEngineThatCameBackGetsTheComPortsItLacksAndWantsLoginsAgain)
{
    GuiState state;
    LoadMappings(state.Mappings, MappingBox("10.0.0.1", { MappingPort(1, 3, 1, 1), MappingPort(2, 4, 1, 1) }),
                 MappingBox("10.0.0.2", { MappingPort(1, 7, 0, 0), MappingPort(2, 8, 1, 1), MappingPort(3, 9, 1, 0) }));
    auto logged_in = std::make_unique<CDeviceInfo>();
    logged_in->Mac = "00:90:E8:00:00:01";
    logged_in->LoginState = LOGIN_LOGGED_IN;
    logged_in->Password = "secret";
    auto needs_none = std::make_unique<CDeviceInfo>();
    needs_none->Mac = "00:90:E8:00:00:02";
    needs_none->LoginState = LOGIN_NONE;
    state.DeviceList.push_back(std::move(logged_in));
    state.DeviceList.push_back(std::move(needs_none));

    // The bridge kept COM3; COM4 and COM8 went with it; COM9 was never made; COM7 is off.
    FakeChannel channel;
    channel.script = BridgeHolding({ 3 }, 8);
    FakeInfoLog log;
    EXPECT_TRUE(EngineCameBack(state, channel, log));
    EXPECT_EQ(CreatedComs(channel), (std::vector<uint16_t> { 4, 8, 9 })) << "only enabled ports the engine lacks";
    EXPECT_EQ(
        log.lines,
        (std::vector<std::string> { "COM Port Added: 10.0.0.1,Port2,COM4", "COM Port Added: 10.0.0.2,Port3,COM9" }));
    const auto& first = state.Mappings.ComMappingList()[0].Ports;
    const auto& second = state.Mappings.ComMappingList()[1].Ports;
    EXPECT_EQ(first[0].Created, 1);
    EXPECT_EQ(first[1].Created, 1);
    EXPECT_EQ(second[1].Created, 0) << "refused: tried again at the next COM change";
    EXPECT_EQ(second[1].CreateFailed, 1);
    EXPECT_EQ(second[2].Created, 1);
    EXPECT_EQ(Numbers(state.Mappings.UsedComList()), (std::vector<uint32_t> { 3, 4, 9 }));
    EXPECT_EQ(state.DeviceList[0]->LoginState, LOGIN_REQUIRED) << "the engine knows no password now";
    EXPECT_TRUE(state.DeviceList[0]->Password.empty());
    EXPECT_EQ(state.DeviceList[1]->LoginState, LOGIN_NONE);

    // An engine that does not tell its COM numbers gets no create.
    FakeChannel silent;
    silent.script = [](const SentFrame&) { return std::vector<ReplyFrame> {}; };
    FakeInfoLog quiet;
    EXPECT_FALSE(EngineCameBack(state, silent, quiet));
    EXPECT_EQ(silent.codes(), std::vector<int> { GUI_REQ_COM_MAP_QUERY });
    EXPECT_TRUE(quiet.lines.empty());
}

// Work that ends while the engine is away says why only when it was asked for in this absence
// (a dialog's OK after the engine went); work under way as the engine went was told then, once.
TEST(EngineLink, WorkEndingWhileTheEngineIsAwaySaysWhyOncePerAbsence)
{
    EngineLink link;
    const uint64_t asked_up = link.Absence();
    EXPECT_EQ(asked_up, 0u);
    EXPECT_EQ(link.AwayMessage(asked_up), "") << "an engine serves the window";
    link.Follow(PipeState::Down);
    const uint64_t asked_in_first = link.Absence();
    EXPECT_NE(asked_in_first, 0u);
    EXPECT_EQ(link.AwayMessage(asked_up), "") << "under way as it went: told then";
    EXPECT_EQ(link.AwayMessage(asked_in_first), "ID_ENGINE_GONE") << "asked for while it was away";
    link.Follow(PipeState::Down);
    EXPECT_EQ(link.Absence(), asked_in_first) << "still the same absence";
    link.Follow(PipeState::Up);
    EXPECT_EQ(link.Absence(), 0u);
    EXPECT_EQ(link.AwayMessage(asked_in_first), "");
    link.Follow(PipeState::Down);
    EXPECT_NE(link.Absence(), asked_in_first);
    EXPECT_EQ(link.AwayMessage(asked_in_first), "") << "asked in the last absence, told as this one began";
}
