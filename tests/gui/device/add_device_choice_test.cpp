// The add-device dialog's choice in device mode: which rows start checked, every refusal of OK
// (checked before anything is added), and the copies that join the device page.
#include "device/add_device_choice.h"

#include <gtest/gtest.h>

using namespace zgui;

namespace {

// Makes a box with a fixed model name and Id 0. A test that needs other values sets them
// afterwards.
std::unique_ptr<CDeviceInfo> Box(const std::string& mac, const std::string& ipv4, const std::string& ipv6 = "")
{
    auto d = std::make_unique<CDeviceInfo>();
    d->Mac = mac;
    d->IPv4 = ipv4;
    d->IPv6 = ipv6;
    d->ModelName = "NV540-2";
    d->Id = 0;
    return d;
}

// Three found boxes; the first is already on the device page.
GuiState ThreeFound()
{
    GuiState state;
    state.FoundDeviceList.push_back(Box("00:90:E8:00:00:01", "192.168.1.10", "fe80::10"));
    state.FoundDeviceList.push_back(Box("00:90:E8:00:00:02", "192.168.1.11", "fe80::11"));
    state.FoundDeviceList.push_back(Box("00:90:E8:00:00:03", "192.168.1.12"));
    // The found boxes get Ids from 1 upwards, while the copy on the device page keeps 0. The first
    // box is still recognised as listed, so the match does not rest on the Id.
    for (size_t i = 0; i < state.FoundDeviceList.size(); ++i)
        state.FoundDeviceList[i]->Id = uint16_t(i + 1);
    state.DeviceList.push_back(Box("00:90:E8:00:00:01", "192.168.1.10", "fe80::10"));
    return state;
}

// Takes the rows the dialog would show and replaces their starting checks with those of the test.
// checks needs an entry for each row, as it is indexed without a bounds check.
std::vector<AddDeviceRow> Checked(GuiState& state, std::vector<bool> checks, bool use_ipv6 = false)
{
    std::vector<AddDeviceRow> rows = AddDeviceRows(state, AddDeviceMode::Device, use_ipv6);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].checked = checks[i];
    return rows;
}

} // namespace

TEST(AddDeviceChoice, BoxesNotYetOnTheDevicePageStartChecked)
{
    GuiState state = ThreeFound();
    std::vector<AddDeviceRow> rows = AddDeviceRows(state, AddDeviceMode::Device, false);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].checked);
    EXPECT_TRUE(rows[1].checked);
    EXPECT_TRUE(rows[2].checked);
    EXPECT_EQ(rows[1].number, "2");
    EXPECT_EQ(rows[1].address, "192.168.1.11");
    EXPECT_FALSE(AllRowsPrechecked(rows));
    // The third box was made without an IPv6 address. It still gets a row, with an empty address,
    // and is refused when OK is pressed with it checked.
    EXPECT_EQ(AddDeviceRows(state, AddDeviceMode::Device, true)[2].address, "") << "no IPv6 address to show";

    // With the device page empty no found box is listed yet, so all three rows start checked.
    state.DeviceList.clear();
    EXPECT_TRUE(AllRowsPrechecked(AddDeviceRows(state, AddDeviceMode::Device, false)));
    EXPECT_FALSE(AllRowsPrechecked({})) << "an empty list leaves the box as it is";
}

