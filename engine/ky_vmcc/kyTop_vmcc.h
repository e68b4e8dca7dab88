// The top process's side of the device managers: the table of eight manager slots, starting and
// ending managers, one call per manager request, the pairing ring that lets a caller send get
// and set requests and collect their answers later in order, and the "vmcc" command group.
// Everything here runs on the top process's main thread, through its MASTER hook.
#pragma once

#include "ky_cli_line.h"
#include "vmcc_records.h"

#include <cstddef>
#include <cstdint>

constexpr int KY_VMCC_SLOT_COUNT = 8;
constexpr int KY_VMCC_RING_SIZE = 32;

// One outstanding get or set.
struct VmccRingEntry {
    int32_t burst_end;  // 0/1
    int32_t direction;  // 0 get, 1 set
    int32_t value_type; // 0 u32, 1 s32, 2 text
};

struct VmccSlot {
    int32_t used;
    int32_t logged_in; // VMCC_REQ_LOGIN was answered RSP_OK
    int32_t slot_number;
    char address[KY_VMCC_TEXT_SIZE];
    char hook_name[64]; // "VMCC_<address>_<port>_0_<instance>"
    int32_t port;
    int32_t ring_write; // requests recorded
    int32_t ring_read;  // answers collected
    VmccRingEntry ring[KY_VMCC_RING_SIZE];
};

// Clears the table and keeps the program text (for the log; managers start through
// ky_start_role). Returns 1.
int kyTop_vmcc_init(const char* program_text);

// Starts a manager for the box at `address` (numeric IPv4, or IPv6 with an optional scope) and
// `port`, and waits (bounded) for it to join the hub. *slot: 0 to 7, or -1 when no slot is free,
// the address or port is not valid, or the manager did not join. The last number of the hook
// name is `instance`, or a larger one when that name was used already: a name is never reused.
void kyTop_vmcc_do_create(int32_t* slot, const char* address, int32_t port, int32_t instance);

// Ends the slot's manager (REQ_TERMINATE_PROGRAM) and frees the slot whatever the answer.
void kyTop_vmcc_do_delete(int32_t slot);
void kyTop_vmcc_terminate_all();

// Answers below are the response type, or KY_IPC_RECV_TIMEOUT / KY_IPC_RECV_BROKEN when the
// manager did not answer in time or the hub link failed (RSP_SLAVE_UNHOOK when the manager is
// gone). An answer that comes after its wait ended is dropped, never taken for another one.

// 1 when the manager has its box link (RSP_OK), else -1 (also for an invalid slot).
int kyTop_vmcc_check_connect(int32_t slot, int32_t* response);
void kyTop_vmcc_login(int32_t slot, int32_t* response, const ky_api__vmcc_login_t* login);
void kyTop_vmcc_auth(int32_t slot, int32_t* response, const ky_api__vmcc_login_t* login);
void kyTop_vmcc_change_password(int32_t slot, int32_t* response, const ky_api__vmcc_login_t* login);
// The response type; -1 for an invalid slot.
int32_t kyTop_vmcc_logout(int32_t slot);

// Sending halves: 1 when sent and recorded on the ring, -1 when not sent (invalid slot, ring
// full, or the hub link failed).
int kyTop_vmcc_req_get_u32(int32_t slot, int32_t burst_end, const vmcc_req_get_xxx* payload);
int kyTop_vmcc_req_get_s32(int32_t slot, int32_t burst_end, const vmcc_req_get_xxx* payload);
int kyTop_vmcc_req_get_str(int32_t slot, int32_t burst_end, const vmcc_req_get_xxx* payload);
int kyTop_vmcc_req_set_u32(int32_t slot, int32_t burst_end, const vmcc_req_set_x32* payload);
int kyTop_vmcc_req_set_s32(int32_t slot, int32_t burst_end, const vmcc_req_set_x32* payload);
int kyTop_vmcc_req_set_str(int32_t slot, const vmcc_req_set_ptr* payload); // always a burst end

// Collecting halves: the oldest outstanding entry must be of this kind; otherwise "Error: VMCC
// req/rsp not paired" is printed and nothing changes. The entry is used up by its answer or by
// the failure of its wait. The value is written only with its OK answer; the text is cut to
// `text_size` - 1 and terminated.
void kyTop_vmcc_rsp_get_u32(int32_t slot, int32_t burst_end, int32_t* response, uint32_t* data);
void kyTop_vmcc_rsp_get_s32(int32_t slot, int32_t burst_end, int32_t* response, int32_t* data);
void kyTop_vmcc_rsp_get_str(int32_t slot, int32_t burst_end, int32_t* response, char* text, size_t text_size);
void kyTop_vmcc_rsp_set(int32_t slot, int32_t burst_end, int32_t* response);

// The pairing ring of a used slot: push -> 1 recorded, 0 full; peek -> 1 and the oldest
// outstanding entry, 0 when none is outstanding.
int vmcc_req_ring_push(int32_t slot, int32_t burst_end, int32_t direction, int32_t value_type);
int vmcc_req_ring_peek(int32_t slot, int32_t* burst_end, int32_t* direction, int32_t* value_type);

// The slot record (nullptr outside 0 to 7), for the GUI request service and tests.
const VmccSlot* kyTop_vmcc_slot(int32_t slot);

// The "vmcc" command group: 1 when the line fits its grammar, else 0.
int kyTop_cli_vmcc(KyCliLine* cli);
void kyTop_vmcc_help();

// Frees every slot without a word to its manager: after the hub went away, the managers, whose
// links ended with it, have ended too.
void kyTop_vmcc_forget_all();
