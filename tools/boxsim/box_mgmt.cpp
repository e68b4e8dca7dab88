// The simulated box's management side (see box_mgmt.h). One thread sleeps in poll() on the
// listening socket, the open links and a stop eventfd, with a time-out taken from the nearest
// heart-beat or delayed write. Save and reboot are the box's own (box_core.h).
#include "box_mgmt.h"

#include "box_ports.h"
#include "box_setting_rows.h"
#include "box_texts.h"
#include "unique_fd.h"
#include "wire_bytes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <mutex>

namespace boxsim {

namespace {

using Clock = std::chrono::steady_clock;

// A request is a 4-byte command, three 40-byte texts (user, password, name) and a 4-byte type,
// which make 128 bytes, then 256 value bytes.
constexpr size_t kRecordSize = 384;
// 40 bytes of name, 4 of type and 256 of value.
constexpr size_t kReplySize = 300;

enum class Kind { Number, Text };

// How the box keeps one setting: a number, or a text in a field of `size` bytes (its terminating
// zero included), the size its setting row gives.
struct Field {
    Kind kind = Kind::Number;
    size_t size = 0;
};

// The value bytes of a request record (from byte 128 to its end).
constexpr size_t kValueSize = kRecordSize - 128;

std::string reply_bytes(const std::string& name, uint32_t type, const uint8_t* value, size_t value_len)
{
    // The buffer starts as zeros, so a short value is padded to the full record: a 4-byte word is
    // followed by 252 zero bytes. A value over 256 bytes is cut.
    uint8_t b[kReplySize] = {};
    wire::Writer w(b, sizeof b);
    w.text(40, name);
    w.be32(type);
    w.bytes(value, std::min<size_t>(value_len, 256));
    return std::string(reinterpret_cast<char*>(b), sizeof b);
}

std::string reply_word(const std::string& name, uint32_t type, uint32_t word)
{
    uint8_t v[4];
    wire::put_be32(v, word);
    return reply_bytes(name, type, v, 4);
}

std::string reply_text(const std::string& name, const std::string& text)
{
    // Type 3 marks a text. Its terminating zero comes from the padding in reply_bytes, so it is
    // there for texts of up to 255 bytes.
    return reply_bytes(name, 3, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Year - 2000 in bits 31-26, month 25-22, day 21-17, hour 16-12, minute 11-6, second 5-0.
uint32_t packed_now()
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    // tm_year counts from 1900, so subtracting 100 gives the years since 2000; tm_mon counts from
    // 0, so 1 is added before the shift.
    return (uint32_t(tm.tm_year - 100) << 26) | (uint32_t(tm.tm_mon + 1) << 22) | (uint32_t(tm.tm_mday) << 17)
        | (uint32_t(tm.tm_hour) << 12) | (uint32_t(tm.tm_min) << 6) | uint32_t(tm.tm_sec);
}

// The settings a box knows (every box setting row, and the save word), with their fields and
// first values: those below, else an empty text or 0.
void known_settings(const BoxIdentity& id, std::map<std::string, Field>* fields,
                    std::map<std::string, std::string>* values)
{
    // Keys are matched against the row's key, not the finished setting name, so one "%d" entry
    // serves the same setting of every port.
    const std::pair<const char*, std::string> first_values[] = {
        { "Ss_FV", id.firmware },
        { "Ss_BS", id.name },
        { "Ss_TS", "127.0.0.1" },
        { "Ss_IA", id.ipv4 },
        { "Ss_NK", id.netmask },
        { "Ss_Gy", id.gateway },
        { "Ss_DS1", "127.0.0.53" },
        { "Ss_IA6", id.ipv6 },
        { "Sp_CN", "public" },
        { "Ss_TZ", "8" },
        { "Ss_LT", std::to_string(packed_now()) },
        { "Ss_CC", "3" },
        { "Ss_PX", "64" },
        { "SP_P%d_BR", "16" }, // the baud-rate index: 16 is 115200 bit/s
        { "SP_P%d_DC", "3" },  // 8 data bits, 1 stop bit, no parity, no flow control, RS-232
        { "SP_P%d_Ne", "Port %d" },
    };
    // Records the field and its first value under `name`. Port 0 means a setting of the whole box;
    // for port 2 the text "Port %d" becomes "Port 2".
    auto add = [&](const std::string& name, const char* row_key, bool text, size_t size, int port) {
        (*fields)[name] = { text ? Kind::Text : Kind::Number, size };
        std::string value = text ? "" : "0";
        for (const auto& [key, first] : first_values)
            if (std::string(key) == row_key)
                value = first;
        if (port) {
            const size_t at = value.find("%d");
            if (at != std::string::npos)
                value.replace(at, 2, std::to_string(port));
        }
        (*values)[name] = value;
    };
    for (const boxrows::DeviceRow& row : boxrows::device_rows())
        add(row.box_key, row.box_key, boxrows::is_text(row.wire), row.size, 0);
    for (int p = 1; p <= id.serial_ports; ++p)
        for (const boxrows::PortRow& row : boxrows::port_rows())
            add(boxrows::port_box_key(row, p), row.box_key, boxrows::is_text(row.wire), row.size, p);
    // Listed so that a get finds a number here, first 0. A set of it is treated as an order and is
    // not stored.
    add("Ss_Oe", "Ss_Oe", false, 0, 0); // the save word
}

// Parsed in 64 bits and then cut to 32, so the upper half of the unsigned range survives:
// "4294967295" gives 0xFFFFFFFF. Text that does not begin with a number gives 0.
uint32_t to_word(const std::string& text) { return uint32_t(std::strtoll(text.c_str(), nullptr, 10)); }

struct Link {
    plat::UniqueFd fd;
    std::string in;                                             // bytes of a record not yet whole
    std::string out;                                            // bytes to write now
    std::list<std::pair<Clock::time_point, std::string>> later; // bytes due later, in order
    std::string held;                                           // coalesce: a reply waiting for the next
    Clock::time_point held_until {};
    Clock::time_point next_beat {};
    // Belongs to the link, not the box: it gates sets and password changes, while gets are
    // answered without it.
    bool logged_in = false;
    // Only a mark: run() removes the link at the start of its next turn, so code that holds a
    // reference or walks the list is not disturbed.
    bool dead = false;
};

} // namespace

// The module thread works on the links, fields and sockets without a lock; start() and stop()
// touch them while that thread is not running. What other threads read or write meanwhile is under
// `mutex`.
struct MgmtModule::Impl {
    Box* box = nullptr;
    plat::UniqueFd listener, wake;
    plat::UniqueFd poke; // misbehave() wakes the thread: a change counts at once
    plat::JoinableThread thread;
    std::list<Link> links; // the module thread's alone
    std::map<std::string, Field> fields;
    // Set anew by each start, so the seconds answered for "Ss_UT" begin again after a reboot.
    Clock::time_point started {};
    bool going_down = false; // a reboot was asked for: no more records are taken
    bool started_once = false;

