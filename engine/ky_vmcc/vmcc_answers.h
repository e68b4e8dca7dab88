// The device manager's book of requests not yet answered, in the order they came. It pairs each
// box reply with the request it answers, gives every request exactly one answer and hands the
// answers out in request order. No I/O and no lock: the manager calls it under its one lock.
#pragma once

#include "vmcc_records.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

// What a request waits for from the box.
enum class VmccExpect {
    Get,             // the value of `name` in `value_type`
    Set,             // a "ky_set" reply
    Auth,            // an "AUTH" reply
    ChangePassword,  // a "changepassword" reply
};

// One answer to the top process: its type and payload (0, 4 or 256 bytes).
struct VmccAnswer {
    int32_t request = 0;
    int32_t type = 0;
    int length = 0;
    std::array<uint8_t, KY_VMCC_VALUE_SIZE> payload {};
};

// How a box reply was taken.
enum class VmccTake {
    Answered,    // it answered the oldest waiting request
    Unsolicited, // nothing waits for a reply of that kind and name: dropped
    NoAnswer,    // a reply that never answers anything ("set ok", heart-beat, empty)
};

class VmccAnswerQueue {
public:
    using Clock = std::chrono::steady_clock;

    // A request whose answer is known now (it does not wait for the box).
    void push_answered(int32_t request, int32_t type);
    // A request that waits for the box's reply; its time runs from `now` (or from the answer
    // of the request before it, whichever is later).
    void push_waiting(int32_t request, VmccExpect expect, const std::string& name, uint32_t value_type,
                      Clock::time_point now);

    // Offers one reply to the oldest waiting request.
    VmccTake take_reply(const VmccReply& reply, Clock::time_point now);

    // Every waiting request gets its failure answer (the link is gone).
    void fail_waiting();

    // The next answer in request order, once it is known.
    bool pop_answer(VmccAnswer* out);

    // When the oldest waiting request has waited `bound_ms`; false when none waits.
    bool deadline(int bound_ms, Clock::time_point* when) const;

    size_t waiting() const;
    size_t size() const { return entries_.size(); }

    // The failure answer of a request type: VMCC_RSP_AUTH_FAIL for an authentication, else RSP_ERR.
    static int32_t failure_answer(int32_t request);

private:
    struct Entry {
        int32_t request;
        VmccExpect expect;
        std::string name;
        uint32_t value_type;
        bool answered;
        VmccAnswer answer;
    };

    Entry* oldest_waiting();
    const Entry* oldest_waiting() const;

    std::deque<Entry> entries_;
    Clock::time_point head_since_ {};
};
