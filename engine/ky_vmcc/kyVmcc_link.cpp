// The device manager's box link (see kyVmcc_link.h).
//
// One loop serves both sides. It sleeps in poll() on the hub link and the box socket, with a
// timeout from its nearest deadline: the heart-beat watch (the box silent too long while no login
// holds the watch), the reply bound of the oldest request waiting for the box, and the send bound
// of the records the box has not taken yet. Records for the box wait in the manager's own queue
// and go out as the box takes them (write interest only while some wait), so a box that stops
// reading never stops the loop: its replies and heart-beats are still read, and the top
// process's requests are still taken and answered. Replies are cut from the stream by
// VmccReplyFramer; every request gets exactly one answer, in the order the requests came
// (VmccAnswerQueue).
//
// The box link is Up from the connect until it is given up (the box closed it, a receive or send
// error, no heart-beat, a reply or a send that ran out of time): then every waiting request gets
// its failure answer and every later box-bound request is refused at once, until the top process
// ends the manager with REQ_TERMINATE_PROGRAM.
#include "kyVmcc_link.h"

#include "kyTcpX.h"
#include "ky_bounds.h"
#include "ky_log.h"
#include "net_address.h"
#include "secret.h"
#include "vmcc_answers.h"
#include "vmcc_records.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Hub messages and box reads taken in one pass, so neither side can starve the other.
constexpr int kMessagesPerPass = 32;
constexpr int kReadsPerPass = 16;
// Sent bytes at the head of the record queue are dropped once there are this many.
constexpr size_t kCompactAt = 64 * 1024;

struct Manager {
    VmccLinkParams p {};
    int sock = -1;        // the box socket (owned by the kyTcpX in tcp_cont_init)
    bool link_up = false; // the box link is usable ("receive-ended" when false)

    VmccAnswerQueue queue;
    VmccReplyFramer framer;
    Clock::time_point last_data; // the box's last bytes (or the end of a hold)
    bool hold = false;           // the heart-beat watch rests: while a login waits for its
                                 // answer, and from an "Ar_Pd" reply until a "set ok" or the
                                 // answer to a login
    bool tx_flag = false;        // a get or set has been sent
    bool reboot = false;         // the box was told to reboot

    // Records for the box: bytes from `out_at` on are not sent yet.
    std::vector<uint8_t> out;
    size_t out_at = 0;
    Clock::time_point out_moved; // the queue's last progress (or when it began to fill)
    uint64_t queued_total = 0;   // bytes ever queued, and sent
    uint64_t sent_total = 0;
    std::deque<uint64_t> sent_marks; // where records whose sending is their answer end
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

// Sends every answer that is due, in request order.
void flush_answers(Manager& m)
{
    VmccAnswer a;
    while (m.queue.pop_answer(&a)) {
        int r = kyIpc_S_send_rsp(m.p.hook, a.type, a.length > 0 ? a.payload.data() : nullptr, a.number);
        if (r < 0)
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : answer %s to %s not sent: the hub link is gone\n", m.p.device_name,
                   kyIpc_type_name(a.type), kyIpc_type_name(a.request));
    }
}

// Empties the record queue (zeroed first: login records carry passwords).
void clear_out(Manager& m)
{
    std::fill(m.out.begin(), m.out.end(), uint8_t(0));
    m.out.clear();
    m.out_at = 0;
}

// The box link is given up: every waiting request gets its failure answer, later ones are
// refused at once, and records not yet sent are dropped.
void link_lost(Manager& m, const char* why)
{
    if (!m.link_up)
        return;
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : box link lost : %s\n", m.p.device_name, why);
    m.link_up = false;
    m.queue.fail_waiting();
    clear_out(m);
    m.sent_marks.clear();
    m.framer.clear();
    // The box sees the end too; the socket itself is closed once, by tcp_cont_init.
    ::shutdown(m.sock, SHUT_RDWR);
}

// Queues one record for the box; `answer_when_sent` makes its going out the request's answer.
void queue_record(Manager& m, const VmccBoxRecord& record, bool answer_when_sent = false)
{
    uint8_t bytes[KY_VMCC_BOX_RECORD_SIZE];
    vmcc_encode_box_record(record, bytes);
    if (m.out_at == m.out.size())
        m.out_moved = Clock::now();
    m.out.insert(m.out.end(), bytes, bytes + sizeof bytes);
    m.queued_total += sizeof bytes;
    if (answer_when_sent)
        m.sent_marks.push_back(m.queued_total);
    secret::wipe(bytes);
}

