// The COM apply step against a scripted engine that keeps its COM ports: screening of new
// mappings, creates, disables, deletions from their records, refusals reported and retried, the
// save of ZERN.ini and its failure, and the COM numbers the device and monitor lists show.
#include "com_apply_at_once.h"
#include "com/com_manage.h"
#include "com_engine.h"
#include "fake_channel.h"
#include "file_faults.h"
#include "files/com_mapping_file.h"
#include "gui_fakes.h"
#include "mapping_fixtures.h"

#include "com_set.h"
#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// The flags say what the mapping believes, not what the engine holds. The ports of the scripted
// engine are set apart from them, so a test can have a mapping marked created whose port is gone.
CComPortInfo Port(uint8_t number, uint16_t com, uint8_t enabled, uint8_t created)
{
    return MappingPort(number, com, enabled, created);
}
CComPortInfo NewPort(uint8_t number, uint16_t com) { return MappingPort(number, com); }
CComPortInfo LivePort(uint8_t number, uint16_t com) { return MappingPort(number, com, 1, 1); }

// A box with its port mappings after those loaded so far; what their flags call for is pending.
void AddBox(GuiState& state, const std::string& ip, std::initializer_list<CComPortInfo> ports)
{
    // The order of the calls matters to the tests: when two new mappings want the same number, the
    // one added first gets it.
    AppendMapping(state.Mappings, MappingBox(ip, ports));
}

// Each text is its own key, so that a test reads which message came.
LanguageFile KeyTexts()
{
    LanguageFile file;
    file.LoadText("[Language]\nID_NUMBER=1\n0=English\n[English]\n"
                  "ID_COM_USED_IN_OS=ID_COM_USED_IN_OS\nID_DUPLICATE_COM=ID_DUPLICATE_COM\n"
                  "ID_CREATE_COM_FAILED=ID_CREATE_COM_FAILED\nID_DISABLE_COM_FAILED=ID_DISABLE_COM_FAILED\n"
                  "ID_REMOVE_COM_FAILED=ID_REMOVE_COM_FAILED\n");
    return file;
}

// One apply with its files and fakes.
struct Rig {
    // Members are initialised in the order they are declared, and the path of ZERN.ini is built
    // from `env`, so `env` has to stay above it.
    ztest::TestEnv env;
    GuiState state;
    ComEngine engine;
    FakeInfoLog log;
    MessageLog messages;
    LanguageFile language = KeyTexts();
    std::string zern_ini = env.root() + "/ZERN.ini";

    // Does one apply and then turns its report into messages. The request list, the log and the
    // messages all grow from one call to the next, so a test that applies twice must clear them or
    // expect both rounds.
    ComApplyReport Apply()
    {
        ComApplyReport report = ApplyComChanges(state, engine.channel, zern_ini, log);
        messages.Record(ComApplyMessages(report, LanguageTexts(language, "English")));
        return report;
    }

    // The messages shown, as "E|I|P:" and the text.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const auto& [kind, text] : messages.messages)
            out.push_back(std::string(kind == MessageKind::Error             ? "E:"
                                          : kind == MessageKind::Information ? "I:"
                                                                             : "P:")
                          + text);
        return out;
    }

    std::string SavedFile() const { return ztest::read_file(zern_ini); }
};

// Both indexes are positions from 0, not port numbers: PortOf(state, 0, 1) is the second port of
// the first box, which these tests number 2.
const CComPortInfo& PortOf(const GuiState& state, size_t box, size_t port)
{
    return state.Mappings.ComMappingList()[box].Ports[port];
}

} // namespace

