// The top process's side of discovery: starting and ending the discovery role, and one function
// per request it serves. Each sends one request to "AD" through the hub and waits (bounded) for
// its answer on the same thread; only the top process's main thread calls them. Also the
// engine command line's "ad" group.
#pragma once

#include "kyAd_wire.h"
#include "ky_bounds.h"
#include "ky_cli_line.h"

#include <cstdint>

// Starts "ky_top -ad" and checks once a second, at most `attempts` times, for its hook.
// 1 once it has joined, 0 otherwise.
int kyTop_ad_start(int attempts = KY_AD_START_ATTEMPTS);

// Ends the discovery role: 1 when it answered RSP_OK.
int kyTop_ad_terminate();

// Discovery went away although this top process started it and did not end it (it failed, or
// its hub went): it is started again and waited for (bounded).
void kyTop_ad_recover();

// Broadcast search for `timeout_s` seconds (the role keeps it within 1 to 60): 1 when accepted.
int kyTop_ad_start_broadcast(int32_t timeout_s);
// Address check of one box (IPv6 when the address holds ':'), until kyTop_ad_stop. The answer is
// stored; 1 when it is RSP_OK (an address that is no box address is refused).
int kyTop_ad_start_range(const AdRangeRequest& request, int32_t* answer);
int kyTop_ad_stop();

// Takes one found box. Returns the answer: AD_RSP_QUERY_DATA_AND_PENDIN (record filled),
// AD_RSP_QUERY_NO_DATA, or a failure (RSP_ERR, RSP_SLAVE_UNHOOK, KY_IPC_RECV_TIMEOUT,
// KY_IPC_ANSWER_MALFORMED, ...).
int32_t kyTop_ad_query(int32_t* answer, AdQueryRecord* record);

// Cross-net commands and the alive check (value = the box's address). Each returns the answer
// and stores it: RSP_OK when the box accepted or answered.
int32_t kyTop_ad_cross_login(int32_t* answer, const AdCrossLoginRequest& request);
int32_t kyTop_ad_cross_logout(int32_t* answer, const AdCrossLoginRequest& request); // uses the MAC only
int32_t kyTop_ad_cross_set(int32_t* answer, const AdCrossSetRequest& request);
int32_t kyTop_ad_alive(int32_t* answer, const AdCrossSetRequest& request);

// The help lines of the "ad" group.
void kyTop_ad_help();

// One "ad" line: non-zero when the tokens fit a form of the group (whatever the outcome), 0 when
// they fit none.
int kyTop_cli_ad(KyCliLine* cli);
