// The device manager's box link (see kyVmcc_link.h).
//
// Three threads share one manager lock: the transmit thread is the only reader of the hub link
// and turns each request into one 384-byte record; the receive thread cuts the box's stream into
// 300-byte replies and pairs each with the request it answers; the heart-beat thread sleeps until
// the box has been silent too long (or a request has waited too long for its reply) and then
// gives the link up. Every request gets exactly one answer, in the order the requests came
// (VmccAnswerQueue), and the answers are sent under the lock so they never overtake each other.
// Threads are stopped through an eventfd and the condition variable, and joined once.
#include "kyVmcc_link.h"

#include "kyTcpX.h"
#include "ky_bounds.h"
#include "ky_log.h"
#include "net_address.h"
#include "secret.h"
#include "vmcc_answers.h"
#include "vmcc_records.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "unique_fd.h"

// The manager's console prints, in the form the top process's console shows.
#define VMCC_PRINT(...)                                                                          \
    do {                                                                                         \
        std::printf("[kyTop_gui %s.%0d] ", __func__, __LINE__);                                  \
        std::printf(__VA_ARGS__);                                                                \
        std::fflush(stdout);                                                                     \
    } while (0)

namespace {

using Clock = std::chrono::steady_clock;

struct Manager {
    VmccLinkParams p {};
    int sock = -1;                    // the box socket (owned by the kyTcpX in tcp_cont_init)
    plat::UniqueFd wake;              // eventfd: readable once the receive thread must end

