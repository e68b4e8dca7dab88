// The top process's device-manager table, manager start and end, and the request calls with
// their pairing ring (see kyTop_vmcc.h).
//
// Answers of every manager arrive on the one MASTER link; each carries the number of its request
// (kyIpc_M_recv_rsp), so a slot takes only the answers to its own requests, a split get or set
// finds its answer whenever it is collected, and an answer that came too late is dropped rather
// than taken for the next one.
#include "kyTop_vmcc.h"

#include "kyIpc.h"
#include "kyVmcc_link.h"
#include "ky_bounds.h"
#include "ky_log.h"
#include "ky_program_path.h"
#include "secret.h"
#include "wire_bytes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// An answer of a manager.
struct Collected {
    int32_t type = 0;
    int length = 0;
    std::array<uint8_t, KY_IPC_HUB_MAX_PAYLOAD> payload {};
};

// The device-manager table. Only the top process's main thread uses it: no lock.
struct VmccTable {
    VmccSlot slots[KY_VMCC_SLOT_COUNT];
    // The request number of each ring entry, at the same index as the entry.
    uint32_t ring_numbers[KY_VMCC_SLOT_COUNT][KY_VMCC_RING_SIZE];
    std::string program;
    int32_t next_instance = 0; // hook names are never reused within this top process
};
VmccTable g_vmcc;

// Gives the slot up: the answers still owed to it are not waited for any more.
void clear_slot(int32_t s)
{
    for (int32_t i = g_vmcc.slots[s].ring_read; i < g_vmcc.slots[s].ring_write; ++i)
        kyIpc_M_forget(g_vmcc.ring_numbers[s][i % KY_VMCC_RING_SIZE]);
    std::memset(&g_vmcc.slots[s], 0, sizeof g_vmcc.slots[s]);
    std::memset(g_vmcc.ring_numbers[s], 0, sizeof g_vmcc.ring_numbers[s]);
}

bool valid_slot(int32_t s)
{
    if (s >= 0 && s < KY_VMCC_SLOT_COUNT && g_vmcc.slots[s].used)
        return true;
    std::printf("Error: illegal VMCC serial\n");
    std::fflush(stdout);
    return false;
}

int answer_bound() { return kyIpc_answer_bound_ms(KY_VMCC_ANSWER_BOUND_MS); }

// Waits for the answer to request `number` of slot `s`: its type, or the failure.
int32_t await(int32_t s, uint32_t number, Collected* answer)
{
    Collected c;
    int32_t type = kyIpc_M_recv_rsp(number, c.payload.data(), &c.length, answer_bound());
    if (type < 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : VMCC [%d] %s : %s\n", KY_TAG_TOP, s, g_vmcc.slots[s].hook_name,
               kyIpc_answer_text(type));
    c.type = type;
    if (answer)
        *answer = c;
    return type;
}

// One request and its answer. The response type, or the failure.
int32_t exchange(int32_t s, int32_t type, const void* payload, Collected* answer = nullptr)
{
    uint32_t number = 0;
    if (kyIpc_M_send_req(g_vmcc.slots[s].hook_name, type, payload, &number) < 0)
        return KY_IPC_RECV_BROKEN;
    return await(s, number, answer);
}

int32_t login_exchange(int32_t s, int32_t type, const ky_api__vmcc_login_t* login)
{
    uint8_t bytes[KY_VMCC_LOGIN_SIZE];
    vmcc_encode_login(*login, bytes);
    int32_t r = exchange(s, type, bytes);
    secret::wipe(bytes);
    return r;
}

void free_slot(int32_t s)
{
    exchange(s, REQ_TERMINATE_PROGRAM, nullptr); // any answer, or none, frees the slot
    clear_slot(s);
}

bool ring_full(int32_t s) { return g_vmcc.slots[s].ring_write == g_vmcc.slots[s].ring_read + KY_VMCC_RING_SIZE; }

