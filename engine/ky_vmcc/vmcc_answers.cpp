// Pairing of box replies with the device manager's requests (see vmcc_answers.h).
#include "vmcc_answers.h"

#include "kyIpc.h"

namespace {

// A reply's value type against the one a get asked for; the value goes into the answer.
void fill_value(VmccAnswer* a, uint32_t asked, const VmccReply& reply)
{
    // A mismatch is answered with RSP_ERR and no payload: the entry's answer still has its default
    // length 0. NoValue and OtherType replies found by name end here too.
    if (reply.kind != VmccReplyKind::Value || reply.value_type != asked) {
        a->type = RSP_ERR;
        return;
    }
    switch (asked) {
    case VMCC_VALUE_U32:
    case VMCC_VALUE_S32:
        a->type = asked == VMCC_VALUE_U32 ? VMCC_RSP_GET_U32_OK : VMCC_RSP_GET_S32_OK;
        // The box's word is already decoded to a host number; 0x00000102 leaves here as 02 01 00
        // 00.
        a->length = 4;
        // Little-endian towards the top process, like every IPC payload.
        a->payload[0] = uint8_t(reply.word);
        a->payload[1] = uint8_t(reply.word >> 8);
        a->payload[2] = uint8_t(reply.word >> 16);
        a->payload[3] = uint8_t(reply.word >> 24);
        break;
    // Any other type asked for is answered as text, with all 256 value bytes, those after the
    // text's zero included.
    default:
        a->type = VMCC_RSP_GET_STR_OK;
        a->length = KY_VMCC_VALUE_SIZE;
        a->payload = reply.value;
        break;
    }
}

} // namespace

int32_t VmccAnswerQueue::failure_answer(int32_t request)
{
    (void)request; // an authentication too: VMCC_RSP_AUTH_FAIL is the box's own refusal only
    return RSP_ERR;
}

// The entry still takes its place in the queue, so its answer comes out only after those of
// earlier requests. VmccExpect::Set is a filler here: each search tests `answered` before it looks
// at `expect`.
void VmccAnswerQueue::push_answered(int32_t request, int32_t type, uint32_t number)
{
    Entry e { request, VmccExpect::Set, std::string(), 0, true, VmccAnswer {} };
    e.answer.request = request;
    e.answer.number = number;
    e.answer.type = type;
    entries_.push_back(e);
}

void VmccAnswerQueue::push_waiting(int32_t request, VmccExpect expect, const std::string& name, uint32_t value_type,
                                   Clock::time_point now, uint32_t number)
{
    // This has to come before push_back, or the new entry would itself count as waiting and the
    // time would not start. With A pushed at 0 s, B at 2 s and A answered at 5 s, B's time runs
    // from 5 s.
    if (!oldest_waiting())
        head_since_ = now;
    Entry e { request, expect, name, value_type, false, VmccAnswer {} };
    e.answer.request = request;
    e.answer.number = number;
    entries_.push_back(e);
}

VmccAnswerQueue::Entry* VmccAnswerQueue::oldest_waiting()
{
    // Answered entries can stand before a waiting one until pop_answer takes them, so the front is
    // not enough.
    for (Entry& e : entries_)
        if (!e.answered)
            return &e;
    return nullptr;
}

const VmccAnswerQueue::Entry* VmccAnswerQueue::oldest_waiting() const
{
    for (const Entry& e : entries_)
        if (!e.answered)
            return &e;
    return nullptr;
}

size_t VmccAnswerQueue::waiting() const
{
    size_t n = 0;
    for (const Entry& e : entries_)
        n += e.answered ? 0 : 1;
    return n;
}

VmccAnswerQueue::Entry* VmccAnswerQueue::oldest_waiting_for_reply()
{
    // Sent entries are passed over: no reply comes for them, and one at the head would otherwise
    // keep later requests from their replies.
    for (Entry& e : entries_)
        if (!e.answered && e.expect != VmccExpect::Sent)
            return &e;
    return nullptr;
}

// The oldest waiting get asked under `name` (when given), else of `value_type`.
VmccAnswerQueue::Entry* VmccAnswerQueue::oldest_waiting_get(const std::string* name, uint32_t value_type)
{
    for (Entry& e : entries_)
        if (!e.answered && e.expect == VmccExpect::Get && (name ? e.name == *name : e.value_type == value_type))
            return &e;
    return nullptr;
}

