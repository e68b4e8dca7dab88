// The device manager's pairing of box replies with requests: each request gets exactly one
// answer, in request order; a get's reply pairs by name, else by value type; a reply that
// answers nothing pending is dropped.
#include "vmcc_answers.h"

#include "kyIpc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Clock = VmccAnswerQueue::Clock;

VmccReply reply(const std::string& name, uint32_t type, uint32_t word)
{
    uint8_t b[KY_VMCC_BOX_REPLY_SIZE] = {};
    std::memcpy(b, name.data(), name.size());
    b[40] = uint8_t(type >> 24), b[41] = uint8_t(type >> 16), b[42] = uint8_t(type >> 8), b[43] = uint8_t(type);
    b[44] = uint8_t(word >> 24), b[45] = uint8_t(word >> 16), b[46] = uint8_t(word >> 8), b[47] = uint8_t(word);
    return vmcc_decode_reply(b);
}

std::vector<int32_t> drain(VmccAnswerQueue& q)
{
    std::vector<int32_t> types;
    VmccAnswer a;
    while (q.pop_answer(&a))
        types.push_back(a.type);
    return types;
}

} // namespace

TEST(VmccAnswerQueue, EachReplyKindAnswersItsRequest)
{
    struct Case {
        const char* what;
        int32_t request;
        VmccExpect expect;
        const char* name;
        uint32_t value_type;
        VmccReply reply;
        int32_t answer;
        int length;
    };
    const Case cases[] = {
        { "u32 get", VMCC_REQ_GET_U32, VmccExpect::Get, "Ss_UT", 1, reply("Ss_UT", 1, 0x01020304), VMCC_RSP_GET_U32_OK,
          4 },
        { "s32 get", VMCC_REQ_GET_S32, VmccExpect::Get, "Ss_TZ", 2, reply("Ss_TZ", 2, uint32_t(-3)),
          VMCC_RSP_GET_S32_OK, 4 },
        { "text get", VMCC_REQ_GET_STR, VmccExpect::Get, "Ss_FV", 3, reply("Ss_FV", 3, 0x41420000), VMCC_RSP_GET_STR_OK,
          256 },
        { "get answered in another type", VMCC_REQ_GET_U32, VmccExpect::Get, "Ss_FV", 1, reply("Ss_FV", 3, 0), RSP_ERR,
          0 },
        { "get of an unknown setting", VMCC_REQ_GET_U32, VmccExpect::Get, "Ss_XX", 1, reply("Ss_XX", 0, 0), RSP_ERR,
          0 },
        { "get answered as a pointer", VMCC_REQ_GET_STR, VmccExpect::Get, "Ss_XX", 3, reply("Ss_XX", 4, 0), RSP_ERR,
          0 },
        { "set accepted", VMCC_REQ_SET_U32, VmccExpect::Set, "", 0, reply("ky_set", 1, 0), RSP_OK, 0 },
        { "set refused", VMCC_REQ_SET_STR, VmccExpect::Set, "", 0, reply("ky_set", 1, 1), RSP_ERR, 0 },
        { "auth 1", VMCC_REQ_AUTH, VmccExpect::Auth, "", 0, reply("AUTH", 1, 1), VMCC_RSP_AUTH_OK, 0 },
        { "auth 0", VMCC_REQ_AUTH, VmccExpect::Auth, "", 0, reply("AUTH", 1, 0), VMCC_RSP_AUTH_FAIL, 0 },
        { "auth 2", VMCC_REQ_AUTH, VmccExpect::Auth, "", 0, reply("AUTH", 1, 2), VMCC_RSP_AUTH_AGAIN, 0 },
        { "password changed", VMCC_REQ_CHANGE_PASSWORD, VmccExpect::ChangePassword, "", 0,
          reply("changepassword", 1, 1), RSP_OK, 0 },
        { "password kept", VMCC_REQ_CHANGE_PASSWORD, VmccExpect::ChangePassword, "", 0, reply("changepassword", 1, 0),
          RSP_ERR, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VmccAnswerQueue q;
        q.push_waiting(c.request, c.expect, c.name, c.value_type, Clock::now());
        EXPECT_EQ(q.take_reply(c.reply, Clock::now()), VmccTake::Answered);
        VmccAnswer a;
        ASSERT_TRUE(q.pop_answer(&a));
        EXPECT_EQ(a.type, c.answer);
        EXPECT_EQ(a.length, c.length);
        EXPECT_EQ(q.size(), 0u);
    }
    // Values travel little-endian to the top process; the text is the reply's 256 bytes.
    VmccAnswerQueue q;
    q.push_waiting(VMCC_REQ_GET_U32, VmccExpect::Get, "Ss_UT", 1, Clock::now());
    q.take_reply(reply("Ss_UT", 1, 0x01020304), Clock::now());
    VmccAnswer a;
    ASSERT_TRUE(q.pop_answer(&a));
    EXPECT_EQ(a.payload[0], 0x04);
    EXPECT_EQ(a.payload[3], 0x01);
}

TEST(VmccAnswerQueue, StrayRepliesAreDroppedAndNeverShiftLaterAnswers)
{
    VmccAnswerQueue q;
    // Nothing pending: a typed reply, a late "AUTH" and a ky_set answer nothing.
    EXPECT_EQ(q.take_reply(reply("Ss_UT", 1, 7), Clock::now()), VmccTake::Unsolicited);
    EXPECT_EQ(q.take_reply(reply("AUTH", 1, 1), Clock::now()), VmccTake::Unsolicited);
    EXPECT_EQ(q.take_reply(reply("heartbeat", 0, 0), Clock::now()), VmccTake::NoAnswer);

    q.push_waiting(VMCC_REQ_GET_U32, VmccExpect::Get, "Ss_TZ", 1, Clock::now());
    q.push_waiting(VMCC_REQ_SET_U32, VmccExpect::Set, "", 0, Clock::now());
    // A set's reply while the get is oldest, and a text nobody asked for: both dropped.
    EXPECT_EQ(q.take_reply(reply("ky_set", 1, 0), Clock::now()), VmccTake::Unsolicited);
    EXPECT_EQ(q.take_reply(reply("Ss_FV", 3, 0), Clock::now()), VmccTake::Unsolicited);
    EXPECT_TRUE(drain(q).empty());
    EXPECT_EQ(q.take_reply(reply("Ss_TZ", 1, 8), Clock::now()), VmccTake::Answered);
    EXPECT_EQ(q.take_reply(reply("ky_set", 1, 0), Clock::now()), VmccTake::Answered);
    EXPECT_EQ(drain(q), (std::vector<int32_t> { VMCC_RSP_GET_U32_OK, RSP_OK }));
}

TEST(VmccAnswerQueue, AGetAnswerUnderAnotherNameAnswersTheOldestGetOfItsValueType)
{
    VmccAnswerQueue q;
    q.push_waiting(VMCC_REQ_GET_STR, VmccExpect::Get, "Ss_FV", 3, Clock::now());
    q.push_waiting(VMCC_REQ_GET_U32, VmccExpect::Get, "Ss_TZ", 1, Clock::now());
    q.push_waiting(VMCC_REQ_GET_U32, VmccExpect::Get, "Ss_UT", 1, Clock::now());
    // By name first, even past an older get; then by value type, the oldest of that type.
    EXPECT_EQ(q.take_reply(reply("Ss_UT", 1, 6), Clock::now()), VmccTake::Answered);
    std::string asked;
    EXPECT_EQ(q.take_reply(reply("ss_tz", 1, 5), Clock::now(), &asked), VmccTake::Renamed);
    EXPECT_EQ(asked, "Ss_TZ");
    EXPECT_TRUE(drain(q).empty()); // the text get, oldest, still waits
    EXPECT_EQ(q.take_reply(reply("Ss_FV", 3, 0x41000000), Clock::now()), VmccTake::Answered);
    std::vector<VmccAnswer> got;
    VmccAnswer a;
    while (q.pop_answer(&a))
        got.push_back(a);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, VMCC_RSP_GET_STR_OK);
    EXPECT_EQ(got[0].payload[0], 'A');
    EXPECT_EQ(got[1].type, VMCC_RSP_GET_U32_OK);
    EXPECT_EQ(got[1].payload[0], 5);
    EXPECT_EQ(got[2].payload[0], 6);
}

