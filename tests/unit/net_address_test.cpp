// The shared address parser: what it takes and refuses, the named checks and the normalised texts.
#include "net_address.h"

#include <gtest/gtest.h>

using namespace netaddr;

TEST(NetAddress, ParsesStrictlyByTable)
{
    struct Case {
        const char* text;
        // Says whether a zone after "%" may follow an IPv6 address; under Refused the same text
        // fails as a whole, and the zone is not just dropped.
        Scope scope;
        bool ok;
        // Compared only when the text is accepted, so refused rows leave it null.
        const char* normal; // to_text of the parsed address
    } cases[] = {
        // IPv4: four decimal parts, nothing else.
        { "192.168.1.10", Scope::Refused, true, "192.168.1.10" },
        { "0.0.0.0", Scope::Refused, true, "0.0.0.0" },
        { "255.255.255.255", Scope::Refused, true, "255.255.255.255" },
        { "10.1", Scope::Refused, false, nullptr }, // shorthand
        { "10.0.0", Scope::Refused, false, nullptr },
        { "010.0.0.1", Scope::Refused, false, nullptr },  // octal-looking
        { "0x0A.0.0.1", Scope::Refused, false, nullptr }, // hexadecimal
        { "192.168.1.256", Scope::Refused, false, nullptr },
        { "1234.1.1.1", Scope::Refused, false, nullptr },
        { "192.168.1.1 ", Scope::Refused, false, nullptr }, // trailing garbage
        { " 192.168.1.1", Scope::Refused, false, nullptr },
        { "192.168.1.1x", Scope::Refused, false, nullptr },
        { "192.168.1.1.", Scope::Refused, false, nullptr },
        { "192.168..1", Scope::Refused, false, nullptr },
        { "", Scope::Refused, false, nullptr },
        // IPv6 forms, written the RFC 5952 way.
        { "2001:0DB8:0000:0000:0000:0000:0000:0001", Scope::Refused, true, "2001:db8::1" },
        { "::", Scope::Refused, true, "::" },
        { "::1", Scope::Refused, true, "::1" },
        { "0:0:0:0:0:0:0:1", Scope::Refused, true, "::1" },
        { "1::", Scope::Refused, true, "1::" },
        { "2001:db8:0:1:1:1:1:1", Scope::Refused, true, "2001:db8:0:1:1:1:1:1" }, // one zero group stays
        { "2001:0:0:1:0:0:0:1", Scope::Refused, true, "2001:0:0:1::1" },          // the longer run
        { "2001:db8:0:0:1:0:0:1", Scope::Refused, true, "2001:db8::1:0:0:1" },    // the first of equal runs
        { "::ffff:192.0.2.1", Scope::Refused, true, "::ffff:192.0.2.1" },
        { "::192.0.2.1", Scope::Refused, true, "::c000:201" },
        { "1:2:3:4:5:6:1.2.3.4", Scope::Refused, true, "1:2:3:4:5:6:102:304" },
        { "FE80::ABCD", Scope::Refused, true, "fe80::abcd" },
        { "12345::1", Scope::Refused, false, nullptr },
        { "1:2:3:4:5:6:7:8:9", Scope::Refused, false, nullptr },
        { "1:2:3:4:5:6:7", Scope::Refused, false, nullptr },
        { "1::2::3", Scope::Refused, false, nullptr },
        { ":::", Scope::Refused, false, nullptr },
        { ":1::2", Scope::Refused, false, nullptr },
        { "1:2:3:4:5:6:7:8::", Scope::Refused, false, nullptr },
        { "1.2.3.4::", Scope::Refused, false, nullptr }, // a dotted part only at the end
        { "::1.2.3", Scope::Refused, false, nullptr },
        { "g::1", Scope::Refused, false, nullptr },
        { "::1 ", Scope::Refused, false, nullptr },
        // Scopes, where allowed.
        { "fe80::1%12", Scope::Allowed, true, "fe80::1%12" },
        { "fe80::0001%eth0", Scope::Allowed, true, "fe80::1%eth0" },
        { "fe80::1%12", Scope::Refused, false, nullptr },
        { "fe80::1%", Scope::Allowed, false, nullptr },
        { "fe80::1%eth0;reboot", Scope::Allowed, false, nullptr },
        { "fe80::1%a b", Scope::Allowed, false, nullptr },
        { "fe80::1%0123456789abcdef", Scope::Allowed, false, nullptr }, // longer than an interface name
        { "10.0.0.1%1", Scope::Allowed, false, nullptr },               // IPv4 has no scope
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh Address for each row, so that no bytes or zone of an earlier row can help a
        // later one pass.
        Address a;
        // A wrong verdict ends the test here, because the text of an address that did not parse
        // would mean nothing.
        ASSERT_EQ(parse(c.text, &a, c.scope), c.ok);
        if (c.ok) {
            EXPECT_EQ(to_text(a), c.normal);
        }
    }
}

