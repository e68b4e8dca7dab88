// A role that answers after the top process's bound, then on time: every answer the top process
// takes is the answer to its own request, and a missing answer is a failure, never a valid "no",
// on the command line and in the GUI's replies. Stand-in roles on a real hub.
#include "gui_codes.h"
#include "gui_payloads.h"
#include "gui_service.h"
#include "kyAd_wire.h"
#include "kyIpc.h"
#include "kyTop_ad.h"
#include "kyTop_gui.h"
#include "kyTop_zern.h"
#include "wire_bytes.h"

#include "engine_hub.h"
#include "test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kBoundMs = 300; // the top process's answer bound in these tests
constexpr int kStallMs = 3 * kBoundMs;

// A stand-in role joined to the hub: answers each request with `answer(payload)`, the first one
// only after `first_delay_ms`.
class StubRole {
public:
    using Answer = std::function<int32_t(const uint8_t* payload, int length)>;

    StubRole(const char* name, int32_t id, Answer answer, int first_delay_ms)
        : hook_(kyIpc_hook(name, id)), answer_(std::move(answer)), delay_ms_(first_delay_ms)
    {
        if (hook_)
            thread_ = std::thread([this] { serve(); });
    }
    ~StubRole()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (hook_)
            kyIpc_unhook(hook_);
    }
    bool hooked() const { return hook_ != nullptr; }

private:
    void serve()
    {
        while (!stop_) {
            KyIpcHeader header {};
            int32_t type = -1;
            uint8_t payload[KY_IPC_HUB_MAX_PAYLOAD];
            int n = kyIpc_recv(hook_, &header, &type, sizeof payload, payload, 50);
            if (n == KY_IPC_RECV_TIMEOUT)
                continue;
            if (n < 0)
                return;
            if (delay_ms_ > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::exchange(delay_ms_, 0)));
            kyIpc_send(hook_, &header, answer_(payload, n), 0, nullptr);
        }
    }

    KyIpcHook* hook_;
    Answer answer_;
    int delay_ms_;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

class LateAnswer : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("ZERN_IPC_ANSWER_MS", std::to_string(kBoundMs));
        ASSERT_TRUE(engine.start(env)) << engine.err();
    }

    // A bridge on which only COM98 exists; its first answer comes after the bound.
    std::unique_ptr<StubRole> stalled_bridge()
    {
        auto role = std::make_unique<StubRole>(
            KY_HOOK_NAME_ZERN, KY_HOOK_ZERN,
            [](const uint8_t* p, int n) { return n == 4 && wire::get_le32s(p) == 98 ? RSP_OK : RSP_ERR; }, kStallMs);
        EXPECT_TRUE(role->hooked() && kyIpc_M_wait_slave_hook(KY_HOOK_NAME_ZERN, 10));
        return role;
    }

    ztest::TestEnv env;
    ztest::EngineHub engine;
};

TEST_F(LateAnswer, EveryLaterAnswerBelongsToItsOwnRequest)
{
    struct Role {
        const char* name;
        int32_t id;
        StubRole::Answer answer;
        std::function<int(int)> ask; // does box or COM number n exist
    };
    const Role roles[] = {
        { KY_HOOK_NAME_ZERN, KY_HOOK_ZERN,
          [](const uint8_t* p, int n) { return n == 4 && wire::get_le32s(p) == 98 ? RSP_OK : RSP_ERR; },
          [](int n) { return kyTop_zern_query_com(n); } },
        { KY_HOOK_NAME_AD, KY_HOOK_AD,
          [](const uint8_t* p, int n) {
              AdCrossSetRequest r;
              return ad_decode_cross_set(p, size_t(n), &r) && r.value == "127.0.0.98" ? RSP_OK : RSP_ERR;
          },
          [](int n) {
              AdCrossSetRequest r;
              r.value = "127.0.0." + std::to_string(n);
              int32_t answer = 0;
              kyTop_ad_alive(&answer, r);
              return int(answer);
          } },
    };
    for (const Role& role : roles) {
        SCOPED_TRACE(role.name);
        StubRole stub(role.name, role.id, role.answer, kStallMs);
        ASSERT_TRUE(stub.hooked());
        ASSERT_TRUE(kyIpc_M_wait_slave_hook(role.name, 10));

        EXPECT_EQ(role.ask(98), KY_IPC_RECV_TIMEOUT);                     // the role stalls past the bound
        std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs)); // its late answer arrives
        for (int n : { 97, 98, 97, 98, 96, 98 })
            EXPECT_EQ(role.ask(n), n == 98 ? RSP_OK : RSP_ERR) << n;
    }
}

TEST_F(LateAnswer, NoAnswerIsAFailureNotANoOnTheConsoleAndToTheGui)
{
    auto bridge = stalled_bridge();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(kyTop_zern_query_com(98), KY_IPC_RECV_TIMEOUT);
    std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(console, HasSubstr("\tzern-98 : ZERN_REQ_QUERY_COM failed : no answer in time\n"));
    EXPECT_THAT(console, Not(HasSubstr("EXIST=0")));
    bridge.reset();

    bridge = stalled_bridge();
    std::unique_ptr<GuiBackends> backends = kyTop_real_gui_backends();
    GuiService service(*backends);
    auto exists = [&](uint16_t com) {
        std::vector<uint8_t> reply;
        const std::vector<uint8_t> request = guiwire::encode_com_number(com);
        service.handle(guiwire::GUI_REQ_COM_EXIST_QUERY, request.data(), request.size(),
                       [&](const std::vector<uint8_t>& r) { reply = r; });
        return reply;
    };
    EXPECT_EQ(exists(98), guiwire::reply_u32(0, 0)) << "status 0: no answer came";
    std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
    EXPECT_EQ(exists(97), guiwire::reply_u32(1, 0)) << "the bridge's own no";
    EXPECT_EQ(exists(98), guiwire::reply_u32(1, 1));
}

} // namespace