// The engine holds COM3 and COM4. COM7 is wanted by two boxes and COM9 by two ports of one box, so
// each is created once and its second claimant is disabled. COM4 is wanted anew while another
// mapping already holds it; that counts as in use in the system, not as a duplicate.
TEST(ComApply, NewMappingsAreScreenedAgainstTheMappingsAndTheSystemNotTheView)
{
    Rig rig;
    rig.engine.ports = { 3, 4 };
    AddBox(rig.state, "10.0.0.1", { NewPort(1, 7), NewPort(2, 3) });
    AddBox(rig.state, "10.0.0.2", { NewPort(1, 7) }); // COM7 again
    AddBox(rig.state, "10.0.0.3", { LivePort(1, 4) });
    AddBox(rig.state, "10.0.0.4", { NewPort(1, 4), NewPort(2, 9), NewPort(3, 9) });

    const ComApplyReport report = rig.Apply();

    // Only the first claimant of each free number is created, and never by a rebuild.
    EXPECT_EQ(rig.engine.Requests(), (std::vector<std::string> { "create 7", "create 9" }));
    EXPECT_EQ(
        rig.log.lines,
        (std::vector<std::string> { "COM Port Added: 10.0.0.1,Port1,COM7", "COM Port Added: 10.0.0.4,Port2,COM9" }));
    EXPECT_EQ(PortOf(rig.state, 0, 0).Created, 1);
    EXPECT_EQ(PortOf(rig.state, 0, 1).Enabled, 0) << "COM3 is in use in the system";
    EXPECT_EQ(PortOf(rig.state, 1, 0).Enabled, 0) << "COM7 went to the first mapping";
    EXPECT_EQ(PortOf(rig.state, 1, 0).Created, 0);
    EXPECT_EQ(PortOf(rig.state, 2, 0).Enabled, 1) << "the mapping that holds COM4 keeps it";
    EXPECT_EQ(PortOf(rig.state, 3, 0).Enabled, 0);
    EXPECT_EQ(PortOf(rig.state, 3, 2).Enabled, 0);
    EXPECT_EQ(Numbers(report.used_in_os), (std::vector<uint32_t> { 3, 4 }));
    EXPECT_EQ(Numbers(report.duplicate), (std::vector<uint32_t> { 7, 9 }));
    // A refused mapping is switched off, so it no longer waits for anything and the next apply
    // does not try it again.
    EXPECT_TRUE(rig.state.Mappings.PendingComList().empty());

    // Saved with the refused mappings disabled, then reported.
    const ComInfoList saved = ParseComMappings(rig.SavedFile(), ComMappingSource::ImportFile, "ZERN.ini");
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[1]->Ports[0].Enabled, 0);
    EXPECT_EQ(saved[0]->Ports[0].Enabled, 1);
    EXPECT_EQ(rig.Shown(),
              (std::vector<std::string> { "E:ID_COM_USED_IN_OS\n\nCOM3\nCOM4", "I:ID_DUPLICATE_COM\n\nCOM7\nCOM9" }));
}

// A refused create and a refused deletion both stay pending, unlike a mapping that fails the
// screening. COM6 is held by both sides, so no request is made for it.
TEST(ComApply, RefusedCreatesAndDeletionsAreReportedKeptAndRetried)
{
    Rig rig;
    rig.engine.ports = { 5, 6 };
    rig.engine.refuse_create = { 9 };
    rig.engine.refuse_delete = { 5 };
    AddBox(rig.state, "10.0.0.1", { NewPort(1, 9), LivePort(2, 6) });
    AddBox(rig.state, "10.0.0.7", { LivePort(3, 5) });
    rig.state.Mappings.RemoveBox("10.0.0.7");

    ComApplyReport report = rig.Apply();
    EXPECT_EQ(rig.engine.Requests(), (std::vector<std::string> { "create 9", "delete 5" }));
    EXPECT_TRUE(rig.log.lines.empty());
    EXPECT_EQ(PortOf(rig.state, 0, 0).Enabled, 1);
    EXPECT_EQ(PortOf(rig.state, 0, 0).Created, 0);
    // The port stays enabled with a failure mark, so the wish for COM9 survives and the next apply
    // can fulfil it.
    EXPECT_EQ(PortOf(rig.state, 0, 0).CreateFailed, 1);
    EXPECT_EQ(PortOf(rig.state, 0, 1).Created, 1) << "the mappings in memory are not read back from ZERN.ini";
    EXPECT_EQ(rig.state.Mappings.PendingDeletions(), (std::vector<ComPortDeletion> { { 5, "10.0.0.7", 3 } }));
    EXPECT_EQ(Numbers(rig.state.Mappings.PendingComList()), (std::vector<uint32_t> { 9, 5 }));
    // COM5 waits for its deletion and COM6 belongs to a live mapping, so the search from 5 ends at
    // 7. Giving out 5 now would clash with the port the engine still has.
    EXPECT_EQ(rig.state.Mappings.FindFreeComNumber(5), 7u) << "5 stays taken";
    EXPECT_EQ(rig.state.Mappings.FindFreeComNumber(9), 10u) << "9 stays taken";
    EXPECT_TRUE(report.saved);
    EXPECT_NE(rig.SavedFile().find("ComPort=9\r\nEnabled=1"), std::string::npos);
    EXPECT_EQ(rig.Shown(),
              (std::vector<std::string> { "E:ID_REMOVE_COM_FAILED\n\nCOM5", "E:ID_CREATE_COM_FAILED\n\nCOM9" }));

    // The next apply tries both again.
    rig.engine.refuse_create.clear();
    rig.engine.refuse_delete.clear();
    // Messages add up over applies, so the two from the first round have to go before an empty
    // list can mean anything.
    rig.messages.messages.clear();
    report = rig.Apply();
    // The first two entries are from the first apply and the last two from the retry, in the same
    // order: creates, then recorded deletions.
    EXPECT_EQ(rig.engine.Requests(), (std::vector<std::string> { "create 9", "delete 5", "create 9", "delete 5" }));
    EXPECT_EQ(
        rig.log.lines,
        (std::vector<std::string> { "COM Port Added: 10.0.0.1,Port1,COM9", "COM Port Deleted: 10.0.0.7,Port3,COM5" }));
    EXPECT_TRUE(rig.state.Mappings.PendingDeletions().empty());
    EXPECT_TRUE(rig.state.Mappings.PendingComList().empty());
    EXPECT_TRUE(rig.messages.messages.empty());
}