    std::mutex lock;                  // the manager lock
    std::condition_variable changed;  // wakes the heart-beat thread
    VmccAnswerQueue queue;
    VmccRecordFramer framer { KY_VMCC_BOX_REPLY_SIZE };
    Clock::time_point last_data;      // the box's last bytes (or the end of a hold)
    bool hold = false;                // the heart-beat watch rests (login in progress)
    bool tx_flag = false;             // a get or set has been sent
    bool receive_ended = false;       // the box link is gone: requests are refused
    bool reboot = false;              // the box was told to reboot
    bool stopping = false;            // the manager ends
};

// Texts from the box, cut and with control characters shown as '.', for a log or print line.
std::string shown(const std::string& text, size_t max = 64)
{
    std::string s = text.substr(0, max);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '.';
    return s;
}

void wake_receiver(Manager& m)
{
    uint64_t one = 1;
    ssize_t n = ::write(m.wake.get(), &one, sizeof one);
    (void)n;
}

// Sends every answer that is due, in request order. Caller holds the lock.
void flush_answers(Manager& m)
{
    VmccAnswer a;
    while (m.queue.pop_answer(&a)) {
        int r = kyIpc_S_send_rsp(m.p.hook, a.type, a.length > 0 ? a.payload.data() : nullptr);
        if (r < 0)
            ky_log("%s : answer %s to %s not sent: the hub link is gone\n", m.p.device_name,
                   kyIpc_type_name(a.type), kyIpc_type_name(a.request));
    }
}

// The box link is gone: every waiting request gets its failure answer, later ones are refused at
// once, and the receive and heart-beat threads end. Caller holds the lock.
void link_lost(Manager& m, const char* why)
{
    if (m.receive_ended)
        return;
    ky_log("%s : box link lost : %s\n", m.p.device_name, why);
    m.receive_ended = true;
    m.queue.fail_waiting();
    flush_answers(m);
    // The box sees the end too; the socket itself is closed once, by tcp_cont_init.
    ::shutdown(m.sock, SHUT_RDWR);
    wake_receiver(m);
    m.changed.notify_all();
}

// Ends the manager's threads (the transmit thread ends by itself). Caller holds the lock.
void stop_threads(Manager& m)
{
    m.stopping = true;
    wake_receiver(m);
    m.changed.notify_all();
}

// Sends one whole record to the box within a bound; 0 sent, -1 failed. Caller holds the lock.
int tx_send(Manager& m, const VmccBoxRecord& record)
{
    uint8_t bytes[KY_VMCC_BOX_RECORD_SIZE];
    vmcc_encode_box_record(record, bytes);
    const auto deadline = Clock::now() + std::chrono::milliseconds(KY_VMCC_SEND_BOUND_MS);
    size_t sent = 0;
    while (sent < sizeof bytes) {
        ssize_t n = ::send(m.sock, bytes + sent, sizeof bytes - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        int err = n == 0 ? EPIPE : errno;
        if (err == EINTR)
            continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd pfd { m.sock, POLLOUT, 0 };
            if (left > 0 && ::poll(&pfd, 1, int(left)) >= 0)
                continue;
            ky_log("%s : TX the box takes no data for %d ms\n", m.p.device_name, KY_VMCC_SEND_BOUND_MS);
            return -1;
        }
        if (err == EPIPE || err == ECONNRESET) {
            ky_log("%s : TX the peer  has  performed  an orderly shutdown\n", m.p.device_name);
            return -1;
        }
        VMCC_PRINT("TX send error\n");
        ky_log("%s : TX send : %s\n", m.p.device_name, std::strerror(err));
        return -1;
    }
    return 0;
}

// A request that the box answers: booked, then sent. Caller holds the lock.
void send_to_box(Manager& m, int32_t type, VmccExpect expect, const std::string& name, uint32_t value_type,
                 const VmccBoxRecord& record)
{
    if (m.receive_ended) {
        m.queue.push_answered(type, VmccAnswerQueue::failure_answer(type));
        return;
    }
    m.queue.push_waiting(type, expect, name, value_type, Clock::now());
    if (tx_send(m, record) != 0)
        link_lost(m, "a request could not be sent");
    m.changed.notify_all();
}

void refuse(Manager& m, int32_t type, int length)
{
    ky_log("%s : %s with a payload of %d bytes refused\n", m.p.device_name, kyIpc_type_name(type), length);
    m.queue.push_answered(type, VmccAnswerQueue::failure_answer(type));
}

uint32_t get_value_type(int32_t type)
{
    switch (type) {
    case VMCC_REQ_GET_U32:
    case VMCC_REQ_GET_U32_BURSTEND:
        return VMCC_VALUE_U32;
    case VMCC_REQ_GET_S32:
    case VMCC_REQ_GET_S32_BURSTEND:
        return VMCC_VALUE_S32;
    default:
        return VMCC_VALUE_TEXT;
    }
}

// One request of the top process (everything but REQ_TERMINATE_PROGRAM). Caller holds the lock.
void handle_request(Manager& m, int32_t type, const uint8_t* payload, int length)
{
    const char* dev = m.p.device_name;
    switch (type) {
    case VMCC_REQ_CONNECT_ERROR:
        m.queue.push_answered(type, m.receive_ended ? RSP_ERR : RSP_OK);
        break;

    case VMCC_REQ_LOGIN: {
        ky_api__vmcc_login_t login {};
        if (!vmcc_decode_login(payload, length, &login)) {
            refuse(m, type, length);
            break;
        }
        // Nothing goes to the box: the box is logged in by VMCC_REQ_AUTH.
        ky_log("%s : login user %s\n", dev, login.user_name);
        m.queue.push_answered(type, RSP_OK);
        break;
    }

    case VMCC_REQ_LOGOUT:
        if (!m.receive_ended && tx_send(m, vmcc_box_logout()) != 0)
            link_lost(m, "the logout could not be sent");
        ky_log("%s : Logout device.\n", dev);
        m.queue.push_answered(type, RSP_OK);
        break;

    case VMCC_REQ_AUTH: {
        ky_api__vmcc_login_t login {};
        if (!vmcc_decode_login(payload, length, &login)) {
            refuse(m, type, length);
            break;
        }
        ky_log("%s : authenticate user %s\n", dev, login.user_name);
        if (!m.receive_ended)
            m.hold = true;
        send_to_box(m, type, VmccExpect::Auth, std::string(), 0, vmcc_box_login(login.user_name, login.password));
        secret::wipe(&login, sizeof login);
        break;
    }

    case VMCC_REQ_CHANGE_PASSWORD: {
        ky_api__vmcc_login_t login {};
        if (!vmcc_decode_login(payload, length, &login)) {
            refuse(m, type, length);
            break;
        }
        ky_log("%s : change password of user %s\n", dev, login.user_name);
        send_to_box(m, type, VmccExpect::ChangePassword, std::string(), 0,
                    vmcc_box_change_password(login.user_name, login.password, login.new_password));
        secret::wipe(&login, sizeof login);
        break;
    }

    case VMCC_REQ_GET_U32:
    case VMCC_REQ_GET_S32:
    case VMCC_REQ_GET_STR:
    case VMCC_REQ_GET_U32_BURSTEND:
    case VMCC_REQ_GET_S32_BURSTEND:
    case VMCC_REQ_GET_STR_BURSTEND: {
        vmcc_req_get_xxx get {};
        if (!vmcc_decode_get(payload, length, &get)) {
            refuse(m, type, length);
            break;
        }
        m.tx_flag = true;
        const uint32_t vt = get_value_type(type);
        send_to_box(m, type, VmccExpect::Get, get.name, vt, vmcc_box_get(get.name, vt));
        break;
    }

    case VMCC_REQ_GET_PTR:
    case VMCC_REQ_GET_PTR_BURSTEND:
        ky_log("%s : not implemented yet\n", dev);
        m.queue.push_answered(type, RSP_ERR);
        break;

    case VMCC_REQ_SET_U32:
    case VMCC_REQ_SET_S32:
    case VMCC_REQ_SET_U32_BURSTEND:
    case VMCC_REQ_SET_S32_BURSTEND: {
        vmcc_req_set_x32 set {};
        if (!vmcc_decode_set_x32(payload, length, &set)) {
            refuse(m, type, length);
            break;
        }
        m.tx_flag = true;
        const bool s32 = type == VMCC_REQ_SET_S32 || type == VMCC_REQ_SET_S32_BURSTEND;
        VmccBoxRecord record = vmcc_box_set_word(set.name, s32 ? VMCC_VALUE_S32 : VMCC_VALUE_U32, set.value);
        if (std::strcmp(set.name, "Ss_Oe") == 0 && set.value == 1) {
            // The box reboots without a reply and closes the link: the sent request is the answer.
            ky_log("%s : NV540 reboot\n", dev);
            if (m.receive_ended) {
                m.queue.push_answered(type, RSP_ERR);
            } else if (tx_send(m, record) == 0) {
                m.reboot = true;
                m.queue.push_answered(type, RSP_OK);
            } else {
                m.queue.push_answered(type, RSP_ERR);
                link_lost(m, "the reboot could not be sent");
            }
            break;
        }
        send_to_box(m, type, VmccExpect::Set, std::string(), 0, record);
        break;
    }

    case VMCC_REQ_SET_STR:
    case VMCC_REQ_SET_STR_BURSTEND: {
        vmcc_req_set_ptr set {};
        if (!vmcc_decode_set_ptr(payload, length, &set)) {
            refuse(m, type, length);
            break;
        }
        m.tx_flag = true;
        send_to_box(m, type, VmccExpect::Set, std::string(), 0, vmcc_box_set_text(set.name, set.text));
        break;
    }

    case VMCC_REQ_SET_PTR:
    case VMCC_REQ_SET_PTR_BURSTEND:
        VMCC_PRINT("%s : not implemented yet\n", dev);
        m.queue.push_answered(type, RSP_ERR);
        break;

    default:
        VMCC_PRINT("%s : TX unknown command\n", dev);
        m.queue.push_answered(type, RSP_ERR);
        break;
    }
}

void thFn_tx(Manager& m)
{
    uint8_t payload[KY_IPC_HUB_MAX_PAYLOAD];
    for (;;) {
        KyIpcHeader header {};
        int32_t type = -1;
        int r = kyIpc_recv(m.p.hook, &header, &type, sizeof payload, payload, -1);
        std::lock_guard<std::mutex> guard(m.lock);
        if (r < 0) {
            ky_log("%s : the hub link has ended\n", m.p.device_name);
            stop_threads(m);
            return;
        }
        if (type == REQ_TERMINATE_PROGRAM) {
            if (r != 0) {
                refuse(m, type, r);
                flush_answers(m);
                continue;
            }
            ky_log("%s : terminate program\n", m.p.device_name);
            m.queue.fail_waiting();
            m.queue.push_answered(type, RSP_OK);
            flush_answers(m);
            stop_threads(m);
            return;
        }
        handle_request(m, type, payload, r);
        flush_answers(m);
    }
}

// One whole reply of the box. Caller holds the lock.
void handle_reply(Manager& m, const uint8_t* record, Clock::time_point now)
{
    const char* dev = m.p.device_name;
    VmccReply reply = vmcc_decode_reply(record);
    if (reply.kind == VmccReplyKind::Empty)
        return;
    if (reply.holds)
        m.hold = true;
    switch (reply.kind) {
    case VmccReplyKind::SetOk:
        if (m.hold)
            m.last_data = now; // the watch starts afresh when the hold ends
        m.hold = false;
        VMCC_PRINT("Set to NV540 \"%s\" !\n", shown(reply.text).c_str());
        break;
    case VmccReplyKind::KySet:
        VMCC_PRINT("KY_SET return OK %0d\n", int(reply.word));
        break;
    case VmccReplyKind::Auth:
        m.hold = true;
        break;
    case VmccReplyKind::OtherType:
        VMCC_PRINT("Something Wrong Other Type %d(%s)\n", int(reply.value_type), shown(reply.name).c_str());
        break;
    default:
        break;
    }
    VmccTake take = m.queue.take_reply(reply, now);
    if (reply.kind == VmccReplyKind::NoValue && (take == VmccTake::Answered || ky_log_enabled(KY_LOG_FLOW)))
        VMCC_PRINT("MCC_VALUE__NONE %d(%s)\n", int(reply.value_type), shown(reply.name).c_str());
    if (take == VmccTake::Unsolicited)
        ky_log("%s : box reply \"%s\" (type %u) answers no request: dropped\n", dev, shown(reply.name).c_str(),
               reply.value_type);
}

void thFn_rx(Manager& m)
{
    uint8_t buffer[3000];
    for (;;) {
        pollfd fds[2] = { { m.sock, POLLIN, 0 }, { m.wake.get(), POLLIN, 0 } };
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno != EINTR) {
            std::lock_guard<std::mutex> guard(m.lock);
            link_lost(m, std::strerror(errno));
            break;
        }
        if (fds[1].revents)
            break; // stop or link given up
        if (!fds[0].revents)
            continue;
        ssize_t got = ::recv(m.sock, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) {
            VMCC_PRINT("The peer has performed an orderly shutdown.\n");
            std::lock_guard<std::mutex> guard(m.lock);
            link_lost(m, m.reboot ? "the box reboots" : "the box closed the link");
            break;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            int err = errno;
            std::fprintf(stderr, "recv: %s\n", std::strerror(err));
            std::lock_guard<std::mutex> guard(m.lock);
            link_lost(m, std::strerror(err));
            break;
        }
        std::lock_guard<std::mutex> guard(m.lock);
        if (m.receive_ended || m.stopping)
            break;
        const auto now = Clock::now();
        m.last_data = now;
        m.framer.push(buffer, size_t(got));
        std::vector<uint8_t> record;
        while (m.framer.pop(&record))
            handle_reply(m, record.data(), now);
        flush_answers(m);
        m.changed.notify_all();
    }
}

