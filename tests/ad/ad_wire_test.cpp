// Discovery's wire formats from byte tables, and the ring of found boxes.
#include "kyAd_ring.h"
#include "kyAd_wire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without adding a terminator; in a fresh reply the zero-filled buffer
// supplies it. Nothing checks the bounds, so off plus the length must stay within b.
void put(Bytes& b, size_t off, const std::string& s) { std::memcpy(b.data() + off, s.data(), s.size()); }
// Most significant byte first, whatever the host's order: 0x00001234 becomes 00 00 12 34. The
// query record further down is little-endian instead.
void put_be(Bytes& b, size_t off, uint32_t v)
{
    b[off] = uint8_t(v >> 24);
    b[off + 1] = uint8_t(v >> 16);
    b[off + 2] = uint8_t(v >> 8);
    b[off + 3] = uint8_t(v);
}

// An IPv4 reply written by hand at the documented offsets.
Bytes reply4()
{
    // The fields follow one another: three 16-byte addresses start at 92, 108 and 124, and the
    // capability at 140 ends the reply at 144. Bytes 86 and 87, between the MAC and the port
    // count, stay zero.
    Bytes b(144, 0);
    put(b, 0, "NV540-4");
    put(b, 40, "BOX-A");
    put(b, 60, "NIC_1");
    const uint8_t mac[6] = { 0x00, 0x90, 0xe8, 0x0a, 0x0b, 0x0c };
    std::memcpy(b.data() + 80, mac, 6);
    put_be(b, 88, 4);
    put(b, 92, "192.168.1.20");
    put(b, 108, "192.168.1.1");
    put(b, 124, "255.255.255.0");
    put_be(b, 140, 0x00001234);
    return b;
}

Bytes reply6()
{
    // Up to the port count at 88 the layout is that of the IPv4 reply. Then come the prefix at 92,
    // two 40-byte texts at 96 and 136, and the capability at 176, which makes 180 bytes.
    Bytes b(180, 0);
    put(b, 0, "NV540-8");
    put(b, 40, "BOX-6");
    put(b, 60, "NIC_0");
    const uint8_t mac[6] = { 0x00, 0x90, 0xe8, 0x0a, 0x0b, 0x0d };
    std::memcpy(b.data() + 80, mac, 6);
    put_be(b, 88, 8);
    put_be(b, 92, 64);
    put(b, 96, "fe80::290:e8ff:fe0a:b0d");
    put(b, 136, "fe80::1");
    put_be(b, 176, 0x11112222);
    return b;
}

TEST(AdReplyTest, Ipv4ReplyFieldsComeFromTheirOffsets)
{
    Bytes b = reply4();
    AdDeviceRecord rec;
    // Starts at a value that no accepted reply gives, so the 1 expected below must have been read
    // from "NIC_1".
    int nic = -1;
    ASSERT_EQ(ad_parse_reply4(b.data(), b.size(), &rec, &nic), AdParse::Ok);
    EXPECT_STREQ(rec.box_name, "NV540-4");
    EXPECT_STREQ(rec.server_name, "BOX-A");
    EXPECT_EQ(nic, 1);
    EXPECT_EQ(rec.mac[5], 0x0c);
    EXPECT_EQ(rec.ports, 4u);
    EXPECT_STREQ(rec.ipv4, "192.168.1.20");
    EXPECT_STREQ(rec.gateway, "192.168.1.1");
    EXPECT_STREQ(rec.netmask, "255.255.255.0");
    EXPECT_EQ(rec.capability, 0x1234u);
    EXPECT_STREQ(rec.ipv6, "");

    // A box may send more than the used part, up to a whole 1024-byte datagram.
    b.resize(1024, 0);
    // The 880 added bytes are zeros behind the used part, and the parser has to ignore them. 1024
    // is the largest size accepted; the table of bad replies has 1025.
    EXPECT_EQ(ad_parse_reply4(b.data(), b.size(), &rec, &nic), AdParse::Ok);

    // The encoder writes the same bytes.
    Bytes again(144, 0xee);
    // The target was filled with 0xee, so a byte the encoder skips, even in the gap or behind a
    // short text, shows up in the comparison. The encoder is given the record alone, so the NIC
    // number must be kept there as well as in nic.
    ASSERT_EQ(ad_parse_reply4(reply4().data(), 144, &rec, &nic), AdParse::Ok);
    ad_encode_reply4(rec, again.data());
    EXPECT_EQ(again, reply4());
}

