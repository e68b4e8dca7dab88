// The per-COM worker: carries one virtual COM port's traffic to and from its box. While an
// application holds the port open it keeps the DATA and CTL channels connected, moves bytes both
// ways through the unit's rings, sends the port's settings and modem bits on the CTL channel
// whenever they change, sends the keep-alive, and hands the box's line state to the port.
// Application bytes go to the box as soon as the DATA channel is up, whether or not CTL is.
//
// The worker sleeps in poll() on its wake-up eventfd, the port's pty and both sockets, with a
// timeout from its nearest deadline (connect bound, reconnect back-off, keep-alive, closing
// bound). A closed port costs no wake-ups: the bus counts the applications' opens and closes on
// the wake-up eventfd. Settings changes come with the bytes a take brings (a packet-mode status
// of the pty, or a change the bus found on a port that reports none). Each wake-up runs one pass:
// the applications' side, then the CTL pump, then DATA; a settings change that a take of the DATA
// pump finds ends its rounds and goes to the box before the pass ends.
//
// Sessions, one per opening of the port (see plat::VirtualSerialBus for openings and endings):
//   Idle     no opening, no links; one starts when an application holds the port, or when one
//            came and went before the worker looked.
//   Open     applications hold the port: links up, bytes both ways.
//   Closing  the bus reported an ending and holds the next applications' bytes back: every byte
//            the ended opening wrote is taken from the pty and still goes to the box on its
//            links; box bytes are dropped; DTR and RTS drop.
//   Flushing every byte it wrote is sent: once the box has acknowledged them and, on the control
//            channel, the drop of DTR and RTS, our FIN goes on DATA; the box's close (or the
//            FIN acknowledged a tick later) tells that it has read them.
// Then the links close, the bus releases the port and the next opening starts on links of its
// own. So no byte crosses from one opening to the next, each opening's answers reach only it, and
// the box sees every opening end the same way: its last bytes, then DTR and RTS off, then the
// links close. Where the next application wrote before the bus saw the ending, the two openings'
// bytes follow each other in the pty with nothing to split them: the session goes on as one, and
// nothing is lost or reordered.
//
// A box that stops reading holds the application back: the DATA socket is handed at most
// ZERN_DATA_SOCKET_HELD_MAX bytes the box has not acknowledged, the ring fills, the worker stops
// taking from the pty, and the application's writes block once the pty is full. The socket's
// send buffer is sized so that it is not writable while that much is held, so the worker sleeps
// until the box acknowledges. When a link drops, the bytes in its socket are the ones at risk; the
// log counts them.
#include "kyZern_unit.h"

#include "ky_bounds.h"
#include "ky_log.h"
#include "ky_util.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

KyZernTiming& kyZern_timing()
{
    static KyZernTiming t {
        KY_ZERN_CONNECT_BOUND_MS, KY_ZERN_RETRY_MIN_MS,   KY_ZERN_RETRY_MAX_MS,
        KY_ZERN_LINK_STABLE_MS,   KY_ZERN_CLOSE_DRAIN_MS, KY_ZERN_KEEPALIVE_MS,
    };
    return t;
}