// The sending half of a get or set: sent and recorded, or not sent at all.
int send_ringed(int32_t s, int32_t type, const void* payload, int32_t burst_end, int32_t direction, int32_t value_type)
{
    if (!valid_slot(s))
        return -1;
    if (ring_full(s)) {
        std::printf("Error: VMCC req/rsp ring full\n");
        std::fflush(stdout);
        return -1;
    }
    uint32_t number = 0;
    if (kyIpc_M_send_req(g_vmcc.slots[s].hook_name, type, payload, &number) < 0)
        return -1;
    g_vmcc.ring_numbers[s][g_vmcc.slots[s].ring_write % KY_VMCC_RING_SIZE] = number;
    vmcc_req_ring_push(s, burst_end, direction, value_type);
    return 1;
}

// The collecting half: the oldest entry must be {burst_end, direction, value_type (-1: any)}.
// True when its answer came; false when nothing was collected (*response set when the answer
// failed: the entry is used up then).
bool collect_oldest(int32_t s, int32_t burst_end, int32_t direction, int32_t value_type, int32_t* response,
                    Collected* answer)
{
    if (!valid_slot(s))
        return false;
    int32_t f = 0, d = 0, t = 0;
    if (!vmcc_req_ring_peek(s, &f, &d, &t) || f != burst_end || d != direction
        || (value_type >= 0 && t != value_type)) {
        std::printf("Error: VMCC req/rsp not paired\n");
        std::fflush(stdout);
        return false;
    }
    uint32_t& entry_number = g_vmcc.ring_numbers[s][g_vmcc.slots[s].ring_read % KY_VMCC_RING_SIZE];
    const uint32_t number = entry_number;
    entry_number = 0;
    g_vmcc.slots[s].ring_read++;
    *response = await(s, number, answer);
    return *response >= 0;
}

} // namespace

int kyTop_vmcc_init(const char* program_text)
{
    for (int s = 0; s < KY_VMCC_SLOT_COUNT; ++s)
        clear_slot(s);
    g_vmcc.program.assign(program_text ? program_text : "", 0, 255);
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : program = %s\n", __func__, g_vmcc.program.c_str());
    return 1;
}

void kyTop_vmcc_do_create(int32_t* slot, const char* address, int32_t port, int32_t instance)
{
    *slot = -1;
    if (!vmcc_box_address_ok(address) || port < 1 || port > 65535) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : VMCC:Error: \"%.39s\" port %d is no box address\n", KY_TAG_TOP,
               address ? address : "", port);
        return;
    }
    int s = 0;
    while (s < KY_VMCC_SLOT_COUNT && g_vmcc.slots[s].used)
        ++s;
    if (s == KY_VMCC_SLOT_COUNT) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "VMCC:Error: no available VMCC serial number\n");
        return;
    }

    // A name still hooked (a manager that has not left yet, or one of an earlier top process)
    // is passed over, so a new manager never shares its name with an old one.
    int32_t n = std::max(instance, g_vmcc.next_instance);
    char name[64];
    for (int tries = 0;; ++tries, ++n) {
        std::snprintf(name, sizeof name, KY_HOOK_NAME_VMCC_FORMAT, address, int(port), 0, int(n));
        if (!kyIpc_M_wait_slave_hook(name, 1))
            break;
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %s is hooked already\n", KY_TAG_TOP, name);
        if (tries == 64)
            return;
    }
    g_vmcc.next_instance = n + 1;

    clear_slot(s);
    g_vmcc.slots[s].used = 1;
    g_vmcc.slots[s].slot_number = s;
    std::snprintf(g_vmcc.slots[s].hook_name, sizeof g_vmcc.slots[s].hook_name, "%s", name);
    std::snprintf(g_vmcc.slots[s].address, sizeof g_vmcc.slots[s].address, "%s", address);
    g_vmcc.slots[s].port = port;

    int rc = ky_start_role({ "-vmcc", address, std::to_string(port), "0", std::to_string(n) });
    if (rc != 0) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : VMCC:Error: the manager %s could not be started\n", KY_TAG_TOP, name);
        clear_slot(s);
        return;
    }
    // The manager gives up joining before this wait ends, so none joins after the slot is freed.
    if (!kyIpc_M_wait_slave_hook(name, kyIpc_hook_attempts() + KY_VMCC_START_EXTRA_ATTEMPTS)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : VMCC:Error: the manager %s did not join the hub\n", KY_TAG_TOP, name);
        clear_slot(s);
        return;
    }
    *slot = s;
}