    mutable std::mutex mutex; // what tests read and misbehave() writes
    std::string how;
    Counters counters;
    std::vector<uint32_t> commands;
    std::vector<std::pair<std::string, std::string>> login_records;
    std::string password;

    // Compares whole words between commas: with "split,zeros:3", has("split") is true but
    // has("zeros") is false, since that word is "zeros:3". It takes the mutex, which is not
    // recursive, so no caller may hold it.
    bool has(const std::string& word) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t start = 0;
        for (;;) {
            size_t end = how.find(',', start);
            if (how.compare(start, end == std::string::npos ? std::string::npos : end - start, word) == 0)
                return true;
            if (end == std::string::npos)
                return false;
            start = end + 1;
        }
    }

    // Reads the number after "word:", so "reboot:250" gives 250 for "reboot". Without the word the
    // fallback counts; with no digits after the colon the result is 0. Takes the mutex as has()
    // does.
    int number(const std::string& word, int fallback) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t at = how.find(word + ":");
        return at == std::string::npos ? fallback : std::atoi(how.c_str() + at + word.size() + 1);
    }

    bool open_listener()
    {
        // Held locally until listen() succeeds, so a failed attempt closes the socket and leaves
        // `listener` unset for the next try.
        plat::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd)
            return false;
        // Lets a box coming back from a reboot bind its port again while connections of its
        // earlier life are still in TIME_WAIT.
        int one = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The links inherit it.
        int rcvbuf = kMgmtReceiveBuffer;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a {};
        // Binding the box's own address rather than any address lets several boxes on one machine
        // use the same port.
        a.sin_family = AF_INET;
        a.sin_port = htons(boxproto::MGMT_PORT);
        if (::inet_pton(AF_INET, box->identity.ipv4.c_str(), &a.sin_addr) != 1
            || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), 16) != 0) {
            std::fprintf(stderr, "boxsim mgmt: listen %s port %d: %s\n", box->identity.ipv4.c_str(),
                         boxproto::MGMT_PORT, std::strerror(errno));
            return false;
        }
        listener = std::move(fd);
        return true;
    }

    void write_out(Link& l)
    {
        while (!l.out.empty() && !l.dead) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
            // would end the process.
            ssize_t n = ::send(l.fd.get(), l.out.data(), l.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                // A partial send keeps the rest at the front: of 300 bytes with 120 taken, 180
                // remain.
                l.out.erase(0, size_t(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The socket is full: what is left stays in `out`, and run() asks poll() for
                // POLLOUT as long as it is not empty.
                return;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                l.dead = true;
            }
        }
    }

    // Bytes to write at `due`, never before bytes queued earlier.
    void queue(Link& l, const std::string& bytes, Clock::time_point due)
    {
        if (l.later.empty() && due <= Clock::now()) {
            l.out += bytes;
            return;
        }
        // Keeps the stream in order. With split pieces waiting for 30 and 60 ms, a heart-beat
        // queued at 10 ms is put off to 60 ms and follows the last piece, so it cannot land inside
        // a record.
        if (!l.later.empty())
            due = std::max(due, l.later.back().first);
        l.later.emplace_back(due, bytes);
    }

    void reply(Link& l, const std::string& bytes)
    {
        // Requests are still carried out and counted; only the answer is dropped.
        if (has("silent"))
            return;
        const auto now = Clock::now();
        // Zero bytes put before each piece of the answer, at most 4096 of them; a negative number
        // counts as 0.
        const std::string zeros(size_t(std::clamp(number("zeros", 0), 0, 4096)), '\0');
        std::string data = zeros + bytes;
        if (has("stray"))
            data += zeros + reply_word("Ss_UT", 1, 777);
        // The length is given because a string built from the literal alone would stop at the
        // zero, which is to be sent too.
        if (has("setok"))
            data += zeros + std::string("set ok\0", 7);
        if (has("coalesce")) {
            // The first reply waits up to 300 ms. A second one within that time goes out joined
            // behind it; otherwise run_timers() sends the first alone.
            if (l.held.empty()) {
                l.held = data;
                l.held_until = now + std::chrono::milliseconds(300);
                return;
            }
            data = l.held + data;
            l.held.clear();
        }
        // A plain 300-byte reply goes out as 3, 117 and 180 bytes, 30 ms apart.
        if (has("split") && data.size() > 120) {
            // Three reads: a few bytes (inside a name or a "set ok"), the rest of a short piece, the rest.
            queue(l, data.substr(0, 3), now);
            queue(l, data.substr(3, 117), now + std::chrono::milliseconds(30));
            queue(l, data.substr(120), now + std::chrono::milliseconds(60));
            return;
        }
        queue(l, data, now);
    }

    // The box goes away: this side takes nothing more, and the box stops and starts it again.
    void reboot()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            counters.reboots++;
        }
        // Stops read_link() from taking further records already in its buffer.
        going_down = true;
        // Links are marked, not erased, because the call comes from a record of one of them,
        // inside the loop over the list.
        for (Link& l : links)
            l.dead = true;
        listener.reset();
        // Returns at once. This thread goes back to poll() until the box's own thread wakes and
        // joins it through stop().
        box->reboot(std::chrono::milliseconds(number("reboot", 1000)));
    }

    void get(Link& l, const std::string& name, uint32_t type)
    {
        std::string value;
        bool stored = box->settings.get(name, &value);
        auto field = fields.find(name);
        // An unknown name is answered with type 0 and the word 0. "Ss_UT" passes even when not
        // stored, since its value is computed below.
        if (has("type0") || (!stored && name != "Ss_UT")) {
            reply(l, reply_word(name, 0, 0));
            return;
        }
        if (name == "Ss_UT")
            value = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count());
        // Renamed: the setting's name in lower case.
        std::string answered_as = name;
        if (has("rename"))
            std::transform(name.begin(), name.end(), answered_as.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
        // The stored kind decides the form of the answer, not the request. A number asked for as
        // type 2 is answered as 2, any other type as 1; a text is answered as type 3.
        if (field != fields.end() && field->second.kind == Kind::Number)
            reply(l, reply_word(answered_as, type == 2 ? 2 : 1, to_word(value))); // a text get gets the box's own type
        else
            reply(l, reply_text(answered_as, value));
    }

    void set(Link& l, const std::string& name, uint32_t type, const uint8_t* value)
    {
        // The word in a "ky_set" answer is 0 for taken, 1 for refused and 2 for not logged in.
        if (!l.logged_in) {
            reply(l, reply_word("ky_set", 1, 2));
            return;
        }
        // Read whatever the type is, as the record has 256 bytes here; the text branch does not
        // use it.
        const uint32_t word = wire::get_be32(value);
        auto field = fields.find(name);
        // This name is an order rather than a setting: 1 reboots, 2 saves, 5 is only counted, and
        // any other word is refused.
        if (name == "Ss_Oe" && (type == 1 || type == 2)) {
            if (word == 1) {
                reboot(); // no answer: the box goes away
                return;
            }
            if (word == 2) {
                box->save();
                {
                    // The block ends the lock before reply(), which takes the same mutex through
                    // has(); holding it there would deadlock.
                    std::lock_guard<std::mutex> lock(mutex);
                    counters.saves++;
                }
                // A save has two answers: the usual "ky_set" record, then the text.
                reply(l, reply_word("ky_set", 1, 0));
                // A box sends this text alone, through its zero; this one pads it to a record
                // unless told to send texts short.
                std::string ok("set ok saved\0", 13);
                if (!has("setok"))
                    ok.resize(kReplySize, '\0');
                reply(l, ok);
                return;
            }
            if (word == 5) {
                std::lock_guard<std::mutex> lock(mutex);
                counters.firmware++;
            }
            reply(l, reply_word("ky_set", 1, word == 5 ? 0 : 1));
            return;
        }
        bool ok = false;
        // The request type must suit the stored kind: 1 or 2 for a number, 3 for a text. A
        // mismatch or an unknown name leaves `ok` false and stores nothing.
        if (field != fields.end() && field->second.kind == Kind::Number && (type == 1 || type == 2)) {
            // Kept as unsigned decimal text, which to_word() turns back into the same 32 bits.
            box->settings.set(name, std::to_string(word));
            ok = true;
        } else if (field != fields.end() && field->second.kind == Kind::Text && type == 3) {
            ok = set_text(name, field->second.size, value);
        }
        reply(l, reply_word("ky_set", 1, ok ? 0 : 1));
    }

    // A text is taken only when it fits the box's field with its terminating zero: a longer one
    // is refused whole, as no box could keep it.
    bool set_text(const std::string& name, size_t field_size, const uint8_t* value)
    {
        // A text that fills all 256 value bytes without a zero is refused, as its end is unknown.
        bool terminated = false;
        const std::string text = wire::get_text(value, kValueSize, &terminated);
        if (!terminated || field_size == 0 || text.size() > boxtext::text_max(field_size))
            return false;
        box->settings.set(name, text);
        return true;
    }

    void on_record(Link& l, const uint8_t* r)
    {
        // The reads below follow the record's layout and must stay in this order: 4 + 40 + 40 + 40
        // + 4 bytes lead to the value at byte 128.
        wire::Reader rd(r, kRecordSize);
        const uint32_t command = rd.be32();
        const std::string user = rd.text(40);
        const std::string pass = rd.text(40);
        const std::string name = rd.text(40);
        const uint32_t type = rd.be32();
        const uint8_t* value = r + 128;
        std::string current;
        {
            std::lock_guard<std::mutex> lock(mutex);
            counters.records++;
            commands.push_back(command);
            // Copied under the lock, so the compares and replies below can run without it.
            current = password;
            if (command == 2)
                login_records.emplace_back(user, pass);
        }
        // Comes after the counting, so the record shows in the counters although it is neither
        // carried out nor answered.
        if (has("close")) {
            l.dead = true;
            return;
        }
        switch (command) {
        case 0: set(l, name, type, value); break;
        case 1: get(l, name, type); break;
        case 2: {
            // "auth:N" replaces the result of the password check. Only 1 logs the link in, so
            // "auth:2" is sent as 2 and leaves it logged out.
            uint32_t v = uint32_t(number("auth", pass == current ? 1 : 0));
            l.logged_in = v == 1;
            if (l.logged_in) {
                std::lock_guard<std::mutex> lock(mutex);
                counters.logins++;
            }
            reply(l, reply_word("AUTH", 1, v));
            break;
        }
        case 3:
            l.logged_in = false; // no answer
            break;
        case 4: {
            // Needs both a login on this link and the current password sent again. The new one is
            // read from the first 40 value bytes.
            bool ok = l.logged_in && pass == current;
            if (ok) {
                std::lock_guard<std::mutex> lock(mutex);
                password = wire::get_text(value, 40);
            }
            // Here 1 means done and 0 refused, the reverse of "ky_set".
            reply(l, reply_word("changepassword", 1, ok ? 1 : 0));
            break;
        }
        default: std::fprintf(stderr, "boxsim mgmt: unknown command %u\n", command); break;
        }
    }

    void read_link(Link& l)
    {
        char buf[4096];
        // One read per turn is enough: poll() reports the link again while bytes remain.
        ssize_t n = ::recv(l.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
        // Zero bytes means the peer has closed. A would-block or an interrupted call is no error,
        // and the link stays.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            l.dead = true;
            return;
        }
        if (n < 0)
            return;
        l.in.append(buf, size_t(n));
        size_t used = 0;
        // TCP keeps no record borders: of 1000 bytes, two records (768) are handled and 232 wait
        // for more. Both flags are tested each round because on_record() can set either.
        while (l.in.size() - used >= kRecordSize && !l.dead && !going_down) {
            on_record(l, reinterpret_cast<const uint8_t*>(l.in.data() + used));
            used += kRecordSize;
        }
        l.in.erase(0, used);
    }

    // Heart-beats, delayed writes and held replies that are due; the next time one is.
    Clock::time_point run_timers(Clock::time_point now)
    {
        // Stays at max when nothing is pending, which run() turns into a poll() without time-out.
        Clock::time_point next = Clock::time_point::max();
        const auto period = std::chrono::milliseconds(number("heartbeat", 1000));
        const bool beats = !has("silent") && !has("no_heartbeat");
        for (Link& l : links) {
            if (beats) {
                if (now >= l.next_beat) {
                    queue(l, reply_word("heartbeat", 0, 0), now);
                    // Counted from now, not from the missed time, so a late turn sends one
                    // heart-beat instead of a burst.
                    l.next_beat = now + period;
                }
                next = std::min(next, l.next_beat);
            }
            if (!l.held.empty()) {
                if (now >= l.held_until) {
                    queue(l, l.held, now);
                    l.held.clear();
                } else {
                    next = std::min(next, l.held_until);
                }
            }
            // queue() keeps the due times in rising order, so looking at the front is enough.
            while (!l.later.empty() && l.later.front().first <= now) {
                l.out += l.later.front().second;
                l.later.pop_front();
            }
            if (!l.later.empty())
                next = std::min(next, l.later.front().first);
            write_out(l);
        }
        return next;
    }

    void run()
    {
        for (;;) {
            const auto now = Clock::now();
            Clock::time_point next = run_timers(now);
            // Done before the poll list is built, so that link k has slot 3 + k for the whole
            // turn.
            links.remove_if([](const Link& l) { return l.dead; });
            // -1 sleeps without limit. Otherwise the wait is cut to whole milliseconds and 1 is
            // added: 29.6 ms becomes 30. Without it, a remainder under 1 ms would give 0 and the
            // loop would spin until the time came.
            int timeout = -1;
            if (next != Clock::time_point::max())
                timeout = int(std::max<long>(
                    0, long(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1));

            std::vector<pollfd> fds;
            // Slots 0, 1 and 2 are the stop event, the listener and the poke; the code below
            // relies on this order.
            fds.push_back({ wake.get(), POLLIN, 0 });
            fds.push_back({ listener.get(), short(listener ? POLLIN : 0), 0 });
            fds.push_back({ poke.get(), POLLIN, 0 });
            // Taken once per turn, so the events asked for and their handling agree even if
            // misbehave() changes the words meanwhile. Without POLLIN the peer's data piles up in
            // the socket buffer.
            const bool stalled = has("stall");
            for (Link& l : links)
                fds.push_back({ l.fd.get(), short((stalled ? 0 : POLLIN) | (l.out.empty() ? 0 : POLLOUT)), 0 });
            int n = ::poll(fds.data(), fds.size(), timeout);
            if (n < 0 && errno == EINTR)
                continue;
            // The stop event is left unread; the next start() makes a new one.
            if (n < 0 || fds[0].revents)
                return;
            // Has to be read, or poll() would return at once on every later turn. The next turn
            // then works with the new words.
            if (fds[2].revents) {
                uint64_t count;
                (void)!::read(poke.get(), &count, sizeof count);
            }
            size_t i = 3;
            for (Link& l : links) {
                short ev = fds[i++].revents;
                if (stalled && (ev & (POLLHUP | POLLERR)))
                    l.dead = true; // gone while not read: nothing more to do with it
                else if (ev & (POLLIN | POLLHUP | POLLERR))
                    read_link(l);
                if (ev & POLLOUT)
                    write_out(l);
                // Sends the replies read_link() has just made, without waiting for another turn.
                write_out(l);
            }
            // Tested again because a record handled in the loop above may have closed the listener
            // through reboot().
            if (listener && (fds[1].revents & POLLIN)) {
                int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    Link l;
                    l.fd.reset(fd);
                    l.next_beat = Clock::now() + std::chrono::milliseconds(number("heartbeat", 1000));
                    // Added after the loop over the poll slots, as this link has no slot until the
                    // next turn.
                    links.push_back(std::move(l));
                    std::lock_guard<std::mutex> lock(mutex);
                    counters.connections++;
                }
            }
        }
    }
};