TEST(AdReplyTest, Ipv6ReplyFieldsComeFromTheirOffsets)
{
    Bytes b = reply6();
    AdDeviceRecord rec;
    ASSERT_EQ(ad_parse_reply6(b.data(), b.size(), &rec), AdParse::Ok);
    EXPECT_STREQ(rec.box_name, "NV540-8");
    EXPECT_EQ(rec.ports, 8u);
    EXPECT_EQ(rec.prefix, 64u);
    EXPECT_STREQ(rec.ipv6, "fe80::290:e8ff:fe0a:b0d");
    EXPECT_STREQ(rec.gateway_v6, "fe80::1");
    EXPECT_EQ(rec.capability, 0x11112222u);
    EXPECT_STREQ(rec.ipv4, "");
    Bytes again(180, 0xee);
    // The same check over 180 bytes: gaps and unused text space have to come out as zeros, not as
    // the 0xee filling.
    ad_encode_reply6(rec, again.data());
    EXPECT_EQ(again, reply6());
}

// Every way a reply can be wrong is refused, never stored half-read.
TEST(AdReplyTest, MalformedRepliesAreRefused)
{
    // spoil changes a valid reply in place, and v6 selects both the reply to start from and the
    // parser that gets it.
    struct Case {
        const char* name;
        bool v6;
        std::function<void(Bytes&)> spoil;
        AdParse expect;
    };
    // Sizes and numbers sit next to their limits where there is one: 143 and 179 are one byte
    // short, 1025 is one too many, and 129 is one more than the bits of an IPv6 address. The
    // unterminated cases fill exactly one field, 40 bytes for the name, so the zero bytes of the
    // next field must not be accepted as its end.
    const Case cases[] = {
        { "empty", false, [](Bytes& b) { b.clear(); }, AdParse::Short },
        { "143 bytes", false, [](Bytes& b) { b.resize(143); }, AdParse::Short },
        { "179 bytes", true, [](Bytes& b) { b.resize(179); }, AdParse::Short },
        { "1025 bytes", false, [](Bytes& b) { b.resize(1025, 0); }, AdParse::TooLong },
        { "name without terminator", false, [](Bytes& b) { std::memset(b.data(), 'N', 40); }, AdParse::Unterminated },
        { "server without terminator", true, [](Bytes& b) { std::memset(b.data() + 40, 'S', 20); },
          AdParse::Unterminated },
        { "ipv4 without terminator", false, [](Bytes& b) { std::memset(b.data() + 92, '1', 16); },
          AdParse::Unterminated },
        { "ipv6 without terminator", true, [](Bytes& b) { std::memset(b.data() + 96, 'f', 40); },
          AdParse::Unterminated },
        { "line feed in name", false, [](Bytes& b) { b[3] = '\n'; }, AdParse::BadText },
        { "ipv4 not an address", false, [](Bytes& b) { put(b, 92, "1.2.3.300\0"); }, AdParse::BadAddress },
        { "netmask not an address", false, [](Bytes& b) { put(b, 124, "mask\0"); }, AdParse::BadAddress },
        { "ipv6 not an address", true, [](Bytes& b) { put(b, 96, std::string("fe80::g", 8)); }, AdParse::BadAddress },
        { "no ports", false, [](Bytes& b) { put_be(b, 88, 0); }, AdParse::BadValue },
        { "200 ports", true, [](Bytes& b) { put_be(b, 88, 200); }, AdParse::BadValue },
        { "prefix 129", true, [](Bytes& b) { put_be(b, 92, 129); }, AdParse::BadValue },
        { "zero MAC", false, [](Bytes& b) { std::memset(b.data() + 80, 0, 6); }, AdParse::BadValue },
        { "NIC_-1", false, [](Bytes& b) { put(b, 60, std::string("NIC_-1\0", 7)); }, AdParse::BadValue },
        { "NIC_ without number", false, [](Bytes& b) { put(b, 60, std::string("NIC_\0\0", 6)); }, AdParse::BadValue },
        { "NIC_99999", false, [](Bytes& b) { put(b, 60, std::string("NIC_99999", 10)); }, AdParse::BadValue },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh valid reply, so the expected result can come from its own
        // change alone.
        Bytes b = c.v6 ? reply6() : reply4();
        c.spoil(b);
        AdDeviceRecord rec;
        int nic = 0;
        AdParse got
            = c.v6 ? ad_parse_reply6(b.data(), b.size(), &rec) : ad_parse_reply4(b.data(), b.size(), &rec, &nic);
        EXPECT_EQ(got, c.expect) << ad_parse_text(got);
    }
}

