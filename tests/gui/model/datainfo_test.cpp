// The GUI's records and lists: a device from a search result, lookups, the address uniqueness
// checks, the small helpers and the COM-number list operations.
#include "jobs/job_mode.h"
#include "model/gui_state.h"
#include "model/model_lookups.h"

#include <gtest/gtest.h>

using namespace zgui;

namespace {

// Checks how a search record becomes a device entry, how entries are found again, and when an
// address counts as taken. SampleRecord gives one complete record that tests alter field by field,
// while Device and Mapping build entries that hold little more than their lookup keys. GuiState
// keeps known devices and search results in separate lists that own their entries, and the lookups
// hand back plain pointers to those entries, or null when nothing matches.
guiwire::DiscoveryRecord SampleRecord()
{
    guiwire::DiscoveryRecord r;
    r.more = guiwire::MORE_RECORD;
    r.mac = "00:11:22:33:44:55";
    r.ipv4 = "192.168.1.10";
    r.netmask = "255.255.255.0";
    r.gateway = "192.168.1.1";
    // This spelling and the one of gateway6 below are not in normal form. The device must show
    // fe80::1 and fe80::fe, so copying the texts unchanged would fail the test.
    r.ipv6 = "FE80:0:0:0:0:0:0:1";
    r.prefix = 64;
    r.gateway6 = "fe80:0000::00fe";
    r.model = "NV5402";
    r.server_name = "line-7";
    r.login_state = LOGIN_REQUIRED;
    r.reserved188 = 4;
    r.port_count = 2;
    r.capability = 0x11;
    return r;
}

// Sets just the MAC and the two addresses, which is what the lookups and uniqueness checks are
// tried with; the rest keeps its defaults. The caller owns the entry.
std::unique_ptr<CDeviceInfo> Device(const char* mac, const char* ipv4, const char* ipv6)
{
    auto d = std::make_unique<CDeviceInfo>();
    d->Mac = mac;
    d->IPv4 = ipv4;
    d->IPv6 = ipv6;
    return d;
}

// Takes pairs of port number and COM number. They are narrowed to 8 and 16 bits without a check,
// so pass values that fit.
std::unique_ptr<CComInfo> Mapping(const char* ip, std::initializer_list<std::pair<int, int>> port_com)
{
    auto c = std::make_unique<CComInfo>();
    c->IP = ip;
    for (auto [port, com] : port_com) {
        CComPortInfo p { uint8_t(port) };
        p.ComPort = uint16_t(com);
        c->Ports.push_back(p);
    }
    return c;
}

} // namespace

// The constructor takes the record and the entry's Id. What a search does not report, such as
// password, ports and firmware version, must start empty, and the pending counters at zero. A
// device from a record starts alive, a default one does not.
TEST(DeviceInfo, TakesASearchResult)
{
    CDeviceInfo d(SampleRecord(), 7);
    EXPECT_EQ(d.Id, 7);
    EXPECT_EQ(d.Mac, "00:11:22:33:44:55");
    EXPECT_EQ(d.IPv4, "192.168.1.10");
    EXPECT_EQ(d.SubMask, "255.255.255.0");
    EXPECT_EQ(d.Gatewayv4, "192.168.1.1");
    EXPECT_EQ(d.IPv6, "fe80::1");
    EXPECT_EQ(d.Prefix, 64);
    EXPECT_EQ(d.Gatewayv6, "fe80::fe");
    EXPECT_EQ(d.ModelName, "NV5402");
    EXPECT_EQ(d.ServerName, "line-7");
    EXPECT_EQ(d.LoginState, LOGIN_REQUIRED);
    EXPECT_EQ(d.PortCount, 2);
    EXPECT_EQ(d.InterfaceMask, 0x11u);
    EXPECT_EQ(d.Alive, 1);
    EXPECT_EQ(d.RebootCountdown, 0);
    EXPECT_EQ(d.UploadCountdown, 0);
    EXPECT_EQ(d.AddressChangePending, 0);
    EXPECT_TRUE(d.ComNumbers.empty());
    EXPECT_TRUE(d.Password.empty());
    EXPECT_TRUE(d.NewIPv4.empty());
    EXPECT_TRUE(d.Ports.empty());
    EXPECT_TRUE(d.FirmwareVersion.empty());
    EXPECT_EQ(d.TimeZone, 0u);

    CDeviceInfo empty;
    EXPECT_EQ(empty.Alive, 0);
    EXPECT_TRUE(empty.Mac.empty());
    EXPECT_EQ(empty.PortCount, 0);
}

