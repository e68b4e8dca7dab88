// The simulated box's discovery side: it hears broadcast probes and cross-net commands on
// <broadcast_listen>:42356, address and alive checks on <ipv4>:64511, and (when answer_ipv6 is set)
// the IPv6 probe and check on [<ipv6>]:10032 and :64511. It answers each with the reply layouts
// the engine parses, always to the sender's address and port, and records what it received.
// A cross-net set of "Ss_Oe" to 2 saves the box's settings, to 1 reboots the box once answered.
//
// misbehave() words, several joined by ',' ("" = behave):
//   silent        answer nothing
//   short         cut every reply to 100 bytes
//   long          pad every reply to 1500 bytes
//   unterminated  fill the box name to its 40 bytes with no terminator
//   nonsense      claim 200 serial ports
//   nic:N         put NIC_N in IPv4 replies whatever the probe said
//   empty         send an empty datagram instead of every answer
//   wrong_mac     cross-net answers carry another MAC
//   refuse        cross-net: refuse every login and setting
//   repeat:N      send every answer N times
//   delay:MS      wait MS milliseconds before answering a probe (checks still answer at once)
#pragma once

#include "box_core.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace boxsim {

struct UdpReceived {
    std::string socket; // "broadcast", "check", "mcast6", "check6"
    std::string from;   // sender's address
    uint16_t from_port = 0;
    std::string data; // the bytes as received
};

class UdpModule : public BoxModule {
public:
    UdpModule();
    ~UdpModule() override;
    bool start(Box& box) override;
    void stop() override;
    void misbehave(const std::string& how) override;

    std::vector<UdpReceived> received() const;
    // Received datagrams whose bytes start with `prefix`.
    int count(const std::string& prefix) const;
    // Cross-net: a login was accepted and no logout came since.
    bool logged_in() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace boxsim