// A listed box with the same MAC and address gives the ID_SAME_IP keys, and an address held by a
// box with another MAC gives ID_DUPLICATE_IP. The found boxes are also compared with each other,
// whether checked or not.
TEST(AddDeviceChoice, OkRefusesTheWholeChoiceWithTheFirstReasonThatApplies)
{
    struct Case {
        const char* name;
        std::vector<bool> checks;
        bool use_ipv6;
        // Alters the fixture before the rows are built; nullptr leaves it as ThreeFound made it.
        std::function<void(GuiState&)> change;
        std::string refusal;
    } cases[] = {
        { "nothing checked", { false, false, false }, false, nullptr, "ID_NO_DEVICE_SELECTED" },
        { "no IPv6 address", { false, false, true }, true, nullptr, "ID_NULL_IP6" },
        { "no IPv4 address",
          { false, true, false },
          false,
          [](GuiState& s) { s.FoundDeviceList[1]->IPv4 = ""; },
          "ID_NULL_IP4" },
        { "two found boxes clash, neither checked",
          { false, false, true },
          false,
          [](GuiState& s) { s.FoundDeviceList[1]->IPv4 = "192.168.1.10"; },
          "ID_DUPLICATE_IP" },
        { "already on the page", { true, true, false }, false, nullptr, "ID_SAME_IP4" },
        { "already on the page, IPv6 view", { true, false, false }, true, nullptr, "ID_SAME_IP6" },
        { "a listed device has the address",
          { false, true, true },
          false,
          [](GuiState& s) { s.DeviceList[0]->IPv4 = "192.168.1.12"; },
          "ID_DUPLICATE_IP" },
        { "IPv6 addresses compared normalised",
          { false, true, false },
          true,
          [](GuiState& s) { s.DeviceList[0]->IPv6 = "FE80:0::11"; },
          "ID_DUPLICATE_IP" },
        { "a good choice", { false, true, true }, false, nullptr, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiState state = ThreeFound();
        // Calling an empty std::function throws, so the rows without a change have to skip this.
        if (c.change)
            c.change(state);
        std::vector<AddDeviceRow> rows = Checked(state, c.checks, c.use_ipv6);
        EXPECT_EQ(CheckAddDevices(state, rows, c.use_ipv6), c.refusal);
        EXPECT_EQ(state.DeviceList.size(), 1u) << "checking adds nothing";
    }
}

TEST(AddDeviceChoice, CheckedBoxesJoinAsCopiesWithTheirFamilyAndComNumbers)
{
    GuiState state = ThreeFound();
    auto mapping = std::make_unique<CComInfo>();
    // This is the IPv6 address of the second found box, so its COM numbers turn up when the box is
    // added by IPv6.
    mapping->IP = "fe80::11";
    mapping->Ports = { CComPortInfo(1), CComPortInfo(2) };
    mapping->Ports[0].ComPort = 5;
    mapping->Ports[0].Created = 1;
    mapping->Ports[1].ComPort = 6;
    mapping->Ports[1].Created = 1;
    ComInfoList mappings;
    mappings.push_back(std::move(mapping));
    state.Mappings.Load(std::move(mappings));
    // An old value on the found box shows that the copy's COM numbers are worked out from the
    // mappings when it is added, not carried over from the search result.
    state.FoundDeviceList[1]->ComNumbers = "stale";

    std::vector<AddDeviceRow> rows = Checked(state, { false, true, false }, true);
    ASSERT_EQ(CheckAddDevices(state, rows, true), "");
    // The return value is the number of boxes added, here the one checked row.
    EXPECT_EQ(AddCheckedDevices(state, rows, true), 1);
    ASSERT_EQ(state.DeviceList.size(), 2u);
    const CDeviceInfo& added = *state.DeviceList[1];
    EXPECT_EQ(added.Mac, "00:90:E8:00:00:02");
    // Records the family the box was added by: 1 for the IPv6 view here, 0 for the IPv4 view
    // below.
    EXPECT_EQ(added.ListedByIPv6, 1u);
    EXPECT_EQ(added.ComNumbers, "5,6");
    EXPECT_EQ(state.FoundDeviceList[1]->ListedByIPv6, 0u) << "the search result is not changed";

    rows = Checked(state, { false, false, true }, false);
    EXPECT_EQ(AddCheckedDevices(state, rows, false), 1);
    EXPECT_EQ(state.DeviceList[2]->ListedByIPv6, 0u);
    EXPECT_EQ(state.DeviceList[2]->ComNumbers, "") << "no mapping at its address";
}