// Switching a port off keeps its mapping, so no deletion record is made. When the engine refuses,
// the port goes back to enabled and created and is not pending any more; the user is told, but the
// next apply does not try again. The waiting COM6 of the same box is created in all three cases.
TEST(ComApply, DisablingDeletesThePortUnlessItIsGoneAndGoesOnWhenRefused)
{
    struct Case {
        const char* what;
        // What the engine really has when the apply starts. The mapping is marked created in all
        // cases, so an empty set stands for a port that went away by itself.
        std::set<int> held;
        bool refuse;
        std::vector<std::string> requests;
        uint8_t enabled, created;
        std::vector<std::string> log;
        std::vector<std::string> shown;
    } cases[] = {
        { "port held",
          { 5 },
          false,
          { "delete 5", "create 6" },
          0,
          0,
          { "COM Port Deleted: 10.0.0.1,Port1,COM5", "COM Port Added: 10.0.0.1,Port2,COM6" },
          {} },
        { "port already gone", {}, false, { "create 6" }, 0, 0, { "COM Port Added: 10.0.0.1,Port2,COM6" }, {} },
        { "engine refuses",
          { 5 },
          true,
          { "delete 5", "create 6" },
          1,
          1,
          { "COM Port Added: 10.0.0.1,Port2,COM6" },
          { "E:ID_DISABLE_COM_FAILED\n\nCOM5" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.engine.ports = c.held;
        if (c.refuse)
            rig.engine.refuse_delete = { 5 };
        // Add COM gave the box COM5 and COM6 (COM1 to COM4 were in use); an earlier apply made
        // COM5 but was refused COM6; then COM5 was switched off.
        rig.state.Mappings.TakeUsedComList(ListOf({ 1, 2, 3, 4 }));
        ComInfoList found;
        found.push_back(FoundBox("10.0.0.1", 2));
        ASSERT_TRUE(rig.state.Mappings.AddFoundBoxes(std::move(found)));
        FakeComPorts earlier;
        earlier.refuse = { 6 };
        // This earlier round runs against a separate fake, not the engine of the rig. The request
        // list of the rig therefore starts empty, and its ports are only those the case names.
        rig.state.Mappings.ApplyPendingChanges(earlier);
        rig.state.Mappings.Disable({ "10.0.0.1", 1 });
        // These assertions pin the starting point: COM5 is switched off but still created, COM6 is
        // enabled but was refused, so both are pending for different reasons.
        ASSERT_EQ(PortOf(rig.state, 0, 0), Port(1, 5, 0, 1));
        ASSERT_EQ(Numbers(rig.state.Mappings.PendingComList()), (std::vector<uint32_t> { 5, 6 }));
        ASSERT_EQ(Numbers(rig.state.Mappings.ReservedComList()), (std::vector<uint32_t> { 5, 6 }));

        rig.Apply();
        EXPECT_EQ(rig.engine.Requests(), c.requests);
        EXPECT_EQ(PortOf(rig.state, 0, 0).Enabled, c.enabled);
        EXPECT_EQ(PortOf(rig.state, 0, 0).Created, c.created);
        EXPECT_EQ(rig.log.lines, c.log);
        EXPECT_EQ(rig.Shown(), c.shown);
        EXPECT_TRUE(rig.state.Mappings.PendingComList().empty());
        EXPECT_TRUE(rig.state.Mappings.PendingDeletions().empty());
        // The reservation follows the mapping: COM5 is released once its port is off, and stays
        // taken when the refusal leaves it on.
        EXPECT_EQ(rig.state.Mappings.ReservedComList().Contains(5), c.enabled == 1);
        // Saved in every case, as the engine now has it.
        EXPECT_NE(rig.SavedFile().find("ComPort=5\r\nEnabled=" + std::to_string(c.enabled)), std::string::npos);
        EXPECT_NE(rig.SavedFile().find("ComPort=6\r\nEnabled=1"), std::string::npos);
    }
}

// Four ways to lose a number. Only ports that were created leave a deletion record, so COM14
// leaves none. The record for COM20 is made, but the engine does not hold that port, so it is
// dropped with neither a request nor a log line.
TEST(ComApply, RenumberedAndRemovedMappingsLoseTheirOldPortsAndReleaseTheirNumbers)
{
    Rig rig;
    rig.engine.ports = { 5, 12 };
    // COM5 renumbered to COM9; a box on fe80::7 removed; another removed box whose COM20 is gone
    // already; a removed box that never got its COM14.
    AddBox(rig.state, "10.0.0.1", { LivePort(1, 5) });
    AddBox(rig.state, "fe80::7", { LivePort(2, 12) });
    AddBox(rig.state, "10.0.0.9", { LivePort(1, 20) });
    AddBox(rig.state, "10.0.0.3", { NewPort(1, 14) });
    ASSERT_TRUE(rig.state.Mappings.Renumber({ { "10.0.0.1", 1 } }, 9));
    rig.state.Mappings.RemoveBox("fe80::7");
    rig.state.Mappings.RemoveBox("10.0.0.9");
    rig.state.Mappings.RemoveBox("10.0.0.3");
    // Each record carries the number, the address and the port, because the log line for the
    // deletion must still name a box that is no longer in the mappings.
    ASSERT_EQ(rig.state.Mappings.PendingDeletions(),
              (std::vector<ComPortDeletion> { { 5, "10.0.0.1", 1 }, { 12, "fe80::7", 2 }, { 20, "10.0.0.9", 1 } }));

    rig.Apply();
    // The new number is created before the old one is deleted, and the deletions follow the order
    // of their records.
    EXPECT_EQ(rig.engine.Requests(), (std::vector<std::string> { "create 9", "delete 5", "delete 12" }));
    EXPECT_EQ(
        rig.log.lines,
        (std::vector<std::string> { "COM Port Added: 10.0.0.1,Port1,COM9", "COM Port Deleted: 10.0.0.1,Port1,COM5",
                                    "COM Port Deleted: fe80::7,Port2,COM12" }));
    EXPECT_TRUE(rig.state.Mappings.PendingDeletions().empty());
    EXPECT_TRUE(rig.state.Mappings.PendingComList().empty());
    // Only the renumbered port is left. COM5, COM12 and COM20 are all out of the list, so they can
    // be given out again.
    EXPECT_EQ(Numbers(rig.state.Mappings.UsedComList()), (std::vector<uint32_t> { 9 }));
    EXPECT_EQ(rig.state.Mappings.FindFreeComNumber(1), 1u);
    EXPECT_EQ(rig.state.Mappings.FindFreeComNumber(14), 14u) << "the number of the removed box is free again";
    EXPECT_TRUE(rig.messages.messages.empty());
}

// COM5 is live on both sides and COM6 is neither enabled nor created, so no port calls for a
// request. The engine's map is still read once.
TEST(ComApply, WithNothingPendingOnlyTheFileIsWritten)
{
    Rig rig;
    rig.engine.ports = { 5 };
    AddBox(rig.state, "10.0.0.1", { LivePort(1, 5), Port(2, 6, 0, 0) });
    // Makes sure that the file found after the apply was written by it.
    ASSERT_FALSE(std::ifstream(rig.zern_ini).good());

    const ComApplyReport report = rig.Apply();
    ASSERT_EQ(rig.engine.channel.codes(), (std::vector<int> { GUI_REQ_COM_MAP_QUERY }));
    EXPECT_TRUE(report.saved);
    EXPECT_EQ(rig.SavedFile(), FormatComMappings(rig.state.Mappings.ComMappingList()));
    EXPECT_TRUE(rig.log.lines.empty());
    EXPECT_TRUE(rig.messages.messages.empty());
}

TEST(ComApply, AFailedSaveKeepsTheOldFileAndTheMappingsAndIsReportedAfterTheRefusals)
{
    Rig rig;
    {
        // The stream is a temporary that closes at the end of the statement, so the old content is
        // on disk before the apply begins.
        std::ofstream(rig.zern_ini) << "old content\r\n";
    }
    rig.engine.ports = { 3 };
    AddBox(rig.state, "10.0.0.1", { NewPort(1, 7), NewPort(2, 3) });
    AddBox(rig.state, "10.0.0.5", { LivePort(1, 30) });
    rig.state.Mappings.RemoveBox("10.0.0.5");
    // COM30 has to exist in the engine, or its deletion would be skipped as already done and there
    // would be nothing to refuse.
    rig.engine.ports.insert(30);
    rig.engine.refuse_delete = { 30 };

    ComApplyReport report;
    {
        // The limit lasts only for this block, so the next apply can write again. A write past a
        // file size limit fails with EFBIG, which is why that code is expected below. The 13 bytes
        // of old content fit within the 16, the new mappings do not.
        FileSizeLimit limit(16); // the disk is full
        report = rig.Apply();
    }
    EXPECT_FALSE(report.saved);
    EXPECT_EQ(report.save_errno, EFBIG);
    EXPECT_EQ(rig.SavedFile(), "old content\r\n");
    EXPECT_EQ(PortOf(rig.state, 0, 0).Created, 1) << "the engine has it: so does the list in memory";
    // The order is fixed: the refused deletion first, then the failed save, then the result of the
    // screening.
    EXPECT_EQ(rig.Shown(),
              (std::vector<std::string> { "E:ID_REMOVE_COM_FAILED\n\nCOM30",
                                          "P:Open ZERN.ini failed.(" + std::to_string(EFBIG) + ")",
                                          "E:ID_COM_USED_IN_OS\n\nCOM3" }));

    // The next apply saves what the first one did.
    rig.engine.refuse_delete.clear();
    // COM7 is already marked created, so this round only has to write it; the deletion of COM30
    // goes through as well.
    rig.Apply();
    EXPECT_EQ(rig.SavedFile(), FormatComMappings(rig.state.Mappings.ComMappingList()));
    EXPECT_NE(rig.SavedFile().find("ComPort=7\r\nEnabled=1"), std::string::npos);
}

// The device texts and monitor numbers are filled in after the creates, so COM8, new in this
// apply, is listed with COM5 and COM6. The disabled COM7 is left out.
TEST(ComApply, DevicesShowTheCreatedPortsOfTheirMappingAndMonitoredPortsTheirNumbers)
{
    Rig rig;
    AddBox(rig.state, "10.0.0.1", { LivePort(1, 5), LivePort(2, 6), Port(3, 7, 0, 0), NewPort(4, 8) });
    AddBox(rig.state, "fe80::7", { LivePort(1, 12) });
    rig.engine.ports = { 5, 6, 12 };
    auto device = [&](const std::string& ipv4, const std::string& ipv6) {
        auto d = std::make_unique<CDeviceInfo>();
        d->IPv4 = ipv4;
        d->IPv6 = ipv6;
        // A value that must not survive: devices without a mapping have to end up with an empty
        // text, not with what was there before.
        d->ComNumbers = "stale";
        rig.state.DeviceList.push_back(std::move(d));
    };
    device("10.0.0.1", "");
    device("10.0.0.2", "FE80:0:0::7"); // found by its IPv6 address, however it is written
    device("10.0.0.3", "");
    // A device with no address at all must match no mapping.
    device("", "");
    auto target = std::make_unique<CMonitorInfo>();
    target->IP = "10.0.0.1";
    // Port 2 is mapped to COM6. The box has no port 5 in its mapping, so that number must drop
    // from 99 to 0.
    target->Ports = { CMonitorPortInfo(2, 99), CMonitorPortInfo(5, 99) };
    rig.state.MonitorTargetList.push_back(std::move(target));

    rig.Apply();
    std::vector<std::string> texts;
    for (const auto& d : rig.state.DeviceList)
        texts.push_back(d->ComNumbers);
    EXPECT_EQ(texts, (std::vector<std::string> { "5,6,8", "12", "", "" }));
    EXPECT_EQ(rig.state.MonitorTargetList[0]->Ports[0].ComPort, 6);
    EXPECT_EQ(rig.state.MonitorTargetList[0]->Ports[1].ComPort, 0);
}