void kyTop_vmcc_do_delete(int32_t slot)
{
    if (!valid_slot(slot))
        return;
    std::printf("[kyTop_gui %s.%0d] kyTop_vmcc_do_delete start %0d\n", __func__, __LINE__, int(slot));
    std::fflush(stdout);
    free_slot(slot);
}

void kyTop_vmcc_terminate_all()
{
    for (int s = 0; s < KY_VMCC_SLOT_COUNT; ++s)
        if (g_vmcc.slots[s].used)
            free_slot(s);
}

int kyTop_vmcc_check_connect(int32_t slot, int32_t* response)
{
    if (!valid_slot(slot))
        return -1;
    *response = exchange(slot, VMCC_REQ_CONNECT_ERROR, nullptr);
    return *response == RSP_OK ? 1 : -1;
}

void kyTop_vmcc_login(int32_t slot, int32_t* response, const ky_api__vmcc_login_t* login)
{
    if (!valid_slot(slot))
        return;
    *response = login_exchange(slot, VMCC_REQ_LOGIN, login);
    if (*response == RSP_OK)
        g_vmcc.slots[slot].logged_in = 1;
}

void kyTop_vmcc_auth(int32_t slot, int32_t* response, const ky_api__vmcc_login_t* login)
{
    if (!valid_slot(slot))
        return;
    *response = login_exchange(slot, VMCC_REQ_AUTH, login);
}

void kyTop_vmcc_change_password(int32_t slot, int32_t* response, const ky_api__vmcc_login_t* login)
{
    if (!valid_slot(slot))
        return;
    *response = login_exchange(slot, VMCC_REQ_CHANGE_PASSWORD, login);
}

int32_t kyTop_vmcc_logout(int32_t slot)
{
    if (!valid_slot(slot))
        return -1;
    return exchange(slot, VMCC_REQ_LOGOUT, nullptr);
}

static int req_get(int32_t slot, int32_t burst_end, const vmcc_req_get_xxx* payload, int32_t plain, int32_t value_type)
{
    uint8_t bytes[KY_VMCC_GET_SIZE];
    vmcc_encode_get(*payload, bytes);
    int32_t type = burst_end ? plain + (VMCC_REQ_GET_U32_BURSTEND - VMCC_REQ_GET_U32) : plain;
    return send_ringed(slot, type, bytes, burst_end ? 1 : 0, 0, value_type);
}

static int req_set(int32_t slot, int32_t burst_end, const vmcc_req_set_x32* payload, int32_t plain, int32_t value_type)
{
    uint8_t bytes[KY_VMCC_SET_X32_SIZE];
    vmcc_encode_set_x32(*payload, bytes);
    int32_t type = burst_end ? plain + (VMCC_REQ_SET_U32_BURSTEND - VMCC_REQ_SET_U32) : plain;
    return send_ringed(slot, type, bytes, burst_end ? 1 : 0, 1, value_type);
}

int kyTop_vmcc_req_get_u32(int32_t slot, int32_t burst_end, const vmcc_req_get_xxx* payload)
{
    return req_get(slot, burst_end, payload, VMCC_REQ_GET_U32, 0);
}

int kyTop_vmcc_req_get_s32(int32_t slot, int32_t burst_end, const vmcc_req_get_xxx* payload)
{
    return req_get(slot, burst_end, payload, VMCC_REQ_GET_S32, 1);
}

int kyTop_vmcc_req_get_str(int32_t slot, int32_t burst_end, const vmcc_req_get_xxx* payload)
{
    return req_get(slot, burst_end, payload, VMCC_REQ_GET_STR, 2);
}

