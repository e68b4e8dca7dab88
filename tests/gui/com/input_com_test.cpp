// The Add COM by IP dialog's decisions: the port-count items per language, the typed address
// (checked strictly, normalised, compared normalised with the mappings) and the new entry's COM
// numbers (the lowest free ones, queued at once; none added when too few are free).
#include "com/input_com.h"
#include "files/language_file.h"
#include "files/language_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zgui;

namespace {

// "个端口" as the language file holds it (hex of its UTF-8 bytes).
const char* const CHINESE_PORT_HEX = "E4B8AAE7ABAFE58FA3";
// The nine bytes that CHINESE_PORT_HEX spells, written as escapes. Expected items are built from
// this constant, so they match just when the hex value from the language file has been turned back
// into text.
const std::string CHINESE_PORT = "\xE4\xB8\xAA\xE7\xAB\xAF\xE5\x8F\xA3";

// Builds a language file in memory with an English section in plain text and a ChineseS section in
// hex. The Chinese ID_S is 73, the hex of "s", so that section has a plural ending as well. A
// missing ending in the Chinese items therefore comes from the rule about the language name and
// not from a missing text.
LanguageFile Texts()
{
    LanguageFile texts;
    texts.LoadText(std::string("[English]\nID_PORT_LOWER_CASE=port\nID_S=s\n[ChineseS]\nID_PORT_LOWER_CASE=")
                   + CHINESE_PORT_HEX + "\nID_S=73\n");
    return texts;
}

// Makes a one-port mapping whose port is enabled and already created, so loading it leaves nothing
// waiting. A test that wants a waiting port sets Created back to 0 before it loads the entry. The
// caller owns the result.
std::unique_ptr<CComInfo> Mapping(const std::string& ip, uint32_t kind, uint16_t com)
{
    auto entry = std::make_unique<CComInfo>();
    entry->IP = ip;
    entry->AddressKind = kind;
    entry->PortCount = 1;
    CComPortInfo port(1);
    port.ComPort = com;
    port.Created = 1;
    port.Enabled = 1;
    entry->Ports.push_back(port);
    return entry;
}

// COM numbers the engine reports in use, after those it reported before.
void Used(GuiState& state, std::initializer_list<uint32_t> numbers)
{
    // Starts from a copy of the present list, so that numbers given in earlier calls are still
    // part of the report handed over below. Without the copy, UsedUpTo, which calls this once per
    // number, would hand over a list of one number each time.
    ComNumberList used = state.Mappings.UsedComList();
    for (uint32_t n : numbers)
        used.Append(n);
    state.Mappings.TakeUsedComList(used);
}

// Marks COM1 up to and including last as used. With 0 the loop does not run and nothing is marked;
// with 255 the one number left in the range is 256.
void UsedUpTo(GuiState& state, uint32_t last)
{
    for (uint32_t n = 1; n <= last; ++n)
        Used(state, { n });
}

// The mappings ZERN.ini held.
void Load(GuiState& state, std::vector<std::unique_ptr<CComInfo>> entries)
{
    // The entries are owned through unique_ptr, so they are moved from the vector into the list
    // type that Load takes, in the same order.
    ComInfoList list;
    for (auto& entry : entries)
        list.push_back(std::move(entry));
    state.Mappings.Load(std::move(list));
}

std::vector<std::unique_ptr<CComInfo>> Entries(std::unique_ptr<CComInfo> a, std::unique_ptr<CComInfo> b = nullptr,
                                               std::unique_ptr<CComInfo> c = nullptr)
{
    std::vector<std::unique_ptr<CComInfo>> entries;
    // The elements of an initializer list are const and a unique_ptr cannot be copied, so the loop
    // goes over the addresses of the parameters and moves from them. Parameters left at nullptr
    // are skipped, which lets a test pass one, two or three entries.
    for (auto* entry : { &a, &b, &c })
        if (*entry)
            entries.push_back(std::move(*entry));
    return entries;
}

// Gives the COM numbers in the order of the ports, so a comparison with the result checks the
// order as well as the numbers.
std::vector<uint16_t> ComNumbers(const CComInfo& entry)
{
    std::vector<uint16_t> numbers;
    for (const CComPortInfo& port : entry.Ports)
        numbers.push_back(port.ComPort);
    return numbers;
}

std::vector<uint32_t> Numbers(const ComNumberList& list) { return { list.begin(), list.end() }; }

} // namespace

