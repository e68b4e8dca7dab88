// Fuzz target of the device manager's reading of its box (engine/ky_vmcc): the box's byte stream
// through the reply framer, each reply decoded and offered to the book of waiting requests, as the
// manager does.
//
// The input is a script of steps: a request the top process sends (a get, a set, an
// authentication, a password change, a reboot, or one answered at once), a record gone out to
// the box, or a chunk of the box's stream. What must hold:
// - the framer cuts the same replies whatever the chunks, and never keeps a whole reply's worth
//   of bytes unframed;
// - every request gets exactly one answer, in request order, of a type that answers it and with
//   the payload length that type carries.
#include "fuzz_check.h"
#include "kyIpc.h"
#include "vmcc_answers.h"
#include "vmcc_records.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

// A request as the manager books it.
struct Booked {
    int32_t type;
    VmccExpect expect;
    uint32_t value_type;
};
constexpr Booked kRequests[] = {
    { VMCC_REQ_GET_U32, VmccExpect::Get, VMCC_VALUE_U32 },
    { VMCC_REQ_GET_S32, VmccExpect::Get, VMCC_VALUE_S32 },
    { VMCC_REQ_GET_STR, VmccExpect::Get, VMCC_VALUE_TEXT },
    { VMCC_REQ_SET_U32, VmccExpect::Set, 0 },
    { VMCC_REQ_SET_STR, VmccExpect::Set, 0 },
    { VMCC_REQ_AUTH, VmccExpect::Auth, 0 },
    { VMCC_REQ_CHANGE_PASSWORD, VmccExpect::ChangePassword, 0 },
    { VMCC_REQ_SET_U32, VmccExpect::Sent, 0 },
};
constexpr int kBookedKinds = int(sizeof kRequests / sizeof kRequests[0]);

// Reads the script one byte at a time; zeros past its end.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::vector<uint8_t> bytes(size_t n)
    {
        n = std::min(n, size_ - at_);
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class Run {
public:
    void request(Script& s)
    {
        const uint8_t pick = s.byte();
        const std::vector<uint8_t> name_bytes = s.bytes(s.byte() % KY_VMCC_NAME_SIZE);
        std::string name(name_bytes.begin(), name_bytes.end());
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0')); // as a C text
        if (pick >= kBookedKinds) {
            // Answered at once, without the box (a login, a logout, a refused payload...).
            queue_.push_answered(VMCC_REQ_LOGOUT, RSP_OK);
            sent_.push_back(VMCC_REQ_LOGOUT);
        } else {
            const Booked& b = kRequests[pick];
            queue_.push_waiting(b.type, b.expect, b.expect == VmccExpect::Get ? name : std::string(), b.value_type,
                                now_);
            sent_.push_back(b.type);
        }
        hand_out();
    }

    void record_sent()
    {
        queue_.record_sent(now_);
        hand_out();
    }

    void stream(const std::vector<uint8_t>& chunk)
    {
        stream_.insert(stream_.end(), chunk.begin(), chunk.end());
        framer_.push(chunk.data(), chunk.size());
        VmccReplyFramer::Reply reply;
        while (framer_.pop(&reply)) {
            replies_.push_back(reply);
            offer(reply);
        }
        FUZZ_CHECK(framer_.partial() < size_t(KY_VMCC_BOX_REPLY_SIZE));
        hand_out();
    }

    // The link ends: whatever still waits fails; every request has had its one answer.
    void finish()
    {
        queue_.fail_waiting();
        hand_out();
        FUZZ_CHECK(sent_.empty() && queue_.size() == 0);

        VmccReplyFramer whole;
        whole.push(stream_.data(), stream_.size());
        VmccReplyFramer::Reply reply;
        size_t i = 0;
        while (whole.pop(&reply)) {
            FUZZ_CHECK(i < replies_.size() && reply == replies_[i]);
            ++i;
        }
        FUZZ_CHECK(i == replies_.size());
    }

private:
    void offer(const VmccReplyFramer::Reply& bytes)
    {
        const VmccReplyFramer::Reply copy = bytes;
        const VmccReply reply = vmcc_decode_reply(copy.data());
        FUZZ_CHECK(reply.name.size() <= size_t(KY_VMCC_TEXT_SIZE));
        if (reply.kind == VmccReplyKind::SetOk)
            FUZZ_CHECK(reply.text.size() <= size_t(KY_VMCC_BOX_REPLY_SIZE)
                       && reply.text.find('\0') == std::string::npos);
        std::string asked;
        queue_.take_reply(reply, now_, &asked);
    }

    void hand_out()
    {
        VmccAnswer a;
        while (queue_.pop_answer(&a)) {
            FUZZ_CHECK(!sent_.empty() && a.request == sent_.front());
            sent_.pop_front();
            FUZZ_CHECK(kyIpc_answers(a.request, a.type));
            const int length = a.type == VMCC_RSP_GET_STR_OK                     ? KY_VMCC_VALUE_SIZE
                : a.type == VMCC_RSP_GET_U32_OK || a.type == VMCC_RSP_GET_S32_OK ? 4
                                                                                 : 0;
            FUZZ_CHECK(a.length == length);
        }
    }

    VmccAnswerQueue queue_;
    VmccReplyFramer framer_;
    std::deque<int32_t> sent_;
    std::vector<uint8_t> stream_;
    std::vector<VmccReplyFramer::Reply> replies_;
    VmccAnswerQueue::Clock::time_point now_ {};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Script script(data, size);
    Run run;
    while (script.more()) {
        const uint8_t step = script.byte();
        if (step < 0x20)
            run.request(script);
        else if (step < 0x30)
            run.record_sent();
        else
            run.stream(script.bytes(size_t(script.byte()) + 1));
    }
    run.finish();
    return 0;
}
