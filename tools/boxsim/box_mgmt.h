// The simulated box's management side: a TCP server on <ipv4>:8889 that takes 384-byte request
// records (however the stream cuts them), keeps the box's settings by name in the box's
// SettingsStore with their value types, checks the login password, changes it, saves, reboots
// (the whole box goes away for a while and comes back with the saved settings, on a saved new
// IPv4 address too; a changed password stays), enters the firmware mode, and sends a heart-beat
// record while a link is open. Every reply is one 300-byte record, encoded field by field
// independently of the engine; "set ok" texts are padded to a record unless "setok" sends them
// short.
//
// Box behaviour: a login (command 2) is answered "AUTH" 1 or 0; a logout gets no answer; sets and
// password changes need a login on the same link; a get of an unknown setting is answered with
// value type 0; a numeric setting is read and set as u32 or s32 alike; "Ss_Oe" set to 1 reboots
// without an answer, to 2 saves (answer, then a "set ok" record), to 5 enters the firmware mode.
//
// misbehave() words, several joined by ',' ("" = behave):
//   silent        answer nothing and send no heart-beat (the link stays open)
//   no_heartbeat  answer requests, send no heart-beat
//   stall         stop reading the links (requests pile up unread; writes and heart-beats go on)
//   split         write every reply in three parts (3 bytes, up to 120, the rest), a moment apart
//   coalesce      hold a reply until the next one is due and write both at once
//   close         close the link when the next request arrives, without an answer
//   stray         follow every reply with a reply nobody asked for
//   setok         follow every reply with a short "set ok" text (through its zero), and send the
//                 save's "set ok saved" short
//   zeros:N       write N zero bytes before every reply
//   rename        answer every get under the setting's name in lower case
//   auth:N        answer every login with the value N
//   type0         answer every get with value type 0
//   heartbeat:MS  heart-beat period (default 1000)
//   reboot:MS     time the box stays away when it reboots (default 1000)
#pragma once

#include "box_core.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace boxsim {

// Receive buffer of every management link, fixed as on a small device (no autotuning): a link the
// box stops reading is full after a known amount.
constexpr int kMgmtReceiveBuffer = 65536;

class MgmtModule : public BoxModule {
public:
    MgmtModule();
    ~MgmtModule() override;
    bool start(Box& box) override;
    void stop() override;
    void misbehave(const std::string& how) override;

    struct Counters {
        int connections = 0; // links accepted
        int records = 0;     // whole request records received
        int logins = 0;      // logins accepted
        int saves = 0;
        int reboots = 0;
        int firmware = 0; // firmware-mode entries
    };
    Counters counters() const;
    // The command word of every record received, oldest first.
    std::vector<uint32_t> commands() const;
    // The user names and passwords of the login records received, oldest first.
    std::vector<std::pair<std::string, std::string>> logins() const;
    // The box is away (rebooting).
    bool rebooting() const;
    std::string password() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace boxsim