// Both sections define an ending, so the outcome turns on the language name passed to
// LanguageTexts. The items stand for 1, 2, 4 and 8 ports at positions 0 to 3; the tests below pass
// those positions to AddComByAddress. Even in English the item for one port takes no ending.
TEST(InputCom, ThePluralEndingIsOnlyForTheLanguageNamedExactlyEnglish)
{
    const LanguageFile texts = Texts();
    EXPECT_EQ(PortCountItems(LanguageTexts(texts, "English")),
              (std::vector<std::string> { "1 port", "2 ports", "4 ports", "8 ports" }));
    EXPECT_EQ(PortCountItems(LanguageTexts(texts, "ChineseS")),
              (std::vector<std::string> { "1 " + CHINESE_PORT, "2 " + CHINESE_PORT, "4 " + CHINESE_PORT,
                                          "8 " + CHINESE_PORT }));
    // The file's section names match in any case, the ending's rule does not.
    EXPECT_EQ(PortCountItems(LanguageTexts(texts, "english")),
              (std::vector<std::string> { "1 port", "2 port", "4 port", "8 port" }));
}

// Each typed text is given to an empty state, so a refusal can come from the address check alone
// and not from a duplicate or a lack of COM numbers.
TEST(InputCom, TheTypedAddressIsCheckedStrictlyAndKeptNormalised)
{
    struct Case {
        std::string typed;
        std::string refusal;
        // Defaults to empty because a refused address leaves the answer's address empty. The
        // refused rows below can then stop after the message key.
        std::string stored = {};
        uint32_t kind = ADDRESS_KIND_IPV4;
    } cases[] = {
        { "192.168.1.10", "", "192.168.1.10" },
        { "FE80:0000:0000:0000:0290:E8FF:FE00:0001", "", "fe80::290:e8ff:fe00:1", ADDRESS_KIND_IPV6 },
        { "2001:db8:0:0:1::1%eth0", "", "2001:db8::1:0:0:1", ADDRESS_KIND_IPV6 },
        { "::FFFF:10.0.0.1", "", "10.0.0.1" }, // an IPv4-mapped address is the IPv4 box
        { "::ffff:192.168.1.255", "ID_INVALID_IP" },
        { "", "ID_INVALID_IP" },
        { "box.local", "ID_INVALID_IP" },
        { "192.168.001.010", "ID_INVALID_IP" }, // leading zeros read as octal elsewhere: refused
        { "192.168.1.255", "ID_INVALID_IP" },
        { "10.1", "ID_INVALID_IP" },
        { "::1", "ID_INVALID_IP" },
        { "fe80::g", "ID_INVALID_IP" },
    };
    const LanguageFile texts = Texts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        GuiState state;
        // Item 0 is the choice of one port, which is why a single port with the model name "1
        // port" is expected below.
        const InputComAnswer answer = AddComByAddress(state, LanguageTexts(texts, "English"), c.typed, 0);
        EXPECT_EQ(answer.message_key, c.refusal);
        EXPECT_EQ(answer.added, c.refusal.empty());
        EXPECT_EQ(answer.focus_address, !c.refusal.empty());
        EXPECT_EQ(answer.address, c.stored);
        if (!c.refusal.empty()) {
            EXPECT_TRUE(state.Mappings.ComMappingList().empty());
            EXPECT_TRUE(state.Mappings.PendingComList().empty());
            // A refused address has added no entry, so the checks below, which index the first
            // one, must not run.
            continue;
        }
        // Has to be an ASSERT, because the next line indexes the list and would read past its end
        // if nothing had been added.
        ASSERT_EQ(state.Mappings.ComMappingList().size(), 1u);
        const CComInfo& entry = state.Mappings.ComMappingList()[0];
        EXPECT_EQ(entry.IP, c.stored);
        EXPECT_EQ(entry.AddressKind, c.kind);
        EXPECT_EQ(entry.Id, 0);
        EXPECT_EQ(entry.ModelName, "1 port");
        EXPECT_EQ(entry.PortCount, 1);
        ASSERT_EQ(entry.Ports.size(), 1u);
        EXPECT_EQ(entry.Ports[0].PortNumber, 1);
        // The state is new and no number is in use, so the lowest free one is COM1.
        EXPECT_EQ(entry.Ports[0].ComPort, 1);
        // Not created but enabled: the entry is listed at once, while the port itself still waits
        // in the pending list to be made.
        EXPECT_EQ(entry.Ports[0].Created, 0);
        EXPECT_EQ(entry.Ports[0].Enabled, 1);
        EXPECT_EQ(entry.Ports[0].CreateFailed, 0);
    }
}