// Sleeps until the box has been silent for the heart-beat limit (while no hold rests the watch)
// or the oldest request has waited its bound for a reply; then gives the link up.
void vmcc_heartbeat_thread(Manager& m)
{
    const auto silence = std::chrono::milliseconds(KY_VMCC_HEARTBEAT_PERIOD_MS * KY_VMCC_HEARTBEAT_MISS_LIMIT);
    std::unique_lock<std::mutex> guard(m.lock);
    while (!m.stopping && !m.receive_ended) {
        const auto now = Clock::now();
        std::optional<Clock::time_point> wake;
        if (!m.hold) {
            const auto beat_deadline = m.last_data + silence;
            if (now >= beat_deadline) {
                VMCC_PRINT("Error: RX miss heart-beat for a long time\n");
                if (m.tx_flag)
                    VMCC_PRINT("Miss heart-beat and global_TX set %0d\n", 1);
                link_lost(m, "no heart-beat from the box");
                break;
            }
            wake = beat_deadline;
        }
        Clock::time_point reply_deadline;
        if (m.queue.deadline(KY_VMCC_REPLY_BOUND_MS, &reply_deadline)) {
            if (now >= reply_deadline) {
                link_lost(m, "the box did not answer a request in time");
                break;
            }
            if (!wake || reply_deadline < *wake)
                wake = reply_deadline;
        }
        if (wake)
            m.changed.wait_until(guard, *wake);
        else
            m.changed.wait(guard);
    }
}