// Hands the box what it takes now, without waiting.
void write_box(Manager& m, Clock::time_point now)
{
    while (m.link_up && m.out_at < m.out.size()) {
        ssize_t n = ::send(m.sock, m.out.data() + m.out_at, m.out.size() - m.out_at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m.out_at += size_t(n);
            m.sent_total += uint64_t(n);
            m.out_moved = now;
            while (!m.sent_marks.empty() && m.sent_marks.front() <= m.sent_total) {
                m.sent_marks.pop_front();
                m.queue.record_sent(now);
            }
            continue;
        }
        const int err = n == 0 ? EPIPE : errno;
        if (err == EINTR)
            continue;
        if (err == EAGAIN || err == EWOULDBLOCK)
            break;
        if (err == EPIPE || err == ECONNRESET) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : TX the peer  has  performed  an orderly shutdown\n",
                   m.p.device_name);
        } else {
            KY_LOG(KY_LOG_EVENT, m.p.device_name, "TX send error\n");
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : TX send : %s\n", m.p.device_name, std::strerror(err));
        }
        link_lost(m, "a request could not be sent");
        return;
    }
    if (!m.link_up)
        return;
    if (m.out_at == m.out.size()) {
        clear_out(m); // everything went
    } else if (m.out_at >= kCompactAt) {
        // A box that takes records slowly: the sent ones go, so the queue holds only what waits.
        std::fill(m.out.begin(), m.out.begin() + long(m.out_at), uint8_t(0));
        m.out.erase(m.out.begin(), m.out.begin() + long(m.out_at));
        m.out_at = 0;
    }
}

// A request that the box answers: booked, then queued.
void send_to_box(Manager& m, int32_t type, uint32_t number, VmccExpect expect, const std::string& name,
                 uint32_t value_type, const VmccBoxRecord& record)
{
    if (!m.link_up) {
        m.queue.push_answered(type, VmccAnswerQueue::failure_answer(type), number);
        return;
    }
    m.queue.push_waiting(type, expect, name, value_type, Clock::now(), number);
    queue_record(m, record, expect == VmccExpect::Sent);
}

void refuse(Manager& m, int32_t type, uint32_t number, int length)
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : %s with a payload of %d bytes refused\n", m.p.device_name,
           kyIpc_type_name(type), length);
    m.queue.push_answered(type, VmccAnswerQueue::failure_answer(type), number);
}

uint32_t get_value_type(int32_t type)
{
    switch (type) {
    case VMCC_REQ_GET_U32:
    case VMCC_REQ_GET_U32_BURSTEND: return VMCC_VALUE_U32;
    case VMCC_REQ_GET_S32:
    case VMCC_REQ_GET_S32_BURSTEND: return VMCC_VALUE_S32;
    default: return VMCC_VALUE_TEXT;
    }
}