TEST(InputCom, AnAddressAlreadyMappedIsRefusedInWhateverFormItIsTyped)
{
    struct Case {
        std::string typed;
        std::string refusal;
        std::string shown;
    } cases[] = {
        { "192.168.1.10", "ID_SAME_IP4", "192.168.1.10" },
        { "fe80:0:0:0:0:0:0:0001", "ID_SAME_IP6", "fe80::1" },
        { "FE80::0001%2", "ID_SAME_IP6", "fe80::1" },
        { "2001:DB8::0A", "ID_SAME_IP6", "2001:db8::a" }, // stored as the file had it, not normalised
        { "::ffff:192.168.1.10", "ID_SAME_IP4", "192.168.1.10" },
        { "192.168.1.11", "", "192.168.1.11" },
    };
    const LanguageFile texts = Texts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        GuiState state;
        Load(state,
             Entries(Mapping("192.168.1.10", ADDRESS_KIND_IPV4, 1), Mapping("fe80::1", ADDRESS_KIND_IPV6, 2),
                     Mapping("2001:0db8:0000::000a", ADDRESS_KIND_IPV6, 3)));
        // The loaded ports count as created, so their numbers are reported as used too. The
        // accepted case then takes COM4 and COM5.
        Used(state, { 1, 2, 3 });
        // Item 1 asks for two ports, so the accepted address adds one mapping to the three and two
        // numbers to the pending list.
        const InputComAnswer answer = AddComByAddress(state, LanguageTexts(texts, "English"), c.typed, 1);
        EXPECT_EQ(answer.message_key, c.refusal);
        // Unlike an invalid address, a duplicate does not ask for the focus to go back to the
        // address field.
        EXPECT_FALSE(answer.focus_address);
        EXPECT_EQ(answer.address, c.shown) << "the field shows the normalised text";
        EXPECT_EQ(state.Mappings.ComMappingList().size(), c.refusal.empty() ? 4u : 3u);
        EXPECT_EQ(state.Mappings.PendingComList().size(), c.refusal.empty() ? 2u : 0u);
    }
}