TEST(AdProbeTest, ProbeTextsAreExact)
{
    EXPECT_EQ(ad_broadcast_probe(0, "192.168.1.5", 6605, "255.255.255.255", 42356),
              "0xDXBC;0;192.168.1.5;6605;255.255.255.255;42356;_DXVR_");
    // The explicit lengths count the zero byte at the end: six characters and a zero make 7. The
    // argument of ad_check4_probe decides whether that byte is there, giving 11 bytes or 10.
    EXPECT_EQ(ad_mcast6_probe(), std::string("0xDXMC\0", 7));
    EXPECT_EQ(ad_check4_probe(true), std::string("0xDXCHECK4\0", 11));
    EXPECT_EQ(ad_check4_probe(false), std::string("0xDXCHECK4", 10));
    EXPECT_EQ(ad_check6_probe(), std::string("0xDXCHECK6\0", 11));
}

TEST(AdCrossTest, CommandsAreBuiltOrRefused)
{
    std::string out, why;
    // The MAC is given in upper case and comes out in lower case. The field after it tells the
    // commands apart: 2 for login, 3 for logout and 0 for a setting.
    ASSERT_TRUE(ad_cross_login_command("00:90:E8:0A:0B:0C", "rozov", "pw", &out, &why));
    EXPECT_EQ(out, "0xDXCN;00:90:e8:0a:0b:0c;2;rozov;pw");
    ASSERT_TRUE(ad_cross_logout_command("00:90:e8:0a:0b:0c", &out, &why));
    EXPECT_EQ(out, "0xDXCN;00:90:e8:0a:0b:0c;3");
    ASSERT_TRUE(ad_cross_set_command("00:90:e8:0a:0b:0c", "Ss_IA", 3, "10.0.0.7", &out, &why));
    EXPECT_EQ(out, "0xDXCN;00:90:e8:0a:0b:0c;0;Ss_IA;3;10.0.0.7");
    // Only ';' separates fields: every other printable character belongs to its field.
    ASSERT_TRUE(ad_cross_login_command("00:90:e8:0a:0b:0c", "ro=zov", "a=b c,d\"", &out, &why));
    EXPECT_EQ(out, "0xDXCN;00:90:e8:0a:0b:0c;2;ro=zov;a=b c,d\"");
    ASSERT_TRUE(ad_cross_set_command("00:90:e8:0a:0b:0c", "Ss_NM", 2, "x=y", &out, &why));
    EXPECT_EQ(out, "0xDXCN;00:90:e8:0a:0b:0c;0;Ss_NM;2;x=y");

    // A value that could add or change fields of the command is refused, never sent.
    const char* mac = "00:90:e8:0a:0b:0c";
    EXPECT_FALSE(ad_cross_login_command(mac, "rozov", "pw;0;Ss_IA;3;1.2.3.4", &out, &why));
    EXPECT_FALSE(ad_cross_login_command(mac, "ro;zov", "pw", &out, &why));
    // An empty user or setting name is refused too, and so are control characters: line feed, tab
    // and 0x7f, which lies just above the printable ones.
    EXPECT_FALSE(ad_cross_login_command(mac, "", "pw", &out, &why));
    EXPECT_FALSE(ad_cross_login_command(mac, "rozov", "p\nw", &out, &why));
    EXPECT_FALSE(ad_cross_login_command(mac, "rozov", "p\x7fw", &out, &why));
    EXPECT_FALSE(ad_cross_set_command(mac, "Ss_IA", 3, "1.2.3.4;2", &out, &why));
    EXPECT_FALSE(ad_cross_set_command(mac, "Ss_IA", 3, "x\ty", &out, &why));
    EXPECT_FALSE(ad_cross_set_command(mac, "Ss;IA", 3, "v", &out, &why));
    EXPECT_FALSE(ad_cross_set_command(mac, "", 3, "v", &out, &why));
    // A MAC must be six groups joined by colons with nothing behind them; five groups, an added
    // field and dashes are each turned down.
    EXPECT_FALSE(ad_cross_logout_command("00:90:e8:0a:0b", &out, &why));
    EXPECT_FALSE(ad_cross_logout_command("00:90:e8:0a:0b:0c;3", &out, &why));
    EXPECT_FALSE(ad_cross_logout_command("00-90-e8-0a-0b-0c", &out, &why));
    // why is shared by all the calls above, so this shows that a reason was left there, not which
    // refusal wrote it.
    EXPECT_FALSE(why.empty());
}