namespace {

constexpr int FLUSH_TICK_MS = 10; // re-check of what the box acknowledged while Flushing

int64_t now_ms()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

enum class Link { Closed, Connecting, Connected };
enum class Session { Idle, Open, Closing, Flushing };

struct Channel {
    const char* what; // "DATA" or "CTL"
    kyTcpX* x;
    const sockaddr_storage* addr;
    Link link = Link::Closed;
    int64_t deadline = 0; // connect bound
    int64_t up_since = 0;
};

// What woke the worker: revents of the pty and the sockets as polled, and which of them were
// polled for input at all (one not polled may hold input from before).
struct Events {
    short master = 0, data = 0, ctl = 0;
    bool data_in = false, ctl_in = false;
    bool other = true; // the wake-up eventfd, a timer, or the first pass
};

bool input_waits(short revents, bool polled_in) { return !polled_in || (revents & (POLLIN | POLLHUP | POLLERR)); }

struct Worker {
    ZernComUnit* u;
    Channel data, ctl;
    Session session = Session::Idle;
    int64_t retry_at = 0;
    int backoff_ms = 0;
    int failures = 0;          // connect failures in a row (for the log)
    bool rx_blocked = false;   // the pty was full: wait for room
    bool pull_now = true;      // take from the pty in the next pass, whatever woke it
    uint32_t endings_done = 0; // the openings that ended up to here are over at the box
    // The opening that closed (Closing and Flushing).
    bool closing_drained = false; // every byte it wrote is taken
    int64_t fin_sent_at = 0;      // Flushing: when our FIN went on DATA (0: not yet)
    int64_t session_deadline = 0; // Closing and Flushing end by then at the latest
    // The port's settings as last read.
    archV1_txCfg cur {};
    bool cfg_known = false;
    bool settings_due = true; // read them in this pass
    int64_t settings_read_at = 0;
};

int64_t sooner(int64_t a, int64_t b) { return a < 0 ? b : (b < 0 ? a : std::min(a, b)); }

// Each status field stands alone (a status may mix two passes), so the stores need no order.
void publish(Worker& w)
{
    ZernComUnit* u = w.u;
    constexpr auto relaxed = std::memory_order_relaxed;
    for (int i = 0; i < 7; ++i)
        u->st_cfg[i].store(uint32_t(u->txCfg_last.value[i]), relaxed);
    u->st_ctl_connected.store(w.ctl.link == Link::Connected ? 1 : 0, relaxed);
    u->st_data_connected.store(w.data.link == Link::Connected ? 1 : 0, relaxed);
    u->st_modem_sent.store(u->txOb_last.value[0], relaxed);
    u->st_line_rx.store(u->rxOb.value[0], relaxed);
}

// Bytes handed to the socket that the box has not acknowledged (a sent FIN counts one).
int unacked(const kyTcpX* x)
{
    int outq = 0;
    return x->sock >= 0 && ::ioctl(x->sock, SIOCOUTQ, &outq) == 0 ? std::max(outq, 0) : 0;
}

// The DATA link goes: the bytes its socket still held for the box may never arrive. The log
// counts them; the FIN sent at the end of a session is no byte.
void log_at_risk(const Worker& w, const char* how)
{
    if (w.data.link != Link::Connected)
        return;
    int held = unacked(&w.u->data) - (w.fin_sent_at ? 1 : 0);
    if (held > 0)
        KY_LOG(KY_LOG_EVENT, (w.u)->name, "DATA link %s with %d bytes the box had not taken\n", how, held);
}

void close_channel(Worker& w, Channel& c, const char* why)
{
    if (c.link == Link::Closed && c.x->state == KY_TCPX_CLOSED)
        return;
    if (why)
        KY_LOG(KY_LOG_EVENT, (w.u)->name, "close %s socket for %s\n", c.what, why);
    kyTcpC_close(c.x);
    c.link = Link::Closed;
}

// A link went down or could not be made: the next attempt waits. A link that stayed up long
// enough starts the back-off over; one that fails at once doubles it.
void schedule_retry(Worker& w, int64_t now, int64_t lived_ms)
{
    const KyZernTiming& t = kyZern_timing();
    if (lived_ms >= t.link_stable_ms || w.backoff_ms == 0)
        w.backoff_ms = t.retry_min_ms;
    else
        w.backoff_ms = std::min(w.backoff_ms * 2, t.retry_max_ms);
    w.retry_at = now + w.backoff_ms;
}

// The close path of a failing link: both channels go, the CTL rings are reset, the DATA rings
// keep their bytes for the next link.
void drop_links(Worker& w, int64_t now)
{
    int64_t lived = w.data.link == Link::Connected ? now - w.data.up_since : 0;
    log_at_risk(w, "lost");
    close_channel(w, w.ctl, nullptr);
    close_channel(w, w.data, nullptr);
    archV1_dataBuf__reset(&w.u->ctl_rx);
    archV1_dataBuf__reset(&w.u->ctl_tx);
    kyZern_ctl_parser_reset(&w.u->parser);
    schedule_retry(w, now, lived);
}

void on_connected(Worker& w, Channel& c, int64_t now)
{
    ZernComUnit* u = w.u;
    c.link = Link::Connected;
    c.up_since = now;
    c.x->state = KY_TCPX_CONNECTED;
    c.x->connect_count++;
    std::snprintf(c.x->peer_text, sizeof c.x->peer_text, "%.63s", u->server_ip);
    c.x->peer_port = uint16_t(&c == &w.data ? u->data_port : u->ctl_port);
    kyTcpC_setKeepAlive(c.x);
    kyTcpC_setNoDelay(c.x);
    if (w.failures > 1)
        KY_LOG(KY_LOG_EVENT, (u)->name, "%s link up after %d failed connects\n", c.what, w.failures);
    if (&c == &w.data) {
        KY_LOG(KY_LOG_EVENT, (u)->name, "successfully connect DATA socket\n");
        return;
    }
    w.failures = 0;
    archV1_dataBuf__reset(&u->ctl_rx);
    archV1_dataBuf__reset(&u->ctl_tx);
    u->cfg_pending = 1;
    u->ob_pending = 1;
    kyZern_ctl_parser_reset(&u->parser);
    u->next_alive_ms = now + kyZern_timing().keepalive_ms;
    w.settings_due = true; // the box gets the settings as they are now
    KY_LOG(KY_LOG_EVENT, (u)->name, "successfully connect CTL socket\n");
}

void connect_failed(Worker& w, Channel& c, int64_t now, int err)
{
    // Only the first failure of a run is worth a line; the back-off keeps the rest rare anyway.
    if (++w.failures == 1)
        KY_LOG(KY_LOG_EVENT, (w.u)->name, "close %s socket for connect() fail (%s)\n", c.what, std::strerror(err));
    kyTcpC_close(c.x);
    c.link = Link::Closed;
    schedule_retry(w, now, 0);
}

// Starts a non-blocking connect; the poll loop completes it, bounded by the connect deadline.
void start_connect(Worker& w, Channel& c, int64_t now)
{
    ZernComUnit* u = w.u;
    u->st_connect_attempts.fetch_add(1);
    if (kyTcpC_open(c.x, u->ip_type) != 1 || kyTcpC_setNonblock(c.x) != 1) {
        connect_failed(w, c, now, errno);
        return;
    }
    if (&c == &w.data) {
        // The kernel doubles what is asked. A buffer of ZERN_DATA_SOCKET_HELD_MAX is not writable
        // (poll) while two thirds of it are in use, so the worker is not woken while the cap
        // holds it back, and it is woken with a third of the cap free.
        int ask = ZERN_DATA_SOCKET_HELD_MAX / 2;
        if (::setsockopt(c.x->sock, SOL_SOCKET, SO_SNDBUF, &ask, sizeof ask) != 0) {
            connect_failed(w, c, now, errno);
            return;
        }
    }
    int r;
    do {
        r = ::connect(c.x->sock, reinterpret_cast<const sockaddr*>(c.addr), u->addr_len);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        on_connected(w, c, now);
    } else if (errno == EINPROGRESS) {
        c.link = Link::Connecting;
        c.deadline = now + kyZern_timing().connect_bound_ms;
    } else {
        connect_failed(w, c, now, errno);
    }
}

void finish_connect(Worker& w, Channel& c, short revents, int64_t now)
{
    if (c.link != Link::Connecting)
        return;
    if (revents & (POLLOUT | POLLERR | POLLHUP)) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(c.x->sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (err == 0)
            on_connected(w, c, now);
        else
            connect_failed(w, c, now, err);
    } else if (now >= c.deadline) {
        connect_failed(w, c, now, ETIMEDOUT);
    }
}

// recv() that keeps every byte: bytes that came before the box's close are returned first and
// the close is reported by the next call. >0 bytes, 0 nothing now, -1 closed or failed.
int recv_some(kyTcpX* x, iovec* v, int pieces, int* err)
{
    msghdr m {};
    m.msg_iov = v;
    m.msg_iovlen = size_t(pieces);
    ssize_t r;
    do {
        r = ::recvmsg(x->sock, &m, MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r > 0)
        return int(r);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    *err = r == 0 ? 0 : errno;
    return -1;
}

int send_some(kyTcpX* x, iovec* v, int pieces, int* err)
{
    msghdr m {};
    m.msg_iov = v;
    m.msg_iovlen = size_t(pieces);
    ssize_t r;
    do {
        r = ::sendmsg(x->sock, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r >= 0)
        return int(r);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    *err = errno;
    return -1;
}

// Cuts two ring pieces to `limit` bytes: the pieces left.
int cut_pieces(iovec v[2], int pieces, int limit)
{
    if (pieces > 0 && int(v[0].iov_len) >= limit) {
        v[0].iov_len = size_t(limit);
        return limit > 0 ? 1 : 0;
    }
    if (pieces > 1)
        v[1].iov_len = std::min(v[1].iov_len, size_t(limit) - v[0].iov_len);
    return pieces;
}

// Sends up to `limit` bytes from the front of `ring` on the channel in one call: the count sent
// (less than offered when the socket is full), or -1 when the send failed and both links were
// dropped.
int send_ring(Worker& w, Channel& c, archV1_dataBuf* ring, int limit, int64_t now)
{
    iovec v[2];
    int pieces = 0;
    archV1_dataBuf__get_loaded_iov(ring, v, &pieces);
    pieces = cut_pieces(v, pieces, limit);
    if (pieces == 0)
        return 0;
    int err = 0;
    int n = send_some(c.x, v, pieces, &err);
    if (n < 0) {
        KY_LOG(KY_LOG_EVENT, (w.u)->name, "close CTL/DATA socket for %s.send()=%d WSAGetLastError()=%d\n", c.what, n,
               err);
        drop_links(w, now);
        return -1;
    }
    archV1_dataBuf__data_out(ring, n);
    return n;
}

// Queues a message only when the whole of it fits; the caller keeps it pending otherwise, so a
// change is never marked sent without being sent.
bool queue_message(ZernComUnit* u, const CrossVspMessage& m)
{
    uint8_t bytes[CROSS_VSP_MAX_WIRE];
    int n = kyZern_ctl_encode(m, bytes);
    return n > 0 && archV1_dataBuf__put(&u->ctl_tx, bytes, n);
}

void apply_line_state(ZernComUnit* u, uint32_t v)
{
    // A change in bits 0-3 is passed on; bits 4 and 5 are events, passed every time.
    uint32_t old = uint32_t(u->rxOb.value[0]);
    if (((v ^ old) & 0x0F) || (v & 0x30)) {
        u->rxOb.type = CROSS_VSP_TYPE__TO_VSP_OB;
        u->rxOb.length = 4;
        u->rxOb.value[0] = int32_t(v);
        archV1_lowerIf_setRxOb(&u->lower, v);
    }
}

// Reads every complete message in the CTL receive ring. false when the stream is bad.
bool parse_ctl(Worker& w)
{
    ZernComUnit* u = w.u;
    uint8_t word[4];
    while (archV1_dataBuf__peek(&u->ctl_rx, word, 4)) {
        archV1_dataBuf__data_out(&u->ctl_rx, 4);
        KyZernCtlResult r = kyZern_ctl_feed(&u->parser, word);
        if (r == KY_ZERN_CTL_LINE_STATE) {
            apply_line_state(u, uint32_t(u->parser.msg.value[0]));
        } else if (r == KY_ZERN_CTL_BAD) {
            char dump[80];
            kyZern_ctl_dump(u->parser.msg, dump, sizeof dump);
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "kyZern_dbg COM-%d : %s (len=%ld)\n\t\t%s\n", u->serialNo,
                   "xx dump rxOb_n1", 36L, dump);
            KY_LOG(KY_LOG_EVENT, (u)->name, "close CTL/DATA socket because CTL socket gots unknown data\n");
            return false;
        }
    }
    return true;
}

// A state dump of the unit for the log, when a link is dropped for filling up.
void _archV1_thMon_show(Worker& w, const char* from, int line, const char* title)
{
    ZernComUnit* u = w.u;
    auto is_open = [](const kyTcpX* x) { return x->state != KY_TCPX_CLOSED ? 1 : 0; };
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE,
           "\narchV1_thMon_show(COM-%d) : (from %s:%d)) upTimeS=%d title=\"%s\"\n"
           "\tCTL  : is_open=%d is_conn=%d accCnt_open/connect=%d/%d is_pending_txCfg=%d\n"
           "\t\t\trxBuf_idx=0x(%x/%x) txBuf_idx=0x(%x/%x)\n"
           "\tDATA : is_open=%d is_conn=%d accCnt_open/connect=%d/%d\n"
           "\t\t\trxBuf_idx=0x(%x/%x) txBuf_idx=0x(%x/%x)\n",
           u->serialNo, from, line, 0, title, is_open(&u->ctl), w.ctl.link == Link::Connected ? 1 : 0,
           u->ctl.open_count, u->ctl.connect_count, u->cfg_pending, unsigned(u->ctl_rx.in), unsigned(u->ctl_rx.out),
           unsigned(u->ctl_tx.in), unsigned(u->ctl_tx.out), is_open(&u->data), w.data.link == Link::Connected ? 1 : 0,
           u->data.open_count, u->data.connect_count, unsigned(u->data_rx.in), unsigned(u->data_rx.out),
           unsigned(u->data_tx.in), unsigned(u->data_tx.out));
}

// Queues what the box has not got yet (the settings and modem bits when they changed, the
// keep-alive when due) and sends what the CTL transmit ring holds.
void ctl_send(Worker& w, int64_t now)
{
    ZernComUnit* u = w.u;
    if (w.ctl.link != Link::Connected)
        return;
    if (w.cfg_known && w.session != Session::Idle) {
        u->txCfg_cur = kyZern_ctl_cfg(w.cur.words);
        kyZern_ctl_offer(&u->ctl_tx, &u->txCfg_last, u->txCfg_cur, &u->cfg_pending);
        u->txOb_cur = kyZern_ctl_ob(w.cur.modem);
        kyZern_ctl_offer(&u->ctl_tx, &u->txOb_last, u->txOb_cur, &u->ob_pending);
    }
    if (now >= u->next_alive_ms) {
        u->next_alive_ms = now + kyZern_timing().keepalive_ms;
        queue_message(u, u->alive);
    }
    send_ring(w, w.ctl, &u->ctl_tx, archV1_dataBuf__get_loaded_sized(&u->ctl_tx), now);
}

void thOp_CTL(Worker& w, int64_t now, const Events& ev)
{
    ZernComUnit* u = w.u;
    if (w.ctl.link != Link::Connected)
        return;
    int rx_free = archV1_dataBuf__get_unloaded_cnt(&u->ctl_rx);
    int tx_free = archV1_dataBuf__get_unloaded_cnt(&u->ctl_tx);
    if (rx_free < 1024 || tx_free < 2048) {
        // The box stopped reading its control channel: start the link over.
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "kyZern_dbg COM-%d : CTL rxBuf (free=%d) or txBuf (free=%d) in danger\n",
               u->serialNo, rx_free, tx_free);
        _archV1_thMon_show(w, "archV1_thOp__CTL", __LINE__, "in danger");
        KY_LOG(KY_LOG_EVENT, (u)->name, "close CTL socket for recv-fifo danger, maybe burst input\n");
        drop_links(w, now);
        return;
    }
    int err = 0;
    for (bool more = input_waits(ev.ctl, ev.ctl_in); more;) {
        iovec room[2];
        int pieces = 0;
        if (archV1_dataBuf__get_unloaded_iov(&u->ctl_rx, room, &pieces) <= 0)
            break;
        int n = recv_some(&u->ctl, room, pieces, &err);
        if (n > 0) {
            archV1_dataBuf__data_in(&u->ctl_rx, n);
            if (!parse_ctl(w)) {
                drop_links(w, now);
                return;
            }
            continue;
        }
        if (n < 0) {
            KY_LOG(KY_LOG_EVENT, (u)->name, "close CTL/DATA socket for CTL.recv()=%d WSAGetLastError()=%d\n", n, err);
            drop_links(w, now);
            return;
        }
        break;
    }
    ctl_send(w, now);
}

