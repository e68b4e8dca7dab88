// The add-device dialog's choice in COM mode: which rows start checked, every refusal of OK (made
// before anything is added), and the new mappings: one per box port, the lowest free numbers
// after the engine's COM map, queued at once; none at all when the numbers run out.
#include "com/add_com_choice.h"
#include "fake_channel.h"
#include "mapping_fixtures.h"

#include "com_set.h"
#include "gui_payloads.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zgui;
using namespace zgui::fakes;

namespace {

// Builds a found box from the few fields these tests read. The server name ends in the last two
// characters of `mac`, so "00:90:E8:00:00:02" gives "hall-02"; a `mac` shorter than two characters
// would make substr throw. Id is not set here, because ThreeFound numbers the boxes once they are
// in the list.
std::unique_ptr<CDeviceInfo> Box(const std::string& mac, const std::string& ipv4, const std::string& ipv6,
                                 uint8_t ports)
{
    auto d = std::make_unique<CDeviceInfo>();
    d->Mac = mac;
    d->IPv4 = ipv4;
    d->IPv6 = ipv6;
    d->ModelName = "NV540-" + std::to_string(ports);
    d->ServerName = "hall-" + mac.substr(mac.size() - 2);
    d->PortCount = ports;
    return d;
}

// Three found boxes (4, 2 and 2 ports); the first already has a mapping by its IPv4 address.
GuiState ThreeFound()
{
    GuiState state;
    state.FoundDeviceList.push_back(Box("00:90:E8:00:00:01", "192.168.1.10", "fe80::10", 4));
    state.FoundDeviceList.push_back(Box("00:90:E8:00:00:02", "192.168.1.11", "fe80::11", 2));
    state.FoundDeviceList.push_back(Box("00:90:E8:00:00:03", "192.168.1.12", "", 2));
    for (size_t i = 0; i < state.FoundDeviceList.size(); ++i)
        state.FoundDeviceList[i]->Id = uint16_t(i + 1);
    // COM1 is enabled and created already, so this mapping calls for no work and the pending list
    // starts empty.
    LoadMappings(state.Mappings, MappingBox("192.168.1.10", { MappingPort(1, 1, 1, 1) }));
    return state;
}

// Makes the dialog's own rows and then overwrites every start value, so a test can also check a
// row that would start unchecked. `checks` needs at least one value per row, since the index is
// not range-checked. `use_ipv6` has to match what is later passed to AddCheckedComs.
std::vector<AddDeviceRow> Checked(GuiState& state, std::vector<bool> checks, bool use_ipv6 = false)
{
    std::vector<AddDeviceRow> rows = AddDeviceRows(state, AddDeviceMode::Com, use_ipv6);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].checked = checks[i];
    return rows;
}

// The engine behind `channel` has a COM map holding `used`; it answers nothing else.
void ComMapHolds(FakeChannel& channel, std::vector<int> used)
{
    // The numbers are captured by value because the script runs later, after the argument of
    // ComMapHolds is gone. Every request gets the COM map as its reply under its own code, so a
    // test that cares what was asked must look at the frames sent.
    channel.script = [used](const SentFrame& f) {
        com::ComSet set;
        for (int n : used)
            set.add(n);
        return std::vector<ReplyFrame> { ReplyTo(f.code, guiwire::reply_com_map(guiwire::STATUS_OK, set)) };
    };
}

// Both ends are included: Range(1, 252) holds 252 numbers and leaves 253 to 256 free. A `first`
// above `last` gives an empty list.
std::vector<int> Range(int first, int last)
{
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

// Keeps the order of the ports in the entry, so comparing the result also checks which port got
// which number.
std::vector<uint16_t> ComNumbers(const CComInfo& entry)
{
    std::vector<uint16_t> numbers;
    for (const CComPortInfo& port : entry.Ports)
        numbers.push_back(port.ComPort);
    return numbers;
}

} // namespace

