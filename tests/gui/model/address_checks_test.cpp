// Address checks and normalised texts of typed addresses: tables of accepted and refused forms.
#include "model/address_checks.h"

#include <gtest/gtest.h>

using namespace zgui;

TEST(AddressChecks, IPv4HostAndNormalisedTextByTable)
{
    struct Case {
        const char* text;
        int host;           // IsValidIPv4Host
        const char* normal; // NormaliseIPv4Text
    } cases[] = {
        { "192.168.1.10", 1, "192.168.1.10" },
        { "10.0.0.1", 1, "10.0.0.1" },
        { "127.0.0.2", 1, "127.0.0.2" },
        { "240.0.0.1", 1, "240.0.0.1" },
        { "10.0.0.10", 1, "10.0.0.10" }, // ends in "0", not in ".0"
        { "192.168.1.0", 0, "192.168.1.0" },
        { "192.168.1.255", 0, "192.168.1.255" },
        { "127.0.0.1", 0, "127.0.0.1" },
        { "0.0.0.0", 0, "0.0.0.0" },
        { "255.255.255.255", 0, "255.255.255.255" },
        { "224.0.0.1", 0, "224.0.0.1" },
        { "239.255.255.250", 0, "239.255.255.250" },
        // Only four decimal parts: no shorthand, no octal or hexadecimal, nothing after it.
        { "10.1", 0, "" },
        { "192.168.001.010", 0, "" },
        { "0x0a.0.0.1", 0, "" },
        { "192.168.1.1 garbage", 0, "" },
        { "192.168.1.1 ", 0, "" },
        { "192.168.1.256", 0, "" },
        { "abc.def", 0, "" },
        { "192-168-1-1", 0, "" },
        { "::ffff:192.168.1.10", 0, "" },
        { "", 0, "" },
    };
    for (const Case& c : cases) {
        // The EXPECT checks below carry on after a failure, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidIPv4Host(c.text), c.host);
        EXPECT_EQ(NormaliseIPv4Text(c.text), c.normal);
    }
}

TEST(AddressChecks, NetmaskByTable)
{
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        { "255.255.255.0", true },   { "255.255.255.254", true },
        { "255.255.255.252", true }, { "128.0.0.0", true },
        { "0.0.0.0", true },         { "255.255.255.255", false },
        { "255.0.255.0", false },    { "255.255.254.255", false },
        { "0.255.255.255", false },  { "255.255.0", false },
        { "255.255.255.00", false }, { "255.255.255.0 ", false },
        { "ffff:ff00::", false },    { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidNetmask(c.text), c.valid);
    }
}

// As with IPv4, refusal and normalising are independent: ::1 is not accepted as a box address, yet
// 0:0:0:0:0:0:0:1 still normalises to it. A scope such as %eth0 is allowed in the input and
// dropped from the normal form, but an empty one makes the whole text fail.
TEST(AddressChecks, IPv6AndNormalisedTextByTable)
{
    struct Case {
        const char* text;
        int valid;          // IsValidIPv6
        const char* normal; // NormaliseIPv6Text
    } cases[] = {
        { "fe80::1", 1, "fe80::1" },
        { "ff02::2", 1, "ff02::2" },
        { "FE80:0:0:0:0:0:0:1", 1, "fe80::1" },
        { "2001:0DB8:0000:0000:0000:0000:0000:0001", 1, "2001:db8::1" }, // 39 characters
        { "fe80::1%12", 1, "fe80::1" },
        { "fe80::1%eth0", 1, "fe80::1" },
        { "2001:0db8:0000:0000:0000:0000:0000:0001%1", 1, "2001:db8::1" }, // 41 with its scope
        { "1:0:0:2:0:0:0:3", 1, "1:0:0:2::3" },                            // the longer zero run
        { "2001:db8:0:1:1:1:1:1", 1, "2001:db8:0:1:1:1:1:1" },             // one zero group stays
        { "2001:db8:0:0:1:0:0:1", 1, "2001:db8::1:0:0:1" },                // the first of equal runs
        { "::ffff:192.0.2.1", 1, "::ffff:192.0.2.1" },
        { "::", 0, "::" },
        { "::1", 0, "::1" },
        { "0:0:0:0:0:0:0:1", 0, "::1" },
        { "12345::1", 0, "" },
        { "02001:0db8:0000:0000:0000:0000:0000:0001", 0, "" }, // 40 characters, a group too long
        { "1:2:3:4:5:6:7:8:9", 0, "" },
        { "1::2::3", 0, "" },
        { "[fe80::1]:80", 0, "" },
        { "fe80::1%", 0, "" },
        { "fe80::1%eth0;reboot", 0, "" },
        { "fe80::1 ", 0, "" },
        { "192.168.1.1", 0, "" },
        { "", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidIPv6(c.text), c.valid);
        EXPECT_EQ(NormaliseIPv6Text(c.text), c.normal);
    }
}

TEST(AddressChecks, PrefixLengthAndSameAddress)
{
    // Both ends of the range 1 to 128 are included; 0 is refused.
    for (int32_t n : { 1, 64, 128 })
        EXPECT_TRUE(IsValidPrefixLength(n)) << n;
    for (int32_t n : { -1, 0, 129, 256 })
        EXPECT_FALSE(IsValidPrefixLength(n)) << n;

    EXPECT_TRUE(SameAddressText("fe80::1", "FE80:0::0001"));
    EXPECT_TRUE(SameAddressText("fe80::1", "fe80::1%eth0"));
    EXPECT_FALSE(SameAddressText("fe80::1", "fe80::2"));
    EXPECT_TRUE(SameAddressText("10.0.0.1", "10.0.0.1"));
    EXPECT_FALSE(SameAddressText("10.0.0.1", "010.0.0.1"));
    // Empty text is no address, so it must not match the all-zero one.
    EXPECT_FALSE(SameAddressText("", "::"));
    EXPECT_FALSE(SameAddressText("x:y", "X:Y")); // not addresses: bytes
    // An IPv4-mapped IPv6 address is the IPv4 box it maps, in whichever spelling.
    EXPECT_TRUE(SameAddressText("::ffff:10.0.0.1", "10.0.0.1"));
    // The last two groups hold the IPv4 bytes: 0A00 gives 10 and 0, 0001 gives 0 and 1, hence
    // 10.0.0.1.
    EXPECT_TRUE(SameAddressText("10.0.0.1", "0:0:0:0:0:FFFF:0A00:0001"));
    EXPECT_FALSE(SameAddressText("::ffff:10.0.0.1", "10.0.0.2"));
    EXPECT_FALSE(SameAddressText("::10.0.0.1", "10.0.0.1")); // IPv4-compatible: another address

    struct Case {
        const char* text;
        const char* box;
    } cases[] = {
        { "10.0.0.1", "10.0.0.1" },
        { "::ffff:10.0.0.1", "10.0.0.1" },
        { "::FFFF:a00:1", "10.0.0.1" },
        { "::ffff:10.0.0.1%eth0", "10.0.0.1" },
        { "FE80::0001%2", "fe80::1" },
        { "::1:ffff:10.0.0.1", "::1:ffff:a00:1" },
        { "010.0.0.1", "" },
        { "box.example", "" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoxAddressText(c.text), c.box) << c.text;
}