// VMCC_REQ_LOGIN: nothing goes to the box, which is logged in by VMCC_REQ_AUTH.
void on_login(Manager& m, int32_t type, uint32_t number, const uint8_t* payload, int length)
{
    ky_api__vmcc_login_t login {};
    if (!vmcc_decode_login(payload, length, &login)) {
        refuse(m, type, number, length);
        return;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : login user %s\n", m.p.device_name, login.user_name);
    m.queue.push_answered(type, RSP_OK, number);
    secret::wipe(&login, sizeof login);
}

void on_logout(Manager& m, int32_t type, uint32_t number)
{
    if (m.link_up)
        queue_record(m, vmcc_box_logout());
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : Logout device.\n", m.p.device_name);
    m.queue.push_answered(type, RSP_OK, number);
}

// VMCC_REQ_AUTH: the box's login. The heart-beat watch rests until it answers.
void on_auth(Manager& m, int32_t type, uint32_t number, const uint8_t* payload, int length)
{
    ky_api__vmcc_login_t login {};
    if (!vmcc_decode_login(payload, length, &login)) {
        refuse(m, type, number, length);
        return;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : authenticate user %s\n", m.p.device_name, login.user_name);
    if (m.link_up)
        m.hold = true;
    send_to_box(m, type, number, VmccExpect::Auth, std::string(), 0, vmcc_box_login(login.user_name, login.password));
    secret::wipe(&login, sizeof login);
}

void on_change_password(Manager& m, int32_t type, uint32_t number, const uint8_t* payload, int length)
{
    ky_api__vmcc_login_t login {};
    if (!vmcc_decode_login(payload, length, &login)) {
        refuse(m, type, number, length);
        return;
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : change password of user %s\n", m.p.device_name, login.user_name);
    send_to_box(m, type, number, VmccExpect::ChangePassword, std::string(), 0,
                vmcc_box_change_password(login.user_name, login.password, login.new_password));
    secret::wipe(&login, sizeof login);
}

// The get family: the box answers with the value, of the type the request names.
void on_get(Manager& m, int32_t type, uint32_t number, const uint8_t* payload, int length)
{
    vmcc_req_get_xxx get {};
    if (!vmcc_decode_get(payload, length, &get)) {
        refuse(m, type, number, length);
        return;
    }
    m.tx_flag = true;
    const uint32_t vt = get_value_type(type);
    send_to_box(m, type, number, VmccExpect::Get, get.name, vt, vmcc_box_get(get.name, vt));
}

// A set of a word. "Ss_Oe" = 1 reboots the box.
void on_set_word(Manager& m, int32_t type, uint32_t number, const uint8_t* payload, int length)
{
    vmcc_req_set_x32 set {};
    if (!vmcc_decode_set_x32(payload, length, &set)) {
        refuse(m, type, number, length);
        return;
    }
    m.tx_flag = true;
    const bool s32 = type == VMCC_REQ_SET_S32 || type == VMCC_REQ_SET_S32_BURSTEND;
    VmccBoxRecord record = vmcc_box_set_word(set.name, s32 ? VMCC_VALUE_S32 : VMCC_VALUE_U32, set.value);
    if (std::strcmp(set.name, "Ss_Oe") == 0 && set.value == 1) {
        // The box reboots without a reply and closes the link: the sent request is the answer.
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : NV540 reboot\n", m.p.device_name);
        if (m.link_up)
            m.reboot = true;
        send_to_box(m, type, number, VmccExpect::Sent, std::string(), 0, record);
        return;
    }
    send_to_box(m, type, number, VmccExpect::Set, std::string(), 0, record);
}

void on_set_text(Manager& m, int32_t type, uint32_t number, const uint8_t* payload, int length)
{
    vmcc_req_set_ptr set {};
    if (!vmcc_decode_set_ptr(payload, length, &set)) {
        refuse(m, type, number, length);
        return;
    }
    m.tx_flag = true;
    send_to_box(m, type, number, VmccExpect::Set, std::string(), 0, vmcc_box_set_text(set.name, set.text));
}

// One request of the top process (everything but REQ_TERMINATE_PROGRAM), numbered `number`.
void handle_request(Manager& m, int32_t type, uint32_t number, const uint8_t* payload, int length)
{
    const char* dev = m.p.device_name;
    switch (type) {
    case VMCC_REQ_CONNECT_ERROR: m.queue.push_answered(type, m.link_up ? RSP_OK : RSP_ERR, number); break;
    case VMCC_REQ_LOGIN: on_login(m, type, number, payload, length); break;
    case VMCC_REQ_LOGOUT: on_logout(m, type, number); break;
    case VMCC_REQ_AUTH: on_auth(m, type, number, payload, length); break;
    case VMCC_REQ_CHANGE_PASSWORD: on_change_password(m, type, number, payload, length); break;

    case VMCC_REQ_GET_U32:
    case VMCC_REQ_GET_S32:
    case VMCC_REQ_GET_STR:
    case VMCC_REQ_GET_U32_BURSTEND:
    case VMCC_REQ_GET_S32_BURSTEND:
    case VMCC_REQ_GET_STR_BURSTEND: on_get(m, type, number, payload, length); break;

    case VMCC_REQ_SET_U32:
    case VMCC_REQ_SET_S32:
    case VMCC_REQ_SET_U32_BURSTEND:
    case VMCC_REQ_SET_S32_BURSTEND: on_set_word(m, type, number, payload, length); break;

    case VMCC_REQ_SET_STR:
    case VMCC_REQ_SET_STR_BURSTEND: on_set_text(m, type, number, payload, length); break;

    case VMCC_REQ_GET_PTR:
    case VMCC_REQ_GET_PTR_BURSTEND:
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : not implemented yet\n", dev);
        m.queue.push_answered(type, RSP_ERR, number);
        break;
    case VMCC_REQ_SET_PTR:
    case VMCC_REQ_SET_PTR_BURSTEND:
        KY_LOG(KY_LOG_EVENT, dev, "not implemented yet\n");
        m.queue.push_answered(type, RSP_ERR, number);
        break;
    default:
        KY_LOG(KY_LOG_EVENT, dev, "TX unknown command\n");
        m.queue.push_answered(type, RSP_ERR, number);
        break;
    }
}

// Takes the requests waiting on the hub link; false once the manager must end (terminated, or
// the hub link is gone).
bool take_requests(Manager& m)
{
    uint8_t payload[KY_IPC_HUB_MAX_PAYLOAD];
    for (int i = 0; i < kMessagesPerPass; ++i) {
        KyIpcHeader header {};
        int32_t type = -1;
        int r = kyIpc_recv(m.p.hook, &header, &type, sizeof payload, payload, 0);
        if (r == KY_IPC_RECV_TIMEOUT)
            return true;
        if (r < 0) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : the hub link has ended\n", m.p.device_name);
            return false;
        }
        if (type == REQ_TERMINATE_PROGRAM) {
            if (r != 0) {
                refuse(m, type, header.number, r);
                continue;
            }
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : terminate program\n", m.p.device_name);
            m.queue.fail_waiting();
            m.queue.push_answered(type, RSP_OK, header.number);
            return false;
        }
        handle_request(m, type, header.number, payload, r);
        secret::wipe(payload); // may hold passwords
        // Records go out as they come, so a quick box answers while later requests are read.
        write_box(m, Clock::now());
    }
    return true;
}

// One whole reply of the box.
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
        KY_LOG(KY_LOG_EVENT, dev, "Set to NV540 \"%s\" !\n", shown(reply.text).c_str());
        break;
    case VmccReplyKind::KySet: KY_LOG(KY_LOG_EVENT, dev, "KY_SET return OK %0d\n", int(reply.word)); break;
    case VmccReplyKind::Auth:
        // The login is over: the watch, which rested while the box checked it, starts afresh, so a
        // box that falls silent right after it is noticed within the heart-beat bound.
        m.hold = false;
        m.last_data = now;
        break;
    case VmccReplyKind::OtherType:
        KY_LOG(KY_LOG_EVENT, dev, "Something Wrong Other Type %d(%s)\n", int(reply.value_type),
               shown(reply.name).c_str());
        break;
    default: break;
    }
    std::string asked;
    VmccTake take = m.queue.take_reply(reply, now, &asked);
    if (reply.kind == VmccReplyKind::NoValue && (take == VmccTake::Answered || ky_log_enabled(KY_LOG_FLOW)))
        KY_LOG(KY_LOG_EVENT, dev, "MCC_VALUE__NONE %d(%s)\n", int(reply.value_type), shown(reply.name).c_str());
    if (take == VmccTake::Renamed)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : box reply \"%s\" (type %u) taken as the answer to the get of \"%s\"\n",
               dev, shown(reply.name).c_str(), reply.value_type, shown(asked).c_str());
    if (take == VmccTake::Unsolicited)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : box reply \"%s\" (type %u) answers no request: dropped\n", dev,
               shown(reply.name).c_str(), reply.value_type);
}