// The Closing and Flushing sessions end here: links closed, the rings cleared, the bus told that
// the ended openings are over, so the next application's bytes flow; the next pass starts its
// session at once when one holds the port.
void end_session(Worker& w, int64_t now)
{
    ZernComUnit* u = w.u;
    log_at_risk(w, "closed");
    close_channel(w, w.data, "COM close");
    close_channel(w, w.ctl, "COM close");
    archV1_dataBuf__reset(&u->data_tx);
    archV1_dataBuf__reset(&u->data_rx);
    archV1_dataBuf__reset(&u->ctl_tx);
    archV1_dataBuf__reset(&u->ctl_rx);
    kyZern_ctl_parser_reset(&u->parser);
    plat::PtyOpeners now_openers;
    archV1_lowerIf_release(&u->lower, &now_openers);
    if (now_openers.merged && now_openers.endings != w.endings_done)
        KY_LOG(KY_LOG_EVENT, (u)->name,
               "COM close : the next application wrote before its close was seen : its first bytes went on the "
               "links of the one before\n");
    w.endings_done = now_openers.endings;
    w.closing_drained = false;
    w.fin_sent_at = 0;
    w.session = Session::Idle;
    w.pull_now = true;
    w.rx_blocked = false;
    w.retry_at = now;
    w.backoff_ms = 0;
    w.failures = 0;
}

