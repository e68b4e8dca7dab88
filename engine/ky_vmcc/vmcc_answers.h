// The device manager's book of requests not yet answered, in the order they came. It pairs each
// box reply with the request it answers, gives every request exactly one answer and hands the
// answers out in request order. No I/O and no lock.
//
// Pairing: a "ky_set", "AUTH" or "changepassword" reply answers the oldest request waiting for a
// reply, and only when that request is of its kind. A get's reply answers the oldest waiting get
// of the same setting name; when no get waits under that name, it answers the oldest waiting get
// of its value type (the box renamed the setting: the caller logs it). Anything else is dropped.
#pragma once

#include "vmcc_records.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

// What a request waits for from the box.
enum class VmccExpect {
    Get,            // the value of `name` in `value_type`
    Set,            // a "ky_set" reply
    Auth,           // an "AUTH" reply
    ChangePassword, // a "changepassword" reply
    Sent,           // no reply: answered RSP_OK once its record has gone out whole (a reboot)
};

// One answer to the top process: its type and payload (0, 4 or 256 bytes), and the number of the
// request it answers.
struct VmccAnswer {
    int32_t request = 0;
    uint32_t number = 0;
    int32_t type = 0;
    int length = 0;
    std::array<uint8_t, KY_VMCC_VALUE_SIZE> payload {};
};

// How a box reply was taken.
enum class VmccTake {
    Answered,    // it answered the request waiting for it
    Renamed,     // it answered the oldest get of its value type, asked under another name
    Unsolicited, // nothing waits for a reply of that kind and name: dropped
    NoAnswer,    // a reply that never answers anything ("set ok", heart-beat, empty)
};

class VmccAnswerQueue {
public:
    using Clock = std::chrono::steady_clock;

    // A request (numbered `number` by the top process) whose answer is known now (it does not
    // wait for the box).
    void push_answered(int32_t request, int32_t type, uint32_t number = 0);
    // A request that waits for the box's reply; its time runs from `now` (or from the answer
    // of the request before it, whichever is later).
    void push_waiting(int32_t request, VmccExpect expect, const std::string& name, uint32_t value_type,
                      Clock::time_point now, uint32_t number = 0);

    // Offers one reply to the waiting requests. For Renamed, *asked (when given) gets the name
    // the answered get asked for.
    VmccTake take_reply(const VmccReply& reply, Clock::time_point now, std::string* asked = nullptr);

    // The oldest request waiting for its record to go out (VmccExpect::Sent) gets RSP_OK.
    void record_sent(Clock::time_point now);

    // Every waiting request gets its failure answer (the link is gone).
    void fail_waiting();

    // The next answer in request order, once it is known.
    bool pop_answer(VmccAnswer* out);

    // When the oldest waiting request has waited `bound_ms`; false when none waits.
    bool deadline(int bound_ms, Clock::time_point* when) const;

    size_t waiting() const;
    size_t size() const { return entries_.size(); }

    // The answer of a request the box gave no word on (the link is down or lost, the request
    // was malformed): RSP_ERR for every type. An authentication's VMCC_RSP_AUTH_FAIL stays the
    // box's own refusal, so that a caller tells a wrong password from a box that did not answer.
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
    Entry* oldest_waiting_for_reply();
    Entry* oldest_waiting_get(const std::string* name, uint32_t value_type);
    void answered(Entry* e, Clock::time_point now);

    std::deque<Entry> entries_;
    Clock::time_point head_since_ {};
};
