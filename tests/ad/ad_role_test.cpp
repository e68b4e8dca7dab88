// The discovery role driven directly (no hub): its requests served by kyAd_serve against
// simulated boxes on 127.0.5.x, all traffic on loopback.
#include "ad_test_util.h"
#include "kyAd_role.h"
#include "kyIpc.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <future>
#include <map>

namespace {

using adtest::count_from;
using adtest::mac_text;

// The 5 keeps these MACs apart from those of the hub-driven test, which uses 6. m(0x02) gives
// 02:ad:05, two bytes of the process id, then 02; the argument is the last byte's value, so m(10)
// ends in 0a.
std::string m(int n) { return adtest::mac(5, n); }
using Bytes = std::vector<uint8_t>;


// A test calls start() itself, so that it can first change the environment or occupy the port.
// Requests go through serve() on the test's own thread, while the search works in the background
// and puts what it finds in role.ring. collect() drains that ring by query requests into found,
// which keeps growing until a test clears it.
class AdRoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The number is kept because count_from needs it later to pick the role's datagrams out of
        // all that a box received.
        port = adtest::free_udp_port();
        env.set("ZERN_AD_PORT", std::to_string(port));
        env.set("ZERN_LOCAL_IPV4", "127.0.0.1");
    }
    // A failed ASSERT leaves the test body at once, so the role is stopped here as well. After a
    // test's own finish() this does nothing, because started is false by then.
    void TearDown() override { finish(); }

    void start()
    {
        role.start();
        started = true;
    }
    void finish()
    {
        if (started)
            role.finish();
        started = false;
    }

    // For an empty payload data() may be null; the size of 0 is what tells the role that nothing
    // came with the request.
    AdAnswer serve(int32_t type, const Bytes& p = {}) { return kyAd_serve(role, type, p.data(), int(p.size())); }

    static Bytes broadcast(int32_t seconds)
    {
        Bytes b(4);
        wire_put(b, seconds);
        return b;
    }
    // Writes the least significant byte first whatever the host's order: 2 becomes 02 00 00 00.
    // The buffer must already hold at least four bytes.
    static void wire_put(Bytes& b, int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    }
    static Bytes range(const std::string& address)
    {
        Bytes b(AD_RANGE_REQ_SIZE);
        ad_encode_range({ 2, address }, b.data());
        return b;
    }
    static Bytes set_record(int32_t type, const std::string& mac, const std::string& name, const std::string& value)
    {
        Bytes b(AD_CROSS_SET_REQ_SIZE);
        ad_encode_cross_set({ type, mac, name, value }, b.data());
        return b;
    }
    static Bytes login_record(const std::string& mac, const std::string& user, const std::string& pw)
    {
        Bytes b(AD_CROSS_LOGIN_REQ_SIZE);
        ad_encode_cross_login({ mac, user, pw }, b.data());
        return b;
    }

    // Takes every waiting record; keeps those of this test's boxes.
    void collect()
    {
        // Asks until the role reports no data, which also makes room for receivers waiting on a
        // full ring. Records from other tests' boxes are taken out and dropped. A failed ASSERT
        // leaves just this function, not the test, and what was gathered so far stays in found.
        for (;;) {
            AdAnswer a = serve(AD_REQ_QUERY);
            if (a.type == AD_RSP_QUERY_NO_DATA)
                return;
            ASSERT_EQ(a.type, AD_RSP_QUERY_DATA_AND_PENDIN);
            ASSERT_EQ(a.payload.size(), size_t(AD_QUERY_RECORD_SIZE));
            AdQueryRecord q;
            ASSERT_TRUE(ad_decode_query(a.payload.data(), a.payload.size(), &q));
            if (boxes.ours(mac_text(q.mac)))
                found.push_back(q);
        }
    }
    int found_of(const std::string& mac) { return adtest::count_mac(found, mac); }
    template <typename Pred>
    bool collect_until(Pred pred, int ms = 10000)
    {
        // found is not cleared between rounds, so pred judges whatever arrived since the last
        // clear. The wait ends at the first success: an exact count such as == 2 shows that two
        // came, not that no third would follow.
        return ztest::eventually(
            [&] {
                collect();
                return pred();
            },
            ms);
    }

    ztest::TestEnv env;
    int port = 0;
    AdRole role;
    bool started = false;
    adtest::Boxes boxes;
    std::vector<AdQueryRecord> found;
};