// The closed opening's bytes that could not be delivered: those in the ring and those still in the
// pty. How many went.
int drop_unsent(Worker& w)
{
    ZernComUnit* u = w.u;
    int dropped = archV1_dataBuf__get_loaded_sized(&u->data_tx);
    archV1_dataBuf__reset(&u->data_tx);
    for (int i = 0; i < 64 && !w.closing_drained; ++i) {
        iovec room[2];
        int pieces = 0;
        archV1_dataBuf__get_unloaded_iov(&u->data_tx, room, &pieces);
        dropped += archV1_lowerIf_getTxData(&u->lower, room, pieces, true);
        w.closing_drained = u->lower.take_empty;
    }
    return dropped;
}

// The port's settings: those a take handed over with its notice, else read from the bus. A port
// that reports its changes is read when it does; for one that does not, the bus looks and hands a
// change over the same way, and its settings are read again before the bytes it writes go out.
// Once the opening has closed DTR and RTS are off, whatever the settings say.
void read_settings(Worker& w, int64_t now)
{
    archV1_txCfg c {};
    if (std::exchange(w.u->lower.settings_notice, false))
        archV1_lowerIf_txCfgOfSeen(&w.u->lower, w.session == Session::Open, &c);
    else
        archV1_lowerIf_getTxCfgOb(&w.u->lower, &c);
    if (w.session != Session::Open)
        c.modem = 0;
    w.cur = c;
    w.cfg_known = true;
    w.settings_due = false;
    w.settings_read_at = now;
}

