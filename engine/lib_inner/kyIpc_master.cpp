// The top process's side of the IPC client (MASTER): numbered requests, and the pairing of each
// answer with the request it answers.
//
// Every request gets a number that its answer carries back. The book holds the requests still
// waiting: an answer is taken only for a waiting request of that number, from the role the
// request went to and of a type that answers it; an answer that arrives while another request is
// being waited for stays in the book until its own wait takes it. A request whose wait ran out
// leaves the book, so its late answer is dropped (logged) and never taken for a later request.
// The hub's notice that a role went away ends at once the waits of every request it had passed
// to that role.
#include "kyIpc.h"

#include "kyIpc_io.h"
#include "ky_bounds.h"
#include "ky_log.h"
#include "ky_util.h"
#include "wire_bytes.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

// Requests waiting for their answers at most; the oldest is given up beyond it (eight device
// managers with full pairing rings, and one more request).
constexpr size_t kWaitingMax = 8 * 32 + 8;
// Role names kept from the hub's notices until the top process takes them.
constexpr size_t kGoneMax = 64;

struct Waiting {
    uint32_t number = 0;
    std::string slave;
    int32_t request = 0;
    bool arrived = false;
    int32_t type = 0;
    std::vector<uint8_t> payload;
};

// The top process's MASTER side. One thread uses it (the top process's command thread); the hook
// is atomic only so that a check of it from elsewhere sees a whole pointer.
struct Master {
    std::atomic<KyIpcHook*> hook { nullptr };
    uint32_t last_number = 0;
    std::deque<Waiting> book;
    bool link_lost = false;
    std::vector<std::string> gone;
};
Master g_master;

std::string bounded(const char* text)
{
    return text ? std::string(text, strnlen(text, KY_IPC_NAME_SIZE - 1)) : std::string();
}

Waiting* find(uint32_t number)
{
    for (Waiting& w : g_master.book)
        if (w.number == number)
            return &w;
    return nullptr;
}

void erase(uint32_t number)
{
    for (auto it = g_master.book.begin(); it != g_master.book.end(); ++it)
        if (it->number == number) {
            g_master.book.erase(it);
            return;
        }
}

void link_ended()
{
    if (!g_master.link_lost)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE,
               "%s : the MASTER link to the hub has ended; %zu request(s) lose their answers\n", KY_TAG_IPC,
               g_master.book.size());
    g_master.link_lost = true;
    g_master.book.clear();
}

// The hub reports that `role` went away after it had been given MASTER's requests up to `last`:
// those still waiting get RSP_SLAVE_UNHOOK, since no answer of theirs can come any more.
void role_gone(const std::string& role, uint32_t last)
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : the hub reports %s gone\n", KY_TAG_IPC, role.c_str());
    if (g_master.gone.size() < kGoneMax)
        g_master.gone.push_back(role);
    if (last == 0)
        return;
    for (Waiting& w : g_master.book) {
        if (w.arrived || w.slave != role || w.number > last)
            continue;
        w.arrived = true;
        w.type = RSP_SLAVE_UNHOOK;
        w.payload.clear();
    }
}

// One message that reached MASTER: a notice, an answer kept for its request, or dropped.
void take(const KyIpcHeader& header, int32_t type, const uint8_t* body, int length)
{
    if (kyIpc_is_gone_notice(type, length)) {
        role_gone(header.slave_name, header.number);
        return;
    }
    Waiting* w = find(header.number);
    if (!w || w->arrived) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %s from %s answers no waiting request (number %u): dropped\n",
               KY_TAG_IPC, kyIpc_type_name(type), header.slave_name, header.number);
        return;
    }
    if (w->slave != header.slave_name) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "WARNING (%s %d) : exp _slave_name=%s got addr.slave_name=%s\n", __func__,
               __LINE__, w->slave.c_str(), header.slave_name);
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %s from %s is no answer to a request to %s: dropped\n", KY_TAG_IPC,
               kyIpc_type_name(type), header.slave_name, w->slave.c_str());
        return;
    }
    if (!kyIpc_answers(w->request, type)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %s from %s does not answer %s: dropped\n", KY_TAG_IPC,
               kyIpc_type_name(type), header.slave_name, kyIpc_type_name(w->request));
        return;
    }
    const int max = kyIpc_response_max(w->slave.c_str(), true);
    if (length > max) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %s from %s carries %d bytes, more than %d: dropped\n", KY_TAG_IPC,
               kyIpc_type_name(type), header.slave_name, length, max);
        return;
    }
    w->arrived = true;
    w->type = type;
    w->payload.assign(body, body + length);
}

// Receives one message within `timeout_ms` and takes it. 1 taken, or the receive's failure.
int receive_one(KyIpcHook* master, int timeout_ms)
{
    KyIpcHeader header {};
    int32_t type = -1;
    uint8_t body[KY_IPC_HUB_MAX_PAYLOAD];
    int r = kyIpc_recv(master, &header, &type, sizeof body, body, timeout_ms);
    if (r == KY_IPC_RECV_TIMEOUT)
        return r;
    if (r < 0) {
        link_ended();
        return KY_IPC_RECV_BROKEN;
    }
    take(header, type, body, r);
    return 1;
}

} // namespace

void kyIpc_set_master(KyIpcHook* hook)
{
    if (g_master.hook.exchange(hook) != hook) {
        g_master.book.clear();
        g_master.gone.clear();
        g_master.link_lost = false;
    }
}

KyIpcHook* kyIpc_master() { return g_master.hook.load(); }

