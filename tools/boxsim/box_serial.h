// The simulated box's serial side: for every serial port index N of the box, a DATA listener on
// TCP 966 + 2N and a CTL listener on TCP 967 + 2N of the box's own address. DATA bytes are
// echoed or recorded; CTL messages are decoded and kept. Tests drive it directly and can make it
// misbehave.
//
// misbehave() words ("" behaves again):
//   "mode=echo" / "mode=record"  what DATA does with the bytes it receives (default echo)
//   "mode=sink"                  DATA bytes are only counted (long transfers)
//   "refuse"                     stop listening: connects are refused
//   "blackhole"                  listen with a full accept queue: connects never complete
//   "refuse_ctl", "blackhole_ctl" the same for the CTL channels only
//   "drop_data_after=N"          once: close the DATA link after N more bytes came in
//   "junk"                       send a malformed control message after each CTL accept
//   "silent"                     accept, then never read DATA or CTL
//   "silent_data"                accept, then never read DATA (CTL is read)
#pragma once

#include "box_core.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace boxsim {

struct CtlMessage {
    uint32_t type = 0;
    uint32_t length = 0;
    std::vector<uint32_t> values;
    std::chrono::steady_clock::time_point at; // when its last byte came
};

class SerialModule : public BoxModule {
public:
    // Observations of port index N (all thread-safe).
    virtual std::string received(int index) const = 0;    // DATA bytes received so far
    virtual uint64_t received_count(int index) const = 0; // how many, in every mode
    virtual std::vector<CtlMessage> ctl_messages(int index) const = 0;
    virtual int data_accepts(int index) const = 0;
    virtual int ctl_accepts(int index) const = 0;
    virtual bool data_connected(int index) const = 0;
    virtual bool ctl_connected(int index) const = 0;
    // DATA bytes the box's socket had taken but the box never read when it closed a link.
    virtual uint64_t discarded(int index) const = 0;
    // What the box saw, in order: "DATA up", "CTL up", "CTL <type>" with the message's values
    // ("CTL 3 0"), "DATA down", "CTL down" (a link ended by either side).
    virtual std::vector<std::string> history(int index) const = 0;
    virtual void clear(int index) = 0; // forget what was received and seen

    // Actions on port index N; false when that channel has no link.
    virtual bool send_data(int index, const std::string& bytes) = 0;
    virtual bool send_ctl(int index, const std::vector<uint8_t>& raw) = 0;
    // Closes the DATA link once everything queued for it has been sent.
    virtual bool close_data(int index) = 0;
};

std::unique_ptr<SerialModule> make_serial_box();

// The control message the way a box writes it: type, length, values, 32-bit big-endian words.
std::vector<uint8_t> ctl_bytes(uint32_t type, const std::vector<uint32_t>& values);

// A simulated box with only its serial side, started at once on its own address.
class SerialBox {
public:
    explicit SerialBox(const std::string& ip, int ports = 4, bool on_ipv6 = false);
    ~SerialBox();
    SerialBox(const SerialBox&) = delete;
    SerialBox& operator=(const SerialBox&) = delete;

    bool started() const { return started_; }
    SerialModule& serial() { return *serial_; }
    SerialModule* operator->() { return serial_; }

private:
    Box box_;
    SerialModule* serial_ = nullptr;
    bool started_ = false;
};

} // namespace boxsim