MgmtModule::MgmtModule() : impl_(std::make_unique<Impl>()) {}
// The thread uses *impl_, so it must be joined before that goes.
MgmtModule::~MgmtModule() { stop(); }

bool MgmtModule::start(Box& box)
{
    Impl& m = *impl_;
    m.box = &box;
    m.started = Clock::now();
    m.going_down = false;
    std::map<std::string, std::string> values;
    known_settings(box.identity, &m.fields, &values);
    for (const auto& [name, value] : values) {
        std::string existing;
        // Values already in the store win: those set before the start, and those a reboot has
        // brought back.
        if (!box.settings.get(name, &existing))
            box.settings.set(name, value);
    }
    if (!m.started_once) {
        // A password changed later stays through reboots.
        std::lock_guard<std::mutex> lock(m.mutex);
        m.password = box.identity.password;
        m.started_once = true;
    }
    // New on each start: the old wake event still holds the count from stop() and would end the
    // new thread at once.
    m.wake = plat::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    m.poke = plat::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m.wake || !m.poke || !m.open_listener())
        return false;
    // Started last, since the thread uses the fields, events and listener without a lock.
    return m.thread.start([&m] { m.run(); });
}

void MgmtModule::stop()
{
    Impl& m = *impl_;
    // Joined first, because the links and the listener are the thread's until it ends. Does
    // nothing when no thread runs, so a second stop() is harmless.
    wake_and_join(m.wake.get(), m.thread);
    m.links.clear();
    m.listener.reset();
}

void MgmtModule::misbehave(const std::string& how)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->how = how;
    }
    // Before the first start there is no event to write to; the words are kept and count once the
    // thread runs.
    if (impl_->poke) {
        uint64_t one = 1;
        (void)!::write(impl_->poke.get(), &one, sizeof one);
    }
}

MgmtModule::Counters MgmtModule::counters() const
{
    // Returned as a copy, so a test can compare values while the thread goes on counting.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->counters;
}

std::vector<uint32_t> MgmtModule::commands() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->commands;
}

std::vector<std::pair<std::string, std::string>> MgmtModule::logins() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->login_records;
}

// False before the first start, when no box is known yet.
bool MgmtModule::rebooting() const { return impl_->box && impl_->box->rebooting(); }

std::string MgmtModule::password() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->password;
}

std::unique_ptr<BoxModule> make_mgmt_module() { return std::make_unique<MgmtModule>(); }

} // namespace boxsim