void VmccAnswerQueue::answered(Entry* e, Clock::time_point now)
{
    // The reply bound runs for the oldest waiting request: a new one starts its time now.
    const bool was_oldest = e == oldest_waiting();
    // Set only after the comparison above, as oldest_waiting() skips answered entries. A get
    // answered out of turn leaves the oldest request's time as it was.
    e->answered = true;
    if (was_oldest)
        head_since_ = now;
}

VmccTake VmccAnswerQueue::take_reply(const VmccReply& reply, Clock::time_point now, std::string* asked)
{
    Entry* e = nullptr;
    VmccTake take = VmccTake::Answered;
    switch (reply.kind) {
    case VmccReplyKind::Empty:
    case VmccReplyKind::SetOk: return VmccTake::NoAnswer;
    case VmccReplyKind::Value:
    case VmccReplyKind::NoValue:
    case VmccReplyKind::OtherType:
        // A get's reply: by its name first; a value under another name by its value type.
        e = oldest_waiting_get(&reply.name, 0);
        // Only a reply that carries a value may fall back to the type; NoValue and OtherType must
        // match by name.
        if (!e && reply.kind == VmccReplyKind::Value) {
            e = oldest_waiting_get(nullptr, reply.value_type);
            take = VmccTake::Renamed;
        }
        // A NoValue reply that matches no get is normal traffic, so it is not reported as
        // Unsolicited.
        if (!e)
            return reply.kind == VmccReplyKind::NoValue ? VmccTake::NoAnswer : VmccTake::Unsolicited;
        if (take == VmccTake::Renamed && asked)
            *asked = e->name;
        fill_value(&e->answer, e->value_type, reply);
        break;
    case VmccReplyKind::KySet:
    case VmccReplyKind::Auth:
    case VmccReplyKind::ChangePassword: {
        // Only the oldest candidate is looked at. If a get is the oldest, a "ky_set" reply is
        // dropped even when a set waits behind it.
        e = oldest_waiting_for_reply();
        const VmccExpect wanted = reply.kind == VmccReplyKind::KySet ? VmccExpect::Set
            : reply.kind == VmccReplyKind::Auth                      ? VmccExpect::Auth
                                                                     : VmccExpect::ChangePassword;
        if (!e || e->expect != wanted)
            return VmccTake::Unsolicited;
        // The success word differs by kind: 0 is success for "ky_set", but 1 is success for "AUTH"
        // and "changepassword".
        if (wanted == VmccExpect::Set)
            e->answer.type = reply.word == 0 ? RSP_OK : RSP_ERR;
        else if (wanted == VmccExpect::Auth)
            e->answer.type = reply.word == 0 ? VMCC_RSP_AUTH_FAIL
                : reply.word == 1            ? VMCC_RSP_AUTH_OK
                                             : VMCC_RSP_AUTH_AGAIN;
        else
            e->answer.type = reply.word == 1 ? RSP_OK : RSP_ERR;
        break;
    }
    }
    answered(e, now);
    return take;
}

void VmccAnswerQueue::record_sent(Clock::time_point now)
{
    // One call answers one entry, so it is needed once for each such record that has gone out.
    for (Entry& e : entries_) {
        if (!e.answered && e.expect == VmccExpect::Sent) {
            e.answer.type = RSP_OK;
            answered(&e, now);
            return;
        }
    }
}

void VmccAnswerQueue::fail_waiting()
{
    for (Entry& e : entries_) {
        if (e.answered)
            continue;
        // Marked directly instead of through answered(): after this loop nothing waits, and the
        // next push_waiting sets head_since_ afresh.
        e.answered = true;
        e.answer.type = failure_answer(e.request);
        e.answer.length = 0;
    }
}

bool VmccAnswerQueue::pop_answer(VmccAnswer* out)
{
    // A later answer is held back by an earlier open request. With gets A and B and B's reply
    // first, this returns false until A is answered, then gives A and B on successive calls.
    if (entries_.empty() || !entries_.front().answered)
        return false;
    *out = entries_.front().answer;
    entries_.pop_front();
    return true;
}

bool VmccAnswerQueue::deadline(int bound_ms, Clock::time_point* when) const
{
    // head_since_ means something only while a request waits, so `when` is left untouched
    // otherwise.
    if (!oldest_waiting())
        return false;
    *when = head_since_ + std::chrono::milliseconds(bound_ms);
    return true;
}