TEST(VmccAnswerQueue, AnswersLeaveInRequestOrderAndALostLinkFailsEachWaitingRequestOnce)
{
    VmccAnswerQueue q;
    q.push_waiting(VMCC_REQ_AUTH, VmccExpect::Auth, "", 0, Clock::now());
    q.push_answered(VMCC_REQ_LOGOUT, RSP_OK); // known at once, but must wait its turn
    q.push_waiting(VMCC_REQ_GET_STR, VmccExpect::Get, "Ss_FV", 3, Clock::now());
    q.push_answered(VMCC_REQ_SET_U32, RSP_OK); // a reboot: answered when sent
    EXPECT_TRUE(drain(q).empty());
    EXPECT_EQ(q.waiting(), 2u);

    // The box said nothing: the authentication too fails as RSP_ERR, never as the box's refusal.
    q.fail_waiting();
    EXPECT_EQ(drain(q), (std::vector<int32_t> { RSP_ERR, RSP_OK, RSP_ERR, RSP_OK }));
    q.fail_waiting();
    EXPECT_TRUE(drain(q).empty());
}

TEST(VmccAnswerQueue, TheReplyBoundRunsForTheOldestWaitingRequestFromItsTurn)
{
    VmccAnswerQueue q;
    Clock::time_point when;
    EXPECT_FALSE(q.deadline(5000, &when));
    const Clock::time_point t0 = Clock::now();
    q.push_waiting(VMCC_REQ_GET_U32, VmccExpect::Get, "A", 1, t0);
    q.push_waiting(VMCC_REQ_GET_U32, VmccExpect::Get, "B", 1, t0 + std::chrono::seconds(1));
    ASSERT_TRUE(q.deadline(5000, &when));
    EXPECT_EQ(when, t0 + std::chrono::seconds(5));
    // B's time starts when A is answered, not when B was sent.
    q.take_reply(reply("A", 1, 0), t0 + std::chrono::seconds(4));
    ASSERT_TRUE(q.deadline(5000, &when));
    EXPECT_EQ(when, t0 + std::chrono::seconds(9));
    q.take_reply(reply("B", 1, 0), t0 + std::chrono::seconds(5));
    EXPECT_FALSE(q.deadline(5000, &when));
}