void begin_open(Worker& w)
{
    KY_LOG(KY_LOG_EVENT, (w.u)->name, "COM open\n");
    w.session = Session::Open;
    w.settings_due = true;
    w.pull_now = true;
}

// The applications are gone. Every byte in the transmit ring and in the pty is theirs (the bus
// holds the next ones back); box bytes they did not read have nowhere to go, and go once the
// close is sure (the next application may yet turn out to have written first). DTR and RTS drop:
// the box hears of the close before the links go.
void begin_closing(Worker& w, int64_t now)
{
    ZernComUnit* u = w.u;
    KY_LOG(KY_LOG_EVENT, (u)->name, "COM close\n");
    w.session = Session::Closing;
    if (!w.cfg_known)
        read_settings(w, now);
    w.cur.modem = 0;
    w.closing_drained = false;
    w.pull_now = true;
    w.rx_blocked = false;
    w.session_deadline = now + kyZern_timing().close_drain_ms;
}

// The session goes on as it is: the next opening came before the bus saw the ending, and their
// bytes cannot be told apart.
void go_on_as_one(Worker& w, const plat::PtyOpeners& o)
{
    if (w.session != Session::Open)
        KY_LOG(KY_LOG_EVENT, (w.u)->name, "COM open\n");
    KY_LOG(KY_LOG_EVENT, (w.u)->name,
           "COM closed and opened again before the close was seen : the next application goes on on the same "
           "links\n");
    w.session = Session::Open;
    w.endings_done = o.endings;
    w.settings_due = true;
    w.pull_now = true;
}

// An ending the bus reported: the open session closes, unless the next opening goes on as the
// same one.
void follow_ending(Worker& w, const plat::PtyOpeners& o, int64_t now)
{
    if (o.endings == w.endings_done)
        return;
    if (o.merged && (w.session == Session::Open || w.session == Session::Closing))
        go_on_as_one(w, o);
    else if (w.session == Session::Open)
        begin_closing(w, now);
}

bool pulling(const Worker& w)
{
    return w.session == Session::Open || (w.session == Session::Closing && !w.closing_drained);
}

// Takes what the applications wrote into the DATA transmit ring, in one take whatever room the
// ring has (none only looks for a settings change). While Closing a take drains the pty: once it
// finds the pty empty every byte of the ended opening is taken, as the bus holds any later one.
void pull(Worker& w, int64_t now)
{
    ZernComUnit* u = w.u;
    if (!pulling(w))
        return;
    iovec room[2];
    int pieces = 0;
    archV1_dataBuf__get_unloaded_iov(&u->data_tx, room, &pieces);
    const bool closing = w.session == Session::Closing;
    int n = archV1_lowerIf_getTxData(&u->lower, room, pieces, closing);
    if (n > 0)
        archV1_dataBuf__data_in(&u->data_tx, n);
    if (u->lower.settings_notice)
        w.settings_due = true;
    // A port that does not report its settings changes is read again before its bytes go.
    if (n > 0 && w.cfg_known && !w.cur.reports_changes && now - w.settings_read_at >= KY_ZERN_SETTINGS_BEFORE_DATA_MS)
        w.settings_due = true;
    if (closing && u->lower.take_empty)
        w.closing_drained = true;
}

// The bytes of the DATA transmit ring the box may have now: all of them while the opening is open
// or closing.
int sendable(const Worker& w)
{
    if (w.data.link != Link::Connected || (w.session != Session::Open && w.session != Session::Closing))
        return 0;
    return archV1_dataBuf__get_loaded_sized(&w.u->data_tx);
}

// Reads the box's bytes into the DATA receive ring until the socket has no more or the ring is
// full: true when the full ring stopped it. *box_closed when the box closed or the read failed.
bool recv_data(ZernComUnit* u, bool* box_closed, int* err)
{
    for (;;) {
        iovec room[2];
        int pieces = 0;
        const int space = archV1_dataBuf__get_unloaded_iov(&u->data_rx, room, &pieces);
        if (space <= 0)
            return true;
        int n = recv_some(&u->data, room, pieces, err);
        if (n > 0) {
            archV1_dataBuf__data_in(&u->data_rx, n);
            if (n < space)
                return false; // the socket is empty; poll tells when more comes
            continue;
        }
        *box_closed = n < 0;
        return false;
    }
}

