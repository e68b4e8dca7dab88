// The top process's side of the bridge: one request to the hook "ZERN" and its answer per
// function, and the "zern" command group of the engine command line. Every function runs on the
// top process's main thread (the only MASTER sender) and waits a bounded time for its answer.
#pragma once

#include "kyZern_payload.h"

#include <cstdint>

struct KyCliLine;

// Starts the bridge role and waits (bounded) until it has joined the hub: RSP_OK, else RSP_ERR.
// From then on the bridge is started again when it goes away (kyTop_zern_recover).
int kyTop_zern_start();
// Ends the bridge (every COM port deleted first); it is not started again. The answer type; a
// failure is reported.
int kyTop_zern_terminate();
// The bridge went away (the hub reported it gone, or the hub itself went). When this top process
// started it and did not end it: the COM links of a bridge that ended are removed, a bridge is
// started, and the COM ports created or rebuilt in this session (and not deleted) are made again
// where it does not have them.
void kyTop_zern_recover();
// Has the bridge print its COM units on its standard output. The answer type.
int kyTop_zern_list();
// The answer type: RSP_OK when done; RSP_ERR when the bridge refused; RSP_SLAVE_UNHOOK without a
// bridge; a negative value when no answer came (kyIpc_M_recv_rsp). Never RSP_ERR for a missing
// answer: RSP_ERR of QUERY_COM is the bridge's own "no such port".
// The box port is the box's serial port index, from 0 (DATA port 966 + 2N, CTL 967 + 2N).
int kyTop_zern_create(int32_t com, int32_t ip_type, const char* server_ip, int32_t box_port);
int kyTop_zern_rebuild(int32_t com, int32_t ip_type, const char* server_ip, int32_t box_port);
int kyTop_zern_delete(int32_t com);
// RSP_OK when COM `com` is created.
int kyTop_zern_query_com(int32_t com);
// ZERN_RSP_QUERY_PORT_OK with *status filled; *status is untouched otherwise.
int kyTop_zern_query_port(int32_t com, ZernPortStatus* status);
// ZERN_RSP_SCAN_COMMAP with the 128-byte map (bit b of byte n = COM 8n + b + 1) in `map`;
// `map` is untouched otherwise.
int kyTop_zern_scan_comMap(uint8_t map[ZERN_COM_MAP_SIZE]);

// The "zern" command group: 1 when the line was a valid "zern" command, else 0.
int kyTop_cli_zern(KyCliLine* cli);