TEST(AddComChoice, BoxesWithAnAddressNotYetMappedStartChecked)
{
    GuiState state = ThreeFound();
    std::vector<AddDeviceRow> rows = AddDeviceRows(state, AddDeviceMode::Com, false);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].checked) << "its address is mapped";
    EXPECT_TRUE(rows[1].checked);
    EXPECT_TRUE(rows[2].checked);
    // One unchecked row is enough to make this false; here it is the first box, whose IPv4 address
    // ThreeFound mapped.
    EXPECT_FALSE(AllRowsPrechecked(rows));
    EXPECT_TRUE(AddDeviceRows(state, AddDeviceMode::Device, false)[0].checked)
        << "the device mode asks the device page, not the mappings";

    // The IPv6 view: the third box has no IPv6 address, and a mapping written in another form
    // of the first box's IPv6 address still counts as its.
    AppendMapping(state.Mappings, MappingBox("FE80:0:0::0010", { MappingPort(1, 2, 1, 1) }));
    rows = AddDeviceRows(state, AddDeviceMode::Com, true);
    EXPECT_FALSE(rows[0].checked);
    EXPECT_TRUE(rows[1].checked);
    EXPECT_FALSE(rows[2].checked) << "no address to map";

    // With no mappings left, only the lack of an address could keep a row unchecked. The IPv4 view
    // is used because all three boxes have an IPv4 address, while the third has no IPv6 one.
    state.Mappings.Load({});
    EXPECT_TRUE(AllRowsPrechecked(AddDeviceRows(state, AddDeviceMode::Com, false)));
}

