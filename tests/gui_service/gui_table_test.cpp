// The request service's device table, the same-net rule and the address checks.
#include "gui_checks.h"
#include "gui_devtable.h"
#include "gui_samenet.h"

#include <gtest/gtest.h>

// Pins down the request service's helpers through their return values and stored texts. Address
// cases come first, then the device table, then the text checks. Each table test builds its own
// DeviceInfoTable, so no entries carry over between tests, but within a test the order of calls
// matters because later expectations depend on earlier adds and deletes.
TEST(GuiSameNet, FirstThreePartsOrIpv6)
{
    const std::vector<std::string> local = get_PCLocal_ipv4({ "10.1.1.1", "192.168.1.5" });
    struct Case {
        const char* address;
        int same;
    } cases[] = {
        { "192.168.1.99", 1 }, { "192.168.2.5", 0 }, { "fe80::1", 1 },    { "2001:db8::1", 1 },
        { "192.168.1", 1 },    { "192.168", 0 },     { "10.1.1.200", 1 }, { "10.1.10.1", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(same_net_check(c.address, local), c.same) << c.address;
    EXPECT_EQ(same_net_check("192.168.1.99", {}), 0) << "no local address: every IPv4 box is cross net";
    EXPECT_EQ(same_net_check("::1", {}), 1);

    std::vector<std::string> many(15, "10.0.0.1");
    // Placed first so that it stays within the count limit and kept[0] shows the cut to
    // GUI_LOCAL_IPV4_TEXT characters.
    many.insert(many.begin(), "1.2.3.4.5.6.7.8.9.10.11.12");
    std::vector<std::string> kept = get_PCLocal_ipv4(many);
    EXPECT_EQ(kept.size(), size_t(GUI_LOCAL_IPV4_MAX));
    EXPECT_EQ(kept[0], std::string("1.2.3.4.5.6.7.8.9.10.11.12").substr(0, GUI_LOCAL_IPV4_TEXT));
}

TEST(GuiDeviceTable, EntriesKeyedByAddressAndMac)
{
    DeviceInfoTable t;
    EXPECT_EQ(t.add_deviceInfo_vmccSerial(2, "10.0.0.7", "AA"), 0);
    EXPECT_EQ(t.add_deviceInfo_vmccSerial(3, "10.0.0.7", "BB"), 0);
    EXPECT_EQ(t.find_deviceInfo_vmccSerial("10.0.0.7", "AA"), 2);
    EXPECT_EQ(t.find_deviceInfo_vmccSerial("10.0.0.7", "BB"), 3);
    EXPECT_EQ(t.find_deviceInfo_vmccSerial("10.0.0.8", "AA"), -1) << "both texts must match";
    EXPECT_EQ(t.set_deviceInfo_vmccSerial(5, "10.0.0.9", "CC"), -1) << "set creates no entry";
    EXPECT_EQ(t.delete_deviceInfo_vmccSerial("10.0.0.7", "AA"), 0);
    EXPECT_EQ(t.find_deviceInfo_vmccSerial("10.0.0.7", "AA"), -1);
    // Passwords are looked up by MAC alone, and an unknown MAC yields an empty string.
    EXPECT_EQ(t.get_deviceInfo_password("ZZ"), "");
}

TEST(GuiDeviceTable, PasswordsSurviveFreedEntriesAndKeepTheirLength)
{
    DeviceInfoTable t;
    t.add_deviceInfo_password("10.0.0.1", "A", "pa");
    t.add_deviceInfo_password("10.0.0.2", "B", std::string(25, 'b'));
    t.clear_deviceInfo("10.0.0.1", "A");
    // A manager for B must land in B's entry, not in A's freed one ahead of it.
    EXPECT_EQ(t.add_deviceInfo_vmccSerial(4, "10.0.0.2", "B"), 0);
    EXPECT_EQ(t.find_deviceInfo_vmccSerial("10.0.0.2", "B"), 4);
    EXPECT_EQ(t.get_deviceInfo_password("B"), std::string(25, 'b'));
    EXPECT_EQ(t.get_deviceInfo_password("A"), "");
    // Adding again for a known MAC replaces the password; the shorter text also shows that no tail
    // of the 25 characters remains.
    t.add_deviceInfo_password("10.0.0.2", "B", "new");
    EXPECT_EQ(t.get_deviceInfo_password("B"), "new");
}

TEST(GuiDeviceTable, FullTableStoresNothing)
{
    DeviceInfoTable t;
    for (int i = 0; i < GUI_DEVICE_TABLE_SIZE; ++i)
        ASSERT_EQ(t.add_deviceInfo_vmccSerial(0, "a", "M" + std::to_string(i)), 0);
    EXPECT_EQ(t.add_deviceInfo_vmccSerial(0, "a", "extra"), -1);
    // The result is not checked here, so the lookup below proves that nothing was stored.
    t.add_deviceInfo_password("a", "extra", "pw");
    EXPECT_EQ(t.get_deviceInfo_password("extra"), "");
    // M7 was stored under address "a", so adding under "b" succeeds on the MAC alone, whereas find
    // needs both texts.
    EXPECT_EQ(t.add_deviceInfo_vmccSerial(1, "b", "M7"), 0) << "a known MAC still finds its entry";
}

TEST(GuiChecks, MacsAndCrossNetTexts)
{
    EXPECT_TRUE(gui_checks::is_mac("00:90:e8:00:00:0A"));
    // The first 17 characters are a valid MAC, so the check must reject trailing text.
    EXPECT_FALSE(gui_checks::is_mac("00:90:e8:00:00:0A:"));
    EXPECT_FALSE(gui_checks::is_mac("00-90-e8-00-00-0A"));
    EXPECT_FALSE(gui_checks::is_crossnet_safe("a;b"));
    EXPECT_FALSE(gui_checks::is_crossnet_safe("a\nb"));
    EXPECT_TRUE(gui_checks::is_crossnet_safe("pass word!"));
}
