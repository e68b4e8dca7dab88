// The top process's device-manager table, manager start and end, and the request calls with
// their pairing ring (see kyTop_vmcc.h).
//
// Answers of every manager arrive on the one MASTER link. Each is taken only by the slot whose
// manager sent it (by hook name) and only when it answers that slot's oldest unanswered request
// (kyIpc_answers); anything else is logged and dropped. Answers received while waiting for
// another one are kept per slot in request order, so several slots, and the split get and set
// calls, never take each other's answers.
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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

// An answer received for a slot and not yet handed out.
struct Collected {
    int32_t request = 0;
    int32_t type = 0;
    int length = 0;
    std::array<uint8_t, KY_VMCC_VALUE_SIZE> payload {};
};

// Bookkeeping of a slot beyond the table record.
struct SlotLink {
    std::deque<int32_t> awaiting;  // requests sent whose answer has not arrived, oldest first
    std::deque<Collected> kept;    // answers arrived and not yet handed out, oldest first
    bool silent = false;           // an answer did not come in time: the slot takes no request
};

VmccSlot g_slots[KY_VMCC_SLOT_COUNT];
SlotLink g_links[KY_VMCC_SLOT_COUNT];
std::string g_program;
int32_t g_next_instance = 0;   // hook names are never reused within this top process

void clear_slot(int32_t s)
{
    std::memset(&g_slots[s], 0, sizeof g_slots[s]);
    g_links[s] = SlotLink {};
}

bool valid_slot(int32_t s)
{
    if (s >= 0 && s < KY_VMCC_SLOT_COUNT && g_slots[s].used)
        return true;
    std::printf("Error: illegal VMCC serial\n");
    std::fflush(stdout);
    return false;
}

// The answer of `s` that did not come: every answer still owed is given up, the ring emptied.
void go_silent(int32_t s, int why)
{
    ky_log("%s : VMCC [%d] %s : %s; the slot takes no further request until it is deleted\n", KY_TAG_TOP, s,
           g_slots[s].hook_name, why == KY_IPC_RECV_TIMEOUT ? "no answer in time" : "the hub link failed");
    g_links[s].silent = true;
    g_links[s].awaiting.clear();
    g_links[s].kept.clear();
    g_slots[s].ring_read = g_slots[s].ring_write;
}

int find_sender(const char* hook_name)
{
    for (int s = 0; s < KY_VMCC_SLOT_COUNT; ++s)
        if (g_slots[s].used && !g_links[s].awaiting.empty()
            && std::strncmp(g_slots[s].hook_name, hook_name, sizeof g_slots[s].hook_name) == 0)
            return s;
    return -1;
}

// Takes answers off the MASTER link until `done()`. 1, or the receive error (the slot then goes
// silent). The bound restarts with each answer that slot `s` gets.
template <typename Done>
int receive_until(int32_t s, Done done)
{
    KyIpcHook* master = kyIpc_master();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KY_VMCC_ANSWER_BOUND_MS);
    while (!done()) {
        if (!master || g_links[s].awaiting.empty()) {
            go_silent(s, KY_IPC_RECV_BROKEN);
            return KY_IPC_RECV_BROKEN;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        KyIpcHeader header {};
        int32_t type = -1;
        uint8_t body[KY_IPC_HUB_MAX_PAYLOAD];
        int r = kyIpc_recv(master, &header, &type, sizeof body, body, int(std::max<long>(0, long(left.count()))));
        if (r < 0) {
            go_silent(s, r);
            return r;
        }
        int from = find_sender(header.slave_name);
        if (from < 0 || !kyIpc_answers(g_links[from].awaiting.front(), type) || r > KY_VMCC_VALUE_SIZE) {
            ky_log("%s : %s (%d bytes) from %.63s answers no outstanding request: dropped\n", KY_TAG_TOP,
                   kyIpc_type_name(type), r, header.slave_name);
            continue;
        }
        Collected c;
        c.request = g_links[from].awaiting.front();
        c.type = type;
        c.length = r;
        std::memcpy(c.payload.data(), body, size_t(r));
        g_links[from].awaiting.pop_front();
        g_links[from].kept.push_back(c);
        if (from == s)
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KY_VMCC_ANSWER_BOUND_MS);
    }
    return 1;
}

