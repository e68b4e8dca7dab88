// kyTcpX over 127.0.0.1 and ::1: moving bytes, closed and silent peers, options, hand-over and
// address parsing.
#include "kyTcpX.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// A listening kyTcpX on loopback (port chosen by the kernel) with a client connected to it and
// the accepted link.
struct Pair {
    kyTcpX server {};
    kyTcpX client {};
    kyTcpX link {};

    // is_v6 is 1 for ::1 and 0 for 127.0.0.1. The steps are checked with EXPECT because a gtest
    // ASSERT cannot return from a constructor; a failed step is recorded and the later ones still
    // run.
    explicit Pair(int is_v6)
    {
        // Each object is zeroed and then initialised exactly once. A second init of the same
        // object ends the process, as the death test further down shows.
        kyTcpX_init(&server);
        kyTcpX_init(&client);
        kyTcpX_init(&link);
        kyTcpX_set_name(&server, "server");
        kyTcpX_set_name(&client, "client");
        kyTcpX_set_name(&link, "link");
        kyTcpS_open(&server, is_v6);
        // Port 0 lets the kernel pick a free port. The number exists only after this bind, and
        // kyTcpS_localPort reads it back for the client.
        EXPECT_EQ(kyTcpS_bind(&server, 0), 1);
        EXPECT_EQ(kyTcpS_listen(&server, 4), 1);
        EXPECT_EQ(kyTcpC_open(&client, is_v6), 1);
        // One thread can connect first and accept later: the kernel finishes the handshake for a
        // listening socket and keeps the link queued until kyTcpS_accept takes it.
        EXPECT_EQ(kyTcpC_connect(&client, is_v6 ? "::1" : "127.0.0.1", uint16_t(kyTcpS_localPort(&server))), 1);
        EXPECT_GE(kyTcpS_accept(&server, &link), 0);
    }
    ~Pair()
    {
        // Exit also runs on a link that a test has already closed or handed over, so it has to
        // accept an object that no longer holds a socket.
        _kyTcpX_exit(&link);
        _kyTcpX_exit(&client);
        _kyTcpX_exit(&server);
    }
};

// The parameter is the is_v6 value given to Pair.
class TcpxBothFamilies : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(TcpxBothFamilies, MovesOneByteAndOneMegabyteBothWays)
{
    Pair p(GetParam());
    EXPECT_EQ(p.client.state, uint32_t(KY_TCPX_CONNECTED));
    EXPECT_EQ(p.link.state, uint32_t(KY_TCPX_CONNECTED));
    EXPECT_EQ(p.server.accept_count, 1);

    uint8_t one = 0x5A, got = 0;
    EXPECT_EQ(kyTcpC_send(&p.client, &one, 1), 1);
    EXPECT_EQ(kyTcpC_recv(&p.link, &got, 1), 1);
    EXPECT_EQ(got, 0x5A);

    std::vector<uint8_t> big(1 << 20), back(big.size());
    // The pattern starts 3, 10, 17 and repeats only every 256 bytes, so lost, doubled or shifted
    // bytes show up in the final comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7 + 3);
    // A megabyte may not fit in the socket buffers, and a blocking send then waits for the reader.
    // Sending and receiving on one thread could hang, so the sender gets its own and is joined
    // before the vectors it refers to go away.
    std::thread sender([&] { EXPECT_EQ(kyTcpC_send(&p.link, big.data(), int(big.size())), int(big.size())); });
    EXPECT_EQ(kyTcpC_recv(&p.client, back.data(), int(back.size())), int(back.size()));
    sender.join();
    EXPECT_EQ(back, big);
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpxBothFamilies, ::testing::Values(0, 1));