// Pushes the box's bytes to the application; once it has closed they have nowhere to go.
void push_to_application(Worker& w)
{
    ZernComUnit* u = w.u;
    if (w.session == Session::Closing)
        return; // kept until it is known whether the session goes on (see advance_close)
    if (w.session != Session::Open) {
        archV1_dataBuf__reset(&u->data_rx);
        return;
    }
    iovec bytes[2];
    int pieces = 0;
    const int len = archV1_dataBuf__get_loaded_iov(&u->data_rx, bytes, &pieces);
    const int n = archV1_lowerIf_setRxData(&u->lower, bytes, pieces);
    if (n > 0)
        archV1_dataBuf__data_out(&u->data_rx, n);
    w.rx_blocked = len > 0 && n >= 0 && n < len; // the pty took what fitted: it is full
}

// Hands the DATA socket what the box may have, within the cap on bytes it has not acknowledged:
// the count sent, or -1 when the send failed and the links were dropped.
int send_data(Worker& w, int64_t now)
{
    int offer = sendable(w);
    if (offer > 0)
        offer = std::min(offer, ZERN_DATA_SOCKET_HELD_MAX - unacked(&w.u->data));
    return send_ring(w, w.data, &w.u->data_tx, std::max(offer, 0), now);
}

// The box closed DATA (or its read failed). While Flushing that is the end the session waits
// for; otherwise the link is lost and both links go.
void data_closed_by_box(Worker& w, int64_t now, int err)
{
    if (w.session == Session::Flushing) {
        // The box has every byte and closed its side: only the control channel is waited for.
        log_at_risk(w, "closed");
        close_channel(w, w.data, nullptr);
        return;
    }
    KY_LOG(KY_LOG_EVENT, (w.u)->name, "close CTL/DATA socket for DATA.recv()=%d WSAGetLastError()=%d\n", -1, err);
    drop_links(w, now); // the bytes it sent before closing stay in the ring for the port
}

// Moves DATA traffic until each way is drained or blocked: box bytes into the ring and on to the
// pty, application bytes into the ring and on to the box. A pass repeats this while a full ring
// was the only stop, so a busy port moves much per wake-up.
void thOp_DATA(Worker& w, int64_t now, const Events& ev)
{
    ZernComUnit* u = w.u;
    int err = 0;
    bool box_closed = false;
    bool recv_more = w.data.link == Link::Connected && input_waits(ev.data, ev.data_in);
    bool pull_more = false; // the pass has taken from the pty already
    for (int round = 0; round < 8 && (recv_more || pull_more || round == 0); ++round) {
        const bool rx_full = recv_more && recv_data(u, &box_closed, &err);
        if (pull_more)
            pull(w, now);
        const bool tx_full = archV1_dataBuf__get_loaded_sized(&u->data_tx) >= ARCHV1_RING_CAP;
        push_to_application(w);
        if (send_data(w, now) < 0)
            return;
        // Another round only where a full ring stopped a way that has since drained. A settings
        // change a take found goes to the box before any more of the application's bytes.
        recv_more = rx_full && !box_closed && archV1_dataBuf__get_loaded_sized(&u->data_rx) == 0;
        pull_more = tx_full && pulling(w) && !w.settings_due && archV1_dataBuf__get_loaded_sized(&u->data_tx) == 0;
    }
    if (box_closed)
        data_closed_by_box(w, now, err);
}

bool in_session(const Worker& w) { return w.session != Session::Idle; }

bool links_wanted(const Worker& w)
{
    return w.session == Session::Open
        || (w.session == Session::Closing && archV1_dataBuf__get_loaded_sized(&w.u->data_tx) > 0);
}

// Flushing: once the box has acknowledged every byte of the opening and, on the control channel,
// the drop of DTR and RTS (a channel that is down has nothing more to carry), our FIN goes on
// DATA. It is over when the box closes its side, having read everything, or when it has
// acknowledged the FIN and had a tick to close. true when it is over.
bool flushed(Worker& w, int64_t now)
{
    ZernComUnit* u = w.u;
    if (!w.fin_sent_at) {
        const bool data_done = w.data.link != Link::Connected || unacked(&u->data) == 0;
        const bool ctl_done = w.ctl.link != Link::Connected
            || (archV1_dataBuf__get_loaded_sized(&u->ctl_tx) == 0 && u->ob_pending == 0 && u->txOb_last.value[0] == 0
                && unacked(&u->ctl) == 0);
        if (!data_done || !ctl_done)
            return false;
        if (w.data.link != Link::Connected)
            return true;
        ::shutdown(u->data.sock, SHUT_WR);
        w.fin_sent_at = now;
        return false;
    }
    return w.data.link != Link::Connected || (now - w.fin_sent_at >= FLUSH_TICK_MS && unacked(&u->data) == 0);
}

// The applications' side: a session starts when an application holds the port or an opening came
// and went; then the bytes, an ending, and the settings.
void serve_application(Worker& w, const Events& ev, int64_t now)
{
    ZernComUnit* u = w.u;
    plat::PtyOpeners o;
    const bool known = archV1_lowerIf_openers(&u->lower, &o, false);
    if (known) {
        u->lower.is_opened.store(o.holders > 0 ? 1 : 0);
        if (w.session == Session::Idle && (o.holders > 0 || o.endings != w.endings_done))
            begin_open(w);
    }
    if (w.pull_now || ev.other || (ev.master & (POLLIN | POLLPRI | POLLERR))) {
        w.pull_now = false;
        pull(w, now);
    }
    if (known)
        follow_ending(w, o, now);
    if (in_session(w) && w.settings_due)
        read_settings(w, now);
}