TEST(NetAddress, BytesZoneAndFamily)
{
    Address a;
    ASSERT_TRUE(parse("fe80::12:3%eth1", &a, Scope::Allowed));
    EXPECT_TRUE(a.v6());
    EXPECT_EQ(a.zone, "eth1");
    EXPECT_EQ(a.bytes[0], 0xfe);
    EXPECT_EQ(a.bytes[1], 0x80);
    // The bytes are in network order, two for each group: group 12 fills bytes 12 and 13 as 00 12,
    // and group 3 fills bytes 14 and 15 as 00 03.
    EXPECT_EQ(a.bytes[13], 0x12);
    EXPECT_EQ(a.bytes[15], 0x03);
    // With false as second argument the zone is left out of the text, though the address still has
    // it.
    EXPECT_EQ(to_text(a, false), "fe80::12:3");

    // The same object is used again on purpose: parse must clear the zone eth1 left by the address
    // before.
    ASSERT_TRUE(parse("10.1.2.3", &a));
    EXPECT_FALSE(a.v6());
    // The first part is the highest byte: 10, 1, 2, 3 become 0a 01 02 03, whatever the byte order
    // of the machine.
    EXPECT_EQ(ipv4_value(a), 0x0A010203u);
    EXPECT_TRUE(a.zone.empty());
}

TEST(NetAddress, BoxAddressesFitTheirFortyByteField)
{
    const std::string longest = "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"; // 39 characters
    // Six groups of four digits with their six colons take 30 characters, and the dotted tail
    // takes 10 more.
    const std::string forty = "ffff:ffff:ffff:ffff:ffff:ffff:10.100.1.1";  // a valid address of 40
    ASSERT_EQ(longest.size(), 39u);
    ASSERT_EQ(forty.size(), 40u);
    EXPECT_TRUE(is_ipv6(forty));
    EXPECT_TRUE(is_box_address(longest));
    // This is valid IPv6 and still refused for its length alone: 39 characters are the most
    // accepted, which leaves one of the forty bytes over.
    EXPECT_FALSE(is_box_address(forty));
    EXPECT_TRUE(is_box_address("fe80::1%7", Scope::Allowed));
    // Without a scope argument this check refuses a zone; callers that want one have to ask for
    // it.
    EXPECT_FALSE(is_box_address("fe80::1%7"));
    // The address alone has 39 characters and would fit, but "%eth0" makes it 44.
    EXPECT_FALSE(is_box_address("fe80:0000:0000:0000:0000:0000:0000:0001%eth0", Scope::Allowed)) << "the zone counts";
    EXPECT_TRUE(is_box_address("127.0.0.2"));
    EXPECT_FALSE(is_box_address("box.example"));
}