TEST(AdCrossTest, AnswersCountOnlyForTheirCommand)
{
    const std::string mac = "00:90:e8:0a:0b:0c";
    struct Case {
        std::string text;
        AdCrossKind kind;
        AdCrossAnswer expect;
    };
    using K = AdCrossKind;
    using A = AdCrossAnswer;
    // The two answer words count in opposite ways: AUTH reports success with 1, ky_set with 0.
    // Logout is answered by ky_set, like a setting. A value other than the good one is a refusal,
    // but a missing value, another MAC or an unknown word makes the text no answer at all.
    const Case cases[] = {
        { "", K::Login, A::NotOurs },
        { "00:90:e8:0a:0b:0c;AUTH;1", K::Login, A::Accepted },
        { "00:90:E8:0A:0B:0C;AUTH;1", K::Login, A::Accepted },
        { "00:90:e8:0a:0b:0c;AUTH;0", K::Login, A::Refused },
        { "00:90:e8:0a:0b:0c;AUTH;x", K::Login, A::Refused },
        { "00:90:e8:0a:0b:0c;ky_set;0", K::Set, A::Accepted },
        { "00:90:e8:0a:0b:0c;ky_set;1", K::Set, A::Refused },
        { "00:90:e8:0a:0b:0c;ky_set;0", K::Logout, A::Accepted },
        { "00:11:22:33:44:55;AUTH;1", K::Login, A::NotOurs },
        { "00:90:e8:0a:0b:0c;AUTH", K::Login, A::NotOurs },
        { "00:90:e8:0a:0b:0cX;AUTH;1", K::Login, A::NotOurs },
        { "00:90:e8:0a:0b:0c;hello;1", K::Login, A::NotOurs },
        // A late login answer never passes for the answer to a setting, nor the other way round.
        { "00:90:e8:0a:0b:0c;AUTH;1", K::Set, A::NotOurs },
        { "00:90:e8:0a:0b:0c;ky_set;0", K::Login, A::NotOurs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The length leaves out the terminator, as in a datagram, so the parser cannot count on a
        // zero byte behind the text.
        EXPECT_EQ(ad_cross_answer(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), mac, c.kind),
                  c.expect);
    }
}