// Reads what the box has sent, without waiting.
void read_box(Manager& m, Clock::time_point now)
{
    uint8_t buffer[3000];
    for (int i = 0; i < kReadsPerPass && m.link_up; ++i) {
        ssize_t got = ::recv(m.sock, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) {
            KY_LOG(KY_LOG_EVENT, m.p.device_name, "The peer has performed an orderly shutdown.\n");
            link_lost(m, m.reboot ? "the box reboots" : "the box closed the link");
            return;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            const int err = errno;
            KY_LOG(KY_LOG_EVENT, m.p.device_name, "recv: %s\n", std::strerror(err));
            link_lost(m, std::strerror(err));
            return;
        }
        m.last_data = now;
        m.framer.push(buffer, size_t(got));
        VmccReplyFramer::Reply reply;
        while (m.link_up && m.framer.pop(&reply))
            handle_reply(m, reply.data(), now);
    }
}

// Gives the link up when a bound has run out; else the nearest deadline still ahead.
std::optional<Clock::time_point> watch_bounds(Manager& m, Clock::time_point now)
{
    if (!m.link_up)
        return std::nullopt;
    std::optional<Clock::time_point> next;
    auto nearer = [&next](Clock::time_point t) {
        if (!next || t < *next)
            next = t;
    };
    if (!m.hold) {
        const auto beat_deadline
            = m.last_data + std::chrono::milliseconds(KY_VMCC_HEARTBEAT_PERIOD_MS * KY_VMCC_HEARTBEAT_MISS_LIMIT);
        if (now >= beat_deadline) {
            KY_LOG(KY_LOG_EVENT, m.p.device_name, "Error: RX miss heart-beat for a long time\n");
            if (m.tx_flag)
                KY_LOG(KY_LOG_EVENT, m.p.device_name, "Miss heart-beat and global_TX set %0d\n", 1);
            link_lost(m, "no heart-beat from the box");
            return std::nullopt;
        }
        nearer(beat_deadline);
    }
    Clock::time_point reply_deadline;
    if (m.queue.deadline(KY_VMCC_REPLY_BOUND_MS, &reply_deadline)) {
        if (now >= reply_deadline) {
            link_lost(m, "the box did not answer a request in time");
            return std::nullopt;
        }
        nearer(reply_deadline);
    }
    if (m.out_at < m.out.size()) {
        const auto send_deadline = m.out_moved + std::chrono::milliseconds(KY_VMCC_SEND_BOUND_MS);
        if (now >= send_deadline) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : TX the box takes no data for %d ms\n", m.p.device_name,
                   KY_VMCC_SEND_BOUND_MS);
            link_lost(m, "a request could not be sent");
            return std::nullopt;
        }
        nearer(send_deadline);
    }
    return next;
}