// A UDP socket that asks to share its port in every way the system offers; whether it could bind
// `address`:`port`.
bool sharing_bind(plat::UniqueFd* fd, const char* address, int port)
{
    // The caller owns the descriptor, so a successful bind holds the port until fd is reset or
    // destroyed. The port test relies on this to keep the role out.
    fd->reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd->get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd->get(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address, &sin.sin_addr);
    return ::bind(fd->get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
}

TEST_F(AdRoleTest, TheDiscoveryPortIsNeverShared)
{
    // Not even a socket of our own user, the most the system would let share, gets in beside the
    // role, so no other user's socket can receive the boxes' replies.
    start();
    ASSERT_TRUE(role.endpoint.is_open());
    // A bind may clash on one local address and pass on another, so the wildcard, one exact
    // address and the loopback broadcast address are each tried.
    for (const char* address : { "0.0.0.0", "127.0.0.1", "127.255.255.255" }) {
        SCOPED_TRACE(address);
        plat::UniqueFd other;
        EXPECT_FALSE(sharing_bind(&other, address, port));
    }
    // The role has to let go of the port here, or the bind of first below would fail.
    finish();

    // Nor does the role join a port that someone holds already.
    plat::UniqueFd first;
    ASSERT_TRUE(sharing_bind(&first, "0.0.0.0", port));
    start();
    // start() returns nothing; a port that could not be had shows as an endpoint that is not open.
    EXPECT_FALSE(role.endpoint.is_open());
}

TEST_F(AdRoleTest, BroadcastSearchFindsEveryBoxWithItsFields)
{
    auto* a = boxes.add("127.0.5.2", m(0x02));
    auto* b = boxes.add("127.0.5.3", m(0x03));
    auto* c = boxes.add("127.0.5.4", m(0x04));
    ASSERT_TRUE(a && b && c);
    start();
    ASSERT_EQ(serve(AD_REQ_START_BROADCAST, broadcast(2)).type, RSP_OK);
    ASSERT_TRUE(collect_until([&] { return found_of(m(0x02)) && found_of(m(0x03)) && found_of(m(0x04)); }));
    for (const auto& q : found) {
        if (mac_text(q.mac) != m(0x03))
            continue;
        EXPECT_EQ(q.ipv4, "127.0.5.3");
        EXPECT_EQ(q.box_name, "NV540-4");
        EXPECT_EQ(q.server_name, "SRV-3");
        EXPECT_EQ(q.gateway, "127.0.0.1");
        EXPECT_EQ(q.netmask, "255.0.0.0");
        EXPECT_EQ(q.ports, 4u);
        EXPECT_EQ(q.capability, 0x1111u);
        EXPECT_EQ(q.prefix, 0);
        EXPECT_EQ(q.ipv6, "");
    }
    // One probe, from our address and discovery port, naming them.
    const std::string probe = "0xDXBC;0;127.0.0.1;" + std::to_string(port) + ";127.255.255.255;42356;_DXVR_";
    // count_from compares prefixes, and this prefix is the whole probe text, so a change in any
    // field makes the count 0.
    EXPECT_EQ(count_from(a, port, probe, "127.0.0.1"), 1);
    // The search ends after its time-out.
    EXPECT_TRUE(ztest::eventually([&] { return !role.search->running(); }, 10000));
}

TEST_F(AdRoleTest, EveryLocalAddressProbesAndTheAnsweringOneCarriesCrossNetCommands)
{
    env.set("ZERN_LOCAL_IPV4", "127.0.0.1,127.0.5.100");
    auto* box = boxes.add("127.0.5.5", m(0x05), "nic:1");
    ASSERT_TRUE(box);
    start();
    ASSERT_EQ(serve(AD_REQ_START_BROADCAST, broadcast(1)).type, RSP_OK);
    // One box gives two records, one for each probe it heard. Waiting for both also means its
    // replies have been handled before the login below depends on the address they chose.
    ASSERT_TRUE(collect_until([&] { return found_of(m(0x05)) == 2; }));
    std::string p = std::to_string(port);
    EXPECT_EQ(count_from(box, port, "0xDXBC;0;127.0.0.1;" + p + ";", "127.0.0.1"), 1);
    EXPECT_EQ(count_from(box, port, "0xDXBC;1;127.0.5.100;" + p + ";", "127.0.5.100"), 1);

    // The reply named the second address: cross-net commands now leave from it.
    ASSERT_EQ(serve(AD_REQ_CROSS_LOGIN, login_record(adtest::upper(m(0x05)), "rozov", "secret")).type, RSP_OK);
    // The MAC was passed in upper case but goes out in lower case.
    EXPECT_EQ(count_from(box, port, "0xDXCN;" + m(0x05) + ";2;rozov;secret", "127.0.5.100"), 1);
    EXPECT_TRUE(box->logged_in());
}

TEST_F(AdRoleTest, MalformedRepliesAreDroppedAndTheRoleGoesOn)
{
    // Each box spoils its replies in one way; only the good box is stored.
    const char* spoilers[] = { "short", "long", "unterminated", "nonsense", "nic:7", "empty" };
    int n = 10;
    for (const char* how : spoilers) {
        std::string ip = "127.0.5." + std::to_string(n);
        ASSERT_TRUE(boxes.add(ip, m(n), how)) << how;
        ++n;
    }
    ASSERT_TRUE(boxes.add("127.0.5.20", m(0x20)));
    start();
    ASSERT_EQ(serve(AD_REQ_START_BROADCAST, broadcast(1)).type, RSP_OK);
    // Waits for the end of the search rather than for the good box, since a bad record stored
    // later would otherwise escape the exact count below.
    ASSERT_TRUE(ztest::eventually([&] { return !role.search->running() && role.search->state() == 0; }, 10000));
    collect();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(mac_text(found[0].mac), m(0x20));
    // Each spoiled box did get the probe, so its reply was seen and refused.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(count_from(dynamic_cast<boxsim::UdpModule*>(boxes.box(size_t(i)).modules[0].get()), port, "0xDXBC;"),
                  1);
    // The out-of-range NIC index was not taken for cross-net commands.
    EXPECT_EQ(role.nic_index.load(), 0);
    // And the role still searches.
    found.clear();
    // The ring was drained and found cleared, so the record awaited next can come from this second
    // search alone.
    ASSERT_EQ(serve(AD_REQ_START_BROADCAST, broadcast(1)).type, RSP_OK);
    EXPECT_TRUE(collect_until([&] { return found_of(m(0x20)) == 1; }));
}