TEST(AdRecordTest, RequestRecordsHaveTheirLayout)
{
    AdCrossSetRequest set { 3, "00:90:e8:0a:0b:0c", "Ss_IA", "10.0.0.7" };
    uint8_t b[AD_CROSS_SET_REQ_SIZE];
    ad_encode_cross_set(set, b);
    // The type is a little-endian number in the first four bytes, so 3 stands in byte 0. The MAC
    // follows at 4, the name at 44 and the value at 75.
    EXPECT_EQ(b[0], 3);
    EXPECT_STREQ(reinterpret_cast<char*>(b + 4), "00:90:e8:0a:0b:0c");
    EXPECT_STREQ(reinterpret_cast<char*>(b + 44), "Ss_IA");
    EXPECT_STREQ(reinterpret_cast<char*>(b + 75), "10.0.0.7");
    AdCrossSetRequest back;
    ASSERT_TRUE(ad_decode_cross_set(b, sizeof b, &back));
    EXPECT_EQ(back.value, "10.0.0.7");
    // One byte less than the record is refused, although the texts in it are still complete.
    EXPECT_FALSE(ad_decode_cross_set(b, sizeof b - 1, &back));
    // Fills the value's 41 bytes from offset 75, so that no zero byte ends it. The size is right
    // again, and the missing terminator is the sole reason for the refusal.
    std::memset(b + 75, 'v', 41);
    EXPECT_FALSE(ad_decode_cross_set(b, sizeof b, &back));

    uint8_t r[AD_RANGE_REQ_SIZE];
    ad_encode_range({ 2, "10.1.2.3" }, r);
    AdRangeRequest range;
    ASSERT_TRUE(ad_decode_range(r, sizeof r, &range));
    EXPECT_EQ(range.timeout, 2);
    EXPECT_EQ(range.address, "10.1.2.3");
    // The address field begins behind the four bytes of the time-out; 80 letters leave it without
    // an end.
    std::memset(r + 4, 'a', 80);
    EXPECT_FALSE(ad_decode_range(r, sizeof r, &range));
}

TEST(AdRecordTest, QueryRecordCarriesOnlyTheFieldsOfItsReplyKind)
{
    AdDeviceRecord v4;
    int nic = 0;
    ASSERT_EQ(ad_parse_reply4(reply4().data(), 144, &v4, &nic), AdParse::Ok);
    uint8_t q[AD_QUERY_RECORD_SIZE];
    ad_encode_query(v4, q);
    // An IPv4 box has no prefix, so the first four bytes are zero. The MAC comes next at 4, which
    // puts its last byte at 9.
    EXPECT_EQ(std::memcmp(q, "\0\0\0\0", 4), 0);
    EXPECT_EQ(q[9], 0x0c);
    EXPECT_STREQ(reinterpret_cast<char*>(q + 10), "192.168.1.20");
    EXPECT_STREQ(reinterpret_cast<char*>(q + 50), "NV540-4");
    EXPECT_STREQ(reinterpret_cast<char*>(q + 90), "BOX-A");
    EXPECT_STREQ(reinterpret_cast<char*>(q + 130), "192.168.1.1");
    EXPECT_STREQ(reinterpret_cast<char*>(q + 170), "255.255.255.0");
    EXPECT_STREQ(reinterpret_cast<char*>(q + 210), "");
    // Two gap bytes bring the port count to 292, a multiple of four. The OR is zero only if both
    // are.
    EXPECT_EQ(q[290] | q[291], 0);
    EXPECT_EQ(q[292], 4);    // port count, little-endian
    EXPECT_EQ(q[296], 0x34); // capability, little-endian
    EXPECT_EQ(q[297], 0x12);

    AdDeviceRecord v6;
    ASSERT_EQ(ad_parse_reply6(reply6().data(), 180, &v6), AdParse::Ok);
    // The buffer still holds the IPv4 record, so the empty text expected at offset 10 also shows
    // that encoding clears what it does not set.
    ad_encode_query(v6, q);
    EXPECT_EQ(q[0], 64); // prefix in host order (little-endian)
    EXPECT_STREQ(reinterpret_cast<char*>(q + 10), "");
    EXPECT_STREQ(reinterpret_cast<char*>(q + 210), "fe80::290:e8ff:fe0a:b0d");
    EXPECT_STREQ(reinterpret_cast<char*>(q + 250), "fe80::1");
    AdQueryRecord back;
    ASSERT_TRUE(ad_decode_query(q, sizeof q, &back));
    EXPECT_EQ(back.prefix, 64);
    EXPECT_EQ(back.ipv6, "fe80::290:e8ff:fe0a:b0d");
    EXPECT_EQ(back.ports, 8u);
    // The capability takes bytes 296 to 299, so a whole record has 300 bytes and 299 cut it short.
    EXPECT_FALSE(ad_decode_query(q, 299, &back));
}