// Serves the top process while the box cannot be reached: refuses every request, ends on
// REQ_TERMINATE_PROGRAM, or after a while without requests.
void connect_error(Manager& m)
{
    VMCC_PRINT("In connect error\n");
    uint8_t payload[KY_IPC_HUB_MAX_PAYLOAD];
    for (;;) {
        KyIpcHeader header {};
        int32_t type = -1;
        int r = kyIpc_recv(m.p.hook, &header, &type, sizeof payload, payload, KY_VMCC_CONNECT_ERROR_LINGER_MS);
        if (r == KY_IPC_RECV_TIMEOUT) {
            ky_log("%s : no request for %d ms: the manager ends\n", m.p.device_name, KY_VMCC_CONNECT_ERROR_LINGER_MS);
            return;
        }
        if (r < 0)
            return;
        VMCC_PRINT(" in while req=%0d \n", int(type));
        if (type == REQ_TERMINATE_PROGRAM) {
            kyIpc_S_send_rsp(m.p.hook, RSP_OK, nullptr);
            VMCC_PRINT(" TERMINATE_PROGRAM error \n");
            return;
        }
        kyIpc_S_send_rsp(m.p.hook, VmccAnswerQueue::failure_answer(type), nullptr);
        if (type == VMCC_REQ_CONNECT_ERROR)
            VMCC_PRINT("CONNECT_ERROR\n");
        else
            VMCC_PRINT(" sleep \n");
    }
}

