// Every bound on a wait for another process or a box, in one place (milliseconds unless named
// otherwise). Nothing in the engine waits without one of these.
#pragma once

// A TCP connect to a box or to the hub gives up after this long.
constexpr int KY_TCP_CONNECT_BOUND_MS = 5000;