TEST(NetAddress, NamedChecks)
{
    struct Case {
        const char* text;
        bool unspecified, loopback, multicast, link_local, reserved;
    } cases[] = {
        { "0.0.0.0", true, false, false, false, false },      { "127.0.0.2", false, true, false, false, false },
        { "224.0.0.1", false, false, true, false, false },    { "239.255.255.250", false, false, true, false, false },
        { "240.0.0.1", false, false, false, false, true },    { "255.255.255.255", false, false, false, false, true },
        { "169.254.3.4", false, false, false, true, false },  { "192.168.1.10", false, false, false, false, false },
        { "::", true, false, false, false, false },           { "::1", false, true, false, false, false },
        { "ff02::2", false, false, true, false, false },      { "fe80::1", false, false, false, true, false },
        { "febf::1", false, false, false, true, false },      { "fec0::1", false, false, false, false, false },
        { "2001:db8::1", false, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Address a;
        ASSERT_TRUE(parse(c.text, &a));
        EXPECT_EQ(is_unspecified(a), c.unspecified);
        EXPECT_EQ(is_loopback(a), c.loopback);
        EXPECT_EQ(is_multicast(a), c.multicast);
        EXPECT_EQ(is_link_local(a), c.link_local);
        EXPECT_EQ(is_ipv4_reserved(a), c.reserved);
    }
    EXPECT_TRUE(is_link_local_v6("FE80::1"));
    // This check takes text and accepts a zone, as link-local addresses often carry one.
    EXPECT_TRUE(is_link_local_v6("fe80::1%3"));
    // An IPv4 link-local address is true for is_link_local but not here, where the family counts
    // too.
    EXPECT_FALSE(is_link_local_v6("169.254.3.4"));
    EXPECT_FALSE(is_link_local_v6("fe80"));
}

TEST(NetAddress, NormalisedTextsAndComparison)
{
    // An empty text stands for refusal, both for bad spelling and for an address of the other
    // family.
    EXPECT_EQ(normalise_ipv4("192.168.001.1"), "");
    EXPECT_EQ(normalise_ipv4("10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(normalise_ipv4("::1"), "");
    // The zero group written after "::" joins the run, so the result has the shortest form.
    EXPECT_EQ(normalise_ipv6("2001:DB8::0:1"), "2001:db8::1");
    // Here the zone is accepted and kept by default, unlike in is_box_address.
    EXPECT_EQ(normalise_ipv6("fe80::1%12"), "fe80::1%12");
    EXPECT_EQ(normalise_ipv6("fe80::1%12", Scope::Refused), "");
    EXPECT_EQ(normalise_ipv6("10.0.0.1"), "");

    EXPECT_TRUE(same_address("2001:DB8::1", "2001:db8:0:0:0:0:0:1"));
    // The zone is part of the comparison: the same link-local address on two interfaces can be two
    // different hosts.
    EXPECT_FALSE(same_address("fe80::1%1", "fe80::1%2"));
    EXPECT_FALSE(same_address("10.0.0.1", "10.0.0.2"));
    EXPECT_FALSE(same_address("::ffff:10.0.0.1", "10.0.0.1")) << "families differ";
    // Identical texts count as the same even when neither is an address.
    EXPECT_TRUE(same_address("not an address", "not an address"));
}

// Only ::ffff: followed by 32 bits counts as mapped, in either spelling: C0A8:0101 is c0 a8 01 01
// and gives 192.168.1.1. Every other address comes back unchanged, so callers can pass any address
// through without checking it first.
TEST(NetAddress, AnIpv4MappedAddressUnmapsToItsIpv4Address)
{
    struct Case {
        const char* text;
        const char* unmapped;
    } cases[] = {
        { "::ffff:10.0.0.1", "10.0.0.1" },
        { "0:0:0:0:0:FFFF:C0A8:0101", "192.168.1.1" },
        { "::ffff:10.0.0.1%eth0", "::ffff:10.0.0.1%eth0" }, // a zone makes it a link's address
        { "::10.0.0.1", "::a00:1" },                        // IPv4-compatible, not mapped
        { "::fffe:10.0.0.1", "::fffe:a00:1" },
        { "fe80::1", "fe80::1" },
        { "10.0.0.1", "10.0.0.1" },
    };
    for (const Case& c : cases) {
        Address a;
        // The zone has to be allowed here, or the row with %eth0 would already fail in the parser.
        ASSERT_TRUE(parse(c.text, &a, Scope::Allowed)) << c.text;
        EXPECT_EQ(to_text(unmap_ipv4(a)), c.unmapped) << c.text;
    }
}