// Starts the three threads and waits for them; a thread that cannot be started ends the ones
// already running.
void run_threads(Manager& m)
{
    std::thread tx, hb, rx;
    const char* failed = nullptr;
    try {
        failed = "Tx thread create error";
        tx = std::thread(thFn_tx, std::ref(m));
        failed = "HB thread create error";
        hb = std::thread(vmcc_heartbeat_thread, std::ref(m));
        failed = "Rx thread create error";
        rx = std::thread(thFn_rx, std::ref(m));
        failed = nullptr;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "%s: %s\n", failed, e.what());
        std::lock_guard<std::mutex> guard(m.lock);
        link_lost(m, failed);
        stop_threads(m);
    }
    if (rx.joinable())
        rx.join();
    if (hb.joinable())
        hb.join();
    if (tx.joinable()) {
        if (failed) // the transmit thread waits on the hub link: end it there
            ::shutdown(m.p.hook->link.sock, SHUT_RDWR);
        tx.join();
    }
}

} // namespace

bool vmcc_box_address_ok(const char* text)
{
    return text && netaddr::is_box_address(text, netaddr::Scope::Allowed);
}

int tcp_cont_init(const VmccLinkParams& params)
{
    Manager m;
    m.p = params;
    const int is_v6 = std::strchr(params.address, ':') ? 1 : 0;

    kyTcpX box {};
    kyTcpX_init(&box);
    kyTcpX_set_name(&box, "VMCC_box"); // never dumped: login records carry passwords
    int ok = kyTcpC_open(&box, is_v6) == 1;
    if (ok)
        kyTcpC_setTimeout(&box, KY_VMCC_SOCKET_TIMEOUT_MS); // vmcc_set_timeouts
    if (ok)
        ok = kyTcpC_connect(&box, params.address, params.port, KY_VMCC_SOCKET_TIMEOUT_MS) == 1;
    if (!ok) {
        int err = errno;
        if (!is_v6)
            VMCC_PRINT("connect(%d) failed\n", err);
        ky_log("%s : cannot reach the box %s port %d\n", params.device_name, params.address, int(params.port));
        std::thread t;
        try {
            t = std::thread(connect_error, std::ref(m));
            t.join();
        } catch (const std::system_error&) {
            std::fprintf(stderr, "Connection error\n");
        }
        VMCC_PRINT("con error\n");
        kyTcpC_close(&box);
        _kyTcpX_exit(&box);
        return 1;
    }

    m.sock = box.sock;
    m.wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m.wake) {
        ky_log("%s : eventfd : %s\n", params.device_name, std::strerror(errno));
        kyTcpC_close(&box);
        _kyTcpX_exit(&box);
        return 1;
    }
    m.last_data = Clock::now();
    ky_log("%s : connected to the box %s port %d\n", params.device_name, params.address, int(params.port));
    run_threads(m);
    ky_log("\n%s: close TX\n", params.device_name);

    kyTcpC_close(&box);
    _kyTcpX_exit(&box);
    return 0;
}