int kyIpc_answer_bound_ms(int default_ms)
{
    const char* text = std::getenv("ZERN_IPC_ANSWER_MS");
    int32_t ms = 0;
    if (text && *text && text_to_number(&ms, text) && ms >= 1)
        return ms;
    return default_ms;
}

const char* kyIpc_answer_text(int answer)
{
    switch (answer) {
    case KY_IPC_RECV_TIMEOUT: return "no answer in time";
    case KY_IPC_RECV_BROKEN: return "the link to the hub failed";
    case KY_IPC_ANSWER_MALFORMED: return "a malformed answer";
    case RSP_SLAVE_UNHOOK: return "the role is not there";
    default: return kyIpc_type_name(answer);
    }
}

bool kyIpc_is_gone_notice(int32_t type, int length)
{
    return type == RSP_SLAVE_UNHOOK && length == KY_IPC_GONE_NOTICE_SIZE;
}

int kyIpc_M_send(const char* slave_name, int32_t type, int32_t length, const void* payload, uint32_t* number)
{
    KyIpcHook* master = kyIpc_master();
    const std::string slave = bounded(slave_name);
    if (!master || g_master.link_lost || (length > 0 && !payload)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %s to %s not sent: %s\n", KY_TAG_IPC, kyIpc_type_name(type),
               slave.c_str(),
               !master                  ? "MASTER is not hooked"
                   : g_master.link_lost ? "the link to the hub has ended"
                                        : "its record is missing");
        return -1;
    }
    if (++g_master.last_number == 0)
        g_master.last_number = 1; // 0 is no request
    KyIpcHeader header {};
    wire::copy_text(header.slave_name, sizeof header.slave_name, slave);
    header.number = g_master.last_number;
    if (number) {
        if (g_master.book.size() >= kWaitingMax) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %zu requests wait for answers: request %u to %s is given up\n",
                   KY_TAG_IPC, g_master.book.size(), g_master.book.front().number, g_master.book.front().slave.c_str());
            g_master.book.pop_front();
        }
        Waiting w;
        w.number = header.number;
        w.slave = slave;
        w.request = type;
        g_master.book.push_back(std::move(w));
    }
    int r = kyIpc_send(master, &header, type, length, payload);
    if (r != length) {
        erase(header.number);
        link_ended();
        return -1;
    }
    if (number)
        *number = header.number;
    return r;
}

int kyIpc_M_send_req(const char* slave_name, int32_t type, const void* payload, uint32_t* number)
{
    return kyIpc_M_send(slave_name, type, kyIpc_request_size(type, payload != nullptr), payload, number);
}

int kyIpc_M_recv_rsp(uint32_t number, void* buffer, int* length, int timeout_ms)
{
    KyIpcHook* master = kyIpc_master();
    Waiting* w = find(number);
    if (!master || !w) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : request %u waits for no answer%s\n", KY_TAG_IPC, number,
               !master                  ? ": MASTER is not hooked"
                   : g_master.link_lost ? ": the link to the hub has ended"
                                        : "");
        return KY_IPC_RECV_BROKEN;
    }
    const int bound = timeout_ms < 0 ? kyIpc_answer_bound_ms(KY_IPC_RESPONSE_BOUND_MS) : timeout_ms;
    const int64_t deadline = kyIpc_now_ms() + bound;
    while (!(w = find(number))->arrived) {
        int r = receive_one(master, kyIpc_left_ms(deadline));
        if (r == KY_IPC_RECV_BROKEN)
            return r;
        if (r == KY_IPC_RECV_TIMEOUT) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : no answer from %s to %s (number %u) within %d ms\n", KY_TAG_IPC,
                   w->slave.c_str(), kyIpc_type_name(w->request), number, bound);
            erase(number);
            return r;
        }
    }
    const int type = w->type;
    const int got = int(w->payload.size());
    if (buffer && got > 0)
        std::memcpy(buffer, w->payload.data(), size_t(got));
    if (length)
        *length = got;
    erase(number);
    return type;
}

int kyIpc_M_request(const char* slave_name, int32_t type, int32_t length, const void* payload, void* buffer,
                    int* answer_length, int timeout_ms)
{
    uint32_t number = 0;
    if (kyIpc_M_send(slave_name, type, length, payload, &number) != length)
        return KY_IPC_RECV_BROKEN;
    return kyIpc_M_recv_rsp(number, buffer, answer_length, timeout_ms);
}

void kyIpc_M_forget(uint32_t number) { erase(number); }

bool kyIpc_M_take_arrived()
{
    KyIpcHook* master = kyIpc_master();
    if (!master || g_master.link_lost)
        return false;
    while (receive_one(master, 0) == 1) {}
    return !g_master.link_lost;
}

bool kyIpc_M_link_lost() { return g_master.link_lost; }

std::vector<std::string> kyIpc_M_take_gone()
{
    std::vector<std::string> gone;
    gone.swap(g_master.gone);
    return gone;
}

bool kyIpc_M_wait_slave_hook(const char* slave_name, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(KY_IPC_HOOK_RETRY_MS));
        int type = kyIpc_M_request(slave_name, REQ_WAIT_SLAVE_HOOK, 0, nullptr, nullptr, nullptr,
                                   kyIpc_answer_bound_ms(KY_IPC_RESPONSE_BOUND_MS));
        if (type == RSP_OK)
            return true;
        if (type == KY_IPC_RECV_BROKEN)
            return false;
    }
    return false;
}