int kyTop_vmcc_req_set_u32(int32_t slot, int32_t burst_end, const vmcc_req_set_x32* payload)
{
    return req_set(slot, burst_end, payload, VMCC_REQ_SET_U32, 0);
}

int kyTop_vmcc_req_set_s32(int32_t slot, int32_t burst_end, const vmcc_req_set_x32* payload)
{
    return req_set(slot, burst_end, payload, VMCC_REQ_SET_S32, 1);
}

int kyTop_vmcc_req_set_str(int32_t slot, const vmcc_req_set_ptr* payload)
{
    uint8_t bytes[KY_VMCC_SET_PTR_SIZE];
    vmcc_encode_set_ptr(*payload, bytes);
    return send_ringed(slot, VMCC_REQ_SET_STR_BURSTEND, bytes, 1, 1, 2);
}

void kyTop_vmcc_rsp_get_u32(int32_t slot, int32_t burst_end, int32_t* response, uint32_t* data)
{
    Collected c;
    if (collect_oldest(slot, burst_end, 0, 0, response, &c) && c.type == VMCC_RSP_GET_U32_OK && c.length == 4)
        *data = wire::get_le32(c.payload.data());
}

void kyTop_vmcc_rsp_get_s32(int32_t slot, int32_t burst_end, int32_t* response, int32_t* data)
{
    Collected c;
    if (collect_oldest(slot, burst_end, 0, 1, response, &c) && c.type == VMCC_RSP_GET_S32_OK && c.length == 4)
        *data = wire::get_le32s(c.payload.data());
}

void kyTop_vmcc_rsp_get_str(int32_t slot, int32_t burst_end, int32_t* response, char* text, size_t text_size)
{
    Collected c;
    if (collect_oldest(slot, burst_end, 0, 2, response, &c) && c.type == VMCC_RSP_GET_STR_OK
        && c.length == KY_VMCC_VALUE_SIZE && text_size > 0) {
        std::string value = wire::get_text(c.payload.data(), KY_VMCC_VALUE_SIZE);
        wire::copy_text(text, text_size, value);
    }
}

void kyTop_vmcc_rsp_set(int32_t slot, int32_t burst_end, int32_t* response)
{
    Collected c;
    collect_oldest(slot, burst_end, 1, -1, response, &c);
}

int vmcc_req_ring_push(int32_t slot, int32_t burst_end, int32_t direction, int32_t value_type)
{
    if (slot < 0 || slot >= KY_VMCC_SLOT_COUNT || !g_vmcc.slots[slot].used || ring_full(slot))
        return 0;
    VmccSlot& v = g_vmcc.slots[slot];
    v.ring[v.ring_write % KY_VMCC_RING_SIZE] = VmccRingEntry { burst_end, direction, value_type };
    v.ring_write++;
    return 1;
}

int vmcc_req_ring_peek(int32_t slot, int32_t* burst_end, int32_t* direction, int32_t* value_type)
{
    if (slot < 0 || slot >= KY_VMCC_SLOT_COUNT || !g_vmcc.slots[slot].used)
        return 0;
    const VmccSlot& v = g_vmcc.slots[slot];
    if (v.ring_write == v.ring_read)
        return 0;
    const VmccRingEntry& e = v.ring[v.ring_read % KY_VMCC_RING_SIZE];
    *burst_end = e.burst_end;
    *direction = e.direction;
    *value_type = e.value_type;
    return 1;
}

const VmccSlot* kyTop_vmcc_slot(int32_t slot)
{
    return slot >= 0 && slot < KY_VMCC_SLOT_COUNT ? &g_vmcc.slots[slot] : nullptr;
}

void kyTop_vmcc_forget_all()
{
    for (int s = 0; s < KY_VMCC_SLOT_COUNT; ++s)
        if (g_vmcc.slots[s].used) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : VMCC [%d] %s is gone with the hub\n", KY_TAG_TOP, s,
                   g_vmcc.slots[s].hook_name);
            clear_slot(s);
        }
}
