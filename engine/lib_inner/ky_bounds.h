// Every bound on a wait for another process or a box, in one place (milliseconds unless named
// otherwise). Nothing in the engine waits without one of these.
#pragma once

// A TCP connect to a box or to the hub gives up after this long.
constexpr int KY_TCP_CONNECT_BOUND_MS = 5000;

// Joining the IPC hub: connect attempts, and the wait between two of them.
constexpr int KY_IPC_HOOK_ATTEMPTS = 10;
constexpr int KY_IPC_HOOK_RETRY_MS = 1000;

// Each read of the hook handshake, on both sides.
constexpr int KY_IPC_HANDSHAKE_BOUND_MS = 2000;

// The top process's wait for the answer to one request (ZERN_IPC_ANSWER_MS replaces it and the
// device managers' bound, for tests).
constexpr int KY_IPC_RESPONSE_BOUND_MS = 30000;

// A whole message written to a hub link (a peer that stops reading is dropped).
constexpr int KY_IPC_SEND_BOUND_MS = 5000;

// The rest of a message once its first byte has arrived (a half message ends the link).
constexpr int KY_IPC_MESSAGE_BOUND_MS = 5000;

// A leaving process's wait for the hub's answer to its unhook.
constexpr int KY_IPC_UNHOOK_BOUND_MS = 5000;

// Virtual serial port bridge: a connect to a box's data or control channel gives up after this
// long; a refused, failed or short-lived link is tried again after a back-off that doubles from
// the first wait to the longest, and a link that stayed up for the stable time resets it.
constexpr int KY_ZERN_CONNECT_BOUND_MS = 3000;
constexpr int KY_ZERN_RETRY_MIN_MS = 100;
constexpr int KY_ZERN_RETRY_MAX_MS = 5000;
constexpr int KY_ZERN_LINK_STABLE_MS = 2000;
// Bridge: after an application closes its COM port, its last bytes get this long to reach the box.
constexpr int KY_ZERN_CLOSE_DRAIN_MS = 3000;
// Bridge: keep-alive period of the control channel.
constexpr int KY_ZERN_KEEPALIVE_MS = 6000;
// Bridge: a port whose application turned off the reports of its settings changes is watched by
// the pty bus (plat::PtyBus::kSettingsWatchMs); its settings are also read again before its bytes
// go out when the last read is older than this, so a change made just before them goes first.
constexpr int KY_ZERN_SETTINGS_BEFORE_DATA_MS = 5;
// kyTop_zern_start: checks, one a second, for the started bridge's hook.
constexpr int KY_ZERN_START_ATTEMPTS = 10;
// The top process's upkeep: rounds of recovery at most in one go (a role may go again while it is
// recovered).
constexpr int KY_TOP_UPKEEP_ROUNDS = 3;
// The top process, told the bridge is gone: tries of the bridge's lock (taken once its process
// has ended) before it removes the COM links the bridge left.
constexpr int KY_ZERN_GONE_LOCK_TRIES = 5;
constexpr int KY_ZERN_GONE_LOCK_RETRY_MS = 100;

// Discovery: the answer to an IPv6 address check (also the IPv6 alive check), to an IPv4 alive
// check and to a cross-net command; the checks, one a second, for the started role's hook.
constexpr int KY_AD_CHECK6_BOUND_MS = 5000;
constexpr int KY_AD_ALIVE_BOUND_MS = 4000;
constexpr int KY_AD_CROSS_BOUND_MS = 4000;
constexpr int KY_AD_START_ATTEMPTS = 15;

// Device managers. A box's reply to one request, counted from the request (or from the reply
// before it when requests queue up); the box link is given up when it runs out.
constexpr int KY_VMCC_REPLY_BOUND_MS = 5000;
// Heart-beat: the box link is given up after this many whole periods without box data.
constexpr int KY_VMCC_HEARTBEAT_PERIOD_MS = 1000;
constexpr int KY_VMCC_HEARTBEAT_MISS_LIMIT = 5;
// Connect, send and receive time-outs of the box socket.
constexpr int KY_VMCC_SOCKET_TIMEOUT_MS = 2000;
// One whole request record written to the box.
constexpr int KY_VMCC_SEND_BOUND_MS = 6000;
// A manager that cannot reach its box ends after this long without a request.
constexpr int KY_VMCC_CONNECT_ERROR_LINGER_MS = 10000;
// The top process's wait for one answer of a manager.
constexpr int KY_VMCC_ANSWER_BOUND_MS = 15000;
// Hook waits of the top process beyond the manager's own hook attempts (process start).
constexpr int KY_VMCC_START_EXTRA_ATTEMPTS = 5;

// GUI pipe: one reply frame written to the GUI (a GUI that does not take it is disconnected).
constexpr int KY_GUI_PIPE_WRITE_BOUND_MS = 5000;
// The notice a new connection gets first (its socket is empty, so it goes at once); the pipe
// thread never waits longer on one GUI.
constexpr int KY_GUI_PIPE_NOTICE_BOUND_MS = 100;