TEST(Tcpx, PeerClosingMidTransferIsAFailureNotAHalfAnswer)
{
    {
        Pair p(0);
        uint8_t half[10] = {};
        ASSERT_EQ(kyTcpC_send(&p.link, half, 10), 10);
        kyTcpC_close(&p.link);
        uint8_t buf[20];
        // Ten of the twenty bytes arrive and then the stream ends. In blocking mode the result is
        // the full count or -1, never 10.
        EXPECT_EQ(kyTcpC_recv(&p.client, buf, 20), -1);
    }
    {
        // Half, then a reset.
        Pair p(0);
        uint8_t half[10] = {};
        ASSERT_EQ(kyTcpC_send(&p.link, half, 10), 10);
        // Linger switched on with a time of 0 makes close send a reset instead of an orderly end.
        linger lg { 1, 0 };
        setsockopt(p.link.sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        kyTcpC_close(&p.link);
        uint8_t buf[20];
        EXPECT_EQ(kyTcpC_recv(&p.client, buf, 20), -1);
    }
}

TEST(Tcpx, SendToAClosedPeerFailsWithoutKillingTheProcess)
{
    Pair p(0);
    // The first sends after this can still succeed, because the kernel takes bytes before the
    // peer's reset comes back. Hence up to 50 blocks of 64 KiB, ending at the first negative
    // result.
    kyTcpC_close(&p.link);
    std::vector<uint8_t> data(65536, 1);
    int r = 0;
    for (int i = 0; i < 50 && r >= 0; ++i)
        r = kyTcpC_send(&p.client, data.data(), int(data.size()));
    // Getting here is part of the check: by default a write to a broken connection raises SIGPIPE,
    // which would end the test program.
    EXPECT_EQ(r, -1);
}

TEST(Tcpx, NonBlockingMovesWhatIsThere)
{
    Pair p(0);
    // From here on the client returns partial counts: 0 means nothing could move now, and -1 is
    // left for failures.
    ASSERT_EQ(kyTcpC_setNonblock(&p.client), 1);
    uint8_t buf[8];
    EXPECT_EQ(kyTcpC_recv(&p.client, buf, 8), 0); // nothing there yet

    uint8_t three[3] = { 1, 2, 3 };
    ASSERT_EQ(kyTcpC_send(&p.link, three, 3), 3);
    int got = 0;
    // Bytes may not be readable the moment send returns, so this polls for about one second (200
    // times 5 ms).
    for (int i = 0; i < 200 && got == 0; ++i) {
        got = kyTcpC_recv(&p.client, buf, 8);
        if (got == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Eight bytes were asked for and three were there, so the result is 3 and the call does not
    // wait for the rest.
    EXPECT_EQ(got, 3);

    // A send moves one chunk at most: with nobody reading, the buffers fill and it moves less.
    int small = 4096;
    // A small send buffer keeps the 8 MiB below far from fitting in one call.
    setsockopt(p.client.sock, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::vector<uint8_t> big(8 << 20, 0xAA);
    int sent = kyTcpC_send(&p.client, big.data(), int(big.size()));
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, int(big.size()));
    // The kernel may still shift bytes to the peer's receive buffer and free some room, so sending
    // goes on until a call moves nothing. An error would end the loop too, which is why the exact
    // 0 is checked afterwards.
    for (int i = 0; i < 1000 && sent > 0; ++i)
        sent = kyTcpC_send(&p.client, big.data(), int(big.size()));
    EXPECT_EQ(sent, 0); // buffers full: nothing moves, and no error
}

TEST(Tcpx, ReceiveBoundRunsOut)
{
    Pair p(0);
    // The link stays open and silent, so only this 150 ms bound can end the receive. The 3 s limit
    // below is wide to allow for a busy machine.
    ASSERT_EQ(kyTcpC_setTimeout(&p.client, 150), 1);
    uint8_t buf[4];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kyTcpC_recv(&p.client, buf, 4), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(Tcpx, ConnectWhereNothingListensFailsAtOnceAndStaysOpen)
{
    // Binding to port 0, reading the number back and closing gives a port that was free a moment
    // ago.
    kyTcpX probe {};
    kyTcpX_init(&probe);
    kyTcpS_open(&probe, 0);
    ASSERT_EQ(kyTcpS_bind(&probe, 0), 1);
    int port = kyTcpS_localPort(&probe);
    _kyTcpX_exit(&probe); // the port is free again, nothing listens

    kyTcpX c {};
    kyTcpX_init(&c);
    ASSERT_EQ(kyTcpC_open(&c, 0), 1);
    EXPECT_EQ(kyTcpC_connect(&c, "127.0.0.1", uint16_t(port)), -1);
    // A failed connect leaves the object open, not closed or half connected, and is not counted in
    // connect_count.
    EXPECT_EQ(c.state, uint32_t(KY_TCPX_OPEN));
    EXPECT_EQ(c.connect_count, 0);
    _kyTcpX_exit(&c);
}

TEST(Tcpx, ConnectToAPeerThatNeverAnswersIsBounded)
{
    // A listener whose accept queue is full drops further connection requests unanswered.
    kyTcpX server {};
    kyTcpX_init(&server);
    kyTcpS_open(&server, 0);
    ASSERT_EQ(kyTcpS_bind(&server, 0), 1);
    // Linux still queues a connection with a backlog of 0, so the fillers have to use up that room
    // first.
    ASSERT_EQ(kyTcpS_listen(&server, 0), 1);
    uint16_t port = uint16_t(kyTcpS_localPort(&server));
    std::vector<kyTcpX> fillers(4);
    for (kyTcpX& f : fillers) {
        kyTcpX_init(&f);
        kyTcpC_open(&f, 0);
        // The result is not checked: early fillers may connect while later ones run into their 300
        // ms bound, and both are fine. Nothing is accepted, so the queue stays full.
        kyTcpC_connect(&f, "127.0.0.1", port, 300);
    }
    kyTcpX c {};
    kyTcpX_init(&c);
    kyTcpC_open(&c, 0);
    // Timing starts after the fillers, which may have used up to 1.2 s themselves.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kyTcpC_connect(&c, "127.0.0.1", port, 300), -1);
    // Without the bound the kernel would repeat its connection request for much longer than 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    _kyTcpX_exit(&c);
    for (kyTcpX& f : fillers)
        _kyTcpX_exit(&f);
    _kyTcpX_exit(&server);
}

TEST(Tcpx, OptionsReachTheSocket)
{
    Pair p(0);
    ASSERT_EQ(kyTcpC_setKeepAlive(&p.client), 1);
    ASSERT_EQ(kyTcpC_setNoDelay(&p.client), 1);
    int v = 0;
    socklen_t len = sizeof v;
    // The values are read back from the kernel, so a setter that merely reports success does not
    // pass.
    getsockopt(p.client.sock, SOL_SOCKET, SO_KEEPALIVE, &v, &len);
    EXPECT_EQ(v, 1);
    getsockopt(p.client.sock, IPPROTO_TCP, TCP_KEEPIDLE, &v, &len);
    // Probing starts after 61 idle seconds and then repeats every second.
    EXPECT_EQ(v, 61);
    getsockopt(p.client.sock, IPPROTO_TCP, TCP_KEEPINTVL, &v, &len);
    EXPECT_EQ(v, 1);
    getsockopt(p.client.sock, IPPROTO_TCP, TCP_NODELAY, &v, &len);
    EXPECT_NE(v, 0);
}

TEST(Tcpx, MoveConnectedStateHandsTheSocketOver)
{
    Pair p(0);
    kyTcpX dst {};
    kyTcpX_init(&dst);
    // Remembered before the move, since the source loses its descriptor.
    int sock = p.link.sock;
    p.link.dump = 1;
    kyTcpC_move_connected_state(&dst, &p.link);
    EXPECT_EQ(dst.sock, sock);
    EXPECT_EQ(dst.state, uint32_t(KY_TCPX_CONNECTED));
    EXPECT_EQ(dst.dump, 1u);
    EXPECT_EQ(dst.connect_count, 1);
    // The source must let go of the socket: Pair's destructor still runs exit on link, and a
    // descriptor left there would be closed under its new owner.
    EXPECT_EQ(p.link.sock, -1);
    EXPECT_EQ(p.link.state, uint32_t(KY_TCPX_CLOSED));
    uint8_t b = 9;
    EXPECT_EQ(kyTcpC_send(&dst, &b, 1), 1);
    EXPECT_EQ(kyTcpC_recv(&p.client, &b, 1), 1);
    // dst does not belong to Pair, so it is ended here.
    _kyTcpX_exit(&dst);
}

TEST(Tcpx, AddressParsing)
{
    struct Case {
        int is_v6;
        const char* text;
        bool ok;
        uint32_t scope;
    };
    // The loopback index is looked up, not assumed, because the "%lo" case must yield the same
    // number.
    unsigned lo = if_nametoindex("lo");
    const Case cases[] = {
        { 0, "127.0.0.1", 1, 0 },
        { 0, " \t127.0.0.2", 1, 0 },
        { 0, "1.2.3", 0, 0 }, // no shorthand forms
        { 0, "0x7f.1", 0, 0 },
        { 0, "010.0.0.1", 0, 0 }, // no octal-looking parts
        { 0, "127.0.0.1 x", 0, 0 },
        { 0, "", 0, 0 },
        { 1, "fe80::1%7", 1, 7 }, // given scope, no lookup
        { 1, "fe80::1%lo", 1, lo },
        { 1, "2001:db8::1", 1, 0 },
        { 1, "  ::1", 1, 0 },
        { 1, "zz", 0, 0 },
        { 1, "fe80::1%lo;reboot", 0, 0 },
        { 1, "127.0.0.1", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sockaddr_storage ss {};
        socklen_t len = 0;
        // A refused text skips the remaining checks, as the address then has no promised content.
        // The port goes in as plain 966 and is stored in network order, hence the ntohs below.
        ASSERT_EQ(kyTcpX_parse_address(c.is_v6, c.text, 966, &ss, &len), c.ok);
        if (!c.ok)
            continue;
        if (c.is_v6) {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
            EXPECT_EQ(sin6->sin6_scope_id, c.scope);
            EXPECT_EQ(ntohs(sin6->sin6_port), 966);
        } else {
            EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port), 966);
        }
    }

    kyTcpX c {};
    kyTcpX_init(&c);
    kyTcpC_open(&c, 1);
    // The same refusal seen through connect: an address that cannot be parsed gives -1 and the
    // object stays open.
    EXPECT_EQ(kyTcpC_connect(&c, "zz", 80), -1);
    EXPECT_EQ(c.state, uint32_t(KY_TCPX_OPEN));
    _kyTcpX_exit(&c);
}

TEST(Tcpx, LinkLocalScopeWithoutAScopeText)
{
    // Not a plain address: no interface.
    EXPECT_EQ(ipv6_link_local_scope("fe80::1;ls"), 0u);
    // 0 is not a valid interface index, so it can stand for "none".
    EXPECT_EQ(ipv6_link_local_scope(""), 0u);
    // A plain link-local address gets an interface that carries a link-local address, or 0.
    unsigned scope = ipv6_link_local_scope("fe80::1");
    if (scope != 0) {
        char name[IF_NAMESIZE] = {};
        EXPECT_NE(if_indextoname(scope, name), nullptr);
    }
}

TEST(TcpxDeathTest, MisuseEndsTheProcess)
{
    // EXPECT_DEATH runs the block in a child process and matches its error output, so the test
    // program itself survives.
    EXPECT_DEATH(
        {
            kyTcpX x {};
            kyTcpX_init(&x);
            kyTcpX_init(&x);
        },
        "MY_ASSERT");
    EXPECT_DEATH(
        {
            kyTcpX x {};
            kyTcpX_init(&x);
            uint8_t b = 0;
            kyTcpC_send(&x, &b, 0);
        },
        "invalid outP=");
}