// A closed opening whose last bytes did not reach the box within the closing bound is given up:
// what is left is dropped and counted. true when it was.
bool close_overdue(Worker& w, int64_t now)
{
    if ((w.session != Session::Closing && w.session != Session::Flushing) || now < w.session_deadline)
        return false;
    int dropped = w.session == Session::Closing ? drop_unsent(w) : 0;
    KY_LOG(KY_LOG_EVENT, (w.u)->name,
           "COM close : gave up delivering the last bytes after %d ms : %d bytes not handed to the box dropped\n",
           kyZern_timing().close_drain_ms, dropped);
    end_session(w, now); // and counts those its socket held
    return true;
}

// Connects the links a session needs once the back-off allows: DATA first, CTL once DATA is up.
void connect_links(Worker& w, int64_t now)
{
    if (!links_wanted(w) || now < w.retry_at)
        return;
    if (w.data.link == Link::Closed)
        start_connect(w, w.data, now);
    if (w.data.link == Link::Connected && w.ctl.link == Link::Closed)
        start_connect(w, w.ctl, now);
}

// Closing becomes Flushing once every byte is with TCP (or ends at once with no link left), and
// Flushing ends once the box has everything. Before DTR and RTS drop the bus is asked once more
// whether the next application wrote before the ending was seen: then the session goes on.
void advance_close(Worker& w, int64_t now)
{
    if (w.session == Session::Closing && w.closing_drained && archV1_dataBuf__get_loaded_sized(&w.u->data_tx) == 0) {
        plat::PtyOpeners o;
        if (archV1_lowerIf_openers(&w.u->lower, &o, true) && o.merged && o.endings != w.endings_done) {
            go_on_as_one(w, o);
        } else if (w.data.link == Link::Connected || w.ctl.link == Link::Connected) {
            // Every byte is with TCP and DTR and RTS are off: once the box has all of it, the links
            // close. What the box sent meanwhile has nobody to go to.
            archV1_dataBuf__reset(&w.u->data_rx);
            w.session = Session::Flushing;
            ctl_send(w, now);
        } else {
            end_session(w, now);
        }
    }
    if (w.session == Session::Flushing && flushed(w, now))
        end_session(w, now);
}

void pass(Worker& w, const Events& ev)
{
    int64_t now = now_ms();
    finish_connect(w, w.data, ev.data, now);
    finish_connect(w, w.ctl, ev.ctl, now);
    serve_application(w, ev, now);
    if (close_overdue(w, now) || !w.u->lower.is_created.load())
        return;
    connect_links(w, now);
    thOp_CTL(w, now, ev);
    thOp_DATA(w, now, ev);
    // A settings change that a take of the DATA pump found goes now, not after the next wake-up.
    if (in_session(w) && w.settings_due) {
        read_settings(w, now);
        ctl_send(w, now);
    }
    advance_close(w, now);
}

// A new worker starts from nothing sent: every setting and the modem bits go to the box on the
// first CTL link, the keep-alive is due a full period from now and every ring is empty.
void start_worker(Worker& w, ZernComUnit* u)
{
    w.u = u;
    w.data = Channel { "DATA", &u->data, &u->data_addr };
    w.ctl = Channel { "CTL", &u->ctl, &u->ctl_addr };
    u->txCfg_last = kyZern_ctl_cfg(std::array<uint32_t, 7> { ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u }.data());
    u->txOb_last = kyZern_ctl_ob(~0u);
    u->alive = kyZern_ctl_alive();
    u->rxOb = CrossVspMessage {};
    u->cfg_pending = u->ob_pending = 0;
    kyZern_ctl_parser_reset(&u->parser);
    u->next_alive_ms = now_ms() + kyZern_timing().keepalive_ms;
    archV1_dataBuf__reset(&u->data_tx);
    archV1_dataBuf__reset(&u->data_rx);
    archV1_dataBuf__reset(&u->ctl_tx);
    archV1_dataBuf__reset(&u->ctl_rx);
    archV1_lowerIf_setOpenNotify(&u->lower, u->wake.get());
}

// What one wait polls: the wake-up eventfd, the port's pty, the DATA and the CTL socket (fd -1
// when not polled); and until when (-1: no deadline).
struct WaitPlan {
    enum { WAKE, PTY, DATA, CTL, COUNT };
    pollfd fds[COUNT];
    int64_t until = -1;
};

bool tx_room(const Worker& w) { return archV1_dataBuf__get_loaded_sized(&w.u->data_tx) < ARCHV1_RING_CAP; }

// While Open the port's pty is polled for the applications' bytes while the ring has room, for
// room for the box's bytes when the pty was full, and for a settings status (POLLPRI) always.
pollfd plan_pty(const Worker& w)
{
    if (w.session != Session::Open)
        return pollfd { -1, 0, 0 };
    const short events = short(POLLPRI | (tx_room(w) ? POLLIN : 0) | (w.rx_blocked ? POLLOUT : 0));
    return pollfd { archV1_lowerIf_waitFd(&w.u->lower), events, 0 };
}

// A take is due at once: asked for, or while Closing until the pty is drained (the bus holds it,
// so each take brings bytes or finds it empty) as long as the ring has room.
bool take_due(const Worker& w) { return w.pull_now || (w.session == Session::Closing && pulling(w) && tx_room(w)); }