// Takes in what every slot is still owed, before a wait that would drop other senders' answers.
void collect_all()
{
    for (int s = 0; s < KY_VMCC_SLOT_COUNT; ++s)
        if (g_slots[s].used && !g_links[s].awaiting.empty())
            receive_until(s, [s] { return g_links[s].awaiting.empty(); });
}

// Sends `type` to the slot's manager; 1, or the failure to report. A request that goes on the
// pairing ring is booked by vmcc_req_ring_push instead.
int send_request(int32_t s, int32_t type, const void* payload, bool book = true)
{
    if (g_links[s].silent)
        return KY_IPC_RECV_TIMEOUT;
    if (kyIpc_M_send_req(g_slots[s].hook_name, type, payload) < 0)
        return KY_IPC_RECV_BROKEN;
    if (book)
        g_links[s].awaiting.push_back(type);
    return 1;
}

// The request type a ring entry stands for.
int32_t ring_request_type(const VmccRingEntry& e)
{
    const int32_t burst = e.burst_end ? VMCC_REQ_GET_U32_BURSTEND - VMCC_REQ_GET_U32 : 0;
    if (e.direction == 0)
        return VMCC_REQ_GET_U32 + e.value_type + burst;
    if (e.value_type == 2)
        return e.burst_end ? VMCC_REQ_SET_STR_BURSTEND : VMCC_REQ_SET_STR;
    return VMCC_REQ_SET_U32 + e.value_type + burst;
}

// One request and its answer. The response type, or the failure.
int32_t exchange(int32_t s, int32_t type, const void* payload, Collected* answer = nullptr)
{
    int r = send_request(s, type, payload);
    if (r != 1)
        return r;
    r = receive_until(s, [s] { return g_links[s].awaiting.empty(); });
    if (r != 1)
        return r;
    // Answers to earlier split requests stay kept; this request's answer came last.
    Collected c = g_links[s].kept.back();
    g_links[s].kept.pop_back();
    if (answer)
        *answer = c;
    return c.type;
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
    if (!g_links[s].silent) {
        exchange(s, REQ_TERMINATE_PROGRAM, nullptr); // any answer, or none, frees the slot
    } else {
        // It did not answer before: told to end, but not waited for.
        kyIpc_M_send_req(g_slots[s].hook_name, REQ_TERMINATE_PROGRAM, nullptr);
    }
    clear_slot(s);
}

bool ring_full(int32_t s)
{
    return g_slots[s].ring_write == g_slots[s].ring_read + KY_VMCC_RING_SIZE;
}

// The sending half of a get or set: sent and recorded, or not sent at all.
int send_ringed(int32_t s, int32_t type, const void* payload, int32_t burst_end, int32_t direction, int32_t value_type)
{
    if (!valid_slot(s))
        return -1;
    if (g_links[s].silent) {
        ky_log("%s : VMCC [%d] does not answer: %s not sent\n", KY_TAG_TOP, s, kyIpc_type_name(type));
        return -1;
    }
    if (ring_full(s)) {
        std::printf("Error: VMCC req/rsp ring full\n");
        std::fflush(stdout);
        return -1;
    }
    if (send_request(s, type, payload, false) != 1)
        return -1;
    vmcc_req_ring_push(s, burst_end, direction, value_type);
    return 1;
}

// The collecting half: the oldest entry must be {burst_end, direction, value_type (-1: any)}.
// True with its answer; false when nothing was collected (*response set when an answer failed).
bool collect_oldest(int32_t s, int32_t burst_end, int32_t direction, int32_t value_type, int32_t* response,
                    Collected* answer)
{
    if (!valid_slot(s))
        return false;
    int32_t f = 0, d = 0, t = 0;
    if (!vmcc_req_ring_peek(s, &f, &d, &t) || f != burst_end || d != direction || (value_type >= 0 && t != value_type)) {
        std::printf("Error: VMCC req/rsp not paired\n");
        std::fflush(stdout);
        return false;
    }
    int r = receive_until(s, [s] { return !g_links[s].kept.empty(); });
    if (r != 1) {
        *response = r;
        return false;
    }
    *answer = g_links[s].kept.front();
    g_links[s].kept.pop_front();
    g_slots[s].ring_read++;
    *response = answer->type;
    return true;
}

} // namespace