// Every case starts from the same three boxes, changed by at most one step. In the last case
// COM255 is pending, so 253, 254 and 256 are free while the two checked boxes need four: the first
// could be served, the second could not, and neither may stay. The IPv6 case without a refusal
// needs exactly the four numbers 253 to 256.
TEST(AddComChoice, OkRefusesTheWholeChoiceWithTheFirstReasonThatApplies)
{
    struct Case {
        const char* name;
        std::vector<bool> checks;
        bool use_ipv6;
        // Runs before the rows are built, so the rows and the refusal see the same state. A null
        // function leaves the three boxes as they are.
        std::function<void(GuiState&)> change;
        std::string refusal;
    } cases[] = {
        { "nothing checked", { false, false, false }, false, nullptr, "ID_NO_DEVICE_SELECTED" },
        { "no IPv6 address", { false, true, true }, true, nullptr, "ID_NULL_IP6" },
        { "two found boxes clash, neither checked",
          { false, true, false },
          false,
          [](GuiState& s) { s.FoundDeviceList[2]->IPv4 = "192.168.1.10"; },
          "ID_DUPLICATE_IP" },
        { "already mapped, after a box that could be",
          { false, true, true },
          false,
          [](GuiState& s) { AppendMapping(s.Mappings, MappingBox("192.168.1.12", { MappingPort(1, 2) })); },
          "ID_SAME_IP4" },
        { "already mapped by IPv6, in another form",
          { false, true, false },
          true,
          [](GuiState& s) { AppendMapping(s.Mappings, MappingBox("FE80::0011", { MappingPort(1, 2) })); },
          "ID_SAME_IP6" },
        { "the IPv4 mapping does not bar the IPv6 address", { true, false, false }, true, nullptr, "" },
        { "too few numbers for the last box",
          { false, true, true },
          false,
          [](GuiState& s) { AppendMapping(s.Mappings, MappingBox("10.9.9.9", { MappingPort(1, 255) })); },
          "ID_NO_FREE_COM" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiState state = ThreeFound();
        if (c.change)
            c.change(state);
        // Taken after the change, since several changes add a pending mapping of their own. A copy
        // from before it would make an untouched state look altered.
        const std::vector<uint32_t> pending_before = Numbers(state.Mappings.PendingComList());
        const size_t mappings_before = state.Mappings.ComMappingList().size();
        // COM1 to COM252 used: four numbers are free (three when COM255 is pending).
        FakeChannel channel;
        ComMapHolds(channel, Range(1, 252));
        const AddComAnswer answer = AddCheckedComs(state, channel, Checked(state, c.checks, c.use_ipv6), c.use_ipv6);
        EXPECT_EQ(answer.message_key, c.refusal);
        // An empty key means the choice was accepted. The checks below demand an unchanged state,
        // so the accepted case has to leave the loop first.
        if (c.refusal.empty()) {
            EXPECT_EQ(answer.added, 1);
            continue;
        }
        EXPECT_EQ(answer.added, 0);
        EXPECT_EQ(state.Mappings.ComMappingList().size(), mappings_before) << "nothing of the choice is added";
        EXPECT_EQ(Numbers(state.Mappings.PendingComList()), pending_before) << "the numbers taken are given back";
        // No case reserves a number beforehand, so anything left here would come from the refused
        // choice.
        EXPECT_TRUE(state.Mappings.ReservedComList().empty());
    }
}

// The third case shows all sources together: the engine uses 1, a loaded mapping waits for 9 and
// 2, and an earlier add took 3. The lowest free numbers are then 4 to 7, so the two boxes get 4, 5
// and 6, 7, and 8 stays free.
TEST(AddComChoice, EveryPortOfEachBoxTakesTheLowestFreeNumberAfterTheEnginesMap)
{
    struct Case {
        const char* name;
        std::vector<int> used;          // the engine's COM map
        std::vector<uint32_t> pending;  // new ports of a mapping loaded before
        std::vector<uint32_t> reserved; // what one-port boxes an earlier Add COM took
        std::vector<bool> checks;
        std::vector<std::vector<uint16_t>> given; // per new entry
        std::vector<uint32_t> pending_after;
        std::vector<uint32_t> reserved_after;
    } cases[] = {
        { "COM1 to COM3 in use, a 4-port box",
          { 1, 2, 3 },
          {},
          {},
          { true, false, false },
          { { 4, 5, 6, 7 } },
          { 4, 5, 6, 7 },
          { 4, 5, 6, 7 } },
        { "two 2-port boxes",
          { 1, 2, 3 },
          {},
          {},
          { false, true, true },
          { { 4, 5 }, { 6, 7 } },
          { 4, 5, 6, 7 },
          { 4, 5, 6, 7 } },
        { "pending and reserved numbers are taken, the lists kept ascending",
          { 1 },
          { 9, 2 },
          { 3 },
          { false, true, true },
          { { 4, 5 }, { 6, 7 } },
          { 2, 3, 4, 5, 6, 7, 9 },
          { 3, 4, 5, 6, 7 } },
        { "the last free numbers",
          Range(1, 252),
          {},
          {},
          { true, false, false },
          { { 253, 254, 255, 256 } },
          { 253, 254, 255, 256 },
          { 253, 254, 255, 256 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiState state = ThreeFound();
        state.Mappings.Load({});
        if (!c.pending.empty()) {
            std::vector<CComPortInfo> ports;
            for (uint32_t n : c.pending)
                ports.push_back(MappingPort(uint8_t(ports.size() + 1), uint16_t(n)));
            LoadMappings(state.Mappings, MappingBox("10.0.9.1", ports));
        }
        ComNumberList used;
        for (int n : c.used)
            used.Append(uint32_t(n));
        // Reserved numbers cannot be set directly; each comes from really adding a one-port box,
        // which takes the lowest free number. The table must therefore list the numbers that this
        // yields: with 1 used and 2 pending, the box gets 3. The assertion at the end of the loop
        // stops a case whose setup came out differently.
        for (uint32_t n : c.reserved) {
            state.Mappings.TakeUsedComList(used);
            ComInfoList earlier;
            earlier.push_back(FoundBox("10.0.8." + std::to_string(n), 1));
            ASSERT_TRUE(state.Mappings.AddFoundBoxes(std::move(earlier)));
            ASSERT_EQ(state.Mappings.ComMappingList().back().Ports[0].ComPort, n);
        }
        // New entries go after the existing ones, so this count is the index of the first. In the
        // third case it is 2, one loaded box and one earlier add, and the new boxes are at 2 and
        // 3.
        const size_t before = state.Mappings.ComMappingList().size();
        FakeChannel channel;
        ComMapHolds(channel, c.used);
        const AddComAnswer answer = AddCheckedComs(state, channel, Checked(state, c.checks), false);
        ASSERT_EQ(answer.message_key, "");
        ASSERT_EQ(answer.added, int(c.given.size()));
        const ComMappingView mappings = state.Mappings.ComMappingList();
        // Stops the test before the loop below would index past the end of the mappings.
        ASSERT_EQ(mappings.size(), before + c.given.size());
        for (size_t i = 0; i < c.given.size(); ++i)
            EXPECT_EQ(ComNumbers(mappings[before + i]), c.given[i]);
        EXPECT_EQ(Numbers(state.Mappings.PendingComList()), c.pending_after);
        EXPECT_EQ(Numbers(state.Mappings.ReservedComList()), c.reserved_after);
        // One request for two boxes as well as for one: the map is read once for the whole choice.
        ASSERT_EQ(channel.sent().size(), 1u);
        EXPECT_EQ(channel.sent()[0].code, guiwire::GUI_REQ_COM_MAP_QUERY) << "nothing is created yet";
    }
}

TEST(AddComChoice, TheEntryDescribesTheBoxByTheAddressShown)
{
    for (bool use_ipv6 : { false, true }) {
        SCOPED_TRACE(use_ipv6);
        GuiState state = ThreeFound();
        // Without this the list would hold two entries and the new one would not be at index 0.
        state.Mappings.Load({});
        FakeChannel channel;
        ComMapHolds(channel, {});
        ASSERT_EQ(AddCheckedComs(state, channel, Checked(state, { false, true, false }, use_ipv6), use_ipv6).added, 1);
        ASSERT_EQ(state.Mappings.ComMappingList().size(), 1u);
        const CComInfo& entry = state.Mappings.ComMappingList()[0];
        EXPECT_EQ(entry.Id, 2);
        EXPECT_EQ(entry.ModelName, "NV540-2");
        EXPECT_EQ(entry.ServerName, "hall-02");
        EXPECT_EQ(entry.IP, use_ipv6 ? "fe80::11" : "192.168.1.11");
        EXPECT_EQ(entry.AddressKind, use_ipv6 ? ADDRESS_KIND_IPV6 : ADDRESS_KIND_IPV4);
        EXPECT_EQ(entry.PortCount, 2);
        ASSERT_EQ(entry.Ports.size(), 2u);
        for (uint8_t p = 0; p < 2; ++p) {
            EXPECT_EQ(entry.Ports[p].PortNumber, p + 1);
            EXPECT_EQ(entry.Ports[p].Enabled, 1);
            // The port is switched on but does not exist in the engine yet, which is what makes it
            // pending for a later apply.
            EXPECT_EQ(entry.Ports[p].Created, 0);
            EXPECT_EQ(entry.Ports[p].CreateFailed, 0);
        }
    }
}

TEST(AddComChoice, ARowWhoseBoxLeftTheSearchResultsAddsNothing)
{
    GuiState state = ThreeFound();
    // The rows are made while all three boxes are still found, so the second row stays checked
    // after its box is gone.
    std::vector<AddDeviceRow> rows = Checked(state, { false, true, true });
    state.FoundDeviceList.erase(state.FoundDeviceList.begin() + 1); // a new search dropped it
    FakeChannel channel;
    ComMapHolds(channel, { 1 });
    const AddComAnswer answer = AddCheckedComs(state, channel, rows, false);
    EXPECT_EQ(answer.added, 1);
    ASSERT_EQ(state.Mappings.ComMappingList().size(), 2u);
    EXPECT_EQ(state.Mappings.ComMappingList()[1].IP, "192.168.1.12");
    // The box that vanished takes no numbers: with COM1 in use the remaining one gets 2 and 3, not
    // 4 and 5.
    EXPECT_EQ(ComNumbers(state.Mappings.ComMappingList()[1]), (std::vector<uint16_t> { 2, 3 }));
}