// Serves the top process and the box until REQ_TERMINATE_PROGRAM or the end of the hub link.
void serve(Manager& m)
{
    const int hub = m.p.hook->link.sock;
    for (;;) {
        const auto now = Clock::now();
        std::optional<Clock::time_point> until = watch_bounds(m, now);
        flush_answers(m); // a bound that ran out answers the requests it ended
        int timeout = -1;
        if (until) {
            // Rounded up, so the loop never wakes just before its deadline and spins.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now).count() + 1;
            timeout = int(std::clamp<long long>(ms, 0, INT_MAX));
        }
        pollfd fds[2] = { { hub, POLLIN, 0 }, { -1, 0, 0 } };
        if (m.link_up) {
            fds[1].fd = m.sock;
            fds[1].events = short(POLLIN | (m.out_at < m.out.size() ? POLLOUT : 0));
        }
        int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : poll : %s\n", m.p.device_name, std::strerror(errno));
            link_lost(m, "poll failed");
            flush_answers(m);
            return;
        }
        if (n <= 0)
            continue;
        const auto woke = Clock::now();
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            read_box(m, woke);
        bool go_on = true;
        if (fds[0].revents)
            go_on = take_requests(m);
        write_box(m, woke);
        flush_answers(m);
        if (!go_on)
            return;
    }
}

// Serves the top process while the box cannot be reached: refuses every request, ends on
// REQ_TERMINATE_PROGRAM, or after a while without requests.
void connect_error(Manager& m)
{
    KY_LOG(KY_LOG_EVENT, m.p.device_name, "In connect error\n");
    uint8_t payload[KY_IPC_HUB_MAX_PAYLOAD];
    for (;;) {
        KyIpcHeader header {};
        int32_t type = -1;
        int r = kyIpc_recv(m.p.hook, &header, &type, sizeof payload, payload, KY_VMCC_CONNECT_ERROR_LINGER_MS);
        if (r == KY_IPC_RECV_TIMEOUT) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : no request for %d ms: the manager ends\n", m.p.device_name,
                   KY_VMCC_CONNECT_ERROR_LINGER_MS);
            return;
        }
        if (r < 0)
            return;
        KY_LOG(KY_LOG_EVENT, m.p.device_name, " in while req=%0d \n", int(type));
        if (type == REQ_TERMINATE_PROGRAM) {
            kyIpc_S_send_rsp(m.p.hook, RSP_OK, nullptr, header.number);
            KY_LOG(KY_LOG_EVENT, m.p.device_name, " TERMINATE_PROGRAM error \n");
            return;
        }
        kyIpc_S_send_rsp(m.p.hook, VmccAnswerQueue::failure_answer(type), nullptr, header.number);
        if (type == VMCC_REQ_CONNECT_ERROR)
            KY_LOG(KY_LOG_EVENT, m.p.device_name, "CONNECT_ERROR\n");
        else
            KY_LOG(KY_LOG_EVENT, m.p.device_name, " sleep \n");
    }
}

} // namespace

bool vmcc_box_address_ok(const char* text) { return text && netaddr::is_box_address(text, netaddr::Scope::Allowed); }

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
            KY_LOG(KY_LOG_EVENT, params.device_name, "connect(%d) failed\n", err);
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : cannot reach the box %s port %d\n", params.device_name, params.address,
               int(params.port));
        connect_error(m);
        KY_LOG(KY_LOG_EVENT, params.device_name, "con error\n");
        kyTcpC_close(&box);
        _kyTcpX_exit(&box);
        return 1;
    }

    m.sock = box.sock;
    m.link_up = true;
    m.last_data = Clock::now();
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : connected to the box %s port %d\n", params.device_name, params.address,
           int(params.port));
    serve(m);
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "\n%s: close TX\n", params.device_name);

    kyTcpC_close(&box);
    _kyTcpX_exit(&box);
    return 0;
}
