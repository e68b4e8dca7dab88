// Fuzz target of the IPC message reader (kyIpc_recv of engine/lib_inner/kyIpc.cpp), the one every
// engine process and the hub read their hub links with. The input's first byte picks who reads
// (MASTER or a role) and the rest is the byte stream that arrives on its link: it is written into
// a socket pair whose far end then closes, and read until the reader gives the link up.
//
// What must hold: every message handed out carries its reader's own name in its own field and
// re-encodes to the very bytes it was read from, in stream order; a reader that takes only
// shorter payloads drops the longer messages whole and hands out the same others, never a
// message read from the middle of another; in the end the link is given up, never hung.
#include "fuzz_check.h"
#include "kyIpc.h"
#include "wire_bytes.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Reader {
    const char* name;
    int32_t id;
};
constexpr Reader kReaders[] = {
    { KY_HOOK_NAME_MASTER, KY_HOOK_MASTER },
    { KY_HOOK_NAME_AD, KY_HOOK_AD },
    { KY_HOOK_NAME_ZERN, KY_HOOK_ZERN },
    { "VMCC_127.0.0.2_8889_0_0", KY_HOOK_VMCC },
};

struct Message {
    KyIpcHeader header;
    int32_t type;
    std::vector<uint8_t> payload;
};

// The messages `reader` takes from `stream` with payloads of at most `max_length` bytes.
std::vector<Message> read_all(const Reader& reader, const uint8_t* stream, size_t size, int max_length)
{
    int fds[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    FUZZ_CHECK(::send(fds[1], stream, size, MSG_NOSIGNAL) == ssize_t(size));
    ::close(fds[1]);

    auto hook = std::make_unique<KyIpcHook>();
    wire::copy_text(hook->name, sizeof hook->name, reader.name);
    hook->id = reader.id;
    hook->link.sock = fds[0];
    std::vector<Message> out;
    for (;;) {
        Message m {};
        m.payload.assign(size_t(max_length), 0xA5);
        const int n = kyIpc_recv(hook.get(), &m.header, &m.type, max_length, m.payload.data(), 1000);
        FUZZ_CHECK(n == KY_IPC_RECV_BROKEN || (n >= 0 && n <= max_length));
        if (n < 0)
            break;
        m.payload.resize(size_t(n));
        out.push_back(std::move(m));
    }
    ::close(fds[0]);
    return out;
}

// The header as read encodes to the received names, each up to and with its zero, and to the
// received request number (what else follows a name's zero in its field carries nothing).
bool encodes_to(const KyIpcHeader& header, const uint8_t* received)
{
    uint8_t encoded[KY_IPC_HEADER_SIZE];
    kyIpc_encode_header(header, encoded);
    const size_t master = strnlen(header.master_name, KY_IPC_NAME_SIZE);
    const size_t slave = strnlen(header.slave_name, KY_IPC_NAME_SIZE);
    const size_t number_at = KY_IPC_MASTER_TEXT_SIZE;
    return master < number_at && slave < size_t(KY_IPC_NAME_SIZE) && std::memcmp(encoded, received, master + 1) == 0
        && std::memcmp(encoded + number_at, received + number_at, 4) == 0
        && std::memcmp(encoded + KY_IPC_NAME_SIZE, received + KY_IPC_NAME_SIZE, slave + 1) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Whole inputs fit the socket pair's buffer.
    if (size < 1 || size > 64 * 1024)
        return 0;
    const Reader& reader = kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])];
    const uint8_t* stream = data + 1;
    const size_t stream_size = size - 1;

    // Read as the hub reads: every payload size a message may have.
    const std::vector<Message> all = read_all(reader, stream, stream_size, KY_IPC_HUB_MAX_PAYLOAD);
    size_t at = 0;
    for (const Message& m : all) {
        FUZZ_CHECK(at + KY_IPC_MESSAGE_HEAD_SIZE + m.payload.size() <= stream_size);
        const uint8_t* head = stream + at;
        FUZZ_CHECK(encodes_to(m.header, head));
        FUZZ_CHECK(wire::get_le32s(head + KY_IPC_HEADER_SIZE) == m.type);
        FUZZ_CHECK(wire::get_le32s(head + KY_IPC_HEADER_SIZE + 4) == int32_t(m.payload.size()));
        FUZZ_CHECK(std::memcmp(head + KY_IPC_MESSAGE_HEAD_SIZE, m.payload.data(), m.payload.size()) == 0);
        const char* own = reader.id == KY_HOOK_MASTER ? m.header.master_name : m.header.slave_name;
        FUZZ_CHECK(std::strcmp(own, reader.name) == 0);
        at += KY_IPC_MESSAGE_HEAD_SIZE + m.payload.size();
    }

    // Read as a role that takes only short payloads: the longer messages are dropped whole.
    const int short_max = stream_size > 0 ? stream[stream_size - 1] % 8 : 0;
    const std::vector<Message> some = read_all(reader, stream, stream_size, short_max);
    size_t next = 0;
    for (const Message& m : all) {
        if (m.payload.size() > size_t(short_max))
            continue;
        FUZZ_CHECK(next < some.size());
        FUZZ_CHECK(std::memcmp(&some[next].header, &m.header, sizeof m.header) == 0);
        FUZZ_CHECK(some[next].type == m.type && some[next].payload == m.payload);
        ++next;
    }
    FUZZ_CHECK(next == some.size());
    return 0;
}