TEST(DeviceInfo, SearchResultEdgesByTable)
{
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer, and its auto&
        // parameter then becomes DiscoveryRecord&.
        void (*change)(guiwire::DiscoveryRecord&);
        const char* ipv6;
        uint8_t port_count;
    } cases[] = {
        { "IPv6 text that does not parse", [](auto& r) { r.ipv6 = "12345::1"; }, "", 2 },
        { "IPv6 text with a scope", [](auto& r) { r.ipv6 = "fe80::1%eth0"; }, "fe80::1", 2 },
        { "no IPv6 address", [](auto& r) { r.ipv6 = ""; }, "", 2 },
        { "eight ports", [](auto& r) { r.port_count = 8; }, "fe80::1", 8 },
        { "more ports than a box has", [](auto& r) { r.port_count = 200; }, "fe80::1", 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each row keeps one row's change out of the next.
        guiwire::DiscoveryRecord r = SampleRecord();
        c.change(r);
        CDeviceInfo d(r, 1);
        EXPECT_EQ(d.IPv6, c.ipv6);
        EXPECT_EQ(d.PortCount, c.port_count);
    }

    // A peer's texts that fill their fields are cut to the field, as the wire field holds them.
    guiwire::DiscoveryRecord r = SampleRecord();
    // One byte too many: of 18 bytes 17 are kept. The server name below has 20 bytes and keeps 15,
    // so nothing of "tail" survives.
    r.mac = std::string(18, 'A');
    r.server_name = std::string(16, 'S') + "tail";
    CDeviceInfo d(r, 1);
    EXPECT_EQ(d.Mac, std::string(17, 'A'));
    EXPECT_EQ(d.ServerName, std::string(15, 'S'));
}

TEST(DeviceInfo, ACopyOwnsItsPorts)
{
    GuiState state;
    state.FoundDeviceList.push_back(std::make_unique<CDeviceInfo>(SampleRecord(), 1));
    state.FoundDeviceList[0]->Ports = { CPortInfo { 1, "left" }, CPortInfo { 2, "right" } };
    state.DeviceList.push_back(std::make_unique<CDeviceInfo>(*state.FoundDeviceList[0]));
    // Destroys the source device. Had the copy shared its ports instead of owning them, the reads
    // below would touch freed memory.
    state.FoundDeviceList.clear();
    CDeviceInfo& copy = *state.DeviceList[0];
    // ASSERT stops the test here, because the next line indexes the second port.
    ASSERT_EQ(copy.Ports.size(), 2u);
    EXPECT_EQ(copy.Ports[1].Description, "right");
}

TEST(DataModel, RecordsStartAsTheListsExpect)
{
    CComInfo entry;
    EXPECT_EQ(entry.AllPortsIdle, 1);
    CComPortInfo port(3);
    EXPECT_EQ(port.PortNumber, 3);
    // One sum covers three fields, which are all expected to start at zero.
    EXPECT_EQ(port.Created + port.CreateFailed + port.MissingCount, 0);
    CMonitorInfo target;
    EXPECT_EQ(target.Alive, 1);
    EXPECT_EQ(target.Mac, "00:00:00:00:00:00");
    // The monitor's COM number holds every COM number of the GUI.
    CMonitorPortInfo monitored(2, 256);
    // In 8 bits 256 would wrap to 0, so this member has to be wider than the port number.
    EXPECT_EQ(monitored.ComPort, 256);
    EXPECT_EQ(monitored.Monitored, 1);
    EXPECT_EQ(monitored.OpMode, 1);
    EXPECT_EQ(monitored.Interface, 1);
}