// The port count serves as a serial number to check the order by. The ring stores it unchecked,
// even the 0 that the reply parser refuses.
AdDeviceRecord numbered(int n)
{
    AdDeviceRecord r;
    r.ports = uint32_t(n);
    return r;
}

TEST(AdRingTest, HoldsFortyNineInOrder)
{
    AdRing ring;
    auto never = [] { return false; };
    // The deadline is the present moment, so these puts succeed just because there is room; a put
    // that had to wait would fail.
    for (int i = 0; i < 49; ++i)
        ASSERT_TRUE(ring.put(numbered(i), never, AdRing::Clock::now()));
    // The 50th slot is never used: a put on a full ring gives up at its deadline.
    EXPECT_FALSE(ring.put(numbered(49), never, AdRing::Clock::now() + std::chrono::milliseconds(20)));
    EXPECT_EQ(ring.count(), 49);
    AdDeviceRecord r;
    for (int i = 0; i < 49; ++i) {
        ASSERT_TRUE(ring.take(&r));
        EXPECT_EQ(r.ports, uint32_t(i));
    }
    EXPECT_FALSE(ring.take(&r));
    // Around the end of the slots, order holds too.
    for (int i = 0; i < 30; ++i) {
        // With the 49 records before, these 30 take the count past what the ring holds, so its
        // positions must start again from the beginning.
        ASSERT_TRUE(ring.put(numbered(100 + i), never));
        ASSERT_TRUE(ring.take(&r));
        EXPECT_EQ(r.ports, uint32_t(100 + i));
    }
}

TEST(AdRingTest, FullRingMakesPutWaitForAQueryOrItsStop)
{
    AdRing ring;
    auto never = [] { return false; };
    for (int i = 0; i < 49; ++i)
        ring.put(numbered(i), never);
    std::atomic<int> stored { -1 };
    // It does not matter whether this put begins before or after the take below: it either waits
    // for the freed place or finds it free, and stores its record both times.
    std::thread waiter([&] { stored = ring.put(numbered(49), never) ? 1 : 0; });
    AdDeviceRecord r;
    ASSERT_TRUE(ring.take(&r));
    waiter.join();
    EXPECT_EQ(stored, 1);
    // 49 records, less the one taken, plus the one that waited, make the ring full again for the
    // second part.
    EXPECT_EQ(ring.count(), 49);
    EXPECT_EQ(r.ports, 0u); // what was stored first is still there, in order

    std::atomic<bool> stop { false };
    std::thread stopped([&] { stored = ring.put(numbered(50), [&] { return stop.load(); }) ? 1 : 0; });
    // The flag has to be set before wake(): a waiter woken first could still see false and go back
    // to waiting, with nothing left to wake it.
    stop = true;
    ring.wake();
    stopped.join();
    EXPECT_EQ(stored, 0);
    ASSERT_TRUE(ring.take(&r));
    // Record 1 is next after record 0, so the put that was given up has not displaced anything.
    EXPECT_EQ(r.ports, 1u);
}

} // namespace