TEST_F(AdRoleTest, AddressCheckFindsExactlyOneBoxUntilStopped)
{
    auto* a = boxes.add("127.0.5.30", m(0x30));
    auto* b = boxes.add("127.0.5.31", m(0x31));
    ASSERT_TRUE(a && b);
    start();
    ASSERT_EQ(serve(AD_REQ_START_RANGE, range("127.0.5.30")).type, RSP_OK);
    // The literal has ten characters; the length 11 takes in its terminating zero as well, so a
    // probe without that zero byte does not match.
    const std::string check(std::string("0xDXCHECK4", 11));
    // One check a second, each answered and stored.
    ASSERT_TRUE(collect_until([&] { return found_of(m(0x30)) >= 2; }, 15000));
    EXPECT_GE(count_from(a, port, check), 2);
    EXPECT_EQ(found_of(m(0x31)), 0);
    // Without the zero byte this prefix matches the 10-byte and the 11-byte probe alike, so
    // neither kind reached the second box.
    EXPECT_EQ(count_from(b, port, "0xDXCHECK4"), 0);

    ASSERT_EQ(serve(AD_REQ_STOP).type, RSP_OK);
    ASSERT_TRUE(ztest::eventually([&] { return !role.search->running(); }));
    // Read once the search has stopped, so the number is final. The last comparison of the test
    // then shows that the new check sent nothing more to the first box.
    int sent = count_from(a, port, check);
    EXPECT_EQ(role.search->state(), AD_STATE_STOP);
    // A new check right after a stop is not lost.
    ASSERT_EQ(serve(AD_REQ_STOP).type, RSP_OK);
    // The stop just before came while nothing was running. It must not be taken for a stop of the
    // check that starts here.
    ASSERT_EQ(serve(AD_REQ_START_RANGE, range("127.0.5.31")).type, RSP_OK);
    EXPECT_TRUE(collect_until([&] { return found_of(m(0x31)) >= 1; }));
    EXPECT_EQ(count_from(a, port, check), sent);
}