// One link's socket: a connect waits for writability until its bound; a link that is up is read
// while its ring has room and written while it has bytes to send.
pollfd plan_channel(const Channel& c, const archV1_dataBuf* rx, int queued, int64_t* until)
{
    short want = 0;
    if (c.link == Link::Connecting) {
        want = POLLOUT;
        *until = sooner(*until, c.deadline);
    } else if (c.link == Link::Connected) {
        if (archV1_dataBuf__get_loaded_sized(rx) < ARCHV1_RING_CAP)
            want |= POLLIN;
        if (queued > 0)
            want |= POLLOUT;
    }
    return want ? pollfd { c.x->sock, want, 0 } : pollfd { -1, 0, 0 };
}

// The worker's own deadlines, the nearest of them and `until`: the keep-alive, the reconnect
// back-off, the closing bound and the Flushing tick.
int64_t nearest_deadline(const Worker& w, int64_t now, int64_t until)
{
    if (w.ctl.link == Link::Connected)
        until = sooner(until, w.u->next_alive_ms);
    if (links_wanted(w) && (w.data.link == Link::Closed || w.ctl.link == Link::Closed))
        until = sooner(until, w.retry_at);
    if (w.session == Session::Closing || w.session == Session::Flushing)
        until = sooner(until, w.session_deadline);
    if (w.session == Session::Flushing)
        until = sooner(until, now + FLUSH_TICK_MS);
    return until;
}

// What to wait for, and until when: the wake-up eventfd, the port's pty, the links.
void plan_wait(const Worker& w, int64_t now, WaitPlan* plan)
{
    ZernComUnit* u = w.u;
    plan->until = take_due(w) ? now : -1;
    plan->fds[WaitPlan::WAKE] = { u->wake.get(), POLLIN, 0 };
    plan->fds[WaitPlan::PTY] = plan_pty(w);
    plan->fds[WaitPlan::DATA] = plan_channel(w.data, &u->data_rx, sendable(w), &plan->until);
    plan->fds[WaitPlan::CTL]
        = plan_channel(w.ctl, &u->ctl_rx, archV1_dataBuf__get_loaded_sized(&u->ctl_tx), &plan->until);
    plan->until = nearest_deadline(w, now, plan->until);
}

int timeout_until(int64_t until, int64_t now)
{
    return until < 0 ? -1 : int(std::clamp<int64_t>(until - now, 0, INT_MAX));
}

// What the wait of `plan` that returned `n` brought. A wake-up's count is read so that the
// eventfd is quiet again; a time-out or an interrupted wait counts as a wake-up too.
Events read_events(const Worker& w, const WaitPlan& plan, int n)
{
    Events ev;
    const pollfd* fds = plan.fds;
    const bool woken = n > 0 && (fds[WaitPlan::WAKE].revents & POLLIN);
    ev.other = n <= 0 || woken;
    if (woken) {
        uint64_t count;
        (void)!::read(w.u->wake.get(), &count, sizeof count);
    }
    ev.master = n > 0 ? fds[WaitPlan::PTY].revents : 0;
    ev.data = n > 0 ? fds[WaitPlan::DATA].revents : 0;
    ev.ctl = n > 0 ? fds[WaitPlan::CTL].revents : 0;
    ev.data_in = fds[WaitPlan::DATA].fd >= 0 && (fds[WaitPlan::DATA].events & POLLIN);
    ev.ctl_in = fds[WaitPlan::CTL].fd >= 0 && (fds[WaitPlan::CTL].events & POLLIN);
    return ev;
}

// The worker was told to stop: both links close, whatever the DATA socket still held counted.
void stop_worker(Worker& w)
{
    ZernComUnit* u = w.u;
    KY_LOG(KY_LOG_EVENT, (u)->name, "detect netOut stop_button pushed\n");
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "kyZern_dbg COM-%d : detect netOut stop_button pushed\n", u->serialNo);
    archV1_lowerIf_setOpenNotify(&u->lower, -1);
    log_at_risk(w, "closed");
    KY_LOG(KY_LOG_EVENT, (u)->name, "close %s socket for perCom-thread stop\n", "DATA");
    kyTcpC_close(&u->data);
    _kyTcpX_exit(&u->data);
    KY_LOG(KY_LOG_EVENT, (u)->name, "close %s socket for perCom-thread stop\n", "CTL");
    kyTcpC_close(&u->ctl);
    _kyTcpX_exit(&u->ctl);
    w.data.link = w.ctl.link = Link::Closed;
    publish(w);
}

} // namespace

void* kyZern_thFn_perComUnit(void* arg)
{
    auto* u = static_cast<ZernComUnit*>(arg);
    KY_LOG(KY_LOG_EVENT, (u)->name, ">>\n");
    Worker w;
    start_worker(w, u);
    publish(w);

    Events ev;
    WaitPlan plan;
    while (!u->stop.load()) {
        pass(w, ev);
        publish(w);
        const int64_t now = now_ms();
        plan_wait(w, now, &plan);
        const int n = ::poll(plan.fds, WaitPlan::COUNT, timeout_until(plan.until, now));
        if (n < 0 && errno != EINTR) {
            KY_LOG(KY_LOG_EVENT, (u)->name, "poll: %s\n", std::strerror(errno));
            break;
        }
        ev = read_events(w, plan, n);
    }

    stop_worker(w);
    KY_LOG(KY_LOG_EVENT, (u)->name, "<<\n");
    return nullptr;
}