int kyTop_vmcc_init(const char* program_text)
{
    for (int s = 0; s < KY_VMCC_SLOT_COUNT; ++s)
        clear_slot(s);
    g_program.assign(program_text ? program_text : "", 0, 255);
    ky_log("%s : program = %s\n", __func__, g_program.c_str());
    return 1;
}

void kyTop_vmcc_do_create(int32_t* slot, const char* address, int32_t port, int32_t instance)
{
    *slot = -1;
    if (!vmcc_box_address_ok(address) || port < 1 || port > 65535) {
        ky_log("%s : VMCC:Error: \"%.39s\" port %d is no box address\n", KY_TAG_TOP, address ? address : "", port);
        return;
    }
    int s = 0;
    while (s < KY_VMCC_SLOT_COUNT && g_slots[s].used)
        ++s;
    if (s == KY_VMCC_SLOT_COUNT) {
        ky_log("VMCC:Error: no available VMCC serial number\n");
        return;
    }
    collect_all();

    // A name still hooked (a manager that has not left yet, or one of an earlier top process)
    // is passed over, so a new manager never shares its name with an old one.
    int32_t n = std::max(instance, g_next_instance);
    char name[64];
    for (int tries = 0;; ++tries, ++n) {
        std::snprintf(name, sizeof name, KY_HOOK_NAME_VMCC_FORMAT, address, int(port), 0, int(n));
        if (!kyIpc_M_wait_slave_hook(name, 1))
            break;
        ky_log("%s : %s is hooked already\n", KY_TAG_TOP, name);
        if (tries == 64)
            return;
    }
    g_next_instance = n + 1;

    clear_slot(s);
    g_slots[s].used = 1;
    g_slots[s].slot_number = s;
    std::snprintf(g_slots[s].hook_name, sizeof g_slots[s].hook_name, "%s", name);
    std::snprintf(g_slots[s].address, sizeof g_slots[s].address, "%s", address);
    g_slots[s].port = port;

    int rc = ky_start_role({ "-vmcc", address, std::to_string(port), "0", std::to_string(n) });
    if (rc != 0) {
        ky_log("%s : VMCC:Error: the manager %s could not be started\n", KY_TAG_TOP, name);
        clear_slot(s);
        return;
    }
    // The manager gives up joining before this wait ends, so none joins after the slot is freed.
    if (!kyIpc_M_wait_slave_hook(name, kyIpc_hook_attempts() + KY_VMCC_START_EXTRA_ATTEMPTS)) {
        ky_log("%s : VMCC:Error: the manager %s did not join the hub\n", KY_TAG_TOP, name);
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
        if (g_slots[s].used)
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
        g_slots[slot].logged_in = 1;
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
    if (slot < 0 || slot >= KY_VMCC_SLOT_COUNT || !g_slots[slot].used || ring_full(slot))
        return 0;
    VmccSlot& v = g_slots[slot];
    VmccRingEntry e { burst_end, direction, value_type };
    v.ring[v.ring_write % KY_VMCC_RING_SIZE] = e;
    v.ring_write++;
    g_links[slot].awaiting.push_back(ring_request_type(e));
    return 1;
}

int vmcc_req_ring_peek(int32_t slot, int32_t* burst_end, int32_t* direction, int32_t* value_type)
{
    if (slot < 0 || slot >= KY_VMCC_SLOT_COUNT || !g_slots[slot].used)
        return 0;
    const VmccSlot& v = g_slots[slot];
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
    return slot >= 0 && slot < KY_VMCC_SLOT_COUNT ? &g_slots[slot] : nullptr;
}

int kyTop_vmcc_collect(int32_t slot)
{
    if (slot < 0 || slot >= KY_VMCC_SLOT_COUNT || !g_slots[slot].used)
        return 0;
    return receive_until(slot, [slot] { return g_links[slot].awaiting.empty(); }) == 1 ? 1 : 0;
}