// Used, pending and reserved numbers are set up in that order and then one box is added. The mixed
// case goes: 1 is used, 2 and 9 are pending, 3 is reserved, so eight ports take 4 to 8, skip 9 and
// go on with 10 to 12.
TEST(InputCom, EachPortTakesTheLowestFreeNumberQueuedAtTheBack)
{
    struct Case {
        const char* name;
        uint32_t used_up_to; // COM1 to this are used
        std::initializer_list<uint32_t> used;
        std::initializer_list<uint32_t> pending;  // new ports of a mapping loaded before
        std::initializer_list<uint32_t> reserved; // what one-port boxes an earlier Add COM took
        // Position in the port-count list, not the count itself: 0, 1, 2 and 3 mean 1, 2, 4 and 8
        // ports.
        size_t item;
        std::vector<uint16_t> given;
        std::string model;
    } cases[] = {
        { "COM1 to COM3 used", 3, {}, {}, {}, 2, { 4, 5, 6, 7 }, "4 ports" },
        { "a gap between used numbers", 0, { 1, 3 }, {}, {}, 1, { 2, 4 }, "2 ports" },
        { "pending and reserved are taken too",
          0,
          { 1 },
          { 9, 2 },
          { 3 },
          3,
          { 4, 5, 6, 7, 8, 10, 11, 12 },
          "8 ports" },
        { "the last number", 255, {}, {}, {}, 0, { 256 }, "1 port" },
    };
    const LanguageFile texts = Texts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiState state;
        if (c.pending.size() != 0) {
            auto loaded = std::make_unique<CComInfo>();
            loaded->IP = "10.0.9.1";
            for (uint32_t n : c.pending) {
                // The size is read before the port is added, so the ports are numbered from 1.
                CComPortInfo port(uint8_t(loaded->Ports.size() + 1));
                port.ComPort = uint16_t(n);
                port.Enabled = 1;
                loaded->Ports.push_back(port);
            }
            Load(state, Entries(std::move(loaded)));
        }
        UsedUpTo(state, c.used_up_to);
        Used(state, c.used);
        // Must come after the used and pending numbers are in place, because the added box picks
        // its own number. With 1 used and 2 and 9 pending it gets 3, and the ASSERT below confirms
        // that the setup reached the number the case names.
        for (uint32_t n : c.reserved) {
            ComInfoList found;
            found.push_back(std::make_unique<CComInfo>());
            found.back()->IP = "10.0.8." + std::to_string(n);
            found.back()->PortCount = 1;
            ASSERT_TRUE(state.Mappings.AddFoundBoxes(std::move(found)));
            ASSERT_EQ(state.Mappings.ComMappingList().back().Ports[0].ComPort, n);
        }
        // Taken after the whole setup, so the final comparison covers just what this one call
        // appended.
        const std::vector<uint32_t> pending_before = Numbers(state.Mappings.PendingComList());
        const size_t before = state.Mappings.ComMappingList().size();

        ASSERT_TRUE(AddComByAddress(state, LanguageTexts(texts, "English"), "10.0.0.5", c.item).added);
        ASSERT_EQ(state.Mappings.ComMappingList().size(), before + 1);
        const CComInfo& entry = state.Mappings.ComMappingList().back();
        EXPECT_EQ(ComNumbers(entry), c.given);
        EXPECT_EQ(entry.ModelName, c.model);
        EXPECT_EQ(entry.PortCount, c.given.size());
        for (size_t i = 0; i < entry.Ports.size(); ++i)
            EXPECT_EQ(entry.Ports[i].PortNumber, i + 1);
        std::vector<uint32_t> expected_pending = pending_before;
        expected_pending.insert(expected_pending.end(), c.given.begin(), c.given.end());
        EXPECT_EQ(Numbers(state.Mappings.PendingComList()), expected_pending) << "appended at the back, in port order";
    }
}

// Four ports are asked for with none free and with three free. The second case matters more: some
// numbers could be handed out before the shortage shows, and none of them may stay in the pending
// list.
TEST(InputCom, TooFewFreeNumbersAddNothing)
{
    const LanguageFile texts = Texts();
    for (uint32_t free_numbers : { 0u, 3u }) {
        SCOPED_TRACE(free_numbers);
        GuiState state;
        auto waiting = Mapping("192.168.1.11", ADDRESS_KIND_IPV4, 7); // COM7 still to be made
        waiting->Ports[0].Created = 0;
        Load(state, Entries(Mapping("192.168.1.10", ADDRESS_KIND_IPV4, 1), std::move(waiting)));
        // With three free this marks COM1 to COM253, leaving 254, 255 and 256. COM7 lies in the
        // used range as well as in the pending list, so it does not lower the count of free
        // numbers.
        UsedUpTo(state, 256 - free_numbers);
        const InputComAnswer answer = AddComByAddress(state, LanguageTexts(texts, "English"), "192.168.1.20", 2);
        EXPECT_EQ(answer.message_key, "ID_NO_FREE_COM");
        EXPECT_FALSE(answer.added);
        EXPECT_EQ(answer.address, "192.168.1.20");
        EXPECT_EQ(state.Mappings.ComMappingList().size(), 2u);
        EXPECT_EQ(Numbers(state.Mappings.PendingComList()), (std::vector<uint32_t> { 7 }))
            << "the numbers taken are given back";
    }
}

TEST(InputCom, AnItemOutsideTheListAddsNothing)
{
    GuiState state;
    // The valid positions are 0 to 3, so 4 is the first one past the end. The temporary from
    // Texts() lives until the whole statement is done, so it is still there while the call reads
    // the texts.
    const InputComAnswer answer = AddComByAddress(state, LanguageTexts(Texts(), "English"), "192.168.1.20", 4);
    EXPECT_FALSE(answer.added);
    EXPECT_TRUE(state.Mappings.ComMappingList().empty());
    EXPECT_TRUE(state.Mappings.PendingComList().empty());
}