// Two known devices share the MAC ending in 66, and the lookup must return the earlier one,
// 10.0.0.2.
TEST(Lookups, FindTheFirstMatch)
{
    GuiState state;
    state.DeviceList.push_back(Device("00:11:22:33:44:55", "10.0.0.1", ""));
    state.DeviceList.push_back(Device("00:11:22:33:44:66", "10.0.0.2", ""));
    state.DeviceList.push_back(Device("00:11:22:33:44:66", "10.0.0.3", ""));
    state.FoundDeviceList.push_back(Device("00:11:22:33:44:77", "10.0.0.4", ""));
    EXPECT_EQ(FindDeviceByMac(state, "00:11:22:33:44:66")->IPv4, "10.0.0.2");
    // This MAC exists among the search results, which the lookup of known devices must not
    // consult.
    EXPECT_EQ(FindDeviceByMac(state, "00:11:22:33:44:77"), nullptr);
    EXPECT_EQ(FindFoundDeviceByMac(state, "00:11:22:33:44:77")->IPv4, "10.0.0.4");
    EXPECT_EQ(FindDeviceByMac(state, "00:11:22:33:44:5"), nullptr); // whole text only

    CDeviceInfo& d = *state.DeviceList[0];
    d.Ports = { CPortInfo { 1, "a" }, CPortInfo { 2, "b" } };
    EXPECT_EQ(FindDevicePortByNumber(d, 2)->Description, "b");
    EXPECT_EQ(FindDevicePortByNumber(d, 3), nullptr);
    EXPECT_EQ(FindPortByNumber(d.Ports, 257), nullptr); // 257 is not port 1
    // Like 257, -255 has the low byte 1 (-255 + 256 = 1). Both would find port 1 if the number
    // were narrowed to 8 bits before the comparison.
    EXPECT_EQ(FindPortByNumber(d.Ports, -255), nullptr);

    ComInfoList mappings;
    mappings.push_back(Mapping("192.168.1.20", { { 1, 3 }, { 2, 4 } }));
    mappings.push_back(Mapping("fe80::1", { { 1, 5 } }));
    state.Mappings.Load(std::move(mappings));
    const ComMappingView list = state.Mappings.ComMappingList();
    // Comparing pointers shows that the lookup returns the entry in the list itself and not a
    // copy.
    EXPECT_EQ(FindComInfoByIp(state, "fe80::1"), &list[1]);
    // IPv6 texts meet in normalised form; IPv4 texts byte for byte.
    EXPECT_EQ(FindComInfoByIp(state, "FE80:0:0::0001"), &list[1]);
    EXPECT_EQ(FindComInfoByIp(state, "192.168.001.020"), nullptr);
    EXPECT_EQ(FindComPortByPort(list[0], 2)->ComPort, 4);
    EXPECT_EQ(FindComPortByPort(list[0], 3), nullptr);

    auto target = std::make_unique<CMonitorInfo>();
    target->IP = "fe80::2";
    target->Ports = { CMonitorPortInfo(1, 0), CMonitorPortInfo(4, 9) };
    state.MonitorTargetList.push_back(std::move(target));
    CMonitorInfo* found = FindMonitorByIp(state, "fe80::0:2");
    // A null result must end the test before the next line dereferences it.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FindMonitorPortByNumber(*found, 4)->ComPort, 9);
    EXPECT_EQ(FindMonitorByIp(state, "fe80::3"), nullptr);
}

