// The bridge's table of 1024 COM units and the operations of its request loop: create,
// rebuild, delete, status, COM map, list and terminate. COM n is the unit at index n - 1.
#pragma once

#include "com_set.h"
#include "kyZern_payload.h"
#include "kyZern_unit.h"

#include <cstdint>

void kyZern_db_init();
void kyZern_db_exit();
void kyZern_db_init__arch_ext();
void kyZern_db_exit__arch_ext();

// 1 created, 0 refused or failed.
int kyZern_do_create(int32_t com, int32_t ip_type, const char* server_ip, int32_t box_port, int is_rebuild);
int archV1__do_create(ZernComUnit* unit, int is_rebuild);
// Non-zero deleted, 0 refused.
int kyZern_do_delete(int32_t com);
int archV1__do_delete(ZernComUnit* unit);
// 1 when COM `com` is created (a worker serves it), else 0; also for numbers out of range.
int kyZern_com_created(int32_t com);
// 1 filled, 0 out of range.
int kyZern_do_query_port(int32_t com, ZernPortStatus* status);
void kyZern_do_scan_comMap(com::ComSet* coms);
void archV1__do_scan_comMap(com::ComSet* coms);
void kyZern_do_list();
void kyZern_do_terminate();

// 1 when any unit has a running worker.
int kyZern_any_created();

// The unit of COM `com` (1 to 1024), nullptr outside; for tests and diagnostics.
ZernComUnit* kyZern_unit(int32_t com);