TEST_F(AdRoleTest, AddressesThatAreNoBoxAreRefusedAndNothingIsSent)
{
    auto* box = boxes.add("127.0.5.40", m(0x40));
    ASSERT_TRUE(box);
    start();
    // The list mixes text that is no address, a good address with a stray space, and well-formed
    // addresses that name no single host: broadcast, unspecified and multicast. The last entry is
    // link-local on an interface that does not exist.
    for (const char* bad : { "abc", "1.2.3.300", "", " 127.0.5.40", "127.0.5.40 ", "255.255.255.255", "127.255.255.255",
                             "0.0.0.0", "224.0.0.1", "ff02::1", "::", "fe80::1%nosuchif0" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(serve(AD_REQ_START_RANGE, range(bad)).type, RSP_ERR);
        // An alive request uses the cross-set record and carries the address in its value field.
        EXPECT_EQ(serve(AD_REQ_ALIVE, set_record(0, "", "", bad)).type, RSP_ERR);
    }
    EXPECT_FALSE(role.search->running());
    // An empty prefix matches every datagram, so this says that the box got nothing at all from
    // the role's port.
    EXPECT_EQ(count_from(box, port, ""), 0);
}

TEST_F(AdRoleTest, AliveOnlyForAnAnswerFromTheCheckedBox)
{
    ASSERT_TRUE(boxes.add("127.0.5.50", m(0x50)));
    ASSERT_TRUE(boxes.add("127.0.5.51", m(0x51), "silent"));
    ASSERT_TRUE(boxes.add("127.0.5.52", m(0x52), "empty"));
    start();
    EXPECT_EQ(serve(AD_REQ_ALIVE, set_record(0, "", "", "127.0.5.50")).type, RSP_OK);
    EXPECT_EQ(serve(AD_REQ_ALIVE, set_record(0, "", "", "127.0.5.51")).type, RSP_ERR);
    EXPECT_EQ(serve(AD_REQ_ALIVE, set_record(0, "", "", "127.0.5.52")).type, RSP_ERR);
    // Nothing answers for an address where no box is, even while another box talks.
    EXPECT_EQ(serve(AD_REQ_ALIVE, set_record(0, "", "", "127.0.5.53")).type, RSP_ERR);
    // The check probe is the 10-byte one.
    auto* live = dynamic_cast<boxsim::UdpModule*>(boxes.box(0).modules[0].get());
    // This prefix would match the 11-byte probe too. Only together with the zero count on the next
    // line does it prove that the probe ended without a zero byte.
    EXPECT_EQ(count_from(live, port, std::string("0xDXCHECK4", 10)), 1);
    EXPECT_EQ(count_from(live, port, std::string("0xDXCHECK4\0", 11)), 0);

    // Without any local IPv4 address nothing is sent.
    env.set("ZERN_LOCAL_IPV4", "none");
    // The role is already running, so it has to look at the local addresses anew for this request.
    EXPECT_EQ(serve(AD_REQ_ALIVE, set_record(0, "", "", "127.0.5.50")).type, RSP_ERR);
    EXPECT_EQ(count_from(live, port, "0xDXCHECK4"), 1);
}

TEST_F(AdRoleTest, CrossNetCommandsReachTheNamedBoxOnly)
{
    auto* box = boxes.add("127.0.5.60", m(0x60));
    auto* other = boxes.add("127.0.5.61", m(0x61));
    auto* refusing = boxes.add("127.0.5.62", m(0x62), "refuse");
    auto* liar = boxes.add("127.0.5.63", m(0x63), "wrong_mac");
    ASSERT_TRUE(box && other && refusing && liar);
    start();
    const std::string mac = adtest::upper(m(0x60));
    EXPECT_EQ(serve(AD_REQ_CROSS_LOGIN, login_record(mac, "rozov", "wrong")).type, RSP_ERR);
    EXPECT_FALSE(box->logged_in());
    EXPECT_EQ(serve(AD_REQ_CROSS_LOGIN, login_record(mac, "rozov", "secret")).type, RSP_OK);
    EXPECT_TRUE(box->logged_in());
    EXPECT_FALSE(other->logged_in());
    EXPECT_EQ(serve(AD_REQ_CROSS_SET, set_record(3, mac, "Ss_IA", "10.1.2.3")).type, RSP_OK);
    std::string v;
    ASSERT_TRUE(boxes.box(0).settings.get("Ss_IA", &v));
    EXPECT_EQ(v, "10.1.2.3");
    EXPECT_FALSE(boxes.box(1).settings.get("Ss_IA", &v));
    EXPECT_EQ(count_from(box, port, "0xDXCN;" + m(0x60) + ";0;Ss_IA;3;10.1.2.3", "127.0.0.1"), 1);
    // Only ';' separates the command's fields: a value may hold '='.
    EXPECT_EQ(serve(AD_REQ_CROSS_SET, set_record(2, mac, "Sp_CN", "a=b")).type, RSP_OK);
    ASSERT_TRUE(boxes.box(0).settings.get("Sp_CN", &v));
    EXPECT_EQ(v, "a=b");
    Bytes logout(AD_CROSS_LOGOUT_REQ_SIZE, 0);
    // The record is filled by hand: 17 characters of MAC at offset 0, ended by the zeros already
    // in the buffer.
    std::memcpy(logout.data(), mac.data(), mac.size());
    EXPECT_EQ(serve(AD_REQ_CROSS_LOGOUT, logout).type, RSP_OK);
    EXPECT_FALSE(box->logged_in());

    EXPECT_EQ(serve(AD_REQ_CROSS_SET, set_record(1, m(0x62), "Ss_Oe", "2")).type, RSP_ERR);
    // An answer naming another MAC is no answer.
    EXPECT_EQ(serve(AD_REQ_CROSS_LOGIN, login_record(m(0x63), "rozov", "secret")).type, RSP_ERR);

    // Values that would change the command are refused before anything is sent.
    int before = count_from(box, port, "0xDXCN");
    // Sent as it stands, this password would turn the five fields of a login into nine, the last
    // four reading like a setting of Ss_IA.
    EXPECT_EQ(serve(AD_REQ_CROSS_LOGIN, login_record(mac, "rozov", "secret;0;Ss_IA;3;1.1.1.1")).type, RSP_ERR);
    EXPECT_EQ(serve(AD_REQ_CROSS_SET, set_record(3, mac, "Ss_IA", "1.1.1.1;x")).type, RSP_ERR);
    EXPECT_EQ(serve(AD_REQ_CROSS_LOGOUT, Bytes(AD_CROSS_LOGOUT_REQ_SIZE, 0)).type, RSP_ERR);
    EXPECT_EQ(count_from(box, port, "0xDXCN"), before);
}

TEST_F(AdRoleTest, FullRingMakesReceiversWaitWithoutLosingWhatIsStored)
{
    // Two boxes answer every probe 30 times: 60 replies for 49 places.
    ASSERT_TRUE(boxes.add("127.0.5.70", m(0x70), "repeat:30"));
    ASSERT_TRUE(boxes.add("127.0.5.71", m(0x71), "repeat:30"));
    start();
    ASSERT_EQ(serve(AD_REQ_START_BROADCAST, broadcast(30)).type, RSP_OK);
    // Nothing has been queried yet, so the ring fills up and 60 - 49 = 11 replies have to wait
    // outside it. The 30-second search outlasts this wait of at most 10 seconds.
    ASSERT_TRUE(ztest::eventually([&] { return role.ring.count() == 49; }, 10000));
    // Everything comes out: the 49 stored and those that waited for room.
    ASSERT_TRUE(collect_until([&] { return found_of(m(0x70)) == 30 && found_of(m(0x71)) == 30; }, 20000));
    for (const auto& q : found) {
        std::string got = mac_text(q.mac);
        EXPECT_EQ(q.ipv4, got == m(0x70) ? "127.0.5.70" : "127.0.5.71");
        EXPECT_EQ(q.ports, 4u);
    }
    EXPECT_EQ(serve(AD_REQ_STOP).type, RSP_OK);
    EXPECT_TRUE(ztest::eventually([&] { return !role.search->running(); }));
}

TEST_F(AdRoleTest, EndDuringAChecksEndsTheRoleWithinItsBound)
{
    ASSERT_TRUE(boxes.add("127.0.5.80", m(0x80), "silent"));
    start();
    // The second check is requested without stopping the first, so running() may still be true on
    // account of the IPv4 one. Both requests have to be accepted.
    for (const char* target : { "127.0.5.80", "::1" }) {
        SCOPED_TRACE(target);
        ASSERT_EQ(serve(AD_REQ_START_RANGE, range(target)).type, RSP_OK);
        ASSERT_TRUE(ztest::eventually([&] { return role.search->running(); }));
    }
    // end_role is a message to whoever serves the requests; here the test acts on it by calling
    // finish() itself.
    AdAnswer end = serve(REQ_TERMINATE_PROGRAM);
    EXPECT_EQ(end.type, RSP_OK);
    EXPECT_TRUE(end.end_role);
    // finish() runs on another thread so that its time can be bounded. The future waits for it
    // when destroyed, so started is settled before TearDown reads it.
    auto done = std::async(std::launch::async, [this] { finish(); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(AdRoleTest, MalformedRequestsAreRefusedAndServingGoesOn)
{
    start();
    struct Case {
        const char* name;
        int32_t type;
        Bytes payload;
    };
    // Apart from the unknown type, the payload sizes are wrong for their requests, except in the
    // last case: that one has the full size but no zero byte, so none of its texts ends. The
    // refused terminate must leave end_role unset, or a malformed message would end the role.
    const Case cases[] = {
        { "unknown type", 99, {} },
        { "broadcast without time-out", AD_REQ_START_BROADCAST, {} },
        { "range of 10 bytes", AD_REQ_START_RANGE, Bytes(10, 0) },
        { "query with payload", AD_REQ_QUERY, Bytes(4, 0) },
        { "terminate with payload", REQ_TERMINATE_PROGRAM, Bytes(4, 0) },
        { "login of 40 bytes", AD_REQ_CROSS_LOGIN, Bytes(40, 0) },
        { "alive without terminator", AD_REQ_ALIVE, Bytes(AD_CROSS_SET_REQ_SIZE, 'x') },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdAnswer a = serve(c.type, c.payload);
        EXPECT_EQ(a.type, RSP_ERR);
        EXPECT_FALSE(a.end_role);
    }
    EXPECT_EQ(serve(AD_REQ_QUERY).type, AD_RSP_QUERY_NO_DATA);
    EXPECT_TRUE(serve(AD_REQ_QUERY).payload.empty());
}

// Only one box on this machine can answer over IPv6 (::1), so this test takes the box's IPv6
// ports for itself, waiting while another test holds them.
TEST_F(AdRoleTest, Ipv6ProbeCheckAndAlive)
{
    boxsim::UdpModule* box = nullptr;
    ASSERT_TRUE(ztest::eventually([&] { return (box = boxes.add("127.0.5.90", m(0x90), "", true)); }, 60000));
    start();
    ASSERT_EQ(serve(AD_REQ_START_BROADCAST, broadcast(1)).type, RSP_OK);
    // Counts this box's IPv6 records. The box answers over IPv4 as well, so the total of 2 awaited
    // below is one record of each kind.
    auto v6 = [&] {
        int n = 0;
        for (const auto& q : found)
            n += mac_text(q.mac) == m(0x90) && q.ipv6 == "::1" ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(collect_until([&] { return v6() == 1 && found_of(m(0x90)) == 2; }));
    for (const auto& q : found) {
        if (q.ipv6.empty())
            continue;
        EXPECT_EQ(q.ipv4, "");
        EXPECT_EQ(q.prefix, 64);
        EXPECT_EQ(q.gateway_v6, "::1");
    }
    // The broadcast search must be over before the check starts, so that its replies are not mixed
    // in. One IPv6 record stays in found, so reaching 2 takes one new record from the check.
    ASSERT_TRUE(ztest::eventually([&] { return !role.search->running(); }, 10000));

    ASSERT_EQ(serve(AD_REQ_START_RANGE, range("::1")).type, RSP_OK);
    EXPECT_TRUE(collect_until([&] { return v6() >= 2; }));
    ASSERT_EQ(serve(AD_REQ_STOP).type, RSP_OK);
    EXPECT_EQ(serve(AD_REQ_ALIVE, set_record(0, "", "", "::1")).type, RSP_OK);
    // The floor of 2 stands for one probe from the check and one from the alive request; the check
    // may have sent more before it was stopped.
    EXPECT_GE(box->count(std::string("0xDXCHECK6", 11)), 2);
    EXPECT_GE(box->count(std::string("0xDXMC", 7)), 1); // other tests' searches reach it too
}

} // namespace