// An entry with the asking device's own MAC is left out, so a box does not conflict with itself.
// The second entry has no addresses, and the last row shows that two empty texts do not count as
// equal.
TEST(Uniqueness, CountSameIpByTable)
{
    DeviceInfoList others;
    others.push_back(Device("AA:00:00:00:00:01", "10.0.0.1", "fe80::1"));
    others.push_back(Device("AA:00:00:00:00:02", "", ""));
    struct Case {
        const char* mac;
        const char* ipv4;
        const char* ipv6;
        int same;
    } cases[] = {
        { "AA:00:00:00:00:09", "10.0.0.1", "", 1 },
        { "AA:00:00:00:00:09", "", "fe80::1", 1 },
        { "AA:00:00:00:00:09", "10.0.0.2", "fe80::2", 0 },
        { "AA:00:00:00:00:01", "10.0.0.1", "fe80::1", 0 }, // its own entry
        { "AA:00:00:00:00:09", "", "", 0 },                // empty addresses never conflict
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mac) + " " + c.ipv4 + " " + c.ipv6);
        // Device returns a temporary owner, which lives until the end of this full expression, so
        // the reference passed to CountSameIp stays valid during the call.
        EXPECT_EQ(CountSameIp(*Device(c.mac, c.ipv4, c.ipv6), others), c.same);
    }
}

// The MAC names the box that wants the address, and its own entry is exempt. Text that is no
// address, such as localhost, is never reported as used here.
TEST(Uniqueness, IpUsedByOtherDeviceByTable)
{
    GuiState state;
    state.DeviceList.push_back(Device("AA:00:00:00:00:01", "192.168.1.10", "fe80::1"));
    state.FoundDeviceList.push_back(Device("AA:00:00:00:00:02", "192.168.1.11", "fe80::2"));
    struct Case {
        const char* address;
        const char* mac;
        int used;
    } cases[] = {
        { "192.168.1.10", "AA:00:00:00:00:09", 1 }, { "192.168.1.10", "AA:00:00:00:00:01", 0 }, // the box itself
        { "fe80::1", "AA:00:00:00:00:09", 1 },      { "FE80:0::1", "AA:00:00:00:00:09", 1 }, // IPv6 compared normalised
        { "192.168.1.11", "AA:00:00:00:00:09", 0 }, // search results do not count
        { "fe80::2", "AA:00:00:00:00:09", 0 },      { "", "AA:00:00:00:00:09", 0 },
        { "localhost", "AA:00:00:00:00:09", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IpUsedByOtherDevice(state, c.address, c.mac), c.used);
    }
}

// Modes 1 to 4 share one step count; a mode outside them yields 0 instead of an error.
TEST(Helpers, ConfigJobStepCountByMode)
{
    for (int32_t mode : { 1, 2, 3, 4 })
        EXPECT_EQ(ConfigJobStepCount(mode), 82) << mode;
    for (int32_t mode : { -1, 0, 5, 6, 7 })
        EXPECT_EQ(ConfigJobStepCount(mode), 0) << mode;
}

// The list keeps insertion order and duplicates until it is told otherwise, so it starts as 9, 3,
// 9, 5.
TEST(ComNumberList, ListOperations)
{
    ComNumberList list;
    for (uint32_t n : { 9u, 3u, 9u, 5u })
        list.Append(n);
    EXPECT_TRUE(list.Contains(5));
    EXPECT_FALSE(list.Contains(4));
    EXPECT_TRUE(list.OccursAtLeastTwice(9));
    EXPECT_FALSE(list.OccursAtLeastTwice(3));
    // Removes one occurrence, the first, and leaves 3, 9, 5. The remaining 9 no longer counts as a
    // duplicate.
    EXPECT_TRUE(list.RemoveFirst(9));
    EXPECT_FALSE(list.OccursAtLeastTwice(9));
    // Removing an absent number reports false and leaves the list as it was.
    EXPECT_FALSE(list.RemoveFirst(4));
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), (std::vector<uint32_t> { 3, 9, 5 }));
    list.SortAscending();
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), (std::vector<uint32_t> { 3, 5, 9 }));
    list.Clear();
    EXPECT_TRUE(list.empty());
}
